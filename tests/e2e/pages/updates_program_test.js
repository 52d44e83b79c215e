// The update pages on the real program, installed for all users (the uninstall key only under the
// machine's root names the executable's folder): the install kind reaches the page information, the
// settings switch and the diagnostics page; the diagnostics tell the automatic update's own status; and the
// tray menu carries the page's text for every label once the page has started.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, until, settingsSaved, artifact } = require('./browser');

let browser;
let prog;

before(async () => {
  prog = await startProgram({
    world: 'two_monitors.json',
    patch: {
      self: { exePath: 'C:\\Program Files\\Tessaly\\Tessaly.exe' },
      registry: {
        'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tessaly': { InstallLocation: 'C:\\Program Files\\Tessaly\\' },
      },
    },
  });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

async function boot(fragment) {
  const trayLabels = [];
  const { page, problems, commands } = await openMainWindow(browser.context, prog, fragment, {
    query: 'updDelay=100000',
    onCommand: (name, request) => { if (name === 'set_tray_labels') trayLabels.push(JSON.parse(request.postData()).labels); },
  });
  await page.waitForFunction(() => state.info !== null);
  return { page, problems, commands, trayLabels };
}

function trayItems(entries, out = {}) {
  for (const e of entries || []) {
    if (e.id) out[e.id] = e.text;
    trayItems(e.children, out);
  }
  return out;
}

test('an installed copy: the page information, the settings switch and the diagnostics say so', async () => {
  const { page, problems } = await boot('settings');
  assert.equal(await page.evaluate(() => state.info.portable), false);
  await page.waitForSelector('input[data-set="updates.autoInstall"]');
  assert.equal(await page.isDisabled('input[data-set="updates.autoInstall"]'), false);
  assert.doesNotMatch(await page.textContent('#main'), /portable version/);

  await page.evaluate(() => { location.hash = 'diag'; });
  await page.waitForSelector('.u17-diag');
  const summary = await page.textContent('#main .card');
  assert.match(summary, /1\.14\.0 \(build 33\)/);
  assert.doesNotMatch(summary, /portable/);
  assert.match(await page.textContent('.u17-diag'), /Automatic update installation\s*Off/);

  // Switched on in the settings, the diagnostics show the automatic update's own status.
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.click('label.switch:has(input[data-set="updates.autoInstall"])');
  await settingsSaved(page);
  await page.evaluate(() => { location.hash = 'diag'; });
  await page.click('[data-dg="refresh"]');
  await page.waitForFunction(() => dg.data && dg.data.autoUpdate.enabled === true);
  await page.waitForSelector('.u17-diag .pill.ok');
  assert.match(await page.textContent('.u17-diag'), /No update is waiting\./);
  const text = await page.evaluate(() => invoke('diag_text'));
  assert.match(text, /\nApp: 1\.14\.0 \(build 33\) installed, /);
  assert.match(text, /\nAutomatic update installation: on, idle$/);
  await page.screenshot({ path: artifact('diag-installed.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('once the page has started, the tray menu shows the page\u2019s text for every label', async () => {
  const { page, problems, commands, trayLabels } = await boot('');
  // The crash-note question follows the labels at start: by then every label call has been made.
  await until('the crash-note question', () => commands.includes('report_pending_crash'));
  assert.ok(trayLabels.length >= 1);
  const keys = ['open', 'identify', 'monitors', 'profiles', 'layouts', 'none', 'fade', 'quit', 'undo', 'scenes',
    'dimReset', 'icons', 'iconsSave', 'iconsRestore'];
  for (const labels of trayLabels) assert.deepEqual(Object.keys(labels).sort(), keys.slice().sort());
  const want = await page.evaluate(() => ({
    open: t('tray.open'), dimReset: t('v18.ddc.trayReset'), iconsSave: t('v112.act.save'), none: t('tray.none'),
  }));
  const items = await until('the page\u2019s labels in the tray menu', async () => {
    const now = trayItems((await prog.request('GET', '/shell/tray')).value.menu);
    return now['dim-reset'] === want.dimReset && now;
  });
  assert.equal(items.open, want.open);
  assert.equal(items['dim-reset'], want.dimReset);
  assert.equal(items['icons-save'], want.iconsSave);
  assert.equal(items['noop-profiles'], want.none);
  assert.deepEqual(problems, []);
  await page.close();
});
