#!/usr/bin/env node
// Figures for the page, not tests: the time to the first frame from the
// page's load (the files picked as it loads) and from Play, on the first
// run in the page (cold: the program's WebAssembly compiled, a worker
// started) and on the next (warm); the CPU headless Chromium spends per
// pass playing a strip (all of its processes, from /proc), and the page's size.
// Usage: node bench/web.js PAGE-FOLDER CONFIG STRIP [SECONDS]
'use strict';

const fs = require('fs');
const path = require('path');
const {launch} = require('../tests/web/browser.js');

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const [page, config, strip] = process.argv.slice(2, 5).map(p => path.resolve(p));
const seconds = Number(process.argv[5] || 10);

const watcher = `
  window.canvasDraws = [];
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function(...args) {
    if (this.canvas.id === 'canvas')
      window.canvasDraws.push(performance.now());
    return drawImage.apply(this, args);
  };`;

// CPU seconds of pid and every process below it.
function treeCpu(pid) {
  const children = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      cpu.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / 100);
      if (!children.has(parent))
        children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch (error) {
      // Gone meanwhile.
    }
  }
  let total = 0;
  const walk = p => {
    total += cpu.get(p) || 0;
    for (const c of children.get(p) || [])
      walk(c);
  };
  walk(pid);
  return total;
}

async function pick(browser, files) {
  const {root} = await browser.send('DOM.getDocument');
  const {nodeId} = await browser.send('DOM.querySelector', {nodeId: root.nodeId, selector: '#files'});
  await browser.send('DOM.setFileInputFiles', {nodeId, files});
}

// Milliseconds from Play to the first draw on the canvas.
async function firstFrame(browser) {
  const started = await browser.evaluate(`window.canvasDraws = []; document.getElementById('run').click(); performance.now()`);
  for (;;) {
    const draws = await browser.evaluate('window.canvasDraws');
    if (draws.length > 0)
      return draws[0] - started;
    await sleep(2);
  }
}

(async () => {
  const browser = await launch();
  await browser.send('Page.enable');
  await browser.send('Page.addScriptToEvaluateOnNewDocument', {source: watcher});
  const loaded = new Promise(resolve => browser.on('Page.loadEventFired', resolve));
  await browser.send('Page.navigate', {url: 'file://' + path.join(page, 'index.html')});
  await loaded;
  const loadMs = await browser.evaluate(`performance.getEntriesByType('navigation')[0].loadEventEnd`);
  await pick(browser, [config, strip]);
  const cold = await firstFrame(browser);
  const fromLoad = await browser.evaluate('window.canvasDraws[0]');
  await sleep(500);
  const key = {key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27};
  await browser.send('Input.dispatchKeyEvent', {type: 'keyDown', ...key});
  await browser.send('Input.dispatchKeyEvent', {type: 'keyUp', ...key});
  await sleep(300);
  await browser.evaluate(`document.getElementById('again').click()`);
  const warm = await firstFrame(browser);
  await sleep(1000);
  const cpuBefore = treeCpu(browser.pid);
  const passesBefore = (await browser.evaluate('window.canvasDraws.length')) / 2;
  await sleep(seconds * 1000);
  const cpu = treeCpu(browser.pid) - cpuBefore;
  const passes = (await browser.evaluate('window.canvasDraws.length')) / 2 - passesBefore;
  await browser.close();
  let size = 0;
  for (const file of fs.readdirSync(page))
    size += fs.statSync(path.join(page, file)).size;
  console.log(`page loaded in ${loadMs.toFixed(0)} ms; first frame ${fromLoad.toFixed(0)} ms after the start of the page's load`);
  console.log(`first frame after Play: cold ${cold.toFixed(0)} ms, warm ${warm.toFixed(0)} ms`);
  console.log(`${passes} passes in ${seconds} s: ${(passes / seconds).toFixed(2)} a second, ` +
              `${(cpu * 1000 / passes).toFixed(2)} ms of Chromium's CPU a pass (${(cpu / seconds * 100).toFixed(1)} % of a core)`);
  console.log(`page: ${(size / 1024).toFixed(0)} KiB in ${fs.readdirSync(page).length} files`);
})();
