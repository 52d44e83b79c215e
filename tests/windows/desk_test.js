// The Windows build with other programs' windows under Wine: on the two monitors of the suite's desk,
// desk_helper.exe opens windows of several kinds; Tessaly lists the monitors and windows, captures a
// window profile, puts the windows back after the helper moved them and undoes that; a hotkey Tessaly
// registered fires when the helper presses it; the dim overlay appears over a monitor and goes; a
// thumbnail is captured from the screen; and display changes Wine cannot make are answered as Windows
// answers them.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { helper, missing, waitFor, exited, startDesk, startHelper, startTessaly, screens, jsonOf } = require('./wine_desk');

const frameOf = (w) => ({ x: w.x, y: w.y, w: w.w, h: w.h });

test('Tessaly.exe with the windows of another program', { skip: missing(['desk_helper.exe']) || false, timeout: 600000 },
  async (t) => {
    const desk = await startDesk(t);
    const deskHelper = startHelper(desk);
    const ready = await deskHelper.next();
    assert.equal(ready.ready, true);
    const helperWindow = (name) => ready.windows.find((w) => w.name === name);
    const placementSeenByOthers = async (hwnd) => {
      const probe = await desk.runToEnd([helper('desk_helper.exe'), 'placement', String(hwnd)]);
      assert.equal(probe.code, 0, probe.out);
      return jsonOf(probe.out);
    };
    const main = await startTessaly(desk);
    const { invoke } = main;
    const ok = async (command, args) => {
      const r = await invoke(command, args);
      assert.equal(r.status, 200, `${command}: ${JSON.stringify(r.value)}`);
      return r.value;
    };

    let monitors;
    await t.test('lists the two monitors Wine makes of the X screens', async () => {
      monitors = await ok('get_monitors');
      assert.equal(monitors.length, 2, JSON.stringify(monitors));
      assert.deepEqual(monitors.map((m) => [m.width, m.height]), screens.map((s) => [s.width, s.height]));
      assert.deepEqual(monitors.map((m) => m.index), [1, 2]);
      assert.equal(monitors.filter((m) => m.primary).length, 1);
      // The names and device paths come from the display configuration's target names.
      for (const m of monitors) {
        assert.match(m.id, /^\\\\\.\\DISPLAY\d$/);
        assert.notEqual(m.devicePath, '', JSON.stringify(m));
        assert.ok(!m.stableId.startsWith('GDI:'), m.stableId);
        assert.equal(m.scale, 1);
      }
      assert.notEqual(monitors[0].stableId, monitors[1].stableId);
      const config = await ok('get_monitor_config');
      assert.deepEqual(config.map((c) => c.key), monitors.map((m) => m.stableId));
      for (const c of config) {
        assert.equal(c.active, true);
        assert.notEqual(c.gpu, '', JSON.stringify(c));
      }
    });

    await t.test('lists the application windows of the other program, and only those', async () => {
      const listed = await ok('list_windows');
      const titles = listed.map((w) => w.title);
      for (const title of ['Desk helper one', 'Desk helper two', 'Desk helper minimized', 'Desk helper owned app'])
        assert.ok(titles.includes(title), `${title} in ${titles.join(', ')}`);
      // A tool window and an owned window without an app window style are no application windows.
      assert.ok(!titles.includes('Desk helper tool'), titles.join(', '));
      assert.ok(!titles.includes('Desk helper owned'), titles.join(', '));
      const one = listed.find((w) => w.title === 'Desk helper one');
      assert.equal(one.hwnd, helperWindow('one').hwnd);
      assert.equal(one.exe.toLowerCase(), 'desk_helper.exe');
      assert.equal(one.className, 'DeskHelperWindow');
      assert.deepEqual({ x: one.x, y: one.y, w: one.width, h: one.height }, frameOf(helperWindow('one')));
      // Only the first monitor reaches below and right of the second.
      assert.equal(one.monitorId, monitors.find((m) => m.width === screens[0].width).id);
      const minimized = listed.find((w) => w.title === 'Desk helper minimized');
      assert.equal(minimized.minimized, true);
      // A minimised window is listed at its normal place, as GetWindowPlacement gives it to another
      // program. Wine 8 gives its icon's rectangle instead; Windows gives the place it was shown at.
      const seen = await placementSeenByOthers(helperWindow('min').hwnd);
      assert.deepEqual({ x: minimized.x, y: minimized.y, w: minimized.width, h: minimized.height }, seen.normal);
      if (seen.normal.x !== 300) t.diagnostic(`another program's minimised window has the normal place ${JSON.stringify(seen.normal)} here`);
    });

    await t.test('a window profile puts moved windows back, and the undo moves them again', async () => {
      const profile = await ok('save_window_layout', { name: 'Desk' });
      assert.ok(profile.entries.length >= 4, JSON.stringify(profile));
      const before = (await deskHelper.ask('windows')).windows;
      const moves = { one: [900, 700, 300, 250], two: [40, 60, 420, 330] };
      for (const [name, [x, y, w, h]] of Object.entries(moves))
        assert.deepEqual(await deskHelper.ask(`move ${name} ${x} ${y} ${w} ${h}`), { ok: true });

      const counts = await ok('restore_window_profile', { name: 'Desk' });
      assert.ok(counts.moved >= 2, JSON.stringify(counts));
      const restored = (await deskHelper.ask('windows')).windows;
      for (const name of Object.keys(moves))
        assert.deepEqual(frameOf(restored.find((w) => w.name === name)), frameOf(before.find((w) => w.name === name)), name);

      // Undo puts each window back through SetWindowPlacement, which Wine 8 refuses for another
      // program's window (Windows does not): there every window is counted out and stays.
      const placeable = (await placementSeenByOthers(helperWindow('one').hwnd)).set;
      const undone = await ok('undo_last_restore');
      const back = (await deskHelper.ask('windows')).windows;
      if (placeable) {
        assert.ok(undone >= 2, JSON.stringify(undone));
        for (const [name, [x, y, w, h]] of Object.entries(moves))
          assert.deepEqual(frameOf(back.find((w) => w.name === name)), { x, y, w, h }, name);
      } else {
        t.diagnostic('SetWindowPlacement of another program\'s window fails here: undo puts back no window');
        assert.equal(undone, 0);
        for (const name of Object.keys(moves))
          assert.deepEqual(frameOf(back.find((w) => w.name === name)), frameOf(restored.find((w) => w.name === name)), name);
      }
      // The record was used up either way.
      const again = await invoke('undo_last_restore');
      assert.deepEqual(again, { status: 400, value: 'Nothing to undo' });
    });

    await t.test('the dim overlay lies over its monitor, click-through and on top, and goes at level 0', async () => {
      const second = monitors.find((m) => m.width === screens[1].width);
      assert.equal(await ok('set_dim', { id: second.id, level: 0.4 }), null);
      const overlay = await waitFor('the dim overlay', async () => {
        const { overlays } = await deskHelper.ask('overlays');
        return overlays.find((o) => o.visible && o.w === second.width && o.h === second.height);
      });
      assert.deepEqual(frameOf(overlay), { x: second.x, y: second.y, w: second.width, h: second.height });
      assert.equal(overlay.title, 'Tessaly overlay');
      const WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20, WS_EX_TOOLWINDOW = 0x80, WS_EX_LAYERED = 0x80000;
      for (const bit of [WS_EX_TOPMOST, WS_EX_TRANSPARENT, WS_EX_TOOLWINDOW, WS_EX_LAYERED])
        assert.ok(overlay.exStyle & bit, `extended style ${overlay.exStyle.toString(16)} lacks ${bit.toString(16)}`);
      // Black at 40 % opacity.
      assert.equal(overlay.layered, true);
      assert.equal(overlay.alpha, 102);

      assert.equal(await ok('set_dim', { id: second.id, level: 0 }), null);
      await waitFor('the dim overlay to go', async () => {
        const { overlays } = await deskHelper.ask('overlays');
        return !overlays.some((o) => o.hwnd === overlay.hwnd);
      });
    });

    await t.test('a hotkey registered by Tessaly fires when the other program presses it', async () => {
      const settings = await ok('get_settings');
      settings.hotkeys = { ...settings.hotkeys, identifyMonitors: 'Ctrl+Alt+K' };
      await ok('save_settings', { settings });
      const status = await ok('hotkey_status');
      const mine = status.find((s) => s.name === 'identifyMonitors');
      assert.equal(mine && mine.state, 'ok', JSON.stringify(status));

      const VK_CONTROL = '11', VK_MENU = '12', VK_K = '4b';
      assert.deepEqual(await deskHelper.ask(`keys ${VK_CONTROL} ${VK_MENU} ${VK_K}`), { sent: 6 });
      // Identify puts a card with the number on every monitor: keyed windows, the background left out.
      const LWA_COLORKEY = 1;
      const cards = await waitFor('the identify cards', async () => {
        const { overlays } = await deskHelper.ask('overlays');
        const found = overlays.filter((o) => o.visible && (o.flags & LWA_COLORKEY));
        return found.length === monitors.length && found;
      });
      assert.deepEqual(cards.map(frameOf).sort((a, b) => b.w - a.w),
        monitors.map((m) => ({ x: m.x, y: m.y, w: m.width, h: m.height })).sort((a, b) => b.w - a.w));
    });

    await t.test('a monitor thumbnail is a capture of the screen through GDI', async () => {
      const first = monitors[0];
      const thumbnail = await ok('get_monitor_thumbnail', { id: first.id, width: 320 });
      // The helper's windows are on the screen, so the capture is not blank.
      assert.equal(thumbnail.source, 'screen');
      const png = Buffer.from(thumbnail.dataUrl.replace(/^data:image\/png;base64,/, ''), 'base64');
      assert.equal(png.toString('latin1', 1, 4), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [320, Math.round(first.height * 320 / first.width)]);
    });

    await t.test('display changes Wine cannot make are answered as Windows answers them', async () => {
      const first = monitors[0];
      // No DPI scaling steps and no advanced colour: Wine refuses both device packets.
      const config = await ok('get_monitor_config');
      assert.equal(config[0].dpi, null);
      assert.deepEqual(config[0].hdr, { supported: false, enabled: false });
      const scale = await invoke('apply_monitor_config', { edits: [{ key: first.stableId, scalePct: 150 }] });
      assert.equal(scale.status, 400, JSON.stringify(scale.value));
      assert.match(scale.value, /^150 % scaling is not available on /);
      const hdr = await invoke('apply_monitor_config', { edits: [{ key: first.stableId, hdr: true }] });
      assert.match(hdr.value, / does not support HDR$/);
      // The mode list holds only the mode in use.
      const mode = await invoke('set_display_mode', { id: first.id, width: 800, height: 600, refreshHz: 60 });
      assert.equal(mode.value, '800x600 @ 60 Hz is not supported by this monitor');
    });

    assert.deepEqual(await deskHelper.ask('quit'), { ok: true });
    assert.equal(await exited(deskHelper.child), 0);
  });
