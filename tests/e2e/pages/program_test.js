// The pages served by the real program on a simulated desk: boot, routing, the settings save and its
// rejection, the backup page with real backups, screenshots, and the content security policy.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, until, settingsSaved, artifact } = require('./browser');

let browser;
let prog;

// A program that cannot start fails every test here.
before(async () => {
  prog = await startProgram();
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

// Opens the main window's page and finishes the setup guide that a new installation shows.
const boot = (fragment, opts) => openMainWindow(browser.context, prog, fragment, Object.assign({ commands: true }, opts));

test('the program serves the pages, which boot on the simulated desk and route by fragment', async (t) => {
  const { page, problems } = await boot('');
  assert.equal(await page.getAttribute('#nav a.active', 'data-page'), 'home');
  assert.match(await page.textContent('#version'), /^v\d+\.\d+\.\d+/);
  if (await page.evaluate(() => invoke('get_monitors').then(() => true, () => false))) {
    assert.equal(await page.evaluate(() => state.monitors.length), 2);
    assert.equal(await page.textContent('.page-head p'), '2 monitors ready');
  }
  await page.screenshot({ path: artifact('program-home.png') });
  for (const [fragment, active] of [['settings', 'settings'], ['backup', 'backup'], ['nowhere', 'home']]) {
    await page.evaluate((f) => { location.hash = f; }, fragment);
    await page.waitForFunction((a) => document.querySelector('#nav a.active')?.dataset.page === a, active);
  }
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.waitForSelector('.card.about .version');
  await page.screenshot({ path: artifact('program-settings.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('edits are saved once after the last one', async (t) => {
  const { page, commands } = await boot('settings');
  const was = await page.evaluate(() => [state.settings.startMinimized, state.settings.closeToTray]);
  // Closing the setup guide saves too: let that save go out first, and count only what follows.
  await settingsSaved(page);
  const from = commands.length;
  // Both edits in one turn of the page, so a slow machine cannot stretch them apart.
  await page.evaluate(() => {
    for (const key of ['startMinimized', 'closeToTray'])
      document.querySelector(`label.switch:has(input[data-set="${key}"])`).click();
  });
  await settingsSaved(page);
  const stored = await page.evaluate(() => invoke('get_settings'));
  assert.equal(commands.slice(from).filter((c) => c === 'save_settings').length, 1);
  assert.equal(stored.startMinimized, !was[0]);
  assert.equal(stored.closeToTray, !was[1]);

  await page.close();
});

test('the backup page lists an automatic backup, previews it and imports it', async (t) => {
  // A program of its own on a hand-moved clock: the first daily backup is made a minute after start.
  const own = await startProgram({ clock: { mode: 'manual', wall: '2026-12-12T08:00:00Z', uptimeMs: 3600000 } });
  const saved = prog;
  prog = own;
  try {
    const { page, problems } = await boot('backup');
    const listed = await page.evaluate(() => invoke('backup_list').then(() => '', (e) => String(e)));
    if (/not found|not available/i.test(listed)) return t.skip('the program has no backup commands yet');
    assert.equal((await prog.request('POST', '/clock/advance', { ms: 61000 })).status, 200);
    // The backup is written by a worker once the clock has moved: the list is asked for until it shows.
    await until('a daily backup in the list', async () => {
      await page.click('[data-bk="refresh"]');
      await page.waitForSelector('.bk-auto .list, .bk-auto .empty:not([aria-busy]), .bk-auto .alert');
      return (await page.locator('.bk-item').count()) >= 1;
    }, { every: 250 });
    assert.equal(await page.locator('.bk-item .pill').first().textContent(), 'Daily');
    await page.locator('[data-bk-restore]').first().click();
    await page.waitForSelector('#sheet[open] .bk-summary');
    await page.screenshot({ path: artifact('program-backup-sheet.png') });
    await page.check('input[data-bk-mode="replace"]');
    assert.equal(await page.textContent('[data-bk="import"]'), 'Replace');
    await page.check('input[data-bk-mode="merge"]');
    await page.click('[data-bk="import"]');
    await page.waitForSelector('.toast-msg:text("Backup imported")');
    assert.ok(await page.isHidden('#sheet'));
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    prog = saved;
    await own.stop();
  }
});

test('no page served by the program breaks the content security policy', async (t) => {
  const { page, problems } = await boot('');
  const ids = await page.$$eval('#nav a[data-page]', (els) => els.map((e) => e.dataset.page));
  for (const id of ids) {
    await page.evaluate((f) => { location.hash = f; }, id);
    await page.waitForFunction((f) => document.querySelector('#nav a.active')?.dataset.page === f, id);
  }
  await page.keyboard.press('Control+k');
  await page.fill('#palette-input', 'settings');
  await page.keyboard.press('Enter');
  assert.deepEqual(problems, []);
  await page.close();
});

test('on the program the language follows the preferred languages, the palette ranks and toasts are not repeated', async (t) => {
  const { page } = await boot('settings', { languages: ['sv', 'zh-HK'] });
  assert.equal(await page.evaluate(() => state.settings.language), 'auto', 'a new installation follows the system');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'zh-TW');
  await page.selectOption('select[data-set-sel="language"]', 'en');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');

  await page.keyboard.press('Control+k');
  await page.fill('#palette-input', 'mon');
  const labels = await page.$$eval('#palette-list li > span:not(.k):not(.i)', (els) => els.map((e) => e.textContent));
  assert.equal(labels[0], 'Monitors', 'a label that begins with the query comes first');
  const later = labels.indexOf('Move window to next monitor');
  assert.ok(later > 0, labels.join('|'));
  await page.keyboard.press('Escape');

  const text = await page.evaluate(() => invoke('no_such_command').catch((e) => String(e)));
  await page.evaluate(() => Promise.all([call('no_such_command').catch(() => {}), call('no_such_command').catch(() => {})]));
  assert.equal(await page.locator('.toast-msg', { hasText: text }).count(), 1);
  await page.close();
});

// Last: the injected fault stays for the rest of the program's run.
test('a save the program rejects shows the error and the values the program holds', async (t) => {
  const { page } = await boot('settings');
  const was = await page.evaluate(() => [state.settings.startMinimized]);
  const fault = await prog.request('POST', '/shell/commands/fault', { command: 'save_settings' });
  assert.equal(fault.status, 200, 'the fault injection route answers');
  // Clicked in one turn of the page: the settings page draws itself again as its cards' states come in,
  // and a drawing between the pointer's press and release loses the click.
  await page.evaluate(() => document.querySelector('label.switch:has(input[data-set="startMinimized"])').click());
  await page.waitForSelector('.toast.err');
  assert.match(await page.textContent('.toast.err .toast-msg'), /save_settings/);
  await page.waitForFunction((v) => document.querySelector('input[data-set="startMinimized"]').checked === v, was[0]);
  await page.close();
});
