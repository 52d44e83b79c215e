// The monitors page against a scripted shell: the desk map from the display configuration, switched-off
// outputs, the details of the selected monitor, fixed numbers, the numbering choice and the fallback to
// the live list when the configuration cannot be read.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, artifact } = require('./browser');

let browser;
let shell;
let settings;

const K1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const K2 = 'FAB2400#5&1A2B3C4D&0&UID4353';
const K3 = 'FAB2400#5&2B3C4D5E&0&UID8448';
const K4 = 'CTS2400#5&1A2B3C4D&0&UID4354';

// Three monitors on (one left of the primary, one turned) and one connected but switched off.
const CONFIG = [
  { key: K1, id: '\\\\.\\DISPLAY1', devicePath: '', name: 'Contoso 27Q', gpu: 'Contoso Graphics 600', active: true,
    primary: true, index: 1, x: 0, y: 0, width: 2560, height: 1440, refreshHz: 144, refreshExact: 143.86,
    orientation: 0, scalePct: 125, dpi: { current: 125, recommended: 125, available: [100, 125, 150, 175, 200] },
    hdr: { supported: true, enabled: false }, scaling: 'preferred' },
  { key: K2, id: '\\\\.\\DISPLAY2', devicePath: '', name: 'Fabrikam 24', gpu: 'Contoso Graphics 600', active: true,
    primary: false, index: 2, x: 2560, y: 0, width: 1080, height: 1920, refreshHz: 59, refreshExact: 59.94,
    orientation: 90, scalePct: 100, dpi: null, hdr: { supported: false, enabled: false }, scaling: 'preferred' },
  { key: K3, id: '\\\\.\\DISPLAY3', devicePath: '', name: 'Display 1', gpu: 'Northwind Display Adapter', active: true,
    primary: false, index: 3, x: -1920, y: 0, width: 1920, height: 1080, refreshHz: 60, refreshExact: 60.0,
    orientation: 0, scalePct: 100, dpi: null, hdr: { supported: false, enabled: false }, scaling: 'identity' },
  { key: K4, id: '', devicePath: '', name: 'Display 4', gpu: 'Contoso Graphics 600', active: false, primary: false,
    index: 4, x: 0, y: 0, width: 1920, height: 1080, refreshHz: 60, refreshExact: 0.0, orientation: 0, scalePct: 0,
    dpi: null, hdr: { supported: true, enabled: false }, scaling: '' },
];

function monitorsOf(config) {
  return config.filter((c) => c.active).sort((a, b) => a.x - b.x || a.y - b.y).map((c) => ({
    id: c.id, stableId: c.key, devicePath: c.devicePath, index: c.index, name: c.name, x: c.x, y: c.y,
    width: c.width, height: c.height, workX: c.x, workY: c.y, workWidth: c.width, workHeight: c.height - 48,
    scale: c.scalePct / 100, refreshHz: c.refreshHz, refreshExact: c.refreshExact, bitsPerPixel: 32,
    orientation: c.orientation, primary: c.primary, ddcSupported: false, brightness: null,
  }));
}

before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
  if (shell) await shell.close();
});

beforeEach(async () => {
  if (shell) await shell.close();
  shell = await startFakeShell();
  settings = {
    version: 1, language: 'en', theme: 'system', onboardingDone: true, monitorNumbering: 'windows', monitorNumbers: {},
    monitorNames: {}, hotkeys: {}, windowProfiles: [], displayProfiles: [], scenes: [], ui: { lastSeenVersion: '1.14.0' },
  };
  shell.on('get_settings', () => settings);
  shell.on('save_settings', ({ settings: s }) => { settings = s; return settings; });
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '', os: 'Windows 11 (simulated)', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => monitorsOf(CONFIG));
  shell.on('get_monitor_config', () => CONFIG);
  shell.on('get_display_modes', () => []);
  shell.on('set_tray_labels', () => null);
});

async function boot(fragment) {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.address(fragment));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}

// Box of each monitor on the map, by key: left, top, width, height in pixels.
async function boxes(page) {
  return page.$$eval('.m2-map .m2-mon', (els) => Object.fromEntries(els.map((e) => {
    const r = e.getBoundingClientRect();
    return [e.dataset.sel, { left: r.left, top: r.top, width: r.width, height: r.height, text: e.textContent,
      primary: e.classList.contains('primary'), selected: e.getAttribute('aria-selected') === 'true' }];
  })));
}

async function details(page) {
  return page.$$eval('.m2-details .m2-field', (els) => Object.fromEntries(els.map((e) =>
    [e.querySelector('span').textContent, e.querySelector('b').textContent])));
}

