// The desk the Windows suites run Tessaly.exe on: a headless X server of their own with two screens
// joined by Xinerama (Wine sees two monitors), a fresh Wine prefix (a copy of one booted once) whose
// browser for web addresses is a script that records them, and helpers to start Windows programs on it and wait for what they do.
//
// Needs wine64 and Xvfb (scripts/install-deps.sh windows) and build/windows/Tessaly.exe with its helpers
// (scripts/build.sh windows); TESSALY_WINDOWS_EXE names another build of the program.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');

const root = path.resolve(__dirname, '..', '..');
const exe = process.env.TESSALY_WINDOWS_EXE || path.join(root, 'build', 'windows', 'Tessaly.exe');

// A helper program built beside Tessaly.exe (tray_quit.exe, desk_helper.exe, ...).
function helper(name) {
  return path.join(path.dirname(exe), name);
}

function onPath(command) {
  const found = spawnSync('sh', ['-c', `command -v "${command}"`], { encoding: 'utf8' });
  return found.status === 0 ? found.stdout.trim() : null;
}

const wine = ['wine64', '/usr/lib/wine/wine64'].map(onPath).find(Boolean) || null;
const xvfb = onPath('Xvfb');
const xdotool = onPath('xdotool');

// Why a suite cannot run here (to skip it with that reason), or null when it can; `tools` names the
// programs of this machine it needs beyond Wine and Xvfb.
function missing(helpers = [], tools = []) {
  if (!wine) return 'wine64 is not installed';
  if (!xvfb) return 'Xvfb is not installed';
  if (tools.includes('xdotool') && !xdotool) return 'xdotool is not installed';
  for (const file of [exe, ...helpers.map(helper)]) if (!fs.existsSync(file)) return `${file} is not built`;
  return null;
}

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

// The two screens Xvfb gives Wine. Xvfb puts every screen's origin at (0, 0), so Wine's monitors
// overlap there; without RANDR, Wine takes its monitors from the Xinerama heads.
const screens = [
  { width: 1280, height: 1024 },
  { width: 1024, height: 768 },
];

