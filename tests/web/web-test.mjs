// The web page in a real browser: Debian's chromium, headless, driven with
// puppeteer-core. Run by scripts/test-web.sh, which builds the page and the
// converter: node tests/web/web-test.mjs SITE CONVERT CORPUS WORKDIR.
// Every check prints a line; the exit status is the number of failures.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { serve } from '../../scripts/web-server.mjs';

const [site, convert, corpus, work] = process.argv.slice(2);
let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
  if (!ok) failures += 1;
}

// The corpus's pictures and packed pictures, as the manifest lists them.
const pictures = readFileSync(join(corpus, 'manifest.tsv'), 'utf8').split('\n').slice(1)
  .map((line) => line.split('\t')).filter((row) => row.length > 2).map((row) => join(corpus, row[0]));

// The converter's outputs: its PNG (or its error text) for every picture.
mkdirSync(work, { recursive: true });
function converted(input, options, suffix) {
  const output = join(work, String(pictures.indexOf(input)) + suffix);
  const run = spawnSync(convert, ['-q', '-f', '-j', '1', ...options, '-o', output, input], { encoding: 'utf8' });
  return run.status === 0 ? { png: readFileSync(output) } : { error: run.stderr.trim() };
}
const expected = pictures.map((input) => converted(input, [], '.png'));

const server = await serve(site);
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // Nothing but the page's own server can be reached, whatever the page asks.
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run',
         '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--force-color-profile=srgb'],
});
const requests = [];
const page = await browser.newPage();
page.on('request', (request) => requests.push(request.url()));
page.on('pageerror', (error) => check(false, 'page error', error.message));
const client = await page.createCDPSession();
const downloads = join(work, 'downloads');
mkdirSync(downloads, { recursive: true });
await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
await page.goto(server.url, { waitUntil: 'load' });

// Every corpus picture through the file input; the canvas against the converter's PNG.
const input = await page.$('#files');
await input.uploadFile(...pictures);
await page.waitForFunction((count) => window.quorrelPage && window.quorrelPage.entries.length === count,
  {}, pictures.length);
await page.evaluate(() => window.quorrelPage.idle());

async function canvasAgainst(index, png) {
  return page.evaluate(async (i, base64) => {
    await window.quorrelPage.show(i);
    const entry = window.quorrelPage.entries[i];
    if (entry.state !== 'ok') return { error: entry.error };
    const canvas = document.getElementById('canvas');
    const shown = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const reference = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    reference.drawImage(bitmap, 0, 0);
    const wanted = reference.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let differing = 0;
    if (bitmap.width === canvas.width && bitmap.height === canvas.height)
      for (let p = 0; p < wanted.length; p += 4)
        if (wanted[p] !== shown[p] || wanted[p + 1] !== shown[p + 1] || wanted[p + 2] !== shown[p + 2]) ++differing;
    return { width: canvas.width, height: canvas.height, wantedWidth: bitmap.width, wantedHeight: bitmap.height,
             differing, stretch: canvas.style.width + ' x ' + canvas.style.height };
  }, index, png.toString('base64'));
}

// The converter ends its texts with a full stop.
const bare = (text) => text.replace(/\.$/, '');
let samePixels = 0;
for (let i = 0; i < pictures.length; ++i) {
  const name = pictures[i].slice(corpus.length + 1);
  const want = expected[i];
  if (want.error) {
    const shown = await page.evaluate(async (n) => {
      await window.quorrelPage.show(n);
      return window.quorrelPage.entries[n].error || '(opened)';
    }, i);
    check(bare(want.error) === bare(`${pictures[i]}: ${shown}`), `${name}: the converter's error text`, shown);
    continue;
  }
  const result = await canvasAgainst(i, want.png);
  const ok = !result.error && result.width === result.wantedWidth && result.height === result.wantedHeight &&
             result.differing === 0;
  if (ok) samePixels += 1;
  else check(false, `${name}: canvas pixels as the converter's PNG`, JSON.stringify(result));
}
check(samePixels === expected.filter((e) => e.png).length,
  `canvas pixels of ${samePixels} corpus pictures equal the converter's PNGs`);

