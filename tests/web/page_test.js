// The page, opened from disk in headless Chromium as a user opens it: the
// files picked, the frame read back from the canvas, the keys pressed on
// it, the program's lines and status read from the page.
// Usage: node tests/web/page_test.js PAGE-FOLDER TEST-PAGE-FOLDER
'use strict';

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const zlib = require('zlib');
const {launch} = require('./browser.js');

// The page as built, and the same with the tests' stand-in decoders.
const pageUrl = 'file://' + path.join(path.resolve(process.argv[2] || ''), 'index.html');
const testPageUrl = 'file://' + path.join(path.resolve(process.argv[3] || ''), 'index.html');
const repo = path.resolve(__dirname, '..', '..');
const slowdown = Math.max(1, parseInt(process.env.STRIPVIEW_TEST_SLOWDOWN || '1', 10) || 1);

// The RGBA pixels of an 8-bit RGBA or palette PNG without interlacing.
function readPng(file) {
  const data = fs.readFileSync(file);
  let at = 8;
  let width = 0, height = 0, type = 0, palette = null, alphas = null;
  const compressed = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const kind = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      assert.strictEqual(body[8], 8, file + ': 8 bits per sample expected');
    } else if (kind === 'PLTE') {
      palette = body;
    } else if (kind === 'tRNS') {
      alphas = body;
    } else if (kind === 'IDAT') {
      compressed.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(compressed));
  const channels = {6: 4, 2: 3, 3: 1}[type];
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const p = left + up - corner;
      const paeth = Math.abs(p - left) <= Math.abs(p - up) && Math.abs(p - left) <= Math.abs(p - corner)
        ? left : Math.abs(p - up) <= Math.abs(p - corner) ? up : corner;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      rows[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    if (type === 3) {
      const index = rows[i];
      rgba.set([palette[3 * index], palette[3 * index + 1], palette[3 * index + 2],
                alphas && index < alphas.length ? alphas[index] : 255], 4 * i);
    } else {
      rgba.set([rows[channels * i], rows[channels * i + 1], rows[channels * i + 2],
                channels === 4 ? rows[4 * i + 3] : 255], 4 * i);
    }
  }
  return {width, height, rgba};
}

// The background's colour at (x, y): black, white or the checkerboard of
// 8-pixel cells, light at the top left.
const backgrounds = {
  black: () => [0, 0, 0],
  white: () => [255, 255, 255],
  checker: (x, y) => (Math.floor(x / 8) % 2 === Math.floor(y / 8) % 2 ? [153, 153, 153] : [102, 102, 102]),
};

// SDL 2's blend of a source channel over a destination one by alpha, which
// the desktop's SDL 1.2 (sdl12-compat) draws with.
function blend(source, destination, alpha) {
  let x = (source - destination) * alpha + destination * 255 + 1;
  x += x >> 8;
  return x >> 8;
}

// Frame index of strip, frameWidth wide, over the background, as the window
// shows it; the translucent pixels' places in translucent.
function composed(strip, frameWidth, index, background) {
  const pixels = [];
  const translucent = new Set();
  for (let y = 0; y < strip.height; ++y) {
    for (let x = 0; x < frameWidth; ++x) {
      const at = 4 * (y * strip.width + index * frameWidth + x);
      const [r, g, b, a] = strip.rgba.subarray(at, at + 4);
      const under = backgrounds[background](x, y);
      if (a > 0 && a < 255)
        for (let c = 0; c < 3; ++c)
          translucent.add(pixels.length + c);
      pixels.push(blend(r, under[0], a), blend(g, under[1], a), blend(b, under[2], a), 255);
    }
  }
  return {pixels, translucent};
}

