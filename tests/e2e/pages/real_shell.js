// Starts the built program on a simulated desk in a fresh sandbox and finds the main window's page
// through the control endpoint of the simulated build. A program that is missing or does not come up
// is an error, never a reason to skip.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');

const REPO = path.resolve(__dirname, '../../..');
const { LIMIT_MS } = require('./browser');

function findProgram() {
  const candidates = [process.env.TESSALY_EXE, path.join(REPO, 'build/debug/tessaly'), path.join(REPO, 'build/release/tessaly')];
  return candidates.find((p) => p && fs.existsSync(p)) || null;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `patch`: parts of the desk that replace the world file's own (the cursor, keys held, a network, ...).
async function startProgram({ world = 'two_monitors.json', clock, patch, whole = true } = {}) {
  const exe = findProgram();
  if (!exe) throw new Error('the program is not built: build it first (scripts/build.sh debug) or set TESSALY_EXE');
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-pages-'));
  const sandbox = path.join(root, 'sandbox');
  const desk = JSON.parse(fs.readFileSync(path.join(REPO, 'tests/worlds', world), 'utf8'));
  const worldFile = path.join(root, 'world.json');
  fs.writeFileSync(worldFile, JSON.stringify(Object.assign(desk, patch || {}, { sandbox, inheritEnvironment: true }, clock ? { clock } : {})));
  const env = Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' });
  const child = spawn(exe, ['--world', worldFile], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  let exited = null;
  child.on('exit', (code) => { exited = code; });

  const controlFile = path.join(sandbox, 'control.json');
  let control = null;
  // Written once every control route answers; a sanitized program on a loaded machine may take a while.
  for (const end = Date.now() + LIMIT_MS; !control && exited === null && Date.now() < end;) {
    try {
      const v = JSON.parse(fs.readFileSync(controlFile, 'utf8'));
      if (v.address && v.token) control = { base: 'http://' + v.address, token: v.token };
    } catch (e) { await sleep(50); }
  }
  const prog = {
    exe, root, sandbox, child, output: () => output,
    async request(method, route, body) {
      const res = await fetch(control.base + route, {
        method, headers: { Authorization: 'Bearer ' + control.token, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      let value = null;
      try { value = text ? JSON.parse(text) : null; } catch (e) { value = text; }
      return { status: res.status, value };
    },
    async stop() {
      if (exited === null && control) await prog.request('POST', '/shell/tray/click', { id: 'quit' }).catch(() => {});
      for (let i = 0; i < 100 && exited === null; i++) await sleep(50);
      if (exited === null) child.kill('SIGKILL');
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
  if (!control) {
    await prog.stop();
    throw new Error('the program did not open its control endpoint (exit code ' + exited + '): ' + output.slice(-400));
  }
  // A program held in its start-up (a world that announces its control endpoint at the claim) has only
  // the desk's routes so far.
  if (!whole) return prog;
  // The control file is written once every route answers: the main window's key is there at once.
  const main = await prog.request('GET', '/shell/main-key');
  if (main.status !== 200 || !main.value || !main.value.address) {
    await prog.stop();
    throw new Error('the program serves no main window (GET /shell/main-key answered ' + main.status + ' ' + JSON.stringify(main.value) + ')');
  }
  prog.address = (fragment) => main.value.address.replace(/#.*$/, '') + (fragment ? '#' + fragment : '');
  prog.origin = main.value.origin;
  return prog;
}

// Opens the program's main window at `fragment` in a new page of `context` and closes the setup guide a new
// installation shows. `languages` replaces the browser's preferred languages; `query` is added to the page's
// address; with `commands`, the names of the commands the page calls are recorded in order, and
// `onCommand(name, request)` sees each call.
async function openMainWindow(context, prog, fragment, { languages, query, commands, onCommand } = {}) {
  const { openPage, waitShown } = require('./browser');
  const { page, problems } = await openPage(context, { languages });
  const called = [];
  if (commands || onCommand) {
    await page.route('**/ipc/invoke/**', (route) => {
      const name = decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop());
      called.push(name);
      if (onCommand) onCommand(name, route.request());
      route.continue();
    });
  }
  await page.goto(prog.address(fragment).replace('/index.html', '/index.html' + (query ? '?' + query : '')));
  await waitShown(page, 'html[data-booted="true"]');
  await page.waitForFunction(() => state.settings !== null);
  if (await page.evaluate(() => state.settings.onboardingDone === false)) {
    await page.waitForSelector('#onboard[open]');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => state.settings.onboardingDone === true && !document.querySelector('#onboard[open]'));
  }
  return { page, problems, commands: called };
}

module.exports = { startProgram, findProgram, openMainWindow };
