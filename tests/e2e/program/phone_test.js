// Each action of the phone remote, sent as a paired phone sends it ("/api/action" with its device token,
// from a private address on the Wi-Fi), with its effect on the desk. The actions come from the program's
// own list, so an action without a row fails the suite.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { start, entryPoints, assertRowsCover } = require('./program');
const { phone, pairedPhone } = require('./phone');

const M2 = 'FAB2400#5&1A2B3C4D&0&UID4353';
const D2 = '\\\\.\\DISPLAY2';
const NOTEPAD = 65800;

let p;
let device;
const deskMonitor = async (n) => (await p.world()).monitors[n - 1];
const labels = async () => (await p.control('GET', '/shell/windows')).value.map((w) => w.label);
const action = (body) => phone(p, 'POST', '/api/action', { body, token: device.token });

const rows = {
  restoreProfile: {
    body: { action: 'restoreProfile', name: 'Work' },
    before: async () => p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D2 }),
    check: async (result) => {
      assert.equal((await p.windowOf(NOTEPAD)).x, 200, 'Notepad is back at its saved place');
      assert.equal(result.moved, 1);
    },
  },
  undoRestore: {
    body: { action: 'undoRestore' },
    check: async (result) => {
      assert.ok((await p.windowOf(NOTEPAD)).x >= 2560);
      assert.deepEqual(result, { count: 1 });
    },
  },
  applyDisplayProfile: {
    body: { action: 'applyDisplayProfile', name: 'Desk' },
    before: async () => {
      const from = p.events.length;
      await p.ok('set_display_mode', { id: D2, width: 1920, height: 1080, refreshHz: 75 });
      await p.event('mode-confirm-request', undefined, from);
      await p.ok('confirm_display_mode', { keep: true });
    },
    check: async (result) => {
      assert.deepEqual(result, { confirmSeconds: 15 });
      assert.equal((await deskMonitor(2)).refreshHz, 60);
      await p.event('mode-confirm-request', undefined, p.mark);
    },
  },
  confirmDisplay: {
    body: { action: 'confirmDisplay', keep: false },
    check: async () => p.until('the change reverted', async () => (await deskMonitor(2)).refreshHz === 75),
  },
  brightness: {
    body: { action: 'brightness', monitor: 1, value: 45 },
    check: async () => assert.equal((await deskMonitor(1)).ddc.physical[0].brightness.current, 45),
  },
  dim: {
    body: { action: 'dim', monitor: 2, value: 35 },
    check: async () => {
      assert.equal(p.readJson('settings.json').dim.levels[M2], 0.35);
      await p.until('a dimming overlay', async () => (await labels()).includes('overlay-dim-DISPLAY2'));
    },
  },
  monitorPower: {
    body: { action: 'monitorPower', monitor: 2, on: false },
    check: async () => {
      await p.until('a black-out overlay', async () => (await labels()).includes('overlay-black-DISPLAY2'));
      const state = await phone(p, 'POST', '/api/state', { body: {}, token: device.token });
      assert.equal(state.value.monitors.find((m) => m.n === 2).off, true);
    },
  },
  moveForeground: {
    body: { action: 'moveForeground', monitor: 1 },
    check: async () => assert.ok((await p.windowOf(NOTEPAD)).x < 2560, 'the last active window is on monitor 1'),
  },
};

before(async () => {
  p = await start();
  await p.changeSettings((s) => { s.onboardingDone = true; });
  await p.ok('save_window_layout', { name: 'Work' });
  await p.ok('save_display_profile', { name: 'Desk' });
  device = await pairedPhone(p);
});
after(async () => { if (p) await p.stop(); });

test('the phone\'s actions each have a row here', async () => {
  assertRowsCover((await entryPoints(p)).phoneActions, rows, 'phone actions');
});

test('the paired phone reads the state it may control', async () => {
  const state = await phone(p, 'POST', '/api/state', { body: {}, token: device.token });
  assert.equal(state.status, 200);
  assert.deepEqual([state.value.monitors.map((m) => [m.n, m.ddc, m.brightness]), state.value.windowProfiles, state.value.displayProfiles],
    [[[1, true, 70], [2, false, null]], ['Work'], ['Desk']]);
});

test('each phone action does its work', async (t) => {
  for (const [name, row] of Object.entries(rows)) {
    await t.test(name, async () => {
      if (row.before) await row.before();
      p.mark = p.events.length;
      const r = await action(row.body);
      assert.equal(r.status, 200, JSON.stringify(r.value));
      assert.equal(r.value.ok, true);
      await row.check(r.value.result);
      const log = (await p.ok('remote_get_state')).log;
      assert.ok(log.some((l) => l.action === name), 'the activity log has the run: ' + JSON.stringify(log));
    });
  }
});

test('the errors a phone sees: no token, a bad value, a monitor that is not there', async () => {
  assert.equal((await phone(p, 'POST', '/api/action', { body: { action: 'brightness', monitor: 1, value: 10 } })).status, 401);
  const bad = await action({ action: 'dim', monitor: 1, value: 91 });
  assert.deepEqual([bad.status, bad.value], [400, { error: 'badValue' }]);
  const gone = await action({ action: 'brightness', monitor: 3, value: 50 });
  assert.deepEqual([gone.status, gone.value.message], [422, 'Monitor 3 is not connected']);
  assert.notEqual((await deskMonitor(1)).ddc.physical[0].brightness.current, 10);
});
