// Behaviour of the main window's pages against a scripted shell: routing, the coalesced settings save,
// toasts, the palette ranking, the language pick and the backup sheet.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, until, settingsSaved, stopClock, artifact } = require('./browser');

let browser;
let shell;
let settings;

function defaultSettings() {
  return {
    version: 1, language: 'en', theme: 'system', launchAtStartup: false, startMinimized: false, closeToTray: false,
    keepInTaskbar: true, onboardingDone: true, mainOnTop: false,
    hotkeys: { moveNextMonitor: 'Ctrl+Alt+Right', maximize: 'Ctrl+Alt+Up' },
    windowProfiles: [], displayProfiles: [], scenes: [],
    ui: { scale: 100, lastSeenVersion: '1.14.0' }, updates: { autoCheck: true }, reports: { askAfterCrash: true },
  };
}

const MONITORS = [
  { id: '\\\\.\\DISPLAY1', stableId: 'DEL-1001', name: 'DELL U2720Q', index: 1, primary: true,
    rect: { x: 0, y: 0, w: 2560, h: 1440 } },
  { id: '\\\\.\\DISPLAY2', stableId: 'LEN-2002', name: 'LEN P24q', index: 2, primary: false,
    rect: { x: 2560, y: 0, w: 1920, h: 1080 } },
];

before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

beforeEach(async () => {
  if (shell) await shell.close();
  shell = await startFakeShell();
  settings = defaultSettings();
  shell.on('get_settings', () => settings);
  shell.on('save_settings', ({ settings: s }) => { settings = s; return settings; });
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '', os: 'Windows 11 (simulated)', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => MONITORS);
  shell.on('get_display_modes', () => []);
  shell.on('set_tray_labels', () => null);
  shell.on('backup_list', () => []);
});
after(async () => {
  if (shell) await shell.close();
});

async function boot(fragment, opts) {
  const { page, problems } = await openPage(browser.context, opts);
  await page.goto(shell.address(fragment));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}

// Waits until no click handler of `selector`'s button is still running (the page marks it busy until then).
const handled = (page, selector) => page.waitForFunction((s) => !document.querySelector(s).hasAttribute('aria-busy'), selector);

