// The window-interaction pages against a scripted shell: zone cards and "Arrange windows now" on the
// windows page, the edge-snapping card, the mouse page, and the split editor of the monitors page.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, until: waitUntil, artifact } = require('./browser');

let browser;
let shell;
let settings;

const K1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const K2 = 'FAB2400#5&1A2B3C4D&0&UID4353';
const CONFIG = [
  { key: K1, id: '\\\\.\\DISPLAY1', devicePath: '', name: 'Contoso 27Q', gpu: '', active: true, primary: true, index: 1,
    x: 0, y: 0, width: 2560, height: 1440, refreshHz: 60, refreshExact: 60, orientation: 0, scalePct: 100, dpi: null,
    hdr: { supported: false, enabled: false }, scaling: '' },
  { key: K2, id: '\\\\.\\DISPLAY2', devicePath: '', name: 'Fabrikam 24', gpu: '', active: true, primary: false, index: 2,
    x: 2560, y: 0, width: 1920, height: 1080, refreshHz: 60, refreshExact: 60, orientation: 0, scalePct: 100, dpi: null,
    hdr: { supported: false, enabled: false }, scaling: '' },
];
const MONITORS = CONFIG.map((c) => ({
  id: c.id, stableId: c.key, devicePath: '', index: c.index, name: c.name, x: c.x, y: c.y, width: c.width, height: c.height,
  workX: c.x, workY: c.y, workWidth: c.width, workHeight: c.height - 48, scale: 1, refreshHz: 60, refreshExact: 60,
  bitsPerPixel: 32, orientation: 0, primary: c.primary, ddcSupported: false, brightness: null,
}));
const LAYOUTS = [
  { id: 'halves', name: 'Halves', zones: [{ x: 0, y: 0, w: 0.5, h: 1 }, { x: 0.5, y: 0, w: 0.5, h: 1 }] },
  { id: 'thirds', name: 'Thirds', zones: [{ x: 0, y: 0, w: 1 / 3, h: 1 }, { x: 1 / 3, y: 0, w: 1 / 3, h: 1 }, { x: 2 / 3, y: 0, w: 1 - 2 / 3, h: 1 }] },
  { id: 'mine', name: 'My <b>layout</b>', zones: [{ x: 0, y: 0, w: 1, h: 1 }] },
];

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  if (shell) await shell.close();
});
beforeEach(async () => {
  if (shell) await shell.close();
  shell = await startFakeShell();
  settings = {
    version: 1, language: 'en', theme: 'system', onboardingDone: true, hotkeys: {}, windowProfiles: [], displayProfiles: [],
    scenes: [], ui: { lastSeenVersion: '1.14.0' }, zoneLayouts: LAYOUTS, monitorZones: { [K2]: 'thirds' }, snap: { gap: 8 },
    monitorSplits: {}, edgeSnap: { enabled: false, modifier: 'win' }, cursor: { wrap: true, stickyEdgeFix: false, lockHotkeyEnabled: true },
    monitorNumbering: 'windows', monitorNumbers: {}, monitorNames: {},
  };
  shell.on('get_settings', () => settings);
  shell.on('save_settings', ({ settings: s }) => { settings = JSON.parse(JSON.stringify(s)); return settings; });
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '', os: 'Windows 11 (simulated)', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => MONITORS);
  shell.on('get_monitor_config', () => CONFIG);
  shell.on('get_display_modes', () => []);
  shell.on('set_tray_labels', () => null);
  shell.on('list_windows', () => []);
  shell.on('apply_zone_layout', () => null);
});

async function boot(fragment) {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.address(fragment));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}
const until = (fn, what) => waitUntil(what, fn);

test('zone cards select per monitor, and arranging applies and records the first layout', async () => {
  const { page, problems } = await boot('windows');
  await page.waitForSelector('.zl-card');
  const chosen = await page.$$eval('.zl-card.sel', (els) => els.map((e) => e.dataset.zoneMon + '=' + e.dataset.zoneId));
  assert.deepEqual(chosen, [K1 + '=halves', K2 + '=thirds']);
  // Stored names are shown as text; the built-in ones in the user's language.
  assert.deepEqual(await page.$$eval('.zl-monitor:first-of-type .zl-card span', (els) => els.map((e) => e.textContent)),
    ['Halves', 'Thirds', 'My <b>layout</b>']);
  assert.equal(await page.$$eval('.zl-monitor:first-of-type .zl-card:nth-child(2) .zl-z', (els) => els.length), 3);
  await page.screenshot({ path: artifact('windows_page.png') });

  await page.click('[data-zone-arrange="\\\\\\\\.\\\\DISPLAY1"]');
  await until(() => shell.callsOf('apply_zone_layout').length === 1, 'arrange');
  assert.deepEqual(shell.callsOf('apply_zone_layout')[0].args, { monitorId: '\\\\.\\DISPLAY1', layoutId: 'halves' });

  await page.click('.zl-card[data-zone-mon="' + K1 + '"][data-zone-id="mine"]');
  await until(() => settings.monitorZones[K1] === 'mine', 'the chosen layout saved');
  assert.equal(settings.monitorZones[K2], 'thirds');
  assert.deepEqual(problems, []);
});

