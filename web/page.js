// The page around the program: the files picked or dropped go into the
// program's file system under the names the configuration gives them, and
// the program runs with the configuration's name as its one argument, as
// it would from a command line. Its lines show where standard error would.
'use strict';

const filesInput = document.getElementById('files');
const countInput = document.getElementById('count');
const drop = document.getElementById('drop');
const stage = document.getElementById('stage');
const messages = document.getElementById('messages');
const statusLine = document.getElementById('status');
const again = document.getElementById('again');
const keys = document.getElementById('keys');

// The program's WebAssembly, compiled once: every run after the first starts warm.
const programBytes = Uint8Array.from(atob(stripviewWasm), c => c.charCodeAt(0));
const programModule = WebAssembly.compile(programBytes);

// The decoding worker, one for each decode, made from the function
// decoder.js defines: a page from disk may start none from a file. One is
// kept ready so that the next decode does not wait for it to start.
const workerSource = URL.createObjectURL(
  new Blob(['(' + stripviewDecoder.toString() + ')()'], {type: 'text/javascript'}));
let spareWorker = new Worker(workerSource);
let decoder = null;

function takeWorker() {
  const worker = spareWorker || new Worker(workerSource);
  spareWorker = null;
  return worker;
}

// The decode the program waits on: 0 while it runs, 1 with a strip, 2 without.
const decode = {state: 2, progress: 0, strip: null};

function endDecoder() {
  if (decoder)
    decoder.terminate();
  decoder = null;
  if (!spareWorker)
    spareWorker = new Worker(workerSource);
}

function startDecode(bytes, type) {
  decode.state = 0;
  decode.progress = 0;
  decode.strip = null;
  decoder = takeWorker();
  decoder.onmessage = event => {
    if ('progress' in event.data) {
      decode.progress = event.data.progress;
      return;
    }
    decode.strip = event.data.strip;
    decode.state = decode.strip ? 1 : 2;
    endDecoder();
  };
  // A decoder that crashed: no strip.
  decoder.onerror = event => {
    event.preventDefault();
    decode.state = 2;
    endDecoder();
  };
  decoder.postMessage({bytes: bytes, type: type}, [bytes.buffer]);
}

function showLine(line) {
  messages.textContent += line;
}

// The first field of a configuration file, as the program reads it: after
// a UTF-8 byte-order mark and white space, up to the next white space.
function firstField(bytes) {
  const blank = b => b === 0x20 || (b >= 0x09 && b <= 0x0d);
  let at = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (at < bytes.length && blank(bytes[at]))
    ++at;
  const start = at;
  while (at < bytes.length && !blank(bytes[at]))
    ++at;
  return bytes.subarray(start, at);
}

const utf8 = new TextDecoder('utf-8', {fatal: true});

// The path the configuration names, as text, or null when it is not UTF-8.
function namedPath(configBytes) {
  try {
    return utf8.decode(firstField(configBytes));
  } catch (error) {
    return null;
  }
}

// The name to write the configuration and the files under, and what to write.
async function prepare(picked, countText) {
  const files = [];
  for (const file of picked)
    files.push({name: file.name, bytes: new Uint8Array(await file.arrayBuffer())});
  let config;
  if (countText.trim() !== '') {
    if (files.length !== 1)
      return {problem: 'With a frame count typed in, pick the strip alone.'};
    config = {name: files[0].name + '.cfg',
              bytes: new TextEncoder().encode(files[0].name + ' ' + countText.trim() + '\n')};
  } else {
    const configs = files.filter(f => /\.cfg$/i.test(f.name));
    if (configs.length !== 1)
      return {problem: 'Pick one configuration file (its name ending in .cfg) and its strip, ' +
                       'or the strip alone with a frame count.'};
    config = configs[0];
  }
  const others = files.filter(f => f !== config);
  // The strip goes where the configuration says, when its name is the one there.
  const path = namedPath(config.bytes);
  const written = others.map(f => {
    const last = path === null ? '' : path.slice(path.lastIndexOf('/') + 1);
    return {name: path && last === f.name && !path.includes('\0') ? path : f.name, bytes: f.bytes};
  });
  return {config: config, written: written};
}

