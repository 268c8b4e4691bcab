// Headless Chromium driven through the DevTools protocol over a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL bytes on descriptors 3
// and 4), with a fresh profile of its own; nothing is downloaded.
'use strict';

const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const chromium = process.env.STRIPVIEW_CHROMIUM || '/usr/bin/chromium';

// Starts Chromium and returns a session on its one page.
async function launch(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'stripview-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--disable-default-apps',
                '--disable-extensions', '--mute-audio', '--remote-debugging-pipe',
                '--user-data-dir=' + profile, '--window-size=' + (options.windowSize || '800,600')];
  // Chromium's own sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0)
    args.push('--no-sandbox');
  if (options.scale)
    args.push('--force-device-scale-factor=' + options.scale);
  args.push('about:blank');
  // Its crash reports and caches go to the profile too, not the user's home.
  const env = {...process.env, HOME: profile, XDG_CONFIG_HOME: path.join(profile, 'config'),
               XDG_CACHE_HOME: path.join(profile, 'cache')};
  const child = spawn(chromium, args, {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], env});
  let errors = '';
  child.stderr.on('data', chunk => { errors += chunk; });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const waiting = new Map();
  const listeners = [];
  let buffered = '';
  fromBrowser.on('data', chunk => {
    buffered += chunk.toString('utf8');
    let end;
    while ((end = buffered.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      if (message.id && waiting.has(message.id)) {
        const {resolve, reject} = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error)
          reject(new Error(JSON.stringify(message.error)));
        else
          resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners)
          listener(message);
      }
    }
  });
  const exited = new Promise(resolve => child.on('exit', resolve));
  // Ended before it answered: what it said is the reason.
  exited.then(() => {
    for (const {reject} of waiting.values())
      reject(new Error('Chromium ended: ' + errors.slice(-2000)));
    waiting.clear();
  });
  const send = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, {resolve, reject});
    const message = {id, method, params};
    if (sessionId)
      message.sessionId = sessionId;
    toBrowser.write(JSON.stringify(message) + '\0');
  });
  const {targetInfos} = await send('Target.getTargets');
  const page = targetInfos.find(t => t.type === 'page');
  const {sessionId} = await send('Target.attachToTarget', {targetId: page.targetId, flatten: true});
  const session = {
    send: (method, params) => send(method, params, sessionId),
    on: (method, callback) => listeners.push(m => {
      if (m.method === method && m.sessionId === sessionId)
        callback(m.params);
    }),
    // The value of expression in the page, awaited when it is a promise.
    evaluate: async expression => {
      const {result, exceptionDetails} = await send('Runtime.evaluate',
        {expression, awaitPromise: true, returnByValue: true}, sessionId);
      if (exceptionDetails)
        throw new Error(exceptionDetails.exception ? exceptionDetails.exception.description
                                                   : exceptionDetails.text);
      return result.value;
    },
    close: async () => {
      try {
        await send('Browser.close');
      } catch (error) {
        child.kill('SIGKILL');
      }
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
      fs.rmSync(profile, {recursive: true, force: true});
    },
    errors: () => errors,
    pid: child.pid,
  };
  return session;
}

module.exports = {launch};
