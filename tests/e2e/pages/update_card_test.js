// The update card against a scripted shell: when it shows after automatic and manual checks, the notes
// in the page language, the install with its progress and a failed install, skip and later.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, eventsTaken, artifact } = require('./browser');

let browser;
let shell;
let check;

const RELEASE = {
  version: '1.15.0', date: '2026-01-01', setup: 'https://download.oskamere.com/x.exe', portable: '',
  setupSha256: 'a'.repeat(64), portableSha256: null, notes: { en: 'Faster <b>restores</b>.', de: 'Schneller.' },
};

function answer(extra) {
  return Object.assign({ current: '1.14.0', checked: true, available: true, release: RELEASE, skipped: false,
    portable: false, canInstall: true, reason: '' }, extra || {});
}

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  if (shell) await shell.close();
});

beforeEach(async () => {
  if (shell) await shell.close();
  shell = await startFakeShell();
  check = answer();
  shell.on('get_settings', () => ({ version: 1, language: 'en', theme: 'system', onboardingDone: true, ui: { scale: 100, lastSeenVersion: '1.14.0' },
    updates: { autoCheck: true }, reports: { askAfterCrash: true } }));
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '33', os: 'Windows 11', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => []);
  shell.on('set_tray_labels', () => null);
  shell.on('update_check', () => check);
  shell.on('update_skip', () => null);
});

async function boot(delay, opts) {
  const { page, problems } = await openPage(browser.context, opts);
  await page.goto(shell.address('').replace('/index.html', '/index.html?updDelay=' + delay));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}

const card = (page) => page.$('#upd-notice');

test('a skipped release shows no card after the automatic check but does after a manual one', async () => {
  check = answer({ skipped: true });
  const { page, problems } = await boot(10);
  assert.deepEqual((await shell.waitForCalls('update_check'))[0].args, { manual: false });
  // The page has taken the answer once it holds it; it decides about the card at the same time.
  await page.waitForFunction(() => upd.res !== null);
  assert.equal(await card(page), null);
  await page.evaluate(() => updCheck(true));
  await page.waitForSelector('#upd-notice');
  assert.equal(await page.$eval('#notices', (e) => e.getAttribute('aria-live')), 'polite');
  assert.equal(await page.$eval('#upd-notice', (e) => e.getAttribute('role')), 'status');
  // Outside text is shown as text.
  assert.equal(await page.$$eval('#upd-notice .notice-notes b', (e) => e.length), 0);
  assert.match(await page.$eval('#upd-notice', (e) => e.textContent), /New version 1\.15\.0/);
  await page.screenshot({ path: artifact('update-card.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('notes follow the page language, else English, else none; reasons pick the line and the button', async () => {
  const cases = [
    { lang: 'de', extra: {}, notes: 'Schneller.', button: 'install' },
    { lang: 'fr', extra: {}, notes: 'Faster <b>restores</b>.', button: 'install' },
    { lang: 'en', extra: { release: Object.assign({}, RELEASE, { notes: {} }) }, notes: null, button: 'install' },
    { lang: 'en', extra: { canInstall: false, reason: 'portable' }, notes: 'Faster <b>restores</b>.', button: 'download',
      line: 'This is the portable version' },
    { lang: 'en', extra: { canInstall: false, reason: 'noChecksum' }, notes: 'Faster <b>restores</b>.', button: 'download',
      line: 'No checksum was published' },
  ];
  for (const c of cases) {
    check = answer(c.extra);
    const { page } = await boot(100000);
    await page.evaluate((l) => { lang = l; }, c.lang);
    await page.evaluate(() => updCheck(true));
    await page.waitForSelector('#upd-notice');
    const notes = await page.$('#upd-notice .notice-notes');
    assert.equal(notes ? await notes.textContent() : null, c.notes, JSON.stringify(c));
    assert.ok(await page.$('#upd-notice [data-upd="' + c.button + '"]'), JSON.stringify(c));
    if (c.line) assert.match(await page.$eval('#upd-notice .notice-line', (e) => e.textContent), new RegExp(c.line));
    await page.close();
  }
});

test('an install shows its progress, ignores events while idle and keeps the buttons after a failure', async () => {
  let finish;
  shell.on('update_install', () => new Promise((resolve, reject) => { finish = { resolve, reject }; }));
  const { page } = await boot(100000);
  await page.evaluate(() => updCheck(true));
  await page.waitForSelector('#upd-notice [data-upd="install"]');
  // Events while no install runs change nothing.
  shell.emit('update-progress', { stage: 'download', received: 50, total: 100 });
  await eventsTaken(page, shell.emit);
  assert.equal(await page.$('#upd-notice progress'), null);
  await page.click('#upd-notice [data-upd="install"]');
  await page.waitForSelector('#upd-notice progress');
  assert.deepEqual((await shell.waitForCalls('update_install'))[0].args, { version: '1.15.0' });
  shell.emit('update-progress', { stage: 'download', received: 262144, total: 1048576 });
  await page.waitForFunction(() => /Downloading\u2026 25%/.test(document.querySelector('#upd-notice').textContent));
  shell.emit('update-progress', { stage: 'download', received: 300000, total: 0 });
  await eventsTaken(page, shell.emit);
  assert.match(await page.$eval('#upd-notice', (e) => e.textContent), /25%/, 'a total of 0 keeps the percent');
  assert.equal(await page.$('#upd-notice [data-upd]'), null, 'no buttons while busy');
  finish.reject(new Error('The download was incomplete'));
  await page.waitForSelector('#upd-notice .notice-error');
  assert.match(await page.$eval('#upd-notice .notice-error', (e) => e.textContent), /could not be installed: The download was incomplete/);
  assert.ok(await page.$('#upd-notice [data-upd="download"]'), 'after a failure: the download page instead of Update now');
  await page.close();
});

test('skip stores the version and hides the card; later only hides it', async () => {
  const { page } = await boot(100000);
  await page.evaluate(() => updCheck(true));
  await page.waitForSelector('#upd-notice');
  await page.click('#upd-notice [data-upd="later"]');
  await page.waitForFunction(() => !document.querySelector('#upd-notice'));
  assert.equal(shell.callsOf('update_skip').length, 0);
  await page.evaluate(() => updCheck(true));
  await page.waitForSelector('#upd-notice');
  await page.click('#upd-notice [data-upd="skip"]');
  await page.waitForFunction(() => !document.querySelector('#upd-notice'));
  assert.deepEqual(shell.callsOf('update_skip')[0].args, { version: '1.15.0' });
  await page.close();
});