function writeInto(FS, name, bytes) {
  const folders = name.split('/').slice(0, -1);
  let folder = name.startsWith('/') ? '' : '.';
  for (const part of folders) {
    if (part === '' || part === '.')
      continue;
    folder += '/' + part;
    try {
      FS.mkdir(folder);
    } catch (error) {
      // There already.
    }
  }
  try {
    FS.writeFile(name, bytes);
  } catch (error) {
    // A name the file system cannot hold: the program says it is missing.
  }
}

// A fresh canvas for each run: the last run's listeners stay with the old one.
function freshCanvas() {
  stage.textContent = '';
  const canvas = document.createElement('canvas');
  canvas.id = 'canvas';
  canvas.tabIndex = 0;
  canvas.width = 0;
  canvas.height = 0;
  stage.appendChild(canvas);
  new MutationObserver(() => sizeCanvas(canvas)).observe(canvas, {attributes: true,
                                                                  attributeFilter: ['width', 'height']});
  return canvas;
}

// One frame's pixels in CSS pixels, each a whole number of the screen's own
// where the ratio is whole; where it is not (a zoom of 150 %), a little
// smaller, each pixel the whole number of screen pixels below the ratio.
function sizeCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const whole = Math.max(1, Math.floor(ratio + 1e-6));
  const scale = Math.abs(ratio - Math.round(ratio)) < 1e-6 ? 1 : whole / ratio;
  canvas.style.width = canvas.width * scale + 'px';
  canvas.style.height = canvas.height * scale + 'px';
}

function finish(text) {
  statusLine.textContent = text;
  keys.hidden = true;
  again.hidden = false;
  again.focus();
}

async function run(picked) {
  messages.textContent = '';
  statusLine.textContent = '';
  const prepared = await prepare(picked, countInput.value);
  if (prepared.problem) {
    statusLine.textContent = prepared.problem;
    return;
  }
  drop.hidden = true;
  const canvas = freshCanvas();
  const compiled = await programModule;
  let ended = false;
  const end = text => {
    if (!ended) {
      ended = true;
      endDecoder();
      finish(text);
    }
  };
  canvas.focus();
  keys.hidden = false;
  // main's status as it returns: once it has slept, Emscripten's own start
  // would report 0 whatever main returned.
  const runMain = module => {
    const names = ['stripview', prepared.config.name];
    const argv = module._malloc(4 * (names.length + 1));
    names.forEach((name, i) => {
      const size = module.lengthBytesUTF8(name) + 1;
      const at = module._malloc(size);
      module.stringToUTF8(name, at, size);
      module.HEAPU32[(argv >> 2) + i] = at;
    });
    module.HEAPU32[(argv >> 2) + names.length] = 0;
    return module.ccall('main', 'number', ['number', 'number'], [names.length, argv], {async: true});
  };
  createStripview({
    canvas: canvas,
    keyboardListeningElement: canvas,
    thisProgram: 'stripview',
    arguments: [prepared.config.name],
    onLine: showLine,
    print: text => console.log(text),
    printErr: text => console.warn(text),
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(compiled, imports).then(instance => receive(instance));
      return {};
    },
    preRun: [module => {
      for (const file of prepared.written)
        writeInto(module.FS, file.name, file.bytes);
      writeInto(module.FS, prepared.config.name, prepared.config.bytes);
    }],
    onAbort: () => end('The program crashed: exit status 1.'),
    startDecode: startDecode,
    decodeState: () => decode.state,
    decodeProgress: () => decode.progress,
    stopDecode: () => {
      decode.state = 2;
      endDecoder();
    },
    takeDecoded: () => {
      const strip = decode.strip;
      decode.strip = null;
      return strip;
    },
  }).then(module => runMain(module)).then(status => end('Exit status ' + status + '.'), error => {
    console.error(error);
    end('The program crashed: exit status 1.');
  });
}

document.getElementById('run').addEventListener('click', () => run(Array.from(filesInput.files)));
drop.addEventListener('dragover', event => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', event => {
  event.preventDefault();
  drop.classList.remove('over');
  run(Array.from(event.dataTransfer.files));
});
again.addEventListener('click', () => {
  again.hidden = true;
  drop.hidden = false;
  statusLine.textContent = '';
});
window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
  .addEventListener('change', () => {
    const canvas = document.getElementById('canvas');
    if (canvas)
      sizeCanvas(canvas);
  });
