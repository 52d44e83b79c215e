// Tessaly.exe and the user's session under Wine. When the shell starts again (Explorer restarting), the
// notification area it makes holds no icons and it broadcasts "TaskbarCreated": the tray icon must come
// back, and the tray window lets that broadcast through its message filter, which a program running as
// administrator needs (Wine keeps no filter, so the call itself is what shows, through Wine's relay
// trace). When the session ends, `wineboot --end-session` sends WM_QUERYENDSESSION and WM_ENDSESSION to
// every top-level window, as a log-off or shut-down does, and ends each program once its windows have
// answered: Tessaly must have run its exit by then, the run marker gone, so that the next start brings
// the saved software dimming back instead of clearing it as after a crash.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { helper, missing, waitFor, exited, startDesk, startTessaly, jsonOf } = require('./wine_desk');

// The calls of `name` the relay trace shows, each as its arguments' numbers (a text argument shows as its
// address followed by the text).
function calls(output, name) {
  const pattern = new RegExp(`Call user32\\.${name}\\((.*)\\) ret=`, 'g');
  return [...output.matchAll(pattern)].map((m) => m[1].split(',').map((a) => parseInt(a, 16)));
}
const traceOf = (output) => output.split('\n').filter((l) => /Call user32\./.test(l)).join('\n');

test('Tessaly.exe in the session', { skip: missing(['desk_helper.exe']) || false, timeout: 600000 }, async (t) => {
  const desk = await startDesk(t);
  const { dataFolder, logFile } = desk;
  const marker = path.join(dataFolder, 'running18.json');
  const log = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '');
  const ok = async (main, command, args) => {
    const r = await main.invoke(command, args);
    assert.equal(r.status, 200, `${command}: ${JSON.stringify(r.value)}`);
    return r.value;
  };

  // Wine's relay trace of the calls Wine does not act on, and of those alone.
  const traced = ['ChangeWindowMessageFilterEx', 'ShutdownBlockReasonCreate', 'ShutdownBlockReasonDestroy'];
  const relay = await desk.runToEnd(['reg', 'add', 'HKCU\\Software\\Wine\\Debug', '/v', 'RelayInclude', '/t',
    'REG_SZ', '/d', traced.map((f) => `user32.${f}`).join(';'), '/f']);
  assert.equal(relay.code, 0, relay.out);
  const first = await startTessaly(desk, [], { env: { ...desk.env, WINEDEBUG: '-all,+relay' } });
  const monitor = (await ok(first, 'get_monitors'))[0];
  await waitFor('the run marker', () => fs.existsSync(marker));
  let tray = null;

  await t.test('the tray icon comes back when the shell makes its notification area again', async () => {
    const run = await desk.runToEnd([helper('desk_helper.exe'), 'shell-restart']);
    assert.equal(run.code, 0, run.out);
    const seen = jsonOf(run.out);
    tray = seen.window;
    assert.deepEqual({ there: seen.there, gone: seen.gone, back: seen.back }, { there: true, gone: true, back: true });
    // MSGFLT_ALLOW (1) for "TaskbarCreated" on the tray window.
    assert.deepEqual(calls(first.output(), 'ChangeWindowMessageFilterEx'), [[tray, seen.message, 1, 0]],
      traceOf(first.output()));
  });

  await t.test('the end of the session ends it through its exit sequence', async () => {
    assert.equal(await ok(first, 'set_dim', { id: monitor.id, level: 0.9 }), null);
    const ended = await desk.runToEnd(['wineboot', '--end-session']);
    assert.equal(ended.code, 0, ended.out);
    await exited(first.gui).catch((e) => { throw new Error(`${e.message}\n${first.output()}`); });
    assert.match(log(), /\[corvane_lib\] exiting/, log());
    assert.ok(!fs.existsSync(marker), 'the run marker is deleted at the end of the exit');
    const settings = JSON.parse(fs.readFileSync(path.join(dataFolder, 'settings.json'), 'utf8'));
    assert.equal(settings.dim.levels[monitor.stableId], 0.9, JSON.stringify(settings.dim));
    // The reason a waiting log-off shows was asked for on the tray window (Wine has none to show).
    assert.deepEqual(calls(first.output(), 'ShutdownBlockReasonCreate').map((a) => a[0]), [tray],
      traceOf(first.output()));
  });

  await t.test('the next start keeps the saved dimming', async () => {
    const before = log().length;
    const second = await startTessaly(desk);
    const state = await ok(second, 'ddc18_dim_state');
    assert.deepEqual(state.dimmed.map((d) => [d.stableId, d.level]), [[monitor.stableId, 0.9]], JSON.stringify(state));
    assert.equal(state.undoReason, null, JSON.stringify(state));
    assert.doesNotMatch(log().slice(before), /did not end normally/);
  });
});
