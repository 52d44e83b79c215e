// Each of the named actions, run as the user runs them most: a global hotkey bound to it in the settings and
// pressed on the desk. The hotkey thread runs the action and reports it as "action-run"; each row checks
// what the action did to the desk or the stores. The action ids come from the program's own list, so an
// action without a row fails the suite.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { start, entryPoints, assertRowsCover } = require('./program');

const M1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const M2 = 'FAB2400#5&1A2B3C4D&0&UID4353';
const D1 = '\\\\.\\DISPLAY1';
const D2 = '\\\\.\\DISPLAY2';
const NOTEPAD = 65800;
const DOCS = 65900;  // on the right-hand monitor
const MAIL = 66000;  // behind Notepad on the primary
// Work areas: the primary 2560 x 1392 at 0, 0; the right-hand monitor 1920 x 1040 at 2560, 0.
const WORK1 = { x: 0, y: 0, w: 2560, h: 1392 };

let p;
const deskMonitor = async (n) => (await p.world()).monitors[n - 1];
const win = (hwnd) => p.windowOf(hwnd);
const labels = async () => (await p.control('GET', '/shell/windows')).value.map((w) => w.label);
const on = (w, m) => (m === 1 ? w.x + w.width / 2 < 2560 : w.x + w.width / 2 >= 2560);
const frame = (w) => [w.x, w.y, w.width, w.height];
const part = (fx, fy, fw, fh) => [WORK1.x + WORK1.w * fx, WORK1.y + WORK1.h * fy, WORK1.w * fw, WORK1.h * fh].map(Math.round);
// The visible frame a snap gives Notepad on the primary, to the pixel the rounding of the thirds allows.
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 1);
const snapped = (fx, fy, fw, fh) => async () => {
  const w = await win(NOTEPAD);
  assert.ok(near(frame(w), part(fx, fy, fw, fh)), JSON.stringify(frame(w)) + ' is not ' + JSON.stringify(part(fx, fy, fw, fh)));
};

// Presses the hotkey of an action and waits for its run.
async function press(id) {
  const from = p.events.length;
  await p.control('POST', '/hotkeys/press', keyOf(id));
  return p.event('action-run', (e) => e.action === id, from);
}

// Holds down exactly these keys on the desk, the pointer and its clip left as they are.
async function holdKeys(keys) {
  const input = (await p.world()).input;
  await p.control('PATCH', '/world', { input: Object.assign(input, { keysDown: keys }) });
}

// Puts Notepad back where the world starts it: normal, on the primary, and the foreground window.
async function resetNotepad() {
  const w = await win(NOTEPAD);
  if (w.maximized || w.minimized || w.topmost || !on(w, 1) || w.x !== 200) {
    await p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D1 });
    const windows = (await p.world()).windows.map((x) => (x.hwnd === NOTEPAD
      ? Object.assign(x, { x: 200, y: 150, width: 1000, height: 700, minimized: false, maximized: false, topmost: false }) : x));
    await p.control('PATCH', '/world', { windows });
  }
  await p.control('PATCH', '/world', { foreground: NOTEPAD });
}