// Integer zoom with the pixel aspect: a picture of unequal aspect is drawn
// with its pixels aspectX : aspectY, at a whole zoom on one side, sharp.
const aspects = await page.evaluate(async () => {
  const seen = [];
  const { entries, show } = window.quorrelPage;
  for (let i = 0; i < entries.length; ++i) {
    if (entries[i].state !== 'ok' || entries[i].aspectX === entries[i].aspectY) continue;
    await show(i);
    const c = document.getElementById('canvas');
    seen.push({ name: entries[i].name, x: entries[i].aspectX, y: entries[i].aspectY,
                across: parseInt(c.style.width) / c.width, down: parseInt(c.style.height) / c.height,
                rendering: getComputedStyle(c).imageRendering });
  }
  return seen;
});
const badAspects = aspects.filter((a) => a.rendering !== 'pixelated' ||
  !(Number.isInteger(a.across) || Number.isInteger(a.down)) || Math.abs((a.across / a.down) / (a.x / a.y) - 1) > 0.01);
check(aspects.length > 0 && badAspects.length === 0,
  `${aspects.length} pictures of unequal pixel aspect drawn at an integer zoom with their aspect, sharp`,
  JSON.stringify(badAspects.slice(0, 3)));

// Colour cycling: the canvas changes with the period of the picture's fastest range.
const cycling = pictures.findIndex((p, i) => expected[i].png && JSON.parse(execFileSync(convert,
  ['--info', '--json', p], { encoding: 'utf8' })).colourRanges.length > 0);
if (cycling < 0) {
  check(false, 'the corpus has a picture with colour cycling');
} else {
  const info = JSON.parse(execFileSync(convert, ['--info', '--json', pictures[cycling]], { encoding: 'utf8' }));
  const period = Math.min(...info.colourRanges.map((r) => r.periodMs));
  const changes = await page.evaluate(async (i, watchMs) => {
    await window.quorrelPage.show(i);
    const canvas = document.getElementById('canvas');
    const context = canvas.getContext('2d');
    const hash = () => {
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let h = 0;
      for (let p = 0; p < data.length; p += 4) h = (Math.imul(h, 31) + data[p] + (data[p + 1] << 8) + (data[p + 2] << 16)) | 0;
      return h;
    };
    const times = [];
    let last = hash();
    const start = performance.now();
    await new Promise((done) => {
      const frame = (now) => {
        const h = hash();
        if (h !== last) times.push(now - start);
        last = h;
        if (now - start < watchMs) requestAnimationFrame(frame); else done();
      };
      requestAnimationFrame(frame);
    });
    return times;
  }, cycling, Math.max(2000, 20 * period));
  const mean = changes.length > 2 ? (changes[changes.length - 1] - changes[0]) / (changes.length - 1) : 0;
  check(changes.length > 2 && Math.abs(mean - period) <= period * 0.15 + 5,
    `${basename(pictures[cycling])} cycles: the canvas changes every ${mean.toFixed(1)} ms, its range's period is ${period} ms`,
    `${changes.length} changes`);
  const stopped = await page.evaluate(async () => {
    document.getElementById('cycling').click();
    const frames = Number(document.getElementById('canvas').dataset.frames);
    await new Promise((done) => setTimeout(done, 600));
    return Number(document.getElementById('canvas').dataset.frames) === frames;
  });
  check(stopped, 'the switch stops the cycling');
  await page.evaluate(() => document.getElementById('cycling').click());
}

// Downloads: the PNG, the smallest PNG and the animated PNG, byte for byte the converter's.
async function download(index, button, options, suffix) {
  for (const f of readdirSync(downloads)) rmSync(join(downloads, f));
  const before = new Set();
  await page.evaluate((i) => window.quorrelPage.show(i), index);
  await page.click(button);
  let file = '';
  for (let waited = 0; waited < 120000 && !file; waited += 100) {
    await new Promise((done) => setTimeout(done, 100));
    file = readdirSync(downloads).find((f) => !before.has(f) && !f.endsWith('.crdownload')) || '';
  }
  const want = converted(pictures[index], options, suffix);
  const got = file ? readFileSync(join(downloads, file)) : Buffer.alloc(0);
  check(file !== '' && want.png && Buffer.compare(got, want.png) === 0,
    `${basename(pictures[index])}: ${button} downloads the converter's bytes`, `${file} ${got.length} bytes`);
}
const st = pictures.findIndex((p, i) => /\.pi1$/i.test(p) && statSync(p).size === 32034 && expected[i].png);
await download(st, '#save-png', [], '.png');
await download(st, '#save-smallest', ['--smallest'], '.smallest.png');
if (cycling >= 0) await download(cycling, '#save-apng', ['--animate'], '.apng.png');

