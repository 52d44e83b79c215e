// The automatic-update additions against a scripted shell: the settings switch and its disabled states,
// the status lines (unknown words add none), the "updated" message acknowledged once, the notice's
// buttons on the update card and stopping a skip.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, settingsSaved, commandsSentBy, artifact } = require('./browser');

let browser;
let shell;
let settings;
let status;

function baseStatus(extra) {
  return Object.assign({ enabled: true, supported: true, phase: 'idle', version: '', defer: '', gate: '', failures: 0,
    maxFailures: 3, lastError: '', lastErrorUnix: 0, skipVersion: '', cancelled: '', updatedTo: '', idleMinutes: 10,
    noticeSecs: 30, noticeLeft: 0 }, extra || {});
}

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  if (shell) await shell.close();
});

beforeEach(async () => {
  if (shell) await shell.close();
  shell = await startFakeShell();
  settings = { version: 1, language: 'en', theme: 'system', onboardingDone: true, ui: { scale: 100, lastSeenVersion: '1.14.0' },
    updates: { autoCheck: true, autoInstall: true }, reports: { askAfterCrash: true } };
  status = baseStatus();
  shell.on('get_settings', () => settings);
  shell.on('save_settings', ({ settings: s }) => { settings = s; return settings; });
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '33', os: 'Windows 11', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => []);
  shell.on('set_tray_labels', () => null);
  shell.on('update_auto_status', () => status);
  shell.on('update_auto_answer', ({ answer }) => { if (answer === 'ack') status = baseStatus(); return status; });
  shell.on('update_unskip', () => { status = baseStatus(); return status; });
  shell.on('update_check', () => ({ current: '1.14.0', checked: true, available: true, skipped: false, portable: false,
    canInstall: true, reason: '', release: { version: '1.15.0', notes: {}, setupSha256: 'a'.repeat(64) } }));
});

async function boot(fragment) {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.address(fragment).replace('/index.html', '/index.html?updDelay=100000'));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}


test('the status lines follow phase, defer, gate and failures; unknown words add no line', async () => {
  const { page } = await boot('');
  await page.waitForFunction(() => u17.st !== null);
  const lines = (st) => page.evaluate((s) => u17Lines(s), st);
  assert.deepEqual(await lines(baseStatus({ enabled: false })), []);
  assert.deepEqual(await lines(baseStatus({ phase: 'ready', version: '1.15.0', defer: 'active' })), [
    'Version 1.15.0 is downloaded and checked. It will be installed when you are away.',
    'Waiting for 10 minutes without keyboard or mouse use.',
  ]);
  assert.deepEqual(await lines(baseStatus({ defer: 'sleepy', gate: 'odd' })), ['No update is waiting.']);
  assert.deepEqual(await lines(baseStatus({ gate: 'tooManyFailures', version: '1.15.0', failures: 3, lastError: 'boom' })), [
    'No update is waiting.',
    'Version 1.15.0 failed 3 times, so automatic tries stopped. You can still update by hand.',
    'Last failure (3 of 3 tries): boom',
  ]);
  assert.equal((await lines(baseStatus({ gate: 'skipped', skipVersion: '1.16.0' })))[1],
    'Version 1.16.0 is skipped, so it won\u2019t be installed automatically.');
  await page.close();
});

test('the "updated" message shows once and is acknowledged once', async () => {
  status = baseStatus({ updatedTo: '1.14.0' });
  const { page } = await boot('');
  await page.waitForFunction(() => /updated to version 1\.14\.0 automatically/.test(document.querySelector('#toasts').textContent));
  await shell.waitForCalls('update_auto_answer');
  const again = await commandsSentBy(page, () => u17Set(Object.assign({}, u17.st, { updatedTo: '1.14.0' })));
  assert.deepEqual(again, [], 'the same status again sends nothing');
  assert.equal(shell.callsOf('update_auto_answer').filter((c) => c.args.answer === 'ack').length, 1);
  await page.close();
});

test('the settings switch is disabled and off with automatic checks off, and a skip can be stopped', async () => {
  settings.updates.autoCheck = false;
  status = baseStatus({ skipVersion: '1.15.0' });
  const { page } = await boot('settings');
  await page.waitForSelector('input[data-set="updates.autoInstall"]');
  await page.waitForFunction(() => /Version 1\.15\.0 is skipped\./.test(document.body.textContent));
  const sw = await page.$eval('input[data-set="updates.autoInstall"]', (e) => ({ disabled: e.disabled, checked: e.checked }));
  assert.deepEqual(sw, { disabled: true, checked: false });
  // The switch stands right before the crash-report row.
  assert.equal(await page.evaluate(() => {
    const rows = [...document.querySelectorAll('input[data-set]')].map((e) => e.dataset.set);
    return rows.indexOf('updates.autoInstall') + 1 === rows.indexOf('reports.askAfterCrash');
  }), true);
  await page.click('[data-u17="unskip"]');
  await page.waitForFunction(() => /No version is skipped\./.test(document.body.textContent));
  assert.equal(shell.callsOf('update_unskip').length, 1);
  await page.close();
});