const rows = {
  moveNextMonitor: { check: async () => assert.ok(on(await win(NOTEPAD), 2)) },
  movePrevMonitor: { before: async () => p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D2 }), check: async () => assert.ok(on(await win(NOTEPAD), 1)) },
  maximizeSpan: { check: async () => assert.ok((await win(NOTEPAD)).width >= 4480 - 14, JSON.stringify(frame(await win(NOTEPAD)))) },
  maximize: { check: async () => assert.equal((await win(NOTEPAD)).maximized, true) },
  minimize: { check: async () => assert.equal((await win(NOTEPAD)).minimized, true) },
  center: {
    check: async () => {
      const w = await win(NOTEPAD);
      assert.ok(Math.abs(w.x + w.width / 2 - 1280) <= 1 && Math.abs(w.y + w.height / 2 - 696) <= 1, JSON.stringify(frame(w)));
    },
  },
  snapLeft: { check: snapped(0, 0, 0.5, 1) },
  snapRight: { check: snapped(0.5, 0, 0.5, 1) },
  snapTop: { check: snapped(0, 0, 1, 0.5) },
  snapBottom: { check: snapped(0, 0.5, 1, 0.5) },
  snapTopLeft: { check: snapped(0, 0, 0.5, 0.5) },
  snapTopRight: { check: snapped(0.5, 0, 0.5, 0.5) },
  snapBottomLeft: { check: snapped(0, 0.5, 0.5, 0.5) },
  snapBottomRight: { check: snapped(0.5, 0.5, 0.5, 0.5) },
  snapLeftThird: { check: snapped(0, 0, 1 / 3, 1) },
  snapCenterThird: { check: snapped(1 / 3, 0, 1 / 3, 1) },
  snapRightThird: { check: snapped(2 / 3, 0, 1 / 3, 1) },
  snapLeftTwoThirds: { check: snapped(0, 0, 2 / 3, 1) },
  snapRightTwoThirds: { check: snapped(1 / 3, 0, 2 / 3, 1) },
  // The primary uses the zone layout "halves": Notepad goes to its first zone, and back to it from the second.
  zoneNext: { check: snapped(0, 0, 0.5, 1) },
  zonePrev: {
    before: async () => { await press('zoneNext'); await press('zoneNext'); },
    check: snapped(0, 0, 0.5, 1),
  },
  toggleTopmost: { check: async () => assert.equal((await win(NOTEPAD)).topmost, true) },
  gatherWindows: { check: async () => assert.ok(on(await win(DOCS), 1), 'the window of the right-hand monitor came to the primary') },
  minimizeOthersOnMonitor: {
    check: async () => assert.deepEqual([(await win(MAIL)).minimized, (await win(NOTEPAD)).minimized], [true, false]),
    after: async () => p.control('PATCH', '/world', {
      windows: (await p.world()).windows.map((x) => (x.hwnd === MAIL ? Object.assign(x, { minimized: false }) : x)) }),
  },
  cursorNextMonitor: {
    check: async () => {
      const c = (await p.world()).input.cursor;
      assert.deepEqual([c.x, c.y], [2560 + 960, 540], 'the cursor is in the middle of the next monitor');
    },
  },
  cursorLock: { check: async () => assert.ok((await p.world()).input.clip, 'the cursor is held on its monitor: ' + JSON.stringify((await p.world()).input)) },
  identifyMonitors: { check: async () => p.until('a number on each monitor', async () => (await labels()).filter((l) => /identify/.test(l)).length === 2) },
  toggleFocusFade: { check: async () => assert.equal(p.readJson('settings.json').focusFade.enabled, true) },
  blackoutOthers: {
    check: async () => p.until('the right-hand monitor blacked out', async () => (await labels()).includes('overlay-black-DISPLAY2')),
    after: async () => p.ok('set_blackout', { id: D2, on: false }),
  },
  // The cursor is on the primary, whose brightness is set over DDC/CI: 70 goes to 80.
  brightnessUp: {
    before: async () => p.control('PATCH', '/world', { input: { cursor: { x: 1000, y: 600 } } }),
    check: async () => assert.equal((await deskMonitor(1)).ddc.physical[0].brightness.current, 80),
  },
  // The cursor is on the right-hand monitor, which has no DDC/CI: its software dimming steps instead.
  brightnessDown: {
    before: async () => p.control('PATCH', '/world', { input: { cursor: { x: 3000, y: 600 } } }),
    check: async () => assert.ok(p.readJson('settings.json').dim.levels[M2] > 0, 'the monitor is dimmed a step'),
  },
  nextWallpaper: {
    check: async () => {
      const shown = [(await deskMonitor(1)).wallpaper, (await deskMonitor(2)).wallpaper];
      assert.ok(shown.some((w) => /Slides\\/.test(w)), 'a slideshow picture is shown: ' + shown);
    },
  },
  openApp: {
    before: async () => p.control('POST', '/shell/main-window/close'),
    check: async () => assert.equal((await p.control('GET', '/shell/windows')).value.find((w) => w.label === 'main').visible, true),
  },
  openPalette: {
    before: async () => p.control('POST', '/shell/main-window/close'),
    check: async () => {
      await p.event('open-palette', () => true, p.mark);
      assert.equal((await p.control('GET', '/shell/windows')).value.find((w) => w.label === 'main').visible, true);
    },
  },
  toggleMonitorOff: {
    before: async () => p.control('PATCH', '/world', { input: { cursor: { x: 3000, y: 600 } } }),
    check: async () => {
      const m2 = await deskMonitor(2);
      assert.ok(m2.active === false || (await labels()).includes('overlay-black-DISPLAY2'), 'the monitor under the cursor is off');
    },
    after: async () => {
      await p.control('POST', '/hotkeys/press', keyOf('toggleMonitorOff'));
      await p.until('the monitor on again', async () => (await deskMonitor(2)).active && !(await labels()).includes('overlay-black-DISPLAY2'));
    },
  },
  swapMonitorWindows: {
    before: async () => p.ok('move_window_to_monitor', { hwnd: DOCS, monitorId: D2 }),
    check: async () => assert.deepEqual([on(await win(NOTEPAD), 2), on(await win(DOCS), 1)], [true, true]),
  },
  showHotkeys: { check: async () => p.until('the cheat sheet', async () => (await labels()).includes('overlay-cheatsheet')) },
  // The switcher stays up while the hotkey's modifiers are held, as a user holds them, and picks and
  // closes once they are released: pressed without them, it closed 120 ms of the program's clock after it
  // opened, which the wait for the action's event could move past on a loaded machine.
  monitorSwitcher: {
    before: () => holdKeys(['ctrl', 'alt', 'shift']),
    check: async () => p.until('the window switcher', async () => (await labels()).some((l) => /switcher/.test(l))),
    after: async () => {
      await holdKeys([]);
      await p.until('the window switcher closed', async () => !(await labels()).some((l) => /switcher/.test(l)));
    },
  },
  resetDimming: {
    before: async () => p.ok('set_dim', { id: D2, level: 0.3 }),
    check: async () => assert.deepEqual(p.readJson('settings.json').dim.levels, {}),
  },
  brightnessPanel: { check: async () => p.until('the brightness panel', async () => (await labels()).includes('overlay-brightness')) },
  desktopIconsSave: { check: async () => assert.equal((await p.ok('icons_status')).layouts.length, 1) },
  desktopIconsRestore: {
    before: async () => p.control('POST', '/desk/explorer/drag', { name: 'notes', x: 900, y: 900 }),
    check: async () => {
      const notes = (await p.control('GET', '/desk/explorer')).value.items.find((i) => i.displayName === 'notes');
      assert.deepEqual([notes.x, notes.y], [10, 10]);
    },
  },
};