test('the monitors page draws the desk from the display configuration', async () => {
  const { page, problems } = await boot('monitors');
  await page.waitForSelector('.m2-map .m2-mon');
  assert.equal(await page.textContent('.page-head p'), '3 monitors connected');
  const b = await boxes(page);
  assert.deepEqual(Object.keys(b).sort(), [K1, K2, K3].sort());
  // Left to right as on the desk, the turned monitor taller than wide, sizes in proportion.
  assert.ok(b[K3].left < b[K1].left && b[K1].left < b[K2].left);
  assert.ok(b[K2].height > b[K2].width);
  assert.ok(Math.abs(b[K1].width / b[K3].width - 2560 / 1920) < 0.02);
  assert.ok(Math.abs(b[K1].top - b[K2].top) < 1);
  assert.ok(Math.abs(b[K3].left + b[K3].width - b[K1].left) < 1.5, 'neighbours touch');
  assert.equal(b[K1].text, '1Contoso 27Q');
  assert.equal(b[K3].text, '3Display 1');
  assert.ok(b[K1].primary && b[K1].selected);
  // The switched-off output is listed apart, with its number.
  assert.equal(await page.locator('.m2-off .m2-off-item').count(), 1);
  assert.match(await page.textContent('.m2-off .m2-off-item'), /^4 Display 4 Off$/);

  assert.match(await page.textContent('.m2-details h2'), /^1\. Contoso 27Q/);
  const d = await details(page);
  assert.equal(d['Resolution'], '2560 × 1440');
  // The page shows the exact rate only just above the whole-hertz mode (59.94 on a 59 Hz mode).
  assert.equal(d['Refresh rate'], '144 Hz');
  assert.equal(d['Scaling'], '125 %');
  assert.equal(d['Scaling steps'], '100 %, 125 %, 150 %, 175 %, 200 %');
  assert.equal(d['HDR'], 'Off');
  assert.equal(d['Graphics'], 'Contoso Graphics 600');
  assert.equal(d['Windows name'], '\\\\.\\DISPLAY1');
  assert.equal(d['Monitor id'], 'UID 4352');
  await page.screenshot({ path: artifact('monitors.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('selecting a monitor or a switched-off output shows its details', async () => {
  const { page } = await boot('monitors');
  await page.waitForSelector('.m2-map .m2-mon');
  await page.click(`.m2-mon[data-sel="${K2}"]`);
  await page.waitForFunction((k) => document.querySelector('.m2-details')?.dataset.key === k, K2);
  let d = await details(page);
  assert.equal(d['Refresh rate'], '59.94 Hz');
  assert.equal(d['Orientation'], '90°');
  assert.equal(d['HDR'], 'Not supported');
  assert.equal(await page.evaluate(() => state.sel), '\\\\.\\DISPLAY2');
  assert.ok((await boxes(page))[K2].selected);

  await page.click('.m2-off-item');
  await page.waitForFunction((k) => document.querySelector('.m2-details')?.dataset.key === k, K4);
  assert.match(await page.textContent('.m2-details h2'), /^4\. Display 4 Off$/);
  d = await details(page);
  assert.equal(d['Resolution'], '1920 × 1080');
  assert.equal(d['HDR'], 'Off');
  assert.equal(d['Windows name'], undefined);
  await page.close();
});

test('a fixed number is saved under the monitor key and the monitors are read again', async () => {
  const { page } = await boot('monitors');
  await page.waitForSelector('.m2-details select[data-v111-key]');
  const before = shell.callsOf('get_monitor_config').length;
  await page.selectOption(`select[data-v111-key="${K1}"]`, '5');
  await shell.waitForCalls('get_monitor_config', before + 1);
  const saves = shell.callsOf('save_settings');
  assert.equal(saves.length, 1);
  assert.deepEqual(saves[0].args.settings.monitorNumbers, { [K1]: 5 });
  assert.ok(shell.callsOf('get_monitor_config').length > before);

  await page.selectOption(`select[data-v111-key="${K1}"]`, '0');
  assert.deepEqual((await shell.waitForCalls('save_settings', 2))[1].args.settings.monitorNumbers, {});
  await page.close();
});

test('the numbering choice is saved at once and the numbers are read again', async () => {
  const { page } = await boot('settings');
  await page.waitForSelector('select[data-set-sel="monitorNumbering"]');
  assert.equal(await page.inputValue('select[data-set-sel="monitorNumbering"]'), 'windows');
  const before = shell.callsOf('get_monitors').length;
  await page.selectOption('select[data-set-sel="monitorNumbering"]', 'position');
  await shell.waitForCalls('get_monitors', before + 1);
  const saves = shell.callsOf('save_settings');
  assert.ok(saves.length >= 1);
  assert.equal(saves[0].args.settings.monitorNumbering, 'position');
  assert.ok(shell.callsOf('get_monitors').length > before);
  // The card stands before the About card.
  const order = await page.$$eval('#main .card', (els) => els.map((e) => e.className));
  assert.ok(order.indexOf('card v110-numbering') < order.findIndex((c) => c.includes('about')));
  await page.close();
});

test('without the display configuration the map shows the live monitor list', async () => {
  shell.on('get_monitor_config', () => { throw 'The display configuration keeps changing; try again'; });
  const { page, problems } = await boot('monitors');
  await page.waitForSelector('.m2-map .m2-mon');
  const b = await boxes(page);
  assert.deepEqual(Object.keys(b).sort(), [K1, K2, K3].sort());
  assert.equal(await page.locator('.m2-off-item').count(), 0);
  assert.equal(await page.textContent('.m2-error'),
    'The full display configuration could not be read: The display configuration keeps changing; try again');
  assert.equal(await page.locator('.toast.err').count(), 0, 'a background load shows no toast');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the home page map uses the same geometry', async () => {
  const { page } = await boot('home');
  await page.waitForSelector('.as-map .as-mon');
  assert.equal(await page.locator('.as-map .as-mon').count(), 3);
  const f = await page.evaluate(() => MonGeom.fit([{ x: -100, y: 0, w: 100, h: 50 }, { x: 0, y: 0, w: 100, h: 50 }],
    1000, 330, 26));
  // Four times as wide as high: the width limits, and the rectangles are centred top to bottom.
  assert.equal(f.minX, -100);
  assert.equal(f.minY, 0);
  assert.ok(Math.abs(f.k - 948 / 200) < 1e-9);
  assert.ok(Math.abs(f.ox - 26) < 1e-9);
  assert.ok(Math.abs(f.oy - (330 - 50 * f.k) / 2) < 1e-9);
  await page.close();
});