test('while the notice shows the update card offers Cancel and Later', async () => {
  status = baseStatus({ phase: 'notice', version: '1.15.0', noticeLeft: 20 });
  const { page } = await boot('');
  await page.waitForFunction(() => u17.st !== null);
  await page.evaluate(() => updCheck(true));
  await page.waitForSelector('#upd-notice [data-u17="later"]');
  assert.match(await page.$eval('#upd-notice', (e) => e.textContent), /Updating to version 1\.15\.0 in 20 seconds\./);
  await page.click('#upd-notice [data-u17="later"]');
  assert.deepEqual((await shell.waitForCalls('update_auto_answer'))[0].args, { answer: 'later' });
  await page.close();
});

test('the first-run guide offers the automatic installation on its last step: Finish switches it on, Skip does not', async () => {
  settings.onboardingDone = false;
  settings.updates = { autoCheck: true, autoInstall: false };
  const { page, problems } = await boot('');
  await page.waitForSelector('#onboard[open]');
  assert.equal(await page.locator('#u17-ob-auto').count(), 0, 'not before the last step');
  await page.click('#onboard [data-ob="next"]');
  await page.click('#onboard [data-ob="next"]');
  await page.waitForSelector('#u17-ob-auto');
  assert.equal(await page.isChecked('#u17-ob-auto'), false);
  // It stands above the guide's footer.
  assert.equal(await page.evaluate(() => document.querySelector('.u17-ob').nextElementSibling.classList.contains('as-foot')), true);
  await page.check('#u17-ob-auto');
  // A redraw of the step keeps the choice.
  await page.check('#onboard input[name="ob-preset"][value="minimal"]');
  assert.equal(await page.isChecked('#u17-ob-auto'), true);
  await page.click('#onboard [data-ob="finish"]');
  await page.waitForFunction(() => !document.querySelector('#onboard[open]'));
  await settingsSaved(page);
  assert.deepEqual(settings.updates, { autoCheck: true, autoInstall: true });
  assert.equal(settings.onboardingDone, true);
  assert.equal(await page.evaluate(() => asState.u17Auto), false, 'forgotten when the guide ends');

  // Opened anew the box is clear; ticked and skipped, nothing is switched on.
  await page.evaluate(() => { state.settings.updates.autoInstall = false; asOnboard(); });
  await page.click('#onboard [data-ob="next"]');
  await page.click('#onboard [data-ob="next"]');
  assert.equal(await page.isChecked('#u17-ob-auto'), false);
  await page.check('#u17-ob-auto');
  const saves = shell.callsOf('save_settings').length;
  await page.click('#onboard [data-ob="skip"]');
  await shell.waitForCalls('save_settings', saves + 1);
  await settingsSaved(page);
  assert.equal(settings.updates.autoInstall, false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the diagnostics card shows the automatic installation as the document tells it', async () => {
  let doc = null;
  shell.on('diag_get', () => doc);
  shell.on('diag_text', () => 'Tessaly diagnostics (x)');
  const base = {
    generatedAt: '2026-12-14T00:00:00Z', app: { version: '1.14.0', build: '33', os: 'Windows 11', webview: '131', portable: false },
    fingerprint: '0123456789abcdef', monitors: [], hotkeys: [], counts: { windowProfiles: 0, displayProfiles: 0, rules: 0, hotkeys: 0 },
    autoRestore: { onMonitorChange: true, appMemory: false, startupRestore: false, boundProfiles: 0, boundHere: 0, lastAuto: null, lastAny: null },
  };
  const cases = [
    { what: 'on, supported', au: baseStatus({ phase: 'ready', version: '1.15.0', skipVersion: '1.16.0' }),
      pill: 'On', lines: ['Version 1.15.0 is downloaded and checked. It will be installed when you are away.', 'Version 1.16.0 is skipped.'] },
    { what: 'on, portable', au: baseStatus({ supported: false, phase: 'ready', version: '1.15.0' }),
      pill: 'On', lines: ['This copy can\u2019t install updates by itself (portable version).'] },
    { what: 'off', au: baseStatus({ enabled: false, phase: 'off' }), pill: 'Off', lines: [] },
    { what: 'absent', au: undefined },
  ];
  const { page, problems } = await boot('diag');
  for (const c of cases) {
    doc = Object.assign({}, base, c.au ? { autoUpdate: c.au } : {});
    await page.evaluate(() => { dg.data = null; dg.error = null; dgLoad(); });
    await page.waitForFunction(() => dg.data !== null && !dg.loading);
    await page.waitForSelector('#main .card h2');
    const card = await page.evaluate(() => {
      const el = document.querySelector('.u17-diag');
      if (!el) return null;
      return {
        pill: el.querySelector('.pill').textContent,
        lines: [...el.querySelectorAll('.u17-line')].map((p) => p.textContent),
        next: el.nextElementSibling && el.nextElementSibling.querySelector('h2').textContent,
      };
    });
    if (!c.au) {
      assert.equal(card, null, c.what);
      continue;
    }
    assert.deepEqual(card, { pill: c.pill, lines: c.lines, next: 'Text for a problem report' }, c.what);
    if (c.what === 'on, supported') await page.screenshot({ path: artifact('diag-auto-update-card.png'), fullPage: true });
  }
  assert.deepEqual(problems, []);
  await page.close();
});