test('boots, routes by the address fragment and marks the shown page', async () => {
  const { page, problems } = await boot('');
  assert.equal(await page.getAttribute('#nav a.active', 'data-page'), 'home');
  assert.equal(await page.textContent('#version'), 'v1.14.0');
  const rows = [
    ['settings', 'settings', 'Settings — Tessaly'],
    ['backup', 'backup', 'Backup & restore — Tessaly'],
    ['no-such-page', 'home', 'Welcome back — Tessaly'],
    ['monitors', 'monitors', 'Monitors — Tessaly'],
  ];
  for (const [fragment, active, title] of rows) {
    await page.evaluate((f) => { location.hash = f; }, fragment);
    await page.waitForFunction((a) => document.querySelector('#nav a.active')?.dataset.page === a, active);
    assert.equal(await page.title(), title, fragment);
    assert.equal(await page.getAttribute('#nav a.active', 'aria-current'), 'page');
    assert.equal(await page.locator('#nav a[aria-current]').count(), 1);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('two edits within 350 ms are saved once, with both changes', async () => {
  const { page } = await boot('settings');
  // Both edits in one turn of the page, so a slow machine cannot stretch them apart.
  await page.evaluate(() => {
    for (const key of ['startMinimized', 'launchAtStartup'])
      document.querySelector(`label.switch:has(input[data-set="${key}"])`).click();
  });
  await settingsSaved(page);
  const saves = shell.callsOf('save_settings');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].args.settings.startMinimized, true);
  assert.equal(saves[0].args.settings.launchAtStartup, true);
  await page.close();
});

test('an action run while a save is pending does not overwrite the edit', async (t) => {
  const { page } = await boot('settings');
  // The page's timers on a stopped clock: the save waits for its delay until the event has been taken.
  await stopClock(t, page);
  const before = shell.callsOf('get_settings').length;
  await page.click('label.switch:has(input[data-set="closeToTray"])');
  await until('the event stream', () => shell.streamCount() > 0);
  assert.ok(shell.emit('action-run', { action: 'maximize', ok: false, error: 'No window' }) > 0);
  await page.waitForSelector('.toast-msg:text-matches("No window$")');
  await page.clock.runFor(400);
  await settingsSaved(page);
  assert.equal(shell.callsOf('get_settings').length, before, 'no settings fetch while the save waited');
  const saves = shell.callsOf('save_settings');
  assert.equal(saves.length, 1);
  assert.equal(saves[0].args.settings.closeToTray, true);
  assert.equal(saves[0].args.settings.closeAsked, true);
  await page.close();
});

test('a rejected save shows the error and the controls show what the program holds', async () => {
  shell.on('save_settings', () => { throw 'The settings file could not be written.'; });
  const { page } = await boot('settings');
  await page.click('label.switch:has(input[data-set="startMinimized"])');
  await page.waitForSelector('.toast.err');
  assert.equal(await page.textContent('.toast.err .toast-msg'), 'The settings file could not be written.');
  await page.waitForFunction(() => !document.querySelector('input[data-set="startMinimized"]').checked);
  assert.ok(shell.callsOf('get_settings').length >= 2);
  await page.close();
});

test('the same message twice shows one toast whose time starts over', async (t) => {
  const { page } = await boot('');
  await stopClock(t, page);
  await page.evaluate(() => { toast('Disk full', true); });
  await page.clock.runFor(3000);
  const first = await page.evaluate(() => toast('Disk full', true) === document.querySelector('.toast.err'));
  assert.ok(first, 'the toast on screen is returned');
  await page.clock.runFor(3000);
  assert.equal(await page.locator('.toast.err').count(), 1, 'shown again from the start');
  await page.evaluate(() => { toast('Disk full'); });
  assert.equal(await page.locator('.toast').count(), 2, 'a message of another kind is its own toast');
  // Two failing commands with the same text in a row.
  shell.on('identify_monitors', () => { throw 'No monitor answered.'; });
  await page.evaluate(() => Promise.all([call('identify_monitors').catch(() => {}), call('identify_monitors').catch(() => {})]));
  assert.equal(await page.locator('.toast-msg', { hasText: 'No monitor answered.' }).count(), 1);
  await page.close();
});

test('a toast outlives its time while the pointer rests on it', async (t) => {
  const { page } = await boot('');
  await stopClock(t, page);
  await page.evaluate(() => { toast('Saved'); });
  await page.hover('.toast');
  await page.clock.runFor(4000);
  assert.equal(await page.locator('.toast').count(), 1);
  await page.mouse.move(5, 5);
  await page.clock.runFor(3600);
  assert.equal(await page.locator('.toast').count(), 0);
  await page.close();
});

test('the palette ranks a match at the start above a later one, and both above scattered letters', async () => {
  settings.displayProfiles = [{ name: 'Qz spread z' }, { name: 'Home qzv' }, { name: 'Qzv office' }, { name: 'q-x-z-v' }];
  const { page } = await boot('');
  await page.keyboard.press('Control+k');
  await page.waitForSelector('#palette:not([hidden])');
  const labels = () => page.$$eval('#palette-list li > span:not(.k):not(.i)', (els) => els.map((e) => e.textContent));
  const all = await labels();
  assert.equal(all.length, 40);
  assert.equal(all[0], 'Save window layout now');
  await page.fill('#palette-input', 'qzv');
  assert.deepEqual(await labels(), ['Qzv office', 'Home qzv', 'q-x-z-v']);
  await page.fill('#palette-input', '>');
  assert.deepEqual(await labels(), ['Ask the assistant…']);
  await page.fill('#palette-input', 'nothing like this');
  assert.equal(await page.textContent('#palette-list li.pal-none'), 'Nothing matches your search.');
  await page.keyboard.press('Enter');
  assert.ok(await page.isHidden('#palette'));
  await page.keyboard.press('Control+k');
  await page.fill('#palette-input', 'backup & restore');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => location.hash === '#backup');
  await page.close();
});