// Ctrl+Alt+Shift with F1..F24, then with A, B, ...: one combination per action, none of the defaults.
const ids = Object.keys(rows);
const keyText = (i) => 'Ctrl+Alt+Shift+' + (i < 24 ? 'F' + (i + 1) : String.fromCharCode(65 + i - 24));
const keyOf = (action) => {
  const i = ids.indexOf(action);
  return { modifiers: 'ctrl+alt+shift', vk: i < 24 ? 112 + i : 65 + i - 24 };
};

before(async () => {
  p = await start();
  await p.changeSettings((s) => {
    s.onboardingDone = true;
    s.hotkeys = Object.fromEntries(ids.map((id, i) => [id, keyText(i)]));
    s.monitorZones = { [M1]: 'halves' };
    s.wallpaper.slideshow = { enabled: true, folder: 'C:\\Users\\user\\Pictures\\Slides', intervalMin: 30, shuffle: false };
  });
  await p.until('every action hotkey registered', async () => (await p.ok('hotkey_status')).filter((h) => h.kind === 'action' && h.state === 'ok').length === ids.length);
});
after(async () => { if (p) await p.stop(); });

test('each action id the program has has a row here', async () => {
  assertRowsCover((await entryPoints(p)).actions, rows, 'action ids');
});

test('each action, run by its hotkey', async (t) => {
  for (const [id, row] of Object.entries(rows)) {
    await t.test(id, async () => {
      await resetNotepad();
      if (row.before) await row.before();
      p.mark = p.events.length;
      const pressed = await p.control('POST', '/hotkeys/press', keyOf(id));
      assert.deepEqual(pressed.value, { reached: 'program' });
      const run = await p.event('action-run', (e) => e.action === id, p.mark);
      assert.deepEqual(run.payload, { action: id, ok: true });
      try {
        await row.check();
      } finally {
        if (row.after) await row.after();
      }
    });
  }
});

test('a hotkey bound to a window profile restores it, and one bound to an input preset switches the input', async () => {
  await p.ok('save_window_layout', { name: 'Work' });
  const work = (await p.ok('get_window_profiles')).find((w) => w.name === 'Work');
  await p.ok('update_window_profile', { profile: Object.assign({}, work, { hotkey: 'Ctrl+Alt+Shift+Z' }) });
  await p.changeSettings((s) => { s.inputPresets = [{ id: 'console', monitor: M1, name: 'Console', value: 18, hotkey: 'Ctrl+Alt+Shift+Y' }]; });
  await p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D2 });
  const from = p.events.length;
  await p.control('POST', '/hotkeys/press', { modifiers: 'ctrl+alt+shift', vk: 90 });
  await p.until('Notepad back at its saved place', async () => (await win(NOTEPAD)).x === 200);
  assert.equal(p.events.slice(from).some((e) => e.name === 'action-run' && e.payload.ok === false), false);
  await p.control('POST', '/hotkeys/press', { modifiers: 'ctrl+alt+shift', vk: 89 });
  await p.until('the input switched', async () => (await deskMonitor(1)).ddc.physical[0].vcp['60'][0] === 18);
});
