// The window-profile pages against a scripted shell: the preview sheet drawn from a restore preview
// (kinds, stacking, icons, counts, the other-monitors note and its restore buttons), the window-profiles
// page's capture, duplicate, rename, delete and launch approval in their calling order with its restore
// map, and the program picker that restores one program of a profile.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, until: waitUntil, artifact } = require('./browser');

let browser;
let shell;
let settings;

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const K1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const K2 = 'FAB2400#5&1A2B3C4D&0&UID4353';

const MONITORS = [
  { id: '\\\\.\\DISPLAY1', stableId: K1, devicePath: '', index: 1, name: 'Contoso 27Q', x: 0, y: 0, width: 2560, height: 1440,
    workX: 0, workY: 0, workWidth: 2560, workHeight: 1392, scale: 1, refreshHz: 60, refreshExact: 60, bitsPerPixel: 32,
    orientation: 0, primary: true, ddcSupported: false, brightness: null },
  { id: '\\\\.\\DISPLAY2', stableId: K2, devicePath: '', index: 2, name: 'Fabrikam 24', x: 2560, y: 0, width: 1920, height: 1080,
    workX: 2560, workY: 0, workWidth: 1920, workHeight: 1040, scale: 1, refreshHz: 60, refreshExact: 60, bitsPerPixel: 32,
    orientation: 0, primary: false, ddcSupported: false, brightness: null },
];

function entry(exe, extra) {
  return Object.assign({ enabled: true, exe, exePath: 'C:\\Apps\\' + exe, className: '', title: exe + ' window', titleMatch: 'smart',
    titlePattern: '', monitor: K1, rect: { x: 100, y: 100, w: 800, h: 600 }, rel: { x: 0, y: 0, w: 0.3, h: 0.4 },
    normalRect: { x: 100, y: 100, w: 800, h: 600 }, showCmd: 1, placementFlags: 0, minimized: false, maximized: false,
    topmost: false, zOrder: 0, scale: 1, ignoreIfMinimized: false, launchIfMissing: false, launchArgs: '', workingDir: '' }, extra || {});
}

function profile(name, entries) {
  return { name, createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z', monitors: [], entries: entries || [],
    fallback: 'nearest', bindToTopology: null, autoApplyOnTopology: false, hotkey: '', includeMinimized: false,
    restoreZOrder: true, launchMissing: false, fingerprint: '' };
}

