// Smoke suite of the Windows build under Wine: Tessaly.exe on a fresh Wine prefix with a headless X
// server (wine_desk.js), driven from Linux as a user and a page would drive it. The main window's address
// reaches the suite the way it reaches a user: the program opens it with the system's handler for web
// addresses, which Wine hands to the browser named in its registry, here a script that records it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { exe, helper, wine, missing, waitFor, exited, request, startDesk, startTessaly, jsonOf } = require('./wine_desk');

const trayQuit = helper('tray_quit.exe');
const deskHelper = helper('desk_helper.exe');

// The socket of this process's end of a child's pipe (node gives a child's standard streams one end of a
// Unix socket pair each), while the stream is open.
function socketOf(stream) {
  return /socket:\[(\d+)\]/.exec(fs.readlinkSync(`/proc/self/fd/${stream._handle.fd}`))[1];
}

// The processes that hold the other end of `socket` now, each { name, pid, fd }, from the kernel's table
// of Unix sockets (ss of iproute2); none once every one has closed it.
function peerHolders(socket) {
  const table = spawnSync('ss', ['-xpnH'], { encoding: 'utf8' });
  if (table.status !== 0) throw new Error(`ss failed: ${table.stderr}`);
  const rows = table.stdout.split('\n').map((l) => /\s(\d+)\s+\S+\s+(\d+)(?:\s+users:\((.*)\))?\s*$/.exec(l))
    .filter(Boolean);
  const own = rows.find((r) => r[1] === socket);
  const peer = own && rows.find((r) => r[1] === own[2]);
  if (!peer || !peer[3]) return [];
  return [...peer[3].matchAll(/\("([^"]*)",pid=(\d+),fd=(\d+)\)/g)]
    .map((m) => ({ name: m[1], pid: Number(m[2]), fd: Number(m[3]) }));
}
const threadLocals = helper('thread_locals.exe');
const stopCallbacks = helper('stop_callbacks.exe');

test('Tessaly.exe under Wine', { skip: missing(['tray_quit.exe', 'desk_helper.exe', 'thread_locals.exe', 'stop_callbacks.exe']) || false, timeout: 600000 }, async (t) => {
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

  // Windows lets only the process the user just started bring a window to the front, so a second start
  // must hand that right to the running instance (AllowSetForegroundWindow with its process id) before
  // the running one shows its main window for it. Wine keeps no such rule, so what is checked here is
  // the call, traced by Wine's relay channel: for the running instance, and before the message is written.
  await t.test('a second start lets the running one take the foreground before it hands over', async () => {
    const traced = await runToEnd(['reg', 'add', 'HKCU\\Software\\Wine\\Debug', '/v', 'RelayInclude', '/t', 'REG_SZ',
      '/d', 'AllowSetForegroundWindow;WriteFile', '/f']);
    assert.equal(traced.code, 0, traced.out);
    const owner = await runToEnd([deskHelper, 'window-pid', 'TessalyTrayWindow']);
    assert.equal(owner.code, 0, owner.out);
    const running = jsonOf(owner.out).pid;

    const second = desk.run([exe], { env: { ...env, WINEDEBUG: '+relay' } });
    let trace = '';
    second.stdout.on('data', (d) => { trace += d; });
    second.stderr.on('data', (d) => { trace += d; });
    assert.equal(await exited(second), 0, trace);
    const calls = trace.split('\n').filter((l) => /:Call /.test(l));
    const allowed = calls.findIndex((l) => /user32\.AllowSetForegroundWindow\(/.test(l));
    const written = calls.findIndex((l) => /\.WriteFile\(/.test(l));
    assert.ok(allowed >= 0, `no AllowSetForegroundWindow:\n${calls.join('\n')}`);
    assert.equal(parseInt(/AllowSetForegroundWindow\(([0-9a-f]+)\)/.exec(calls[allowed])[1], 16), running, calls[allowed]);
    assert.ok(written > allowed, `the message was written before:\n${calls.join('\n')}`);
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

  // An MCP client reads the bridge's output to its end. A Tessaly that the bridge had to start gets
  // standard handles of its own, on the null device, and no other handle of the bridge's: the bridge's
  // output ends with the bridge, while Tessaly runs on.
  await t.test('a Tessaly that --mcp starts leaves the bridge\'s output to end with the bridge', async () => {
    const settingsFile = path.join(dataFolder, 'settings.json');
    const marker = path.join(dataFolder, 'running18.json');
    assert.ok(!fs.existsSync(marker), 'no Tessaly runs before the bridge starts one');
    const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    settings.mcp = { ...settings.mcp, enabled: true };
    fs.writeFileSync(settingsFile, JSON.stringify(settings, null, 2));

    const bridge = spawn(wine, [exe, '--mcp'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    const errSocket = socketOf(bridge.stderr);
    let out = '';
    let err = '';
    const ended = { stdout: false, stderr: false };
    bridge.stdout.on('data', (d) => { out += d; });
    bridge.stderr.on('data', (d) => { err += d; });
    bridge.stdout.on('end', () => { ended.stdout = true; });
    bridge.stderr.on('end', () => { ended.stderr = true; });
    bridge.stdin.write(JSON.stringify({
      jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'list_monitors', arguments: {} },
    }) + '\n');
    // The answer comes over the pipe of the Tessaly the bridge started.
    const line = await waitFor('the tool\'s answer', () => out.split('\n').find(Boolean));
    const answer = JSON.parse(line);
    assert.ok(answer.result && answer.result.isError === false, `${line}\n${err}`);
    assert.match(err, /starting Tessaly/);
    assert.ok(fs.existsSync(marker), 'the started Tessaly runs');

    bridge.stdin.end();
    assert.equal(await exited(bridge), 0, err);
    await waitFor('the end of the bridge\'s standard output', () => ended.stdout)
      .catch((e) => { throw new Error(`${e.message}: the started Tessaly holds it`); });
    // Wine itself gives every process it starts its own Linux standard error, for its debug output,
    // whatever the Windows handles say; so the bridge's standard error ends with Tessaly here, where on
    // Windows it ends with the bridge. What must go with the bridge is every Windows handle to it: Wine's
    // server keeps a descriptor for each one.
    let holders = [];
    await waitFor('no Windows handle to the bridge\'s standard error', () => {
      holders = peerHolders(errSocket);
      return holders.every((h) => h.fd === 2 && !/^wineserver/.test(h.name));
    }).catch((e) => { throw new Error(`${e.message}: held by ${JSON.stringify(holders)}`); });
    // Seen while Tessaly still ran: its run marker is there, and the tray menu quits it only now.
    assert.ok(fs.existsSync(marker), 'Tessaly ran when the bridge\'s output ended');
    const quit = await runToEnd([trayQuit]);
    assert.equal(quit.code, 0, `tray_quit.exe: ${quit.code} ${quit.out}`);
    await waitFor('the started Tessaly\'s exit', () => !fs.existsSync(marker));
    await waitFor('the end of the bridge\'s standard error', () => ended.stderr);
  });

  // Where the rest is checked, said so rather than passed over in silence.
  t.diagnostic('not checked here: monitors, windows, hotkeys and overlays (desk_test.js); DDC/CI, the desktop ' +
    'shell and the web view (desk_services_test.js)');
});