// The canvas blends translucent pixels in its own arithmetic, which may
// differ from SDL's by one step; every other pixel must be exact.
let offByOne = 0;
function matches(shown, expected) {
  if (shown.length !== expected.pixels.length)
    return false;
  let near = 0;
  for (let i = 0; i < shown.length; ++i) {
    if (shown[i] === expected.pixels[i])
      continue;
    if (!expected.translucent.has(i) || Math.abs(shown[i] - expected.pixels[i]) > 1)
      return false;
    ++near;
  }
  offByOne = Math.max(offByOne, near);
  return true;
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// Every request the page makes after it has loaded, and every draw on the
// program's canvas, with its time.
const watcher = `
  window.canvasDraws = [];
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function(...args) {
    if (this.canvas.id === 'canvas')
      window.canvasDraws.push(performance.now());
    return drawImage.apply(this, args);
  };`;

let browser;
let requests = [];
let loaded = false;

test.before(async () => {
  browser = await launch();
  await browser.send('Page.enable');
  await browser.send('Runtime.enable');
  await browser.send('Network.enable');
  await browser.send('Page.addScriptToEvaluateOnNewDocument', {source: watcher});
  browser.on('Network.requestWillBeSent', event => {
    if (loaded)
      requests.push(event.request.url);
  });
});

const folders = [];

test.after(async () => {
  if (browser)
    await browser.close();
  for (const folder of folders)
    fs.rmSync(folder, {recursive: true, force: true});
});

// The page loaded afresh; then the files picked (written first to a folder
// of their own when given as contents) and the count typed, and Play pressed.
async function play(files, count = '', url = pageUrl) {
  loaded = false;
  const done = new Promise(resolve => browser.on('Page.loadEventFired', resolve));
  await browser.send('Page.navigate', {url});
  await done;
  loaded = true;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'stripview-page-'));
  folders.push(folder);
  const paths = files.map(file => {
    if (typeof file === 'string')
      return file;
    const at = path.join(folder, file.name);
    fs.writeFileSync(at, file.bytes);
    return at;
  });
  const {root} = await browser.send('DOM.getDocument');
  const {nodeId} = await browser.send('DOM.querySelector', {nodeId: root.nodeId, selector: '#files'});
  await browser.send('DOM.setFileInputFiles', {nodeId, files: paths});
  await browser.evaluate(`document.getElementById('count').value = ${JSON.stringify(count)}`);
  await browser.evaluate(`document.getElementById('run').click()`);
  return folder;
}

// Waits until the page shows the run's end, up to seconds.
async function ended(seconds) {
  const until = Date.now() + seconds * 1000 * slowdown;
  while (Date.now() < until) {
    const status = await browser.evaluate(`document.getElementById('status').textContent`);
    if (status)
      return {status, lines: await browser.evaluate(`document.getElementById('messages').textContent`)};
    await sleep(50);
  }
  return null;
}

async function canvasPixels() {
  return browser.evaluate(`(() => {
    const c = document.getElementById('canvas');
    if (!c || !c.width || !c.height)
      return null;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return {width: c.width, height: c.height, cssWidth: c.getBoundingClientRect().width,
            cssHeight: c.getBoundingClientRect().height, pixels: Array.from(d)};
  })()`);
}

// Waits until the canvas is size, up to a few seconds.
async function playing(width, height) {
  for (let i = 0; i < 100 * slowdown; ++i) {
    const shown = await canvasPixels();
    if (shown && shown.width === width && shown.height === height)
      return shown;
    await sleep(50);
  }
  return canvasPixels();
}

const keyCodes = {' ': 32, ArrowLeft: 37, ArrowRight: 39, 1: 49, 2: 50, 3: 51, Escape: 27};

async function press(key) {
  const code = {' ': 'Space', 1: 'Digit1', 2: 'Digit2', 3: 'Digit3'}[key] || key;
  const common = {key, code, windowsVirtualKeyCode: keyCodes[key], nativeVirtualKeyCode: keyCodes[key]};
  await browser.send('Input.dispatchKeyEvent', {type: 'keyDown', text: key.length === 1 ? key : undefined,
                                                ...common});
  await browser.send('Input.dispatchKeyEvent', {type: 'keyUp', ...common});
  // A few passes of the loop.
  await sleep(150 * slowdown);
}

// Which frame of strip the canvas shows over background; -1 for none.
async function shownFrame(strip, frameCount, background) {
  const frameWidth = Math.floor(strip.width / frameCount);
  const shown = await canvasPixels();
  for (let i = 0; i < frameCount; ++i)
    if (matches(shown.pixels, composed(strip, frameWidth, i, background)))
      return i;
  return -1;
}

const example = [path.join(repo, 'examples', 'slime.cfg'), path.join(repo, 'examples', 'slime.png')];

