// Each item of the tray menu, picked as the user picks it (the tray's click on the control endpoint), with
// its effect on the desk or the stores. The items come from the menu the program shows, so an item
// without a row fails the suite; items with a name or key ("layout:Work") have one row per kind.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { start, assertRowsCover } = require('./program');

const M1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const M2 = 'FAB2400#5&1A2B3C4D&0&UID4353';
const D2 = '\\\\.\\DISPLAY2';
const NOTEPAD = 65800;

let p;
const deskMonitor = async (n) => (await p.world()).monitors[n - 1];
const labels = async () => (await p.control('GET', '/shell/windows')).value.map((w) => w.label);
const actionRun = (action) => p.event('action-run', (e) => e.action === action, p.mark);

function menuIds(menu, out = []) {
  for (const e of menu || []) {
    if (e.kind !== 'submenu' && e.id && !e.id.startsWith('noop-')) out.push(e.id.includes(':') ? e.id.slice(0, e.id.indexOf(':') + 1) : e.id);
    menuIds(e.children, out);
  }
  return out;
}

const rows = {
  open: {
    before: async () => p.control('POST', '/shell/main-window/close'),
    check: async () => p.until('the main window shown', async () => (await p.control('GET', '/shell/windows')).value
      .find((w) => w.label === 'main').visible),
  },
  identify: {
    check: async () => {
      await p.until('a number on each monitor', async () => (await labels()).filter((l) => /identify/.test(l)).length === 2);
      assert.equal((await actionRun('identifyMonitors')).payload.ok, true);
    },
  },
  fade: {
    check: async () => {
      assert.equal((await actionRun('toggleFocusFade')).payload.ok, true);
      assert.equal(p.readJson('settings.json').focusFade.enabled, true);
    },
  },
  'dim-reset': {
    before: async () => p.ok('set_dim', { id: D2, level: 0.3 }),
    check: async () => {
      assert.equal((await actionRun('resetDimming')).payload.ok, true);
      assert.equal(p.readJson('settings.json').dim.levels[M2], undefined);
    },
  },
  'icons-save': {
    check: async () => {
      assert.deepEqual((await actionRun('desktopIconsSave')).payload, { action: 'desktopIconsSave', ok: true });
      assert.equal((await p.ok('icons_status')).layouts.length, 1);
    },
  },
  'icons-restore': {
    before: async () => p.control('POST', '/desk/explorer/drag', { name: 'notes', x: 900, y: 900 }),
    check: async () => {
      assert.deepEqual((await actionRun('desktopIconsRestore')).payload, { action: 'desktopIconsRestore', ok: true });
      const notes = (await p.control('GET', '/desk/explorer')).value.items.find((i) => i.displayName === 'notes');
      assert.deepEqual([notes.x, notes.y], [10, 10]);
    },
  },
  'mon:': {
    id: 'mon:' + M2,
    check: async () => {
      await p.until('the monitor off', async () => (await deskMonitor(2)).active === false);
      assert.equal((await actionRun('toggleMonitorOff')).payload.ok, true);
      await p.control('POST', '/shell/tray/click', { id: 'mon:' + M2 });
      await p.until('the monitor on again', async () => (await deskMonitor(2)).active === true);
    },
  },
  'profile:': {
    id: 'profile:Desk',
    before: async () => {
      const from = p.events.length;
      await p.ok('set_display_mode', { id: D2, width: 1920, height: 1080, refreshHz: 75 });
      await p.event('mode-confirm-request', undefined, from);
      await p.ok('confirm_display_mode', { keep: true });
    },
    check: async () => {
      await p.until('the profile\'s 60 Hz', async () => (await deskMonitor(2)).refreshHz === 60);
      assert.equal(p.events.slice(p.mark).some((e) => e.name === 'action-run' && !e.payload.ok), false);
    },
  },
  'layout:': {
    id: 'layout:Work',
    before: async () => p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D2 }),
    check: async () => {
      await p.until('Notepad back at its saved place', async () => (await p.windowOf(NOTEPAD)).x === 200);
      await p.event('window-profile-restored', () => true, p.mark);
    },
  },
  'layout-undo': {
    check: async () => p.until('Notepad back where the restore found it', async () => (await p.windowOf(NOTEPAD)).x >= 2560),
  },
  'scene:': {
    id: 'scene:evening',
    check: async () => {
      await p.until('the scene\'s brightness', async () => (await deskMonitor(1)).ddc.physical[0].brightness.current === 20);
      await p.event('scene-applied', () => true, p.mark);
    },
  },
  quit: {
    // The exit sequence waits on the program's clock like any other work: the clock moves on while the
    // test waits, for at most a minute of the program's time.
    check: async () => {
      const child = p.prog.child;
      for (let i = 0; i < 600 && child.exitCode === null; i++) {
        await p.control('POST', '/clock/advance', { ms: 100 }).catch(() => {});
        await new Promise((r) => setTimeout(r, 20));
      }
      assert.equal(child.exitCode, 0, 'the program ended after Quit');
    },
  },
};

before(async () => {
  p = await start();
  await p.changeSettings((s) => {
    s.onboardingDone = true;
    s.scenes = [{ id: 'evening', name: 'Evening', displayProfile: '', inputs: [], windowProfile: '', brightness: [{ monitor: M1, value: 20 }], hotkey: '' }];
  });
  await p.ok('save_window_layout', { name: 'Work' });
  await p.ok('save_display_profile', { name: 'Desk' });
});
after(async () => { if (p) await p.stop(); });

test('the tray menu shows each item that has a row here', async () => {
  const ids = await p.until('the menu with the profiles and the scene', async () => {
    const list = menuIds((await p.control('GET', '/shell/tray')).value.menu);
    return list.includes('scene:') && list.includes('layout:') && list.includes('profile:') ? list : null;
  });
  assertRowsCover([...new Set(ids)], rows, 'tray items');
});

test('each tray item does its work', async (t) => {
  for (const [name, row] of Object.entries(rows)) {
    await t.test(name, async () => {
      if (row.before) await row.before();
      p.mark = p.events.length;
      // Quitting may end the program before it answers the click.
      if (name === 'quit') {
        // The exit sequence may end the program before it answers the click.
        p.control('POST', '/shell/tray/click', { id: name }).catch(() => {});
      } else {
        const r = await p.control('POST', '/shell/tray/click', { id: row.id || name });
        assert.equal(r.status, 200, JSON.stringify(r.value));
      }
      await row.check();
      if (name !== 'quit') await p.jobsDone();
    });
  }
});