test('the language follows the setting, else the preferred languages', async () => {
  const rows = [
    ['auto', ['zh-HK'], 'zh-TW'],
    ['auto', ['zh-SG'], 'zh-CN'],
    ['auto', ['pt-PT'], 'pt-BR'],
    ['auto', ['en-GB'], 'en'],
    ['auto', ['sv', 'de-AT'], 'de'],
    ['auto', ['sv'], 'en'],
    ['fr', ['de-DE'], 'fr'],
    ['xx', ['ja-JP'], 'ja'],
  ];
  for (const [pref, languages, expected] of rows) {
    settings = defaultSettings();
    settings.language = pref;
    const { page } = await boot('settings', { languages });
    assert.equal(await page.evaluate(() => document.documentElement.lang), expected, pref + ' ' + languages.join(','));
    await page.close();
  }
});

test('choosing a language relabels the window without a reload', async () => {
  const { page } = await boot('settings');
  // Texts a dictionary lacks fall back to English, under the chosen language's plural rules.
  await page.evaluate(() => {
    I18N.de['nav.settings'] = 'Einstellungen';
    for (const code of ['de', 'ko']) for (const k of ['prof.windows', 'prof.windows.one', 'v13.bk.same']) delete I18N[code][k];
  });
  await page.selectOption('select[data-set-sel="language"]', 'de');
  assert.equal(await page.textContent('#nav a[data-page="settings"] [data-i18n]'), 'Einstellungen');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de');
  assert.equal(await page.evaluate(() => t('prof.windows', { count: 1 })), '1 window', 'English falls back, singular in German too');
  await page.selectOption('select[data-set-sel="language"]', 'ko');
  assert.equal(await page.evaluate(() => t('prof.windows', { count: 1 })), '1 windows', 'Korean has no singular');
  assert.equal(await page.evaluate(() => t('v13.bk.same')), '{count} unchanged');
  await settingsSaved(page);
  assert.equal(shell.callsOf('save_settings').at(-1).args.settings.language, 'ko');
  await page.close();
});

function backupDiff(extra) {
  const names = (n, p) => Array.from({ length: n }, (_, i) => p + ' ' + (i + 1));
  return Object.assign({
    windowProfiles: { added: names(11, 'Layout'), changed: ['Desk'], onlyHere: ['Old desk', 'Travel'], unchanged: 2 },
    displayProfiles: { added: [], changed: [], onlyHere: [], unchanged: 0 },
    rules: { added: [], changed: [], onlyHere: ['r1'], unchanged: 0 },
    zoneLayouts: { added: [], changed: [], onlyHere: [], unchanged: 5 },
    conditionRules: { added: [], changed: [], onlyHere: [], unchanged: 0 },
    hotkeysChanged: ['maximize'],
  }, extra || {});
}

