// The page: the list of chosen files, the shown picture with its zoom and
// colour cycling, the information rows and the downloads. All decoding is
// done by the worker (quorrel-worker.js); nothing leaves the machine.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const context = canvas.getContext('2d');
  const worker = new Worker('quorrel-worker.js');

  // ---- the worker: one request, one answer ----
  let lastId = 0;
  const waiting = new Map();
  let busyCount = 0;
  function setBusy(delta, what) {
    busyCount += delta;
    $('busy').hidden = busyCount === 0;
    $('busy-text').textContent = busyCount === 0 ? '' : what || $('busy-text').textContent;
    document.body.dataset.busy = String(busyCount);
  }
  function ask(type, fields, transfer, what) {
    const id = ++lastId;
    // Long work shows the progress indicator; a cycling step does not.
    const shows = type !== 'advance';
    if (shows) setBusy(1, what);
    return new Promise((resolve) => {
      waiting.set(id, (answer) => {
        if (shows) setBusy(-1);
        if (answer.reset) for (const entry of entries) entry.handle = 0;
        resolve(answer);
      });
      worker.postMessage({ id, type, ...fields }, transfer || []);
    });
  }
  worker.onmessage = (event) => {
    const done = waiting.get(event.data.id);
    waiting.delete(event.data.id);
    if (done) done(event.data);
  };

  // ---- the opened files ----
  // Each entry: name, file, state ('waiting', 'ok', 'error'), error, and
  // when open the worker's handle and the picture's size, aspect and texts.
  const entries = [];
  let current = -1;
  let zoom = 0;  // 0: the largest that fits, chosen on showing
  let opening = Promise.resolve();

  function addFiles(files) {
    const added = [];
    for (const { file, name } of files) {
      const entry = { name, file, state: 'waiting', handle: 0 };
      entries.push(entry);
      added.push(entry);
    }
    renderList();
    if (current < 0 && added.length) show(entries.indexOf(added[0]));
    for (const entry of added) opening = opening.then(() => open(entry));
    return opening;
  }

  async function open(entry) {
    const bytes = await entry.file.arrayBuffer();
    const answer = await ask('open', { name: entry.name, bytes }, [bytes], 'Opening ' + entry.name);
    if (answer.ok) {
      Object.assign(entry, { state: 'ok', handle: answer.handle, width: answer.width, height: answer.height,
        aspectX: answer.aspectX, aspectY: answer.aspectY, ranges: answer.ranges,
        description: answer.description, information: answer.information, pixels: answer.pixels });
    } else {
      Object.assign(entry, { state: 'error', error: answer.error });
    }
    renderList();
    // The file shown while it was being opened: now it can be drawn and cycle.
    if (entries[current] === entry) await show(current);
  }

  // A picture the worker has forgotten (after a fault in another file) is opened again.
  async function reopen(entry) {
    if (entry.state === 'ok' && !entry.handle) {
      entry.state = 'waiting';
      await open(entry);
    }
  }

  function renderList() {
    const list = $('list');
    list.replaceChildren(...entries.map((entry, i) => {
      const item = document.createElement('li');
      item.textContent = entry.name;
      item.dataset.state = entry.state;
      if (entry.state === 'error') {
        item.classList.add('error');
        const reason = document.createElement('span');
        reason.className = 'reason';
        reason.textContent = entry.error;
        item.append(reason);
      }
      if (i === current) item.classList.add('current');
      item.onclick = () => show(i);
      return item;
    }));
  }

  // ---- showing ----
  // The shown size at `scale`: each picture pixel is aspectX : aspectY. A
  // small ratio (1 : 2, 2 : 1) is drawn as whole blocks of screen pixels; a
  // ratio such as 10 : 11 scales the longer side by the nearest size.
  function displaySize(entry, scale) {
    const { width, height, aspectX: x, aspectY: y } = entry;
    if (x <= 4 && y <= 4) return [width * scale * x, height * scale * y];
    if (x >= y) return [Math.round((width * scale * x) / y), height * scale];
    return [width * scale, Math.round((height * scale * y) / x)];
  }

  function fitZoom(entry) {
    const [w, h] = displaySize(entry, 1);
    const across = Math.floor(($('view').clientWidth - 32) / w);
    const down = Math.floor((window.innerHeight * 0.7) / h);
    return Math.max(1, Math.min(across, down, 8));
  }

  function applyZoom(entry) {
    const [w, h] = displaySize(entry, zoom);
    $('zoom').textContent = zoom + '×';
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
  }

  function paint(entry, pixels) {
    const image = new ImageData(new Uint8ClampedArray(pixels), entry.width, entry.height);
    context.putImageData(image, 0, 0);
    canvas.dataset.frames = String(Number(canvas.dataset.frames || 0) + 1);
  }

  function draw(entry, fresh) {
    const ok = entry.state === 'ok';
    $('error').hidden = entry.state !== 'error';
    $('error').textContent = entry.state === 'error' ? entry.name + ': ' + entry.error : '';
    canvas.hidden = !ok;
    $('information').replaceChildren();
    updateButtons();
    if (!ok) return;
    if (fresh || canvas.width !== entry.width || canvas.height !== entry.height) {
      canvas.width = entry.width;
      canvas.height = entry.height;
    }
    if (zoom === 0) zoom = fitZoom(entry);
    applyZoom(entry);
    paint(entry, entry.pixels);
    const rows = [...entry.information, ['Format:', entry.description.displayName]];
    $('information').replaceChildren(...rows.map(([label, value]) => {
      const row = document.createElement('tr');
      for (const text of [label, value]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.append(cell);
      }
      return row;
    }));
    canvas.dataset.shown = entry.name;
  }

  async function show(i) {
    if (i < 0 || i >= entries.length) return;
    stopCycling();
    current = i;
    renderList();
    const entry = entries[i];
    await reopen(entry);
    if (entry.handle && entry.ranges && entry.ranges.length) {
      // Each showing starts the cycling from the picture's own colours.
      const answer = await ask('reset', { handle: entry.handle });
      if (answer.pixels) entry.pixels = answer.pixels;
    }
    if (entries[current] !== entry) return;
    draw(entry, true);
    startCycling();
  }

  function updateButtons() {
    const entry = entries[current];
    const ok = entry && entry.state === 'ok';
    $('save-png').disabled = !ok;
    $('save-smallest').disabled = !ok;
    $('save-apng').disabled = !(ok && entry.ranges.length);
    $('previous').disabled = current <= 0;
    $('next').disabled = current < 0 || current >= entries.length - 1;
  }

  // ---- colour cycling: the core steps the ranges by the time that passed ----
  let cycleFrame = 0;
  let lastTime = 0;
  let stepping = false;
  function startCycling() {
    stopCycling();
    const entry = entries[current];
    if (!$('cycling').checked || !entry || entry.state !== 'ok' || !entry.ranges.length) return;
    lastTime = performance.now();
    const tick = async (now) => {
      cycleFrame = requestAnimationFrame(tick);
      if (stepping) return;
      // Elapsed time is handed over whole, so that a busy worker or a
      // hidden tab does not slow the picture's own timing down.
      const ms = Math.min(Math.floor(now - lastTime), 10000);
      if (ms <= 0) return;
      lastTime += ms;
      stepping = true;
      const answer = await ask('advance', { handle: entry.handle, ms });
      stepping = false;
      if (answer.pixels && entries[current] === entry && cycleFrame) {
        entry.pixels = answer.pixels;
        paint(entry, answer.pixels);
      }
    };
    cycleFrame = requestAnimationFrame(tick);
  }
  function stopCycling() {
    if (cycleFrame) cancelAnimationFrame(cycleFrame);
    cycleFrame = 0;
  }

  // ---- downloads ----
  const kinds = { png: 0, smallest: 1, apng: 2 };
  async function save(kind) {
    const entry = entries[current];
    if (!entry || entry.state !== 'ok') return;
    await reopen(entry);
    const answer = await ask('write', { handle: entry.handle, kind: kinds[kind] }, [],
      kind === 'smallest' ? 'Writing the smallest PNG…' : 'Writing the PNG…');
    if (!answer.ok) {
      $('error').hidden = false;
      $('error').textContent = entry.name + ': ' + answer.error;
      return;
    }
    const base = entry.name.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([answer.bytes], { type: 'image/png' }));
    link.download = base + (kind === 'apng' ? '.apng.png' : '.png');
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // ---- choosing files: the inputs, dropping files and folders ----
  function fromInput(input) {
    const files = [...input.files].map((file) => ({ file, name: file.webkitRelativePath || file.name }));
    input.value = '';
    return addFiles(files);
  }
  $('files').onchange = (e) => fromInput(e.target);
  $('folder').onchange = (e) => fromInput(e.target);
  if (!('webkitdirectory' in document.createElement('input'))) $('folder-button').hidden = true;

  // A dropped folder is read whole, its files in name order.
  async function entryFiles(item, path) {
    if (item.isFile) {
      const file = await new Promise((resolve, reject) => item.file(resolve, reject));
      return [{ file, name: path + item.name }];
    }
    const reader = item.createReader();
    const children = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      children.push(...batch);
    }
    children.sort((a, b) => a.name.localeCompare(b.name));
    const files = [];
    for (const child of children) files.push(...await entryFiles(child, path + item.name + '/'));
    return files;
  }
  const view = $('view');
  view.addEventListener('dragover', (e) => { e.preventDefault(); view.classList.add('dragging'); });
  view.addEventListener('dragleave', () => view.classList.remove('dragging'));
  view.addEventListener('drop', async (e) => {
    e.preventDefault();
    view.classList.remove('dragging');
    const items = [...e.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (items.length && items.every(Boolean)) {
      const files = [];
      for (const item of items) files.push(...await entryFiles(item, ''));
      return addFiles(files);
    }
    return addFiles([...e.dataTransfer.files].map((file) => ({ file, name: file.name })));
  });

  // ---- buttons and keys, as in the viewer ----
  function changeZoom(by) {
    const entry = entries[current];
    if (!entry || entry.state !== 'ok') return;
    zoom = Math.max(1, Math.min(32, zoom + by));
    applyZoom(entry);
  }
  $('next').onclick = () => show(current + 1);
  $('previous').onclick = () => show(current - 1);
  $('zoom-in').onclick = () => changeZoom(1);
  $('zoom-out').onclick = () => changeZoom(-1);
  $('cycling').onchange = () => ($('cycling').checked ? startCycling() : stopCycling());
  $('save-png').onclick = () => save('png');
  $('save-smallest').onclick = () => save('smallest');
  $('save-apng').onclick = () => save('apng');
  document.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type !== 'checkbox') return;
    if (e.key === ' ') { e.preventDefault(); show(current + 1); }
    else if (e.key === 'Backspace') { e.preventDefault(); show(current - 1); }
    else if (e.key === '+' || e.key === '=') changeZoom(1);
    else if (e.key === '-') changeZoom(-1);
  });
  updateButtons();

  // For the browser test and for scripts: the state of the page, and a way
  // to wait until every chosen file has been opened.
  window.quorrelPage = {
    entries, show, save,
    idle: () => opening,
    current: () => current,
    timeOpen: async (name, bytes, count) => (await ask('time', { name, bytes, count })).ms,
    // The whole path of one open as the page takes it: the bytes to the
    // worker, the open there, the pixels back and drawn. Mean of `count`.
    timePageOpen: async (name, bytes, count) => {
      const scratch = document.createElement('canvas').getContext('2d');
      const closing = [];
      const start = performance.now();
      for (let i = 0; i < count; ++i) {
        const copy = bytes.slice(0);
        const answer = await ask('open', { name, bytes: copy }, [copy]);
        scratch.canvas.width = answer.width;
        scratch.canvas.height = answer.height;
        scratch.putImageData(new ImageData(new Uint8ClampedArray(answer.pixels), answer.width, answer.height), 0, 0);
        closing.push(ask('close', { handle: answer.handle }));
      }
      const ms = (performance.now() - start) / count;
      await Promise.all(closing);
      return ms;
    },
  };
})();
