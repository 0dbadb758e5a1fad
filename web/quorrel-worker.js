// The page's worker: it holds the WebAssembly core and does every open,
// colour-cycling step and PNG write, so that the page never waits on them.
// Messages carry an id; each answer repeats it.
'use strict';
importScripts('quorrel-core.js');

let core = null;        // the module, once loaded
let pictures = new Map();  // handle number -> QuorrelPicture pointer
let nextHandle = 1;

async function loadCore() {
  core = await QuorrelCore({ print: () => {}, printErr: () => {} });
  if (!core._quorrel_init()) throw new Error('The image core did not start');
  pictures = new Map();
}
let ready = loadCore();

function text(pointer) { return core.UTF8ToString(pointer); }

function copyBytes(pointer, size) {
  return core.HEAPU8.slice(pointer, pointer + size).buffer;
}

function openBytes(name, bytes) {
  const nameSize = core.lengthBytesUTF8(name) + 1;
  const namePtr = core._malloc(nameSize);
  core.stringToUTF8(name, namePtr, nameSize);
  const data = new Uint8Array(bytes);
  const dataPtr = core._malloc(Math.max(data.length, 1));
  core.HEAPU8.set(data, dataPtr);
  const picture = core._quorrel_open(namePtr, dataPtr, data.length);
  core._free(dataPtr);
  core._free(namePtr);
  if (!picture) throw new Error('Out of memory');
  return picture;
}

function pixelsOf(picture) {
  const size = core._quorrel_width(picture) * core._quorrel_height(picture) * 4;
  return copyBytes(core._quorrel_pixels(picture), size);
}

const handlers = {
  open({ name, bytes }) {
    const picture = openBytes(name, bytes);
    const error = text(core._quorrel_error(picture));
    if (error) {
      core._quorrel_close(picture);
      return { ok: false, error };
    }
    const handle = nextHandle++;
    pictures.set(handle, picture);
    const ranges = [];
    for (let i = 0; i < core._quorrel_range_count(picture); ++i)
      ranges.push({ low: core._quorrel_range_field(picture, i, 0), high: core._quorrel_range_field(picture, i, 1),
                    periodMs: core._quorrel_range_field(picture, i, 2),
                    direction: core._quorrel_range_field(picture, i, 3) });
    const pixels = pixelsOf(picture);
    return {
      answer: {
        ok: true, handle, ranges,
        width: core._quorrel_width(picture), height: core._quorrel_height(picture),
        aspectX: core._quorrel_aspect_x(picture), aspectY: core._quorrel_aspect_y(picture),
        description: JSON.parse(text(core._quorrel_describe(picture))),
        information: JSON.parse(text(core._quorrel_information(picture))),
        pixels,
      },
      transfer: [pixels],
    };
  },
  advance({ handle, ms }) {
    const picture = pictures.get(handle);
    if (!picture) return { ticks: 0, gone: true };
    const ticks = core._quorrel_advance(picture, ms);
    if (!ticks) return { ticks };
    const pixels = pixelsOf(picture);
    return { answer: { ticks, pixels }, transfer: [pixels] };
  },
  reset({ handle }) {
    const picture = pictures.get(handle);
    if (!picture) return { gone: true };
    core._quorrel_reset_cycling(picture);
    const pixels = pixelsOf(picture);
    return { answer: { pixels }, transfer: [pixels] };
  },
  write({ handle, kind }) {
    const picture = pictures.get(handle);
    if (!picture) return { ok: false, gone: true, error: 'The picture is no longer open' };
    if (!core._quorrel_write(picture, kind))
      return { ok: false, error: text(core._quorrel_error(picture)) };
    const bytes = copyBytes(core._quorrel_output(picture), core._quorrel_output_size(picture));
    return { answer: { ok: true, bytes }, transfer: [bytes] };
  },
  close({ handle }) {
    const picture = pictures.get(handle);
    if (picture) core._quorrel_close(picture);
    pictures.delete(handle);
    return {};
  },
  // Opens the same bytes `count` times and tells the mean time of one open
  // (the core's open, its RGBA pixels and description, without the page
  // around it), after as many opens again that let the engine compile the
  // module's hot code fully.
  time({ name, bytes, count }) {
    const openOnce = () => {
      const picture = openBytes(name, bytes);
      core._quorrel_describe(picture);
      core._quorrel_close(picture);
    };
    for (let i = 0; i < count; ++i) openOnce();
    const start = performance.now();
    for (let i = 0; i < count; ++i) openOnce();
    return { ms: (performance.now() - start) / count };
  },
};

self.onmessage = async (event) => {
  const { id, type } = event.data;
  try {
    await ready;
    const result = handlers[type](event.data);
    const answer = result.answer || result;
    self.postMessage({ id, ...answer }, result.transfer || []);
  } catch (error) {
    // A trap inside the core (a stray access in a decoder) leaves the module
    // in an unknown state: the picture fails, and a fresh module serves the
    // next request. Pictures opened before must be opened again.
    const message = error && error.message ? error.message : String(error);
    self.postMessage({ id, ok: false, error: 'Read failed: ' + message, reset: true });
    ready = loadCore();
  }
};