test('the backup page lists automatic backups with their sizes and reasons', async () => {
  shell.on('backup_list', () => [
    { id: 'auto-20261212-090000-daily.tsbackup', createdAt: '2026-12-12T09:00:00Z', reason: 'daily', appVersion: '1.14.0',
      size: 1000, counts: { windowProfiles: 1, displayProfiles: 2, hotkeys: 0, rules: 0, zoneLayouts: 0 } },
    { id: 'auto-20261211-090000-save.tsbackup', createdAt: '2026-12-11T09:00:00Z', reason: 'save', appVersion: '1.14.0',
      size: 1536, counts: {} },
    { id: 'auto-20261210-090000-odd.tsbackup', createdAt: '2026-12-10T09:00:00Z', reason: 'odd', appVersion: '1.14.0',
      size: 2048, counts: {} },
  ]);
  const { page, problems } = await boot('backup');
  await page.waitForSelector('.bk-item');
  const rows = await page.$$eval('.bk-item', (els) => els.map((e) => [e.querySelector('.pill').textContent, e.querySelector('.s').textContent]));
  assert.deepEqual(rows, [
    ['Daily', '1 window profile and 2 display profiles · 1000 B'],
    ['Before a change', 'General settings only · 1.5 KB'],
    ['odd', 'General settings only · 2 KB'],
  ]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an empty list and a failed load each show their own state', async () => {
  const { page } = await boot('backup');
  await page.waitForSelector('.bk-auto .empty:not([aria-busy])');
  assert.equal(await page.textContent('.bk-auto .empty'), 'No automatic backups yet.');
  let fail = true;
  shell.on('backup_list', () => { if (fail) throw 'The backups folder cannot be read.'; return []; });
  await page.click('[data-bk="refresh"]');
  await page.waitForSelector('.bk-auto .alert');
  assert.match(await page.textContent('.bk-auto .alert'), /This page couldn’t be loaded\.The backups folder cannot be read\.Try again/);
  assert.equal(await page.locator('.toast').count(), 0, 'a failed list load is shown in the page, not as a toast');
  fail = false;
  await page.click('[data-bk="retry"]');
  await page.waitForSelector('.bk-auto .empty:not([aria-busy])');
  await page.close();
});

test('the backup sheet previews, switches modes and imports after asking', async () => {
  shell.on('backup_list', () => [{ id: 'auto-1.tsbackup', createdAt: '2026-12-12T09:00:00Z', reason: 'daily', appVersion: '1.14.0', size: 900, counts: {} }]);
  shell.on('backup_preview', () => ({ fileName: 'auto-1.tsbackup', formatVersion: 1, createdAt: '2026-12-12T09:00:00Z',
    appVersion: '1.14.0', counts: { windowProfiles: 12, displayProfiles: 0, hotkeys: 3, rules: 0, zoneLayouts: 0 }, diff: backupDiff() }));
  shell.on('backup_import', (args) => { settings = Object.assign(defaultSettings(), { language: 'de' }); return settings; });
  const { page } = await boot('backup');
  await page.click('[data-bk-restore="auto-1.tsbackup"]');
  await page.waitForSelector('#sheet[open]');
  assert.deepEqual(shell.callsOf('backup_preview')[0].args, { id: 'auto-1.tsbackup' });
  assert.equal(await page.textContent('#sheet-title'), 'Import backup');
  assert.equal(await page.textContent('.bk-summary'), 'This imports 12 window profiles and 3 hotkeys.');
  const wp = page.locator('.bk-cat[data-bk-cat="nav.wprofiles"] .bk-added li');
  assert.equal(await wp.count(), 9);
  assert.equal(await wp.last().textContent(), '+3 more');
  assert.equal(await page.locator('.bk-removed').count(), 0);
  assert.equal(await page.locator('.bk-lost').count(), 0);
  assert.equal(await page.locator('.bk-legacy').count(), 0);
  assert.equal(await page.textContent('[data-bk="import"]'), 'Merge');

  await page.check('input[data-bk-mode="replace"]');
  assert.equal(await page.textContent('.bk-lost'), '3 items that exist only here will be removed.');
  assert.equal(await page.locator('.bk-removed').count(), 2);
  assert.equal(await page.textContent('[data-bk="import"]'), 'Replace');
  await page.screenshot({ path: artifact('backup-sheet.png') });
  await page.check('input[data-bk-mode="merge"]');
  assert.equal(await page.locator('.bk-removed').count(), 0);
  await page.check('input[data-bk-mode="replace"]');

  await page.click('[data-bk="import"]');
  await page.waitForSelector('#modal[open]');
  assert.match(await page.textContent('#modal-text'), /3 items/);
  await page.click('#modal-cancel');
  await handled(page, '[data-bk="import"]');
  assert.equal(shell.callsOf('backup_import').length, 0, 'cancelling the question imports nothing');
  assert.ok(await page.isVisible('#sheet[open]'));

  await page.click('[data-bk="import"]');
  await page.click('#modal-ok');
  await page.waitForSelector('.toast-msg:text("Backup imported")');
  assert.deepEqual(shell.callsOf('backup_import')[0].args, { id: 'auto-1.tsbackup', mode: 'replace' });
  assert.ok(await page.isHidden('#sheet'));
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'de', 'the imported language applies at once');
  assert.ok(shell.callsOf('backup_list').length >= 2, 'the list is loaded again');
  await page.close();
});