test('the example plays in a canvas one frame in size, and every key acts as on the desktop', async () => {
  const strip = readPng(path.join(repo, 'examples', 'slime.png'));
  await play(example);
  const shown = await playing(28, 28);
  assert.deepStrictEqual([shown.width, shown.height, shown.cssWidth, shown.cssHeight], [28, 28, 28, 28]);
  assert.strictEqual(await browser.evaluate(`document.activeElement.id`), 'canvas');
  await press(' ');
  const paused = await shownFrame(strip, 8, 'black');
  assert.ok(paused >= 0, 'a frame of the strip, exactly, over black');
  await sleep(300);
  assert.strictEqual(await shownFrame(strip, 8, 'black'), paused, 'paused');
  await press('ArrowRight');
  assert.strictEqual(await shownFrame(strip, 8, 'black'), (paused + 1) % 8);
  await press('ArrowLeft');
  await press('ArrowLeft');
  assert.strictEqual(await shownFrame(strip, 8, 'black'), (paused + 7) % 8);
  await press('2');
  assert.strictEqual(await shownFrame(strip, 8, 'white'), (paused + 7) % 8);
  await press('3');
  assert.strictEqual(await shownFrame(strip, 8, 'checker'), (paused + 7) % 8);
  await press('1');
  assert.strictEqual(await shownFrame(strip, 8, 'black'), (paused + 7) % 8);
  await press(' ');
  const seen = new Set();
  for (let i = 0; i < 10; ++i) {
    seen.add(await shownFrame(strip, 8, 'black'));
    await sleep(40);
  }
  assert.ok(seen.size >= 3, 'playing again: ' + [...seen]);
  await press('Escape');
  const end = await ended(5);
  assert.deepStrictEqual(end, {status: 'Exit status 0.', lines: ''});
  assert.strictEqual(await browser.evaluate(`document.getElementById('again').hidden`), false);
  console.log(`# at most ${offByOne} channels of translucent pixels one step from SDL's blend`);
});

test('translucent columns blend over each background', async () => {
  const strip = readPng(path.join(repo, 'tests', 'e2e', 'blend.png'));
  await play([path.join(repo, 'tests', 'e2e', 'blend.png')], '2');
  await playing(20, 12);
  await press(' ');
  const frame = await shownFrame(strip, 2, 'black');
  assert.ok(frame >= 0);
  for (const [key, background] of [['2', 'white'], ['3', 'checker'], ['1', 'black']]) {
    await press(key);
    assert.strictEqual(await shownFrame(strip, 2, background), frame, background);
  }
});

test('files dropped on the page play as picked ones do', async () => {
  loaded = false;
  const done = new Promise(resolve => browser.on('Page.loadEventFired', resolve));
  await browser.send('Page.navigate', {url: pageUrl});
  await done;
  loaded = true;
  const at = await browser.evaluate(`(() => { const r = document.getElementById('drop').getBoundingClientRect();
    return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()`);
  const data = {items: [], files: example, dragOperationsMask: 1};
  for (const type of ['dragEnter', 'dragOver', 'drop'])
    await browser.send('Input.dispatchDragEvent', {type, ...at, data});
  const shown = await playing(28, 28);
  assert.deepStrictEqual([shown.width, shown.height], [28, 28]);
});

test('the loop flips about 30 times a second', async () => {
  await play(example);
  await playing(28, 28);
  await browser.evaluate(`window.canvasDraws = []`);
  await sleep(4000);
  const draws = await browser.evaluate(`window.canvasDraws`);
  // Two draws a pass: the background, then the frame.
  const passes = draws.filter((_, i) => i % 2 === 1);
  const rate = (passes.length - 1) / ((passes[passes.length - 1] - passes[0]) / 1000);
  console.log(`# ${passes.length} passes, ${rate.toFixed(2)} a second`);
  assert.ok(rate >= 29.5 && rate <= 30.3, `${rate} passes a second`);
});

const bytes = text => Buffer.from(text, 'latin1');
const longPath = 'a'.repeat(4096);

// A 24-bit BMP of width x height pixels, all grey.
function bmp(name, width, height) {
  const row = (width * 3 + 3) & ~3;
  const out = Buffer.alloc(54 + row * height, 0x80);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(0, 6);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(0, 30);
  out.writeUInt32LE(row * height, 34);
  out.fill(0, 38, 54);
  return {name, bytes: out};
}

