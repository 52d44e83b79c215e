// Smoke suite of the Windows build under Wine: Tessaly.exe on a fresh Wine prefix with a headless X
// server, driven from Linux as a user and a page would drive it. The main window's address reaches the
// suite the way it reaches a user: the program opens it with the system's handler for web addresses,
// which Wine hands to the browser named in its registry, here a script that records it.
//
// Needs wine64 and Xvfb (scripts/install-deps.sh windows) and build/windows/Tessaly.exe with its helper
// tray_quit.exe (scripts/build.sh windows); TESSALY_WINDOWS_EXE names another build of the program.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');

const root = path.resolve(__dirname, '..', '..');
const exe = process.env.TESSALY_WINDOWS_EXE || path.join(root, 'build', 'windows', 'Tessaly.exe');
const trayQuit = path.join(path.dirname(exe), 'tray_quit.exe');

function findWine() {
  for (const candidate of ['wine64', '/usr/lib/wine/wine64']) {
    const found = spawnSync('sh', ['-c', `command -v ${candidate}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  return null;
}
const wine = findWine();
const xvfb = spawnSync('sh', ['-c', 'command -v Xvfb'], { encoding: 'utf8' }).stdout.trim();
const missing = !wine ? 'wine64 is not installed' : !xvfb ? 'Xvfb is not installed'
  : !fs.existsSync(exe) ? `${exe} is not built` : !fs.existsSync(trayQuit) ? `${trayQuit} is not built` : null;

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `probe` gives a value (checked every 100 ms); `limit` only ends a wait for something that
// never comes, so that a broken build fails instead of hanging.
async function waitFor(what, probe, limit = 120000) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await delay(100);
  }
}

// The exit code of a child; `limit` as for waitFor.
function exited(child, limit = 120000) {
  let timer;
  return Promise.race([
    new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve(child.exitCode);
      child.once('exit', (code) => resolve(code));
    }),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`gave up waiting for ${child.spawnargs.slice(1).join(' ')} to end`)), limit);
    }),
  ]).finally(() => clearTimeout(timer));
}

function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

test('Tessaly.exe under Wine', { skip: missing || false, timeout: 600000 }, async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-wine-'));
  const prefix = path.join(work, 'prefix');
  const opened = path.join(work, 'opened.txt');
  const browser = path.join(work, 'browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });

  // A display of its own: Xvfb picks a free number and writes it to the pipe.
  const x = spawn(xvfb, ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let displayText = '';
  x.stdio[3].on('data', (d) => { displayText += d; });
  const display = await waitFor('the X display', () => /\n/.test(displayText) && displayText.trim(), 30000);

  const env = {
    ...process.env, WINEPREFIX: prefix, DISPLAY: `:${display}`, WINEDEBUG: '-all',
    // No Mono or Gecko installer dialogs on a fresh prefix.
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
  };
  const run = (args, options = {}) => spawn(wine, args, { env, stdio: ['ignore', 'pipe', 'pipe'], ...options });
  const runToEnd = async (args) => {
    const child = run(args);
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    try {
      return { code: await exited(child), out };
    } finally {
      if (child.exitCode === null) child.kill('SIGKILL');
    }
  };
  let gui = null;
  t.after(async () => {
    if (gui && gui.exitCode === null) gui.kill('SIGKILL');
    // The prefix's own Wine server and every Windows process of it.
    const server = [path.join(path.dirname(wine), 'wineserver'), 'wineserver'].find((s) =>
      spawnSync('sh', ['-c', `command -v "${s}"`]).status === 0);
    if (server) spawnSync(server, ['-k'], { env });
    x.kill();
    fs.rmSync(work, { recursive: true, force: true });
  });

  const boot = await runToEnd(['wineboot', '-i']);
  assert.equal(boot.code, 0, boot.out);
  const reg = await runToEnd(['reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/t', 'REG_SZ',
    '/d', browser, '/f']);
  assert.equal(reg.code, 0, reg.out);

  const user = os.userInfo().username;
  const dataFolder = path.join(prefix, 'drive_c', 'users', user, 'AppData', 'Roaming', 'com.oskamere.corvane');
  const logFile = path.join(prefix, 'drive_c', 'users', user, 'AppData', 'Local', 'com.oskamere.corvane', 'logs',
    'corvane.log');
  const openedLines = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);

  gui = run([exe]);
  let guiOutput = '';
  gui.stdout.on('data', (d) => { guiOutput += d; });
  gui.stderr.on('data', (d) => { guiOutput += d; });

  let main;  // { origin, key }
  await t.test('starts on a fresh prefix: settings and log under the profile, the main window opened', async () => {
    await waitFor('settings.json', () => fs.existsSync(path.join(dataFolder, 'settings.json')));
    await waitFor('the log', () => fs.existsSync(logFile) && /starting on/.test(fs.readFileSync(logFile, 'utf8')));
    // Edge is not there under Wine: the address goes to the default browser.
    const address = await waitFor('the main window address', () => openedLines()[0]);
    const url = new URL(address);
    assert.equal(url.hostname, '127.0.0.1');
    assert.match(url.pathname, /^\/open\//);
    const redirect = await request(address);
    assert.equal(redirect.status, 303, redirect.text);
    const location = redirect.headers.location;
    const match = /^\/w\/([^/]+)\/index\.html$/.exec(location);
    assert.ok(match, `redirected to ${location}`);
    main = { origin: url.origin, key: decodeURIComponent(match[1]) };
    // The launch address works once.
    assert.equal((await request(address)).status, 403);
    const page = await request(main.origin + location);
    assert.equal(page.status, 200);
    assert.match(page.headers['content-security-policy'] || '', /default-src/);
    assert.match(page.text, /<html/i);
  });

  const invoke = async (command, args, key = main.key) => {
    const res = await request(`${main.origin}/ipc/invoke/${command}`, {
      method: 'POST',
      headers: { 'X-Tessaly-Key': key, Origin: main.origin, 'Content-Type': 'application/json' },
      body: JSON.stringify(args || {}),
    });
    return { status: res.status, value: res.text ? JSON.parse(res.text) : null };
  };

  await t.test('answers page commands with the key, and refuses them without it', async () => {
    const refused = await invoke('get_settings', {}, 'not-the-key');
    assert.equal(refused.status, 403);

    const got = await invoke('get_settings');
    assert.equal(got.status, 200);
    assert.equal(typeof got.value, 'object');
    const settings = got.value;
    settings.startMinimized = !settings.startMinimized;
    const saved = await invoke('save_settings', { settings });
    assert.equal(saved.status, 200, JSON.stringify(saved.value));
    assert.equal(saved.value.startMinimized, settings.startMinimized);
    const onDisk = JSON.parse(fs.readFileSync(path.join(dataFolder, 'settings.json'), 'utf8'));
    assert.equal(onDisk.startMinimized, settings.startMinimized);

    const monitors = await invoke('get_monitors');
    assert.equal(monitors.status, 200, JSON.stringify(monitors.value));
    assert.ok(Array.isArray(monitors.value), JSON.stringify(monitors.value));
  });

  await t.test('a second start hands its command line to the running one over the pipe', async () => {
    const second = await runToEnd([exe]);
    assert.equal(second.code, 0, second.out);
    // With no command, the running instance shows its main window: a new launch address.
    await waitFor('the second launch address', () => openedLines().length >= 2);
    assert.notEqual(openedLines()[1], openedLines()[0]);
    assert.equal(gui.exitCode, null, 'the running instance is still there');
  });

  await t.test('--mcp answers initialize and tools/list over standard input and output', async () => {
    const bridge = spawn(wine, [exe, '--mcp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    bridge.stdout.on('data', (d) => { out += d; });
    bridge.stdin.write(JSON.stringify({
      jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'smoke', version: '1' } },
    }) + '\n');
    bridge.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/list' }) + '\n');
    const lines = await waitFor('two answers', () => {
      const l = out.split('\n').filter(Boolean);
      return l.length >= 2 && l;
    });
    bridge.stdin.end();
    const answers = lines.map((l) => JSON.parse(l));
    const init = answers.find((a) => a.id === 1);
    const list = answers.find((a) => a.id === 2);
    assert.ok(init && init.result && init.result.serverInfo, lines[0]);
    assert.ok(list && list.result && Array.isArray(list.result.tools) && list.result.tools.length > 0, lines[1]);
    assert.equal(await exited(bridge), 0);
  });

  await t.test('Quit in the tray menu runs the exit sequence', async () => {
    const quit = await runToEnd([trayQuit]);
    assert.equal(quit.code, 0, `tray_quit.exe: ${quit.code} ${quit.out}`);
    const code = await exited(gui);
    assert.equal(code, 0, guiOutput);
    const settings = JSON.parse(fs.readFileSync(path.join(dataFolder, 'settings.json'), 'utf8'));
    assert.equal(typeof settings, 'object');
    const left = fs.readdirSync(dataFolder);
    assert.deepEqual(left.filter((n) => n.endsWith('.tmp')), [], 'no temporary files of saves');
    // The run marker goes last at a clean exit.
    assert.ok(!left.includes('running18.json'), left.join(', '));
  });

  // What this suite cannot reach under Wine, said so rather than passed over in silence.
  t.diagnostic('not reached under Wine: monitors beyond GDI, display configuration, windows of other programs, ' +
    'hotkeys, DDC/CI, the desktop shell and the web view (the Windows build answers as Windows does without them)');
});