test('a plain settings file chosen in the dialog is previewed with the legacy note, and a failure is toasted', async () => {
  shell.on('plugin:dialog|open', (args) => {
    assert.deepEqual(args.filters, [{ name: 'Tessaly backup', extensions: ['tsbackup', 'json'] }]);
    return 'C:\\Users\\ann\\settings.json';
  });
  shell.on('backup_preview', () => ({ fileName: 'settings.json', formatVersion: 0, counts: {}, diff: backupDiff({ windowProfiles: { added: [], changed: [], onlyHere: [], unchanged: 0 } }) }));
  shell.on('backup_import', () => { throw 'Mode must be merge or replace'; });
  const { page } = await boot('settings');
  await page.click('[data-action="import"]');
  await page.waitForSelector('#sheet[open]');
  assert.deepEqual(shell.callsOf('backup_preview')[0].args, { path: 'C:\\Users\\ann\\settings.json' });
  assert.ok(await page.isVisible('.bk-legacy'));
  assert.equal(await page.textContent('.bk-summary'), 'This backup holds general settings only.');
  await page.click('[data-bk="import"]');
  await page.waitForSelector('.toast.err');
  assert.equal(await page.textContent('.toast.err .toast-msg'), 'Mode must be merge or replace');
  assert.ok(await page.isVisible('#sheet[open]'), 'the sheet stays open after a failed import');
  await page.close();
});

test('a cancelled dialog does nothing, and the export goes to the chosen path', async () => {
  let answer = null;
  shell.on('plugin:dialog|save', () => answer);
  shell.on('backup_export', () => null);
  const { page } = await boot('backup');
  await page.click('[data-bk="export"]');
  await handled(page, '[data-bk="export"]');
  assert.equal(shell.callsOf('plugin:dialog|save').length, 1);
  assert.equal(shell.callsOf('backup_export').length, 0);
  answer = 'C:\\Users\\ann\\Tessaly.tsbackup';
  await page.click('[data-bk="export"]');
  await page.waitForSelector('.toast-msg:text("Backup file saved")');
  assert.deepEqual(shell.callsOf('backup_export')[0].args, { path: answer });
  const save = shell.callsOf('plugin:dialog|save')[0].args;
  assert.match(save.defaultPath, /^Tessaly-\d{4}-\d{2}-\d{2}\.tsbackup$/);
  await page.close();
});

test('home and settings pages look right (screenshots)', async () => {
  settings.windowProfiles = [{ name: 'Quick save', createdAt: '2026-12-12T08:00:00Z', hotkey: 'Ctrl+Alt+1', entries: [{}, {}, {}] },
    { name: 'Coding', createdAt: '2026-12-10T08:00:00Z', hotkey: '', entries: [{}] }];
  const { page, problems } = await boot('');
  await page.waitForSelector('.as-hero');
  await page.screenshot({ path: artifact('home.png') });
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.waitForSelector('.card.about');
  await page.screenshot({ path: artifact('settings.png'), fullPage: false });
  await page.evaluate(() => { document.querySelector('#main').scrollTop = 1e6; });
  await page.screenshot({ path: artifact('settings-end.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('no page of the main window breaks the content security policy', async () => {
  const { page, problems } = await boot('');
  const ids = await page.$$eval('#nav a[data-page]', (els) => els.map((e) => e.dataset.page));
  for (const id of ids) {
    await page.evaluate((f) => { location.hash = f; }, id);
    await page.waitForFunction((f) => document.querySelector('#nav a.active')?.dataset.page === f, id);
  }
  await page.keyboard.press('Control+k');
  await page.keyboard.press('Escape');
  await page.evaluate(() => { asOnboard(); });
  await page.keyboard.press('Escape');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a failing command in a click handler leaves the button usable', async () => {
  // The command stays under way until the second click is in, however slowly the browser clicks.
  let release;
  const held = new Promise((r) => { release = r; });
  shell.on('open_log_folder', async () => { await held; throw 'The log folder cannot be opened.'; });
  const { page } = await boot('settings');
  await page.click('[data-action="open-logs"]');
  assert.equal(await page.getAttribute('[data-action="open-logs"]', 'aria-busy'), 'true');
  await page.click('[data-action="open-logs"]');
  release();
  await page.waitForSelector('.toast.err');
  await page.waitForFunction(() => !document.querySelector('[data-action="open-logs"]').hasAttribute('aria-busy'));
  assert.equal(shell.callsOf('open_log_folder').length, 1, 'the second click while busy was dropped');
  await page.close();
});

test('the theme setting picks the colours whatever the system prefers', async () => {
  const { page } = await boot('settings');
  const bg = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim());
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await bg(), '#0f1117', 'system theme follows the dark preference');
  await page.selectOption('select[data-set-sel="theme"]', 'light');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await bg(), '#f3f4f8');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.selectOption('select[data-set-sel="theme"]', 'dark');
  assert.equal(await bg(), '#0f1117');
  await page.selectOption('select[data-set-sel="theme"]', 'system');
  assert.equal(await page.getAttribute('html', 'data-theme'), null);
  await page.close();
});