// A headless X server of its own with the two screens: Xvfb picks a free display number and writes it to
// the pipe. Gives { display, stop }.
async function startDisplay() {
  const screenArgs = screens.flatMap((s, i) => ['-screen', String(i), `${s.width}x${s.height}x24`]);
  const x = spawn(xvfb, ['-displayfd', '3', '+xinerama', '-extension', 'RANDR', ...screenArgs, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  let displayText = '';
  x.stdio[3].on('data', (d) => { displayText += d; });
  try {
    const display = await waitFor('the X display', () => /\n/.test(displayText) && displayText.trim(), 30000);
    return { display: `:${display}`, stop: () => x.kill() };
  } catch (e) {
    x.kill();
    throw e;
  }
}

// The environment of Windows programs on a prefix. No Mono or Gecko installer dialogs on a fresh prefix.
const DLL_OVERRIDES = 'mscoree,mshtml=';
const prefixEnv = (prefix, display) => ({
  ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: DLL_OVERRIDES,
  ...(display ? { DISPLAY: display } : {}),
});

// Waits for `child` (stdout and stderr piped) to end, with what it printed: { code, out }.
async function outputOf(child) {
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  // A child can end before its pipes are read to their end: what it printed last (the reason it failed)
  // would be lost. A process it started may hold them open, so the wait for their end is short.
  const drained = Promise.all([child.stdout, child.stderr].map((s) => new Promise((r) => s.once('close', r))));
  try {
    const code = await exited(child);
    await Promise.race([drained, delay(2000)]);
    return { code, out };
  } finally {
    if (child.exitCode === null) child.kill('SIGKILL');
  }
}

// Ends a prefix's own Wine server and every Windows process of it. `-k` only asks the server to end, so the
// server is waited for (`-w`) before the prefix goes: Wine finds a prefix's server by the folder's device
// and inode, and the next fresh prefix may get this one's inode at once. A server still ending would then
// answer that prefix from a folder already deleted, and its wineboot fails ("could not load kernel32.dll").
function endWineServer(env) {
  const server = [path.join(path.dirname(wine), 'wineserver'), 'wineserver'].find((s) => onPath(s));
  if (server) {
    spawnSync(server, ['-k'], { env });
    spawnSync(server, ['-w'], { env });
  }
}

// Booting a prefix (wineboot -i) costs about ten seconds of CPU, most of a short test's. Each desk gets a
// copy of one prefix booted on the same two screens and kept per Wine version, user and set-up (beside the
// compiler cache), so a desk starts as freshly booted as before without booting. Whoever finds none boots
// one under a name of its own and moves it into place; a second copy booted meanwhile is dropped.
const prefixCache = path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'tessaly', 'wine-prefix');

function prefixKey() {
  const version = spawnSync(wine, ['--version'], { encoding: 'utf8' }).stdout.trim();
  const setUp = JSON.stringify([version, os.userInfo().username, DLL_OVERRIDES, screens]);
  return crypto.createHash('sha256').update(setUp).digest('hex').slice(0, 16);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

async function bootedPrefix() {
  const booted = path.join(prefixCache, prefixKey());
  if (fs.existsSync(path.join(booted, 'system.reg'))) return booted;
  fs.mkdirSync(prefixCache, { recursive: true });
  // A boot whose process was stopped midway leaves its folder (hundreds of MB): the next boot removes it.
  for (const name of fs.readdirSync(prefixCache)) {
    const owner = /^booting-(\d+)-/.exec(name);
    if (owner && !alive(Number(owner[1]))) fs.rmSync(path.join(prefixCache, name), { recursive: true, force: true });
  }
  const work = fs.mkdtempSync(path.join(prefixCache, `booting-${process.pid}-`));
  const prefix = path.join(work, 'prefix');
  const screen = await startDisplay();
  const env = prefixEnv(prefix, screen.display);
  try {
    const boot = await outputOf(spawn(wine, ['wineboot', '-i'], { env, stdio: ['ignore', 'pipe', 'pipe'] }));
    if (boot.code !== 0) throw new Error(`wineboot failed: ${boot.out}`);
  } finally {
    endWineServer(env);
    screen.stop();
  }
  try {
    fs.renameSync(prefix, booted);
  } catch (e) {
    if (!fs.existsSync(path.join(booted, 'system.reg'))) throw e;
  }
  fs.rmSync(work, { recursive: true, force: true });
  return booted;
}

// Wine's own programs, libraries and tables, which nothing writes to once booted, are linked into the copy;
// everything else (the registry, .ini files, the profile folders) is copied, so that what a desk changes
// stays its own.
const LINKED = /\.(dll|exe|drv|sys|nls|ocx|cpl|acm|ax|ds|tlb|com|msstyles|mui)$/i;

function linkOrCopy(source, target) {
  try {
    fs.linkSync(source, target);
  } catch (e) {
    if (e.code !== 'EXDEV') throw e;  // the cache on another file system than the temporary folder
    fs.copyFileSync(source, target);
  }
}

function copyPrefix(from, to) {
  fs.mkdirSync(to);
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const source = path.join(from, entry.name);
    const target = path.join(to, entry.name);
    if (entry.isDirectory()) copyPrefix(source, target);
    else if (entry.isSymbolicLink()) fs.symlinkSync(fs.readlinkSync(source), target);
    else if (LINKED.test(entry.name)) linkOrCopy(source, target);
    else fs.copyFileSync(source, target);
  }
  const { atime, mtime } = fs.statSync(from);
  fs.utimesSync(to, atime, mtime);
}

// A program's output is read line by line, never whole: Wine's own processes that a desk starts (its
// desktop, its services) inherit the pipes of the program that made them start and may print there too
// ("wine: Unhandled page fault ..." from one of them was seen in a helper's and in Tessaly.exe's output).
// lineOf: the last line of `out` that `wanted` accepts (by default a line of JSON), or undefined.
const lineOf = (out, wanted = (line) => line.startsWith('{')) => out.split(/\r?\n/).reverse().find(wanted);
// jsonOf: that line of JSON, parsed; throws with the whole output when there is none.
function jsonOf(out) {
  const line = lineOf(out);
  if (line === undefined) throw new Error(`no line of JSON in the output: ${out}`);
  return JSON.parse(line);
}

// Starts the X server and a booted prefix for test `t`; everything ends when `t` does. `dpi` (default
// 96) is the prefix's screen DPI (LogPixels), which Wine gives every monitor and reads when a program
// starts: 192 makes a desk at 200 %. Gives:
//   env          the environment of Windows programs on this desk
//   run(args)    a Windows program started with wine (stdout and stderr piped)
//   runToEnd     the same, waited for: { code, out }
//   dataFolder   Tessaly's data folder under the prefix's %APPDATA%
//   logFile      its log under %LOCALAPPDATA%
//   logLines()   the lines of that log so far (none before it exists)
//   openedLines  the web addresses the prefix's browser was asked to open, oldest first
//   xdotool(args)  a user's keys and clicks on the desk's X display: { code, out }
async function startDesk(t, { dpi = 96 } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-wine-'));
  const prefix = path.join(work, 'prefix');
  const opened = path.join(work, 'opened.txt');
  const browser = path.join(work, 'browser.sh');
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });

  const env = prefixEnv(prefix);
  const children = [];
  let screen = null;
  const run = (args, options = {}) => {
    const child = spawn(wine, args, { env, stdio: ['ignore', 'pipe', 'pipe'], ...options });
    children.push(child);
    return child;
  };
  const runToEnd = (args) => outputOf(run(args));
  t.after(() => {
    for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    endWineServer(env);
    if (screen) screen.stop();
    fs.rmSync(work, { recursive: true, force: true });
  });

  copyPrefix(await bootedPrefix(), prefix);
  screen = await startDisplay();
  env.DISPLAY = screen.display;

  const reg = await runToEnd(['reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/t', 'REG_SZ',
    '/d', browser, '/f']);
  if (reg.code !== 0) throw new Error(`cannot name the browser: ${reg.out}`);
  if (dpi !== 96) {
    const set = await runToEnd(['reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
      '/d', String(dpi), '/f']);
    if (set.code !== 0) throw new Error(`cannot set the DPI: ${set.out}`);
  }

  const user = os.userInfo().username;
  const profile = path.join(prefix, 'drive_c', 'users', user);
  const logFile = path.join(profile, 'AppData', 'Local', 'com.oskamere.corvane', 'logs', 'corvane.log');
  return {
    env,
    prefix,
    run,
    runToEnd,
    screens,
    dataFolder: path.join(profile, 'AppData', 'Roaming', 'com.oskamere.corvane'),
    logFile,
    logLines: () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean) : []),
    openedLines: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    xdotool: (args) => new Promise((resolve) => {
      const child = spawn(xdotool, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
      let out = '';
      child.stdout.on('data', (x) => { out += x; });
      child.stderr.on('data', (x) => { out += x; });
      child.on('close', (code) => resolve({ code, out }));
    }),
  };
}