// Start-up failures: the files picked and the count typed, the line expected.
const failures = [
  {name: 'image named but not picked', files: [{name: 'walk.cfg', bytes: bytes('walk.png 4\n')}],
   line: "ERROR: Cannot locate image 'walk.png'!"},
  {name: 'empty configuration', files: [{name: 'empty.cfg', bytes: bytes('')}],
   line: "ERROR: Cannot locate image ''!"},
  {name: 'field too long', files: [{name: 'long.cfg', bytes: bytes(longPath + ' 3\n')}],
   line: "ERROR: Field longer than 4095 bytes in config file 'long.cfg'!"},
  {name: 'not an image', files: [{name: 'notes.cfg', bytes: bytes('notes.txt 1\n')},
                                 {name: 'notes.txt', bytes: bytes('just text\n')}],
   line: "ERROR: Cannot locate image 'notes.txt'!"},
  {name: 'a control character escaped', files: [{name: 'esc.cfg', bytes: bytes('\x1b[31mred.png 2\n')}],
   line: "ERROR: Cannot locate image '\\x1B[31mred.png'!"},
  {name: 'count of 0', files: [example[1]], count: '0',
   line: "ERROR: Invalid frame count '0' in config file 'slime.png.cfg': expected a whole number from 1 to 224!"},
  {name: 'count past the width', files: [example[1]], count: '225',
   line: "ERROR: Invalid frame count '225' in config file 'slime.png.cfg': expected a whole number from 1 to 224!"},
  {name: 'count not a number', files: [{name: 'slime.cfg', bytes: bytes('slime.png many\n')}, example[1]],
   line: "ERROR: Invalid frame count 'many' in config file 'slime.cfg': expected a whole number from 1 to 224!"},
  {name: 'a strip too high', files: [bmp('h32768.bmp', 1, 32768)], count: '1',
   line: "ERROR: Image 'h32768.bmp' is 32768 pixels high: expected at most 32767!"},
  {name: 'a strip too wide', files: [bmp('w16384.bmp', 16384, 1)], count: '1',
   line: "ERROR: Cannot locate image 'w16384.bmp'!"},
  {name: 'image in a folder the configuration names', files: [{name: 'sub.cfg', bytes: bytes('art/slime.png 0\n')},
                                                              example[1]],
   line: "ERROR: Invalid frame count '0' in config file 'sub.cfg': expected a whole number from 1 to 224!"},
];

test('each start-up failure shows the desktop\'s line and status 1, and no canvas', async t => {
  for (const c of failures) {
    await t.test(c.name, async () => {
      const folder = await play(c.files, c.count);
      const end = await ended(15);
      fs.rmSync(folder, {recursive: true, force: true});
      assert.deepStrictEqual(end, {status: 'Exit status 1.', lines: c.line + '\n'});
      assert.strictEqual(await canvasPixels(), null);
    });
  }
});

const hostile = path.join(repo, 'tests', 'hostile');

// The formats the desktop reads without a library beside SDL_image, each a
// 6 x 4 picture: red, blue at (1, 1), green from (3, 0) to (5, 1), white at
// (4, 3). SDL_image 1.2 reads this TGA upside down, the desktop's too.
// The same picture as a binary PPM, which ImageMagick's seeds leave out.
function seedPpm() {
  const rgb = [];
  for (let y = 0; y < 4; ++y)
    for (let x = 0; x < 6; ++x)
      rgb.push(...(x === 1 && y === 1 ? [0, 0, 255] : x >= 3 && y <= 1 ? [0, 255, 0]
                   : x === 4 && y === 3 ? [255, 255, 255] : [255, 0, 0]));
  return {name: 'seed.ppm', bytes: Buffer.concat([Buffer.from('P6\n6 4\n255\n', 'latin1'), Buffer.from(rgb)])};
}

test('each of SDL_image\'s own formats decodes to the same pixels', async t => {
  for (const format of ['bmp', 'gif', 'pcx', 'tga', 'xpm', 'ppm']) {
    await t.test(format, async () => {
      await play([format === 'ppm' ? seedPpm() : path.join(hostile, 'seed.' + format)], '1');
      const shown = await playing(6, 4);
      const row = y => (format === 'tga' ? 3 - y : y);
      const at = (x, y) => shown.pixels.slice(4 * (row(y) * 6 + x), 4 * (row(y) * 6 + x) + 4);
      assert.deepStrictEqual([at(0, 0), at(1, 1), at(4, 0), at(4, 3), at(2, 3)],
                             [[255, 0, 0, 255], [0, 0, 255, 255], [0, 255, 0, 255], [255, 255, 255, 255],
                              [255, 0, 0, 255]]);
      await press('Escape');
      assert.deepStrictEqual(await ended(5), {status: 'Exit status 0.', lines: ''});
    });
  }
});