test('at interface size 125 in a small window the side sheet keeps its close button in view', async () => {
  settings.ui.scale = 125;
  shell.on('cli_info', () => ({ exe: 'C:\\Program Files\\Tessaly\\Tessaly.exe' }));
  const { page } = await boot('settings');
  await page.setViewportSize({ width: 900, height: 600 });
  assert.equal(await page.getAttribute('html', 'data-ui-scale'), '125');
  await page.click('[data-cli-open]');
  await page.waitForSelector('#sheet[open] .cli14-row');
  const box = await page.locator('#sheet-close').boundingBox();
  assert.ok(box && box.y >= 0 && box.y + box.height <= 600, JSON.stringify(box));
  assert.match(await page.textContent('.cli14-cmd'), /^"C:\\Program Files\\Tessaly\\Tessaly.exe" --profile "Work"$/);
  await page.close();
});

test('the what’s-new card shows once for a newer release and is marked seen', async () => {
  settings.ui.lastSeenVersion = '1.13.2';
  shell.on('whats_new_seen', () => '1.14.0');
  const { page } = await boot('');
  await page.waitForSelector('.v16-news');
  assert.equal(await page.textContent('.v16-news h2'), 'New in Tessaly 1.14');
  await page.click('[data-v16-news="ok"]');
  await page.waitForFunction(() => !document.querySelector('.v16-news'));
  // The card goes at the click; the page takes the program's answer after that.
  await page.waitForFunction(() => state.settings.ui.lastSeenVersion === '1.14.0');
  assert.equal(shell.callsOf('whats_new_seen').length, 1);
  await page.close();
});

test('a new installation gets the setup guide instead of the what’s-new card; finishing with no shortcuts clears them', async () => {
  settings.onboardingDone = false;
  settings.ui.lastSeenVersion = '';
  shell.on('whats_new_seen', () => '1.14.0');
  const { page } = await boot('');
  await page.waitForSelector('#onboard[open]');
  assert.equal(await page.locator('.v16-news').count(), 0);
  assert.equal(await page.textContent('#onboard .as-dots .sub'), 'Step 1 of 3');
  await page.click('#onboard [data-ob="next"]');
  await page.click('#onboard [data-ob="next"]');
  await page.check('#onboard input[name="ob-preset"][value="none"]');
  await page.click('#onboard [data-ob="finish"]');
  await page.waitForSelector('.toast-msg:text("All set!")');
  const saved = shell.callsOf('save_settings').at(-1).args.settings;
  assert.equal(saved.onboardingDone, true);
  assert.deepEqual(Object.values(saved.hotkeys).filter((v) => v), []);
  assert.ok(shell.callsOf('whats_new_seen').length >= 1, 'the release was marked seen');
  await page.close();
});

test('Ctrl+Z runs the undo of the newest toast that has one', async () => {
  const { page } = await boot('');
  await page.evaluate(() => {
    window.undone = [];
    deletedToast('Deleted A', () => window.undone.push('A'));
    deletedToast('Deleted B', () => window.undone.push('B'));
  });
  await page.focus('#main');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => window.undone), ['B']);
  assert.equal(await page.locator('.toast').count(), 1);
  await page.close();
});

test('after a render the focus never lands on the next item’s delete button', async () => {
  const { page } = await boot('');
  await page.evaluate(() => {
    window.items = ['a', 'b', 'c'];
    PAGES.scratch = () => '<h1>Scratch</h1>' + window.items.map((x) => '<div class="item"><button data-name="' + x +
      '">' + x + '</button><button data-del="' + x + '">del</button></div>').join('');
    location.hash = 'scratch';
  });
  await page.waitForSelector('[data-del="a"]');
  await page.focus('[data-name="b"]');
  await page.evaluate(() => render());
  assert.equal(await page.evaluate(() => document.activeElement.dataset.name), 'b', 'an ordinary button keeps focus');
  await page.focus('[data-del="a"]');
  await page.evaluate(() => { window.items.shift(); render(); });
  assert.equal(await page.evaluate(() => document.activeElement.dataset.del), undefined);
  await page.close();
});