// The preview sheet's answer: one window of each kind, stacked so that the move is on top.
const PLAN = {
  name: 'Work', sameTopology: false,
  monitors: [
    { index: 1, name: 'Contoso 27Q', primary: true, rect: { x: 0, y: 0, w: 2560, h: 1440 }, work: { x: 0, y: 0, w: 2560, h: 1392 } },
    { index: 2, name: 'Fabrikam 24', primary: false, rect: { x: 2560, y: 0, w: 1920, h: 1080 }, work: { x: 2560, y: 0, w: 1920, h: 1040 } },
  ],
  windows: [
    { entry: 0, exe: 'editor.exe', action: 'move', reason: '', state: 'normal', from: { x: 100, y: 100, w: 800, h: 600 },
      to: { x: 2700, y: 100, w: 800, h: 600 }, toMonitor: 2, fallback: false, zOrder: 0 },
    { entry: 1, exe: 'browser.exe', action: 'skip', reason: 'inPlace', state: 'maximized', from: { x: 0, y: 0, w: 2560, h: 1392 },
      to: { x: 0, y: 0, w: 2560, h: 1392 }, toMonitor: 1, fallback: false, zOrder: 3 },
    { entry: 2, exe: 'tool.exe', action: 'launch', reason: '', state: 'normal', from: null,
      to: { x: 300, y: 300, w: 500, h: 400 }, toMonitor: 1, fallback: true, zOrder: 2 },
    { entry: 3, exe: 'gone.exe', action: 'missing', reason: 'notRunning', state: 'normal', from: null, to: null,
      toMonitor: 0, fallback: false, zOrder: 1 },
  ],
  icons: { 'browser.exe': '', 'editor.exe': PNG, 'gone.exe': '', 'tool.exe': 'not an icon' },
  counts: { inPlace: 1, launch: 1, missing: 1, move: 1, skip: 0 },
};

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
    version: 2, language: 'en', theme: 'system', onboardingDone: true, monitorNumbering: 'windows', monitorNumbers: {},
    monitorNames: {}, hotkeys: {}, displayProfiles: [], scenes: [], ui: { lastSeenVersion: '1.14.0' },
    windowProfiles: [
      profile('Work', [entry('editor.exe', { zOrder: 0 }), entry('tool.exe', { zOrder: 1, launchIfMissing: true })]),
      profile('Home', [entry('player.exe')]),
    ],
  };
  const find = (name) => settings.windowProfiles.find((p) => p.name.toLowerCase() === String(name).trim().toLowerCase());
  shell.on('get_settings', () => settings);
  shell.on('save_settings', ({ settings: s }) => { settings = s; return settings; });
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '', os: 'Windows 11 (simulated)', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => MONITORS);
  shell.on('get_monitor_config', () => { throw 'unavailable'; });
  shell.on('get_topology', () => ({ fingerprint: '0123456789abcdef', monitors: [] }));
  shell.on('set_tray_labels', () => null);
  shell.on('wp_preview_plan', ({ name }) => {
    if (!find(name)) throw 'Window profile "' + name + '" not found';
    return Object.assign({}, PLAN, { name: find(name).name });
  });
  shell.on('restore_window_profile', () => ({ moved: 2, launched: 1, skipped: 0, missing: 1 }));
  shell.on('restore_app_from_profile', () => ({ moved: 1, launched: 0, skipped: 0, missing: 0 }));
  shell.on('capture_into_profile', ({ name, mode }) => {
    const old = find(name);
    if (old && mode === 'create') throw 'A window profile named "' + old.name + '" already exists';
    // The windows still open keep what was set on them.
    const p = old ? Object.assign({}, old, { updatedAt: '2026-03-01T09:00:00Z' }) : profile(name.trim(), [entry('editor.exe')]);
    if (old) settings.windowProfiles[settings.windowProfiles.indexOf(old)] = p;
    else settings.windowProfiles.push(p);
    return p;
  });
  shell.on('duplicate_window_profile', ({ name, newName }) => {
    const copy = Object.assign({}, find(name), { name: newName, hotkey: '' });
    settings.windowProfiles.push(copy);
    return copy;
  });
  shell.on('rename_window_profile', ({ name, newName }) => {
    find(name).name = newName;
    return find(newName);
  });
  shell.on('delete_window_profile', ({ name }) => {
    settings.windowProfiles = settings.windowProfiles.filter((p) => p !== find(name));
    return null;
  });
  shell.on('approve_profile_launch', ({ name, entryIndex }) => {
    const p = JSON.parse(JSON.stringify(find(name)));
    p.entries[entryIndex].launchApproved = { exePath: p.entries[entryIndex].exePath, args: '', workingDir: '',
      sha256: 'ab'.repeat(32), approvedAt: '2026-03-01T08:30:00Z' };
    return p;
  });
  shell.on('preview_window_profile', () => ({
    fingerprint: '0123456789abcdef', sameTopology: true, monitors: [],
    items: [
      { entry: 0, matchedHwnd: 7, title: 'e', exe: 'editor.exe', savedMonitor: K1, fromMonitor: '\\\\.\\DISPLAY1',
        toMonitor: '\\\\.\\DISPLAY2', fromRect: { x: 100, y: 100, w: 800, h: 600 }, toRect: { x: 2700, y: 100, w: 800, h: 600 },
        normalRect: null, state: 'normal', action: 'move', reason: '', fallback: false, topmost: false, zOrder: 0 },
      { entry: 1, matchedHwnd: null, title: 't', exe: 'tool.exe', savedMonitor: K1, fromMonitor: null,
        toMonitor: '\\\\.\\DISPLAY1', fromRect: null, toRect: { x: 300, y: 300, w: 500, h: 400 }, normalRect: null,
        state: 'normal', action: 'missing', reason: 'notApproved', fallback: false, topmost: false, zOrder: 1 },
    ],
  }));
  shell.on('list_running_apps', () => [
    { exe: 'editor.exe', windows: 2, icon: PNG },
    { exe: 'mail.exe', windows: 1, icon: '' },
    { exe: 'tool.exe', windows: 1, icon: '' },
  ]);
});