// The largest strips the desktop plays.
const largest = [{file: bmp('w16383.bmp', 16383, 1), count: '16383', width: 1, height: 1},
                 {file: bmp('h32767.bmp', 1, 32767), count: '1', width: 1, height: 32767}];

test('the widest and the highest strips play', async t => {
  for (const c of largest) {
    await t.test(c.file.name, async () => {
      await play([c.file], c.count);
      const shown = await playing(c.width, c.height);
      assert.deepStrictEqual([shown.width, shown.height, shown.pixels.slice(0, 4)],
                             [c.width, c.height, [0x80, 0x80, 0x80, 255]]);
    });
  }
});

test('a palette strip\'s transparent index shows the background', async () => {
  const strip = readPng(path.join(repo, 'tests', 'e2e', 'keyed.png'));
  await play([path.join(repo, 'tests', 'e2e', 'keyed.png')], '1');
  await playing(20, 12);
  await press('3');
  assert.strictEqual(await shownFrame(strip, 1, 'checker'), 0);
});

// Hostile decoders, the tests' stand-ins, chosen by the name's extension:
// each gives its line, in time, and the page goes on.
const damaged = [
  {file: 'endless.spin', line: "ERROR: Cannot decode image 'endless.spin' within 10 seconds!"},
  {file: 'slow.creep', line: "ERROR: Cannot locate image 'slow.creep'!"},
  {file: 'crash.trap', line: "ERROR: Cannot locate image 'crash.trap'!"},
  {file: 'wide.lie', line: "ERROR: Cannot locate image 'wide.lie'!"},
];

test('hostile decoders neither hang nor crash the tab', async t => {
  for (const c of damaged) {
    await t.test(c.file, async () => {
      const folder = await play([{name: c.file, bytes: bytes('anything')}], '1', testPageUrl);
      const started = Date.now();
      const end = await ended(30);
      fs.rmSync(folder, {recursive: true, force: true});
      console.log(`# ${c.file}: ended after ${Date.now() - started} ms`);
      assert.deepStrictEqual(end, {status: 'Exit status 1.', lines: c.line + '\n'});
      assert.strictEqual(await browser.evaluate('1 + 1'), 2, 'the page answers');
    });
  }
  await play(example, '', testPageUrl);
  assert.ok(await playing(28, 28), 'the same page plays after them');
});

// A decoder that reads on for ever is ended at the bound on the whole
// decode, a minute, and the line names that bound, as on the desktop; left
// out with STRIPVIEW_TEST_SLOW=no, as the desktop's
// tests that wait on the limits are.
test('a decoder that reads on for ever is ended after a minute',
     {skip: process.env.STRIPVIEW_TEST_SLOW === 'no'}, async () => {
  await play([{name: 'endless.drip', bytes: bytes('anything')}], '1', testPageUrl);
  const started = Date.now();
  const end = await ended(90);
  const took = Date.now() - started;
  console.log(`# endless.drip: ended after ${took} ms`);
  assert.deepStrictEqual(end, {status: 'Exit status 1.',
                               lines: "ERROR: Cannot decode image 'endless.drip' within 60 seconds!\n"});
  assert.ok(took >= 59000, `ended after ${took} ms, before the minute`);
});

// The desktop's hostile fixtures, which the maintained SDL_image reads, and
// the configuration fuzzer's seeds: each plays or gives one line.
test('the hostile fixtures and the fuzzer\'s seeds play or give one line', async t => {
  const cases = ['crashes-decoder.xpm', 'hangs-decoder.gif'].map(file => ({files: [path.join(hostile, file)], count: '1'}));
  const corpus = path.join(repo, 'tests', 'fuzz', 'corpus');
  for (const name of fs.readdirSync(corpus).sort())
    cases.push({files: [{name: name + '.cfg', bytes: fs.readFileSync(path.join(corpus, name))}], count: ''});
  for (const c of cases) {
    await t.test(typeof c.files[0] === 'string' ? path.basename(c.files[0]) : c.files[0].name, async () => {
      const folder = await play(c.files, c.count);
      let end = null;
      for (let i = 0; i < 200 * slowdown && !end; ++i) {
        end = await ended(0.05);
        if (!end && await canvasPixels()) {
          await press('Escape');
          end = await ended(5);
          assert.deepStrictEqual(end, {status: 'Exit status 0.', lines: ''});
        }
      }
      fs.rmSync(folder, {recursive: true, force: true});
      assert.ok(end, 'played or ended');
      if (end.status !== 'Exit status 0.') {
        assert.strictEqual(end.status, 'Exit status 1.');
        assert.match(end.lines, /^ERROR: [^\n]*!\n$/);
      }
    });
  }
});