test('opened outside the program, the pages say that live data needs the app', async () => {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.origin + '/index.html#monitors');
  await page.waitForSelector('html[data-booted="true"]');
  assert.equal(await page.textContent('#main .empty'), 'Live data is available in the Windows app.');
  assert.equal(shell.calls.length, 0, 'nothing reached the command endpoint');
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.click('label.switch:has(input[data-set="startMinimized"])');
  assert.equal(await page.isChecked('input[data-set="startMinimized"]'), true);
  await page.evaluate(() => { location.hash = 'backup'; });
  await page.waitForSelector('.bk-auto .alert');
  assert.match(await page.textContent('.bk-auto .alert'), /Live data is available in the Windows app\./);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the free key for the guide’s binding is the first unused Ctrl+Alt+<n>', async () => {
  const { page } = await boot('');
  const free = (hotkeys, profileKeys) => page.evaluate(([h, p]) => {
    state.settings.hotkeys = h;
    state.settings.windowProfiles = p.map((k, i) => ({ name: 'p' + i, hotkey: k, entries: [] }));
    return asFreeKey();
  }, [hotkeys, profileKeys]);
  assert.equal(await free({ a: 'Ctrl+Alt+1', b: 'ctrl+alt+2' }, ['Ctrl+Alt+3']), 'Ctrl+Alt+4');
  const all = Object.fromEntries(Array.from({ length: 9 }, (_, i) => ['k' + i, 'Ctrl+Alt+' + (i + 1)]));
  assert.equal(await free(all, []), '');
  await page.close();
});

test('the close question sends nothing when dismissed and records the choice', async () => {
  shell.on('main_close_choice', () => null);
  const { page } = await boot('settings');
  await until('the event stream', () => shell.streamCount() > 0);
  shell.emit('close-ask', null);
  await page.waitForSelector('#v113-close[open]');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.v113), 'tray');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#v113-close:not([open])', { state: 'attached' });
  assert.equal(shell.callsOf('main_close_choice').length, 0);
  shell.emit('close-ask', null);
  await page.waitForSelector('#v113-close[open]');
  await page.click('#v113-close [data-v113="tray"]');
  await page.waitForSelector('#v113-close:not([open])', { state: 'attached' });
  assert.deepEqual(shell.callsOf('main_close_choice')[0].args, { quit: false });
  assert.deepEqual(await page.evaluate(() => [state.settings.closeAsked, state.settings.closeToTray]), [true, true]);
  await page.close();
});

test('the start-up scene row appears only while scenes exist', async () => {
  const { page } = await boot('settings');
  assert.equal(await page.locator('#v114-scene').count(), 0);
  await page.evaluate(() => { state.settings.scenes = [{ id: 's1', name: 'Focus' }]; state.settings.startupScene = 's1'; render(); });
  assert.equal(await page.inputValue('#v114-scene'), 's1');
  const order = await page.$$eval('.card.general .setting', (rows) => rows.map((r) => r.querySelector('[data-set], select, input')?.dataset.set || r.querySelector('select, input')?.id || ''));
  assert.equal(order[order.indexOf('launchAtStartup') + 1], 'v114-scene');
  assert.equal(order.at(-1), 'v113-ontop');
  await page.close();
});

test('at 900 pixels the sidebar shows icons only and still navigates', async () => {
  const { page } = await boot('');
  await page.setViewportSize({ width: 900, height: 700 });
  assert.ok(await page.isHidden('.brand-name'));
  assert.ok(await page.isHidden('#nav a[data-page="settings"] [data-i18n]'));
  const width = await page.evaluate(() => document.querySelector('.sidebar').getBoundingClientRect().width);
  assert.equal(width, 72);
  await page.click('#nav a[data-page="settings"]');
  await page.waitForFunction(() => document.querySelector('#nav a.active')?.dataset.page === 'settings');
  await page.screenshot({ path: artifact('narrow-settings.png') });
  await page.close();
});