// A broken file dropped on the page: the core's text beside its name.
const brokenBytes = readFileSync(pictures.find((p) => /\.ice_211$/.test(p)) || pictures[st]).subarray(0, 600);
const brokenPath = join(work, 'broken.pi1');
writeFileSync(brokenPath, brokenBytes);
const brokenWant = converted(brokenPath, [], '.broken.png');
const brokenShown = await page.evaluate(async (base64) => {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const transfer = new DataTransfer();
  transfer.items.add(new File([bytes], 'broken.pi1'));
  const count = window.quorrelPage.entries.length;
  document.getElementById('view').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  while (window.quorrelPage.entries.length === count) await new Promise((done) => setTimeout(done, 20));
  await window.quorrelPage.idle();
  await window.quorrelPage.show(count);
  const item = document.querySelectorAll('#list li')[count];
  return { item: item.textContent, reason: item.querySelector('.reason')?.textContent,
           error: document.getElementById('error').textContent,
           canvas: getComputedStyle(document.getElementById('canvas')).display };
}, brokenBytes.toString('base64'));
check(Boolean(brokenWant.error) && bare(brokenWant.error) === bare(`${brokenPath}: ${brokenShown.reason}`) &&
      brokenShown.error === `broken.pi1: ${brokenShown.reason}` && brokenShown.canvas === 'none',
  'a dropped broken file shows the core\'s error text beside its name', JSON.stringify(brokenShown));

// Keys as in the viewer: Space shows the next file, Backspace the one before.
const keys = await page.evaluate(async () => {
  await window.quorrelPage.show(1);
  const seen = [];
  for (const key of [' ', 'Backspace']) {
    document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    await new Promise((done) => setTimeout(done, 300));
    seen.push(window.quorrelPage.current());
  }
  return seen;
});
check(keys[0] === 2 && keys[1] === 1, 'Space and Backspace step through the list', JSON.stringify(keys));

// Speed: a 32 KB ST picture opened by the page's core against the converter's open in this run.
const stBytes = readFileSync(pictures[st]);
// Rounds of each side in turn; the best round of each counts, as the one
// least disturbed by other work on the machine.
const runs = 200;
const rounds = 5;
let wasmMs = Infinity;
let nativeMs = Infinity;
for (let round = 0; round < rounds; ++round) {
  wasmMs = Math.min(wasmMs, await page.evaluate((base64, name, count) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    return window.quorrelPage.timeOpen(name, bytes.buffer, count);
  }, stBytes.toString('base64'), basename(pictures[st]), runs));
  // The program's start is taken out: a run of one open is subtracted.
  const timed = (opens) => {
    const started = process.hrtime.bigint();
    execFileSync(convert, ['--info', '--json', '-j', '1', ...Array(opens).fill(pictures[st])], { maxBuffer: 1 << 26 });
    return Number(process.hrtime.bigint() - started) / 1e6;
  };
  const one = timed(1);
  nativeMs = Math.min(nativeMs, (timed(runs + 1) - one) / runs);
}
const pageMs = await page.evaluate((base64, name) => {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return window.quorrelPage.timePageOpen(name, bytes.buffer, 100);
}, stBytes.toString('base64'), basename(pictures[st]));
console.log(`speed: ${basename(pictures[st])} (${stBytes.length} bytes): the page's core opens it in ` +
  `${wasmMs.toFixed(3)} ms, natively ${nativeMs.toFixed(3)} ms (quorrel-convert --info, ${runs} opens in one run; best of ${rounds} rounds each): ` +
  `${(wasmMs / nativeMs).toFixed(2)} x; through the page (to the worker, opened, back and drawn) ${pageMs.toFixed(2)} ms`);
const wasmBytes = statSync(join(site, 'quorrel-core.wasm')).size;
check(wasmBytes < 1.5 * 1024 * 1024, `quorrel-core.wasm is ${wasmBytes} bytes (under 1.5 MB)`);

// Nothing left 127.0.0.1.
const outside = requests.filter((url) => !url.startsWith(server.url) && !url.startsWith('blob:') && !url.startsWith('data:'));
check(outside.length === 0 && requests.length > 0,
  `${requests.length} requests, none beyond 127.0.0.1`, outside.join(' '));

await browser.close();
await server.close();
console.log(failures ? `web test: ${failures} failed` : 'web test: all passed');
process.exit(failures ? 1 : 0);