test('the edge-snapping card shows an unknown modifier as Shift, and the mouse page its switches', async () => {
  const { page, problems } = await boot('tools');
  await page.waitForSelector('.es14 select');
  assert.equal(await page.$eval('.es14 select', (e) => e.value), 'shift');
  await page.selectOption('.es14 select', 'alt');
  await page.click('.es14 input[data-set="edgeSnap.enabled"] + .track');
  await until(() => settings.edgeSnap.modifier === 'alt' && settings.edgeSnap.enabled === true, 'edge snapping saved');

  await page.goto(shell.address('mouse'));
  await page.waitForSelector('input[data-set="cursor.wrap"]');
  assert.equal(await page.$eval('input[data-set="cursor.wrap"]', (e) => e.checked), true);
  assert.deepEqual(await page.$$eval('.tile[data-run]', (els) => els.map((e) => e.dataset.run)), ['cursorNextMonitor', 'cursorLock']);
  assert.deepEqual(problems, []);
});

test('the title-bar button card chooses, orders, sizes and excludes; the switcher card shows its key', async () => {
  settings.titleButtons = { enabled: false, buttons: ['toggleTopmost', 'bogus', 'toggleTopmost', 'snapLeft'], exclude: ['game.exe'], size: 18 };
  settings.hotkeys = { monitorSwitcher: 'alt+backquote' };
  const { page, problems } = await boot('tools');
  await page.waitForSelector('.tb14');
  const rows = () => page.$$eval('.tb14-row', (els) => els.map((e) => e.dataset.tb14Row + (e.querySelector('input').checked ? '+' : '-')));
  // Stored lists as the program reads them: unknown and repeated entries out, an odd size as 20.
  assert.deepEqual(await rows(), ['toggleTopmost+', 'snapLeft+', 'moveNextMonitor-', 'movePrevMonitor-', 'snapRight-', 'maximizeSpan-']);
  assert.equal(await page.$eval('.tb14 select[data-tb14-size]', (e) => e.value), '20');
  assert.equal(await page.locator('.tb14-preview .tb14-btn').count(), 0, 'switched off: no buttons in the preview');
  assert.equal(await page.$eval('[data-tb14-move="up"][data-tb14-id="toggleTopmost"]', (e) => e.disabled), true);
  assert.equal(await page.$eval('[data-tb14-move="down"][data-tb14-id="snapLeft"]', (e) => e.disabled), true);

  await page.click('.tb14 input[data-set="titleButtons.enabled"] + .track');
  await until(() => settings.titleButtons && settings.titleButtons.enabled === true, 'switched on');
  await page.waitForFunction(() => document.querySelectorAll('.tb14-preview .tb14-btn').length === 2);

  // Each edit is saved whole; the table gives the edit and the button list it leaves.
  const steps = [
    ['[data-tb14-move="up"][data-tb14-id="snapLeft"]', ['snapLeft', 'toggleTopmost']],
    ['input[data-tb14-use="maximizeSpan"]', ['snapLeft', 'toggleTopmost', 'maximizeSpan']],
    ['[data-tb14-move="down"][data-tb14-id="snapLeft"]', ['toggleTopmost', 'snapLeft', 'maximizeSpan']],
    ['input[data-tb14-use="toggleTopmost"]', ['snapLeft', 'maximizeSpan']],
  ];
  for (const [selector, want] of steps) {
    await page.click(selector);
    await until(() => JSON.stringify(settings.titleButtons.buttons) === JSON.stringify(want), selector + ' saved');
    assert.deepEqual(await page.$$eval('.tb14-preview .tb14-btn', (els) => els.map((e) => e.getAttribute('aria-label'))),
      await page.evaluate((ids) => ids.map(actLabel), want), selector);
  }

  await page.selectOption('.tb14 select[data-tb14-size]', '24');
  await until(() => settings.titleButtons.size === 24, 'size saved as a number');
  assert.equal(await page.$eval('.tb14-preview .tb14-btn', (e) => e.style.width), '24px');
  await page.fill('.tb14 textarea[data-tb14-exclude]', '  C:\\Games\\Game.EXE\nnotepad.exe\n\n<img src=x>.exe\nNOTEPAD.EXE');
  await page.$eval('.tb14 textarea[data-tb14-exclude]', (e) => e.dispatchEvent(new Event('change', { bubbles: true })));
  await until(() => JSON.stringify(settings.titleButtons.exclude) === JSON.stringify(['<img src=x>.exe', 'game.exe', 'notepad.exe']),
    'exclusions saved as program keys: ' + JSON.stringify(settings.titleButtons.exclude));
  assert.equal(await page.$eval('.tb14 textarea[data-tb14-exclude]', (e) => e.value), '<img src=x>.exe\ngame.exe\nnotepad.exe');

  assert.equal(await page.textContent('.sw14 [data-sw14-key]'), 'Key: Alt + `. You can change it on the Hotkeys page.');
  assert.equal(await page.locator('.sw14 ol li').count(), 3);
  assert.equal(await page.getAttribute('.sw14 a.btn', 'href'), '#hotkeys');
  await page.screenshot({ path: artifact('tools_page.png'), fullPage: true });
  assert.deepEqual(problems, []);
});