// desk_helper.exe as a client: one command line in, one JSON line out.
function startHelper(desk) {
  const child = desk.run([helper('desk_helper.exe')], { stdio: ['pipe', 'pipe', 'pipe'] });
  let buffer = '';
  const lines = [];
  const waiting = [];
  child.stdout.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl).replace(/\r$/, '');
      buffer = buffer.slice(nl + 1);
      if (waiting.length) waiting.shift()(line);
      else lines.push(line);
    }
  });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const next = () => new Promise((resolve, reject) => {
    if (lines.length) return resolve(lines.shift());
    const timer = setTimeout(() => reject(new Error(`desk_helper.exe gave no answer: ${errors}`)), 60000);
    waiting.push((line) => { clearTimeout(timer); resolve(line); });
  });
  const ask = async (command) => {
    child.stdin.write(command + '\n');
    return JSON.parse(await next());
  };
  return { child, next: async () => JSON.parse(await next()), ask };
}

// Starts Tessaly.exe on the desk and waits for its main window's address, as a user's browser gets it:
// gives { gui, output(), origin, key, invoke(command, args, key?) }. `invoke` posts a page command with
// the main window's key and gives { status, value }. `options` go to desk.run (an `env` of its own).
async function startTessaly(desk, args = [], options = {}) {
  const gui = desk.run([exe, ...args], options);
  let output = '';
  gui.stdout.on('data', (d) => { output += d; });
  gui.stderr.on('data', (d) => { output += d; });
  // Edge is not there under Wine: the address goes to the default browser.
  const before = desk.openedLines().length;
  let address;
  try {
    address = await waitFor('the main window address', () => desk.openedLines()[before]);
  } catch (e) {
    const state = gui.exitCode !== null || gui.signalCode !== null ? `ended (${gui.exitCode ?? gui.signalCode})` : 'still running';
    e.message += `\nTessaly.exe is ${state}; its output:\n${output}\nthe log's last lines:\n${desk.logLines().slice(-30).join('\n')}`;
    throw e;
  }
  const redirect = await request(address);
  if (redirect.status !== 303) throw new Error(`the launch address answered ${redirect.status}: ${redirect.text}`);
  const location = redirect.headers.location;
  const match = /^\/w\/([^/]+)\/index\.html$/.exec(location || '');
  if (!match) throw new Error(`the launch address redirected to ${location}`);
  const origin = new URL(address).origin;
  const key = decodeURIComponent(match[1]);
  const invoke = async (command, commandArgs, withKey = key) => {
    const res = await request(`${origin}/ipc/invoke/${command}`, {
      method: 'POST',
      headers: { 'X-Tessaly-Key': withKey, Origin: origin, 'Content-Type': 'application/json' },
      body: JSON.stringify(commandArgs || {}),
    });
    return { status: res.status, value: res.text ? JSON.parse(res.text) : null };
  };
  return { gui, output: () => output, address, location, origin, key, invoke };
}