async function boot(fragment) {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.address(fragment));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}

const until = (pred) => waitUntil('the shell to see the call', pred);

test('the preview sheet draws each window by kind, topmost last, with icons and counts', async () => {
  const { page, problems } = await boot('home');
  await page.waitForSelector('button[data-pv-open="Work"]');
  await page.click('button[data-pv-open="Work"]');
  await page.waitForSelector('#sheet[open] .pv-map');
  assert.equal(await page.textContent('#sheet-title'), 'Preview: Work');
  assert.deepEqual(shell.callsOf('wp_preview_plan').map((c) => c.args), [{ name: 'Work' }]);
  assert.deepEqual(await page.$$eval('#sheet .pv-mon text', (els) => els.map((e) => e.textContent)),
    ['1 · Contoso 27Q', '2 · Fabrikam 24']);
  // Windows with a target, from the highest stacking position down, so the top window comes last.
  assert.deepEqual(await page.$$eval('#sheet .pv-win', (els) => els.map((e) => e.dataset.pvEntry + ':' + e.dataset.kind)),
    ['1:inPlace', '2:launch', '0:move']);
  assert.equal(await page.locator('#sheet .pv-from').count(), 1);
  assert.equal(await page.locator('#sheet .pv-arrow').count(), 1);
  // Only a PNG data text is drawn as an icon; otherwise the first letter of the program.
  assert.equal(await page.locator('#sheet .pv-win image').count(), 1);
  assert.deepEqual(await page.$$eval('#sheet .pv-row', (els) => els.map((e) => [e.dataset.kind,
    e.querySelector('img') ? 'icon' : e.querySelector('.pv-letter').textContent, e.querySelector('.s').textContent])), [
    ['move', 'icon', 'Move · Monitor 2'],
    ['inPlace', 'B', 'In place · Monitor 1'],
    ['launch', 'T', 'Launch · Monitor 1 · Fallback monitor'],
    ['missing', 'G', 'Missing'],
  ]);
  assert.deepEqual(await page.$$eval('#sheet [data-pv-count]', (els) => els.map((e) => e.textContent)),
    ['In place: 1', 'Move: 1', 'Launch: 1', 'Missing: 1', 'Skipped: 0']);
  assert.equal(await page.textContent('#sheet .pv-note'), 'This profile was saved with other monitors.');
  await page.screenshot({ path: artifact('preview-sheet.png') });

  await page.click('#sheet button[data-pv-restore="1"]');
  await until(() => shell.callsOf('restore_window_profile').length === 1);
  assert.deepEqual(shell.callsOf('restore_window_profile')[0].args, { name: 'Work', options: { launchMissing: true } });
  await page.waitForSelector('#sheet:not([open])', { state: 'attached' });
  await page.waitForSelector('.toast-msg:has-text("Work: moved 2, launched 1, missing 1")');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the window-profiles page saves, duplicates, renames, deletes and approves in the calling order', async () => {
  const { page, problems } = await boot('wprofiles');
  await page.waitForSelector('.wp-profile h2');
  assert.equal(await page.textContent('.wp-profile h2'), 'Work');

  // A new name under an existing one: create first, and replace only after the user agrees.
  await page.click('button[data-wp-act="save"]');
  await page.fill('#modal-input', ' work ');
  await page.click('#modal-ok');
  await page.waitForSelector('#modal[open] #modal-input[hidden]', { state: 'attached' });
  assert.match(await page.textContent('#modal-text'), /already exists/);
  await page.click('#modal-ok');
  await until(() => shell.callsOf('capture_into_profile').length === 2);
  assert.deepEqual(shell.callsOf('capture_into_profile').map((c) => c.args.mode), ['create', 'replace']);

  await page.click('button[data-wp-act="merge"]');
  await until(() => shell.callsOf('capture_into_profile').length === 3);
  assert.deepEqual(shell.callsOf('capture_into_profile')[2].args, { name: 'Work', mode: 'merge' });

  // Duplicate proposes the name followed by " 2".
  await page.click('button[data-wp-act="duplicate"]');
  assert.equal(await page.inputValue('#modal-input'), 'Work 2');
  await page.click('#modal-ok');
  await until(() => shell.callsOf('duplicate_window_profile').length === 1);
  await page.waitForFunction(() => document.querySelector('.wp-profile h2')?.textContent === 'Work 2');

  // Renaming to the same name does nothing; another name renames and reloads the settings.
  await page.click('button[data-wp-act="rename"]');
  await page.click('#modal-ok');
  const reloads = shell.callsOf('get_settings').length;
  await page.click('button[data-wp-act="rename"]');
  await page.fill('#modal-input', 'Spare');
  await page.click('#modal-ok');
  await until(() => shell.callsOf('rename_window_profile').length === 1);
  assert.deepEqual(shell.callsOf('rename_window_profile')[0].args, { name: 'Work 2', newName: 'Spare' });
  await until(() => shell.callsOf('get_settings').length > reloads);
  // The page names the renamed profile as its selection before the reload answers; a delete pressed in
  // between finds no such profile yet and does nothing, so the next step waits for the reload's drawing.
  await page.waitForFunction(() => document.querySelector('.wp-profile h2')?.textContent === 'Spare');

  await page.click('button[data-wp-act="delete"]');
  await page.click('#modal-ok');
  await until(() => shell.callsOf('delete_window_profile').length === 1);
  assert.deepEqual(shell.callsOf('delete_window_profile')[0].args, { name: 'Spare' });
  assert.equal(shell.callsOf('delete_window_layout').length, 0);
  await page.waitForFunction(() => document.querySelector('.wp-profile h2')?.textContent === 'Work');

  // The entry asking for a launch is approved after the user saw its path.
  await page.click('button[data-wp-approve="1"]');
  assert.match(await page.textContent('#modal-text'), /C:\\Apps\\tool\.exe/);
  await page.click('#modal-ok');
  await page.waitForSelector('.wp-approved');
  assert.deepEqual(shell.callsOf('approve_profile_launch')[0].args, { name: 'Work', entryIndex: 1 });
  assert.equal(await page.getAttribute('.wp-approved', 'title'), 'ab'.repeat(32));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the restore map of the selected profile shows moves, counters and badges', async () => {
  const { page, problems } = await boot('wprofiles');
  await page.waitForSelector('input[data-wp-preview]');
  await page.check('input[data-wp-preview]');
  await page.waitForSelector('.wp-map');
  assert.deepEqual(shell.callsOf('preview_window_profile').map((c) => c.args), [{ name: 'Work' }]);
  assert.deepEqual(await page.$$eval('.wp-legend [data-wp-count]', (els) => els.map((e) => e.textContent)),
    ['Move: 1', 'In place: 0', 'Launch: 0', 'Missing: 1']);
  assert.equal(await page.locator('.wp-map line').count(), 1);
  assert.deepEqual(await page.$$eval('.wp-badge', (els) => els.map((e) => e.dataset.badge)), ['move', 'notApproved']);
  await page.screenshot({ path: artifact('wprofiles.png'), fullPage: true });
  // Another profile selected: its plan is asked for.
  await page.click('button[data-wp-sel="Home"]');
  await until(() => shell.callsOf('preview_window_profile').length === 2);
  assert.deepEqual(shell.callsOf('preview_window_profile')[1].args, { name: 'Home' });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the program picker restores one open program of the profile', async () => {
  const { page, problems } = await boot('wprofiles');
  await page.waitForSelector('button[data-ap-restore="Work"]');
  await page.click('button[data-ap-restore="Work"]');
  await page.waitForSelector('#sheet[open] .ap-app');
  // Only the programs the profile holds.
  assert.deepEqual(await page.$$eval('#sheet .ap-app .t', (els) => els.map((e) => e.textContent)), ['editor.exe', 'tool.exe']);
  assert.equal(await page.locator('#sheet .ap-app img').count(), 1);
  await page.click('#sheet .ap-app[data-ap-pick="1"]');
  await until(() => shell.callsOf('restore_app_from_profile').length === 1);
  assert.deepEqual(shell.callsOf('restore_app_from_profile')[0].args, { name: 'Work', exe: 'tool.exe' });
  await page.waitForSelector('.toast-msg:has-text("tool.exe: moved 1")');
  assert.deepEqual(problems, []);
  await page.close();
});