async function openEditor(page) {
  await page.waitForSelector('[data-split-open]');
  await page.click('[data-split-open]');
  await page.waitForSelector('#sheet[open] .m2s');
}
const areas = (page) => page.$$eval('#sheet .m2s-area span', (els) => els.map((e) => e.textContent));

test('the split editor previews the areas, holds shares at the floor and stores or removes the split', async () => {
  const { page, problems } = await boot('monitors');
  await openEditor(page);
  assert.match(await page.$eval('#sheet-title', (e) => e.textContent), /^Split & padding — /);
  assert.deepEqual(await areas(page), ['2560 × 1440']);
  await page.click('[data-split-count="columns:1"]');
  await page.click('[data-split-count="columns:1"]');
  assert.deepEqual(await areas(page), ['853 × 1440', '853 × 1440', '854 × 1440']);

  // A typed 3 % becomes 5 %, the neighbour taking the rest of the pair.
  await page.fill('[data-split-share="columns:0"]', '3');
  await page.press('[data-split-share="columns:0"]', 'Tab');
  await until(async () => (await page.$eval('[data-split-share="columns:0"]', (e) => e.value)) === '5.0', 'typed share');
  assert.equal(await page.$eval('[data-split-share="columns:1"]', (e) => e.value), '61.7');

  // Dragging the first boundary far past its neighbour stops 5 % before it.
  const line = await page.$('[data-split-line="columns:0"]');
  const inner = await page.$eval('#sheet .m2s-inner', (e) => { const r = e.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
  const box = await line.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(inner.x + inner.w * 0.98, box.y + 10);
  await page.mouse.up();
  await until(async () => (await page.$eval('[data-split-share="columns:1"]', (e) => e.value)) === '5.0', 'dragged share');

  // Padding beyond the room left keeps 120 pixels of cells.
  await page.fill('[data-split-pad="left"]', '5000');
  await page.press('[data-split-pad="left"]', 'Tab');
  await until(async () => (await page.$eval('[data-split-pad="left"]', (e) => e.value)) === '2000', 'padding clamped');
  await page.screenshot({ path: artifact('split_editor.png') });
  await page.click('[data-split-save]');
  await until(() => settings.monitorSplits[K1] !== undefined, 'split saved');
  await page.waitForSelector('#toasts :text("Split saved")');
  const saved = settings.monitorSplits[K1];
  assert.equal(saved.columns.length, 3);
  assert.ok(Math.abs(saved.columns.reduce((a, b) => a + b, 0) - 1) < 1e-9);
  assert.equal(saved.padding.left, 2000);
  await page.waitForSelector('.m2-split-badge');
  assert.equal(await page.$eval('.m2-split-badge', (e) => e.textContent), '3×1');

  // One column, one row, no padding: the entry goes instead of being stored.
  await openEditor(page);
  await page.click('[data-split-count="columns:-1"]');
  await page.click('[data-split-count="columns:-1"]');
  await page.fill('[data-split-pad="left"]', '0');
  await page.press('[data-split-pad="left"]', 'Tab');
  await page.click('[data-split-save]');
  await until(() => settings.monitorSplits[K1] === undefined, 'trivial split removed');

  // Removing a split says so.
  settings.monitorSplits[K2] = { columns: [0.5, 0.5], rows: [1], padding: { left: 0, top: 0, right: 0, bottom: 0 } };
  await page.evaluate(() => reloadSettings());
  await page.click('.m2-mon[data-sel="' + K2 + '"]');
  await openEditor(page);
  assert.deepEqual(await areas(page), ['960 × 1080', '960 × 1080']);
  await page.click('[data-split-remove]');
  await until(() => settings.monitorSplits[K2] === undefined, 'split removed');
  await page.waitForSelector('#toasts :text("Split removed")');
  assert.deepEqual(problems, []);
});

test('the split usage card assumes its defaults when the section is missing', async () => {
  const { page, problems } = await boot('monitors');
  await page.waitForSelector('.m2-usage');
  const flags = await page.$$eval('.m2-usage input[type=checkbox]', (els) => els.map((e) => e.dataset.set + '=' + e.checked));
  assert.deepEqual(flags, ['splitUsage.maximize=true', 'splitUsage.moveActions=true', 'splitUsage.snap=true',
    'splitUsage.maximizeButton=false']);
  assert.deepEqual(problems, []);
});
