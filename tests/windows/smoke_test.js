// Smoke suite of the Windows build under Wine: Tessaly.exe on a fresh Wine prefix with a headless X
// server (wine_desk.js), driven from Linux as a user and a page would drive it. The main window's address
// reaches the suite the way it reaches a user: the program opens it with the system's handler for web
// addresses, which Wine hands to the browser named in its registry, here a script that records it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { exe, helper, wine, missing, waitFor, exited, request, startDesk, startTessaly } = require('./wine_desk');

const trayQuit = helper('tray_quit.exe');
const threadLocals = helper('thread_locals.exe');
const stopCallbacks = helper('stop_callbacks.exe');

test('Tessaly.exe under Wine', { skip: missing(['tray_quit.exe', 'thread_locals.exe', 'stop_callbacks.exe']) || false, timeout: 600000 }, async (t) => {
  const desk = await startDesk(t);
  const { env, runToEnd, dataFolder, logFile, openedLines } = desk;

  // Every thread of the program that ends destroys its thread-local objects (names, a JSON reader's
  // scratch); destroyed after their storage was freed, they free what they never owned, and the program
  // crashes at a thread's end, at the latest when it quits.
  await t.test('thread-local objects are destroyed before their storage is freed', async () => {
    const run = await runToEnd([threadLocals]);
    assert.equal(run.code, 0, `thread_locals.exe: ${run.code} ${run.out}`);
  });

  // Every worker waits with a callback on its stop; at quit the thread that requests the stop runs them,
  // and a waiter's end that waited for its callback could wait for ever and the program never end.
  await t.test('a stop callback\'s end does not wait for the callback another thread runs', async () => {
    const run = await runToEnd([stopCallbacks]);
    assert.equal(run.code, 0, `stop_callbacks.exe: ${run.code} ${run.out}`);
  });

  let main;  // what startTessaly gives
  await t.test('starts on a fresh prefix: settings and log under the profile, the main window opened', async () => {
    main = await startTessaly(desk);
    await waitFor('settings.json', () => fs.existsSync(path.join(dataFolder, 'settings.json')));
    await waitFor('the log', () => fs.existsSync(logFile) && /starting on/.test(fs.readFileSync(logFile, 'utf8')));
    const url = new URL(main.address);
    assert.equal(url.hostname, '127.0.0.1');
    assert.match(url.pathname, /^\/open\//);
    // The launch address works once.
    assert.equal((await request(main.address)).status, 403);
    const page = await request(main.origin + main.location);
    assert.equal(page.status, 200);
    assert.match(page.headers['content-security-policy'] || '', /default-src/);
    assert.match(page.text, /<html/i);
  });
  const invoke = (command, args, key) => main.invoke(command, args, key);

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
    assert.equal(main.gui.exitCode, null, 'the running instance is still there');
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
    // What the program wrote goes with a failure: it tells how far the exit came.
    const code = await exited(main.gui).catch((e) => { throw new Error(`${e.message}\n${main.output()}`); });
    assert.equal(code, 0, main.output());
    const settings = JSON.parse(fs.readFileSync(path.join(dataFolder, 'settings.json'), 'utf8'));
    assert.equal(typeof settings, 'object');
    const left = fs.readdirSync(dataFolder);
    assert.deepEqual(left.filter((n) => n.endsWith('.tmp')), [], 'no temporary files of saves');
    // The run marker goes last at a clean exit.
    assert.ok(!left.includes('running18.json'), left.join(', '));
  });

  // Where the rest is checked, said so rather than passed over in silence.
  t.diagnostic('not checked here: monitors, windows, hotkeys and overlays (desk_test.js); DDC/CI, the desktop ' +
    'shell and the web view (desk_services_test.js)');
});