// Puts the stand-in for the WebView2 runtime (EmbeddedBrowserWebView.dll, built from
// fake_webview_runtime.cpp) where the runtime's registry record on the desk's prefix says it is.
async function installFakeWebView(desk) {
  const folder = path.join(desk.prefix, 'drive_c', 'fakewebview', '120.0.0.0');
  fs.mkdirSync(path.join(folder, 'EBWebView', 'x64'), { recursive: true });
  fs.copyFileSync(helper('EmbeddedBrowserWebView.dll'), path.join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'));
  const key = 'HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
  const reg = await desk.runToEnd(['reg', 'add', key, '/v', 'EBWebView', '/t', 'REG_SZ', '/d',
    'C:\\fakewebview\\120.0.0.0', '/f', '/reg:32']);
  if (reg.code !== 0) throw new Error(`cannot record the stand-in runtime: ${reg.out}`);
}

// The events the stand-in runtime has recorded in `file` so far, one JSON line each. Only lines it has
// finished count: a read while a line is being written may see part of it, taken whole on a later read.
function recordedEvents(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return [];
    throw e;
  }
  return text.slice(0, text.lastIndexOf('\n') + 1).split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

// A file of this machine as the Windows programs on the desk name it.
const windowsPathOf = (file) => 'Z:' + path.resolve(file).replace(/\//g, '\\');

// Starts Tessaly.exe on desk `d` with the stand-in runtime installed, recording what the host does to it
// in a file beside the prefix. `folders` maps names to the stand-in's variables that name a folder
// (TESSALY_FAKE_WEBVIEW_CRASH, ...): each gets a new folder of that name beside the prefix. Gives { gui,
// output(), events() (recordedEvents of the record), context() (the log's last lines and the record but
// for its requests, navigations and settings, for a failure's message), folders (the folders by name) }.
async function startOnFakeWebView(d, folders = {}) {
  await installFakeWebView(d);
  const record = path.join(d.prefix, '..', 'fake-webview.jsonl');
  d.env.TESSALY_FAKE_WEBVIEW_LOG = windowsPathOf(record);
  const made = {};
  for (const [name, variable] of Object.entries(folders)) {
    made[name] = path.join(d.prefix, '..', name);
    fs.mkdirSync(made[name]);
    d.env[variable] = windowsPathOf(made[name]);
  }
  const gui = d.run([exe]);
  let output = '';
  gui.stdout.on('data', (x) => { output += x; });
  gui.stderr.on('data', (x) => { output += x; });
  const events = () => recordedEvents(record);
  const context = () => `the log's last lines:\n${d.logLines().slice(-20).join('\n')}\nthe stand-in's record:\n${
    events().filter((e) => !/^(request|navigationStarting|setting)$/.test(e.event)).map((e) => JSON.stringify(e)).join('\n')}`;
  return { gui, output: () => output, events, context, folders: made };
}

module.exports = {
  exe, helper, wine, missing, delay, waitFor, exited, request, screens, startDesk, startHelper, startTessaly,
  installFakeWebView, recordedEvents, windowsPathOf, startOnFakeWebView, lineOf, jsonOf,
};