// On a HiDPI screen or zoomed, the canvas stays one frame in CSS pixels,
// each of its pixels a block of whole screen pixels where the ratio is
// whole, and a block of one below it where it is not (the frame a little
// smaller): the frame as the screen shows it, read from a screenshot.
const scales = [{ratio: 2, css: 16, block: 2}, {ratio: 3, css: 16, block: 3},
                {ratio: 1.5, css: 16 / 1.5, block: 1}];

test('the frame is crisp at each screen scale', async t => {
  // Two frames of 16 x 16, each pixel of its own colour.
  const file = path.join(repo, 'tests', 'e2e', 'size16.png');
  const strip = readPng(file);
  for (const c of scales) {
    await t.test(`scale ${c.ratio}`, async () => {
      const scaled = await launch({scale: c.ratio});
      try {
        await scaled.send('Page.enable');
        const done = new Promise(resolve => scaled.on('Page.loadEventFired', resolve));
        await scaled.send('Page.navigate', {url: pageUrl});
        await done;
        const {root} = await scaled.send('DOM.getDocument');
        const {nodeId} = await scaled.send('DOM.querySelector', {nodeId: root.nodeId, selector: '#files'});
        await scaled.send('DOM.setFileInputFiles', {nodeId, files: [file]});
        await scaled.evaluate(`document.getElementById('count').value = '2'; document.getElementById('run').click()`);
        let box = null;
        for (let i = 0; i < 100 * slowdown && !(box && box.width > 0); ++i) {
          await sleep(50);
          box = await scaled.evaluate(`(() => { const c = document.getElementById('canvas');
            const r = c && c.getBoundingClientRect(); return r && {x: r.x, y: r.y, width: r.width, height: r.height}; })()`);
        }
        assert.ok(Math.abs(box.width - c.css) < 0.01 && Math.abs(box.height - c.css) < 0.01, JSON.stringify(box));
        const key = {key: ' ', code: 'Space', windowsVirtualKeyCode: 32};
        await scaled.send('Input.dispatchKeyEvent', {type: 'keyDown', text: ' ', ...key});
        await scaled.send('Input.dispatchKeyEvent', {type: 'keyUp', ...key});
        await sleep(200 * slowdown);
        // A margin of 2 CSS pixels around the canvas, wherever the
        // browser has placed it on the screen's grid.
        const margin = 2;
        const clip = {x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin,
                      height: box.height + 2 * margin, scale: 1};
        const shot = await scaled.send('Page.captureScreenshot', {format: 'png', clip});
        const shotFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'stripview-page-')), 'shot.png');
        folders.push(path.dirname(shotFile));
        fs.writeFileSync(shotFile, Buffer.from(shot.data, 'base64'));
        const picture = readPng(shotFile);
        const side = 16 * c.block;
        // Each screen pixel the colour of the frame's pixel its block stands
        // for, the frame side x side screen pixels at some place in the shot.
        const pixel = (image, x, y) => Array.from(image.rgba.subarray(4 * (y * image.width + x), 4 * (y * image.width + x) + 4));
        const showsAt = (frame, left, top) => {
          for (let y = 0; y < side; ++y)
            for (let x = 0; x < side; ++x)
              if (JSON.stringify(pixel(picture, left + x, top + y)) !==
                  JSON.stringify(pixel(strip, frame * 16 + Math.floor(x / c.block), Math.floor(y / c.block))))
                return false;
          return true;
        };
        let found = false;
        for (let top = 0; top + side <= picture.height && !found; ++top)
          for (let left = 0; left + side <= picture.width && !found; ++left)
            found = showsAt(0, left, top) || showsAt(1, left, top);
        assert.ok(found, 'whole blocks of the frame\'s pixels');
      } finally {
        await scaled.close();
      }
    });
  }
});

// The decoding workers start from blob: addresses, which name the page's own memory.
test('nothing was requested after the page had loaded', () => {
  assert.ok(requests.length > 0, 'the watch sees the workers start');
  assert.deepStrictEqual(requests.filter(url => !url.startsWith('blob:')), []);
});
