// The crash card, the problem-report sheet and the diagnostics page against a scripted shell: what each
// sends, what it shows of the answers and the error codes, and the diagnostics block in the message.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, artifact } = require('./browser');

let browser;
let shell;
let settings;

const PAYLOAD = { kind: 'crash', lang: 'en', log: 'line <one>', message: 'Tessaly stopped unexpectedly.', os: 'Windows 11 22631', version: '1.14.0' };
const DIAG = {
  generatedAt: '2026-03-01T08:15:02Z',
  app: { version: '1.14.0', build: '33', os: 'Windows 11 23H2 (build 22631)', webview: '131.0.2903.86', portable: false },
  fingerprint: '0123456789abcdef',
  monitors: [
    { index: 1, name: 'Panel <b>', stableId: 'CTS0001#UID1', gdi: '\\\\.\\DISPLAY1', gpu: 'Contoso Graphics', connection: 'internal',
      connectionCode: -2147483648, active: true, primary: true, x: 0, y: 0, width: 1920, height: 1200, refresh: 59.94,
      bitsPerPixel: 32, orientation: 0, scalePct: 125, scaleRecommended: 150, hdrSupported: false, hdrEnabled: false,
      ddc: false, brightness: null, inputDdc: false, input: null },
    { index: 2, name: 'Fabrikam TV', stableId: '', gdi: '', gpu: '', connection: 'hdmi', connectionCode: 5, active: false,
      primary: false, x: 0, y: 0, width: 3840, height: 2160, refresh: 60, bitsPerPixel: 0, orientation: 0, scalePct: 0,
      scaleRecommended: 0, hdrSupported: true, hdrEnabled: false, ddc: false, brightness: null, inputDdc: false, input: null },
  ],
  hotkeys: [{ kind: 'profile', name: 'Work', accel: 'Ctrl+Alt+1', state: 'inUse' }],
  autoRestore: { onMonitorChange: true, appMemory: false, startupRestore: false, boundProfiles: 2, boundHere: 1,
    lastAuto: null, lastAny: null },
  counts: { windowProfiles: 2, displayProfiles: 0, rules: 0, hotkeys: 1 },
  autoUpdate: { enabled: false },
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
    version: 1, language: 'en', theme: 'system', onboardingDone: true, monitorNumbering: 'windows', monitorNumbers: {},
    monitorNames: {}, hotkeys: {}, windowProfiles: [], displayProfiles: [], scenes: [], ui: { lastSeenVersion: '1.14.0' },
    reports: { askAfterCrash: true }, updates: { autoCheck: false, autoInstall: false },
  };
  shell.on('get_settings', () => settings);
  shell.on('save_settings', ({ settings: s }) => { settings = s; return settings; });
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '33', os: 'Windows 11', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => []);
  shell.on('set_tray_labels', () => null);
  shell.on('report_pending_crash', () => null);
  shell.on('report_dismiss_crash', () => null);
  shell.on('report_preview', ({ input }) => ({ kind: input.kind, lang: input.lang, message: input.message.trim(), os: 'Windows', version: '1.14.0' }));
  shell.on('diag_get', () => DIAG);
  shell.on('diag_text', () => 'Tessaly diagnostics (2026-03-01T08:15:02Z)\nApp: 1.14.0');
});

async function boot(fragment) {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.address(fragment));
  await page.waitForSelector('html[data-booted="true"]');
  return { page, problems };
}

async function toastTexts(page) {
  return page.$$eval('#toasts > *', (els) => els.map((e) => e.textContent));
}

test('the crash card shows the payload as text, sends a crash report and can stop asking', async () => {
  shell.on('report_pending_crash', () => ({ note: { kind: 'panic', asked: true }, payload: PAYLOAD }));
  let fail = 'report:network';
  shell.on('report_send', () => { if (fail) throw fail; return null; });
  const { page, problems } = await boot('monitors');
  await page.waitForSelector('#crash-notice');
  assert.equal(await page.getAttribute('#notices', 'aria-live'), 'polite');
  assert.match(await page.textContent('#crash-notice'), /Tessaly closed unexpectedly last time\. Send an error report\?/);
  // Outside texts stay text: the payload's markup is not markup.
  assert.equal(await page.locator('#crash-notice pre b').count(), 0);
  assert.deepEqual(JSON.parse(await page.textContent('#crash-notice pre')), PAYLOAD);
  await page.screenshot({ path: artifact('crash-card.png') });

  await page.check('#crash-never');
  await page.click('[data-crash="send"]');
  await page.waitForFunction(() => [...document.querySelectorAll('#toasts > *')].some((e) => /reached/.test(e.textContent)));
  assert.ok(await page.isEnabled('[data-crash="send"]'), 'the button comes back after a failure');
  assert.equal(shell.callsOf('report_dismiss_crash').length, 0);

  fail = null;
  await page.click('[data-crash="send"]');
  await page.waitForSelector('#crash-notice', { state: 'detached' });
  assert.deepEqual(shell.callsOf('report_send').map((c) => c.args.input),
    [1, 2].map(() => ({ kind: 'crash', message: '', email: '', includeLog: true, lang: 'en' })));
  assert.deepEqual(shell.callsOf('report_dismiss_crash').map((c) => c.args), [{ neverAsk: true }]);
  assert.ok((await toastTexts(page)).some((t) => t.includes('Thank you! The error report was sent.')));
  assert.equal(await page.evaluate(() => state.settings.reports.askAfterCrash), false);
  assert.deepEqual(problems, []);
});

test("\"Don't send\" forgets the note with the box's answer", async () => {
  shell.on('report_pending_crash', () => ({ note: { kind: 'error', asked: true }, payload: PAYLOAD }));
  const { page, problems } = await boot('monitors');
  await page.waitForSelector('#crash-notice');
  await page.click('[data-crash="dismiss"]');
  await page.waitForSelector('#crash-notice', { state: 'detached' });
  assert.deepEqual(shell.callsOf('report_dismiss_crash').map((c) => c.args), [{ neverAsk: false }]);
  assert.equal(shell.callsOf('report_send').length, 0);
  assert.deepEqual(problems, []);
});

test('the report sheet previews after typing rests, checks the address and maps the error codes', async () => {
  const answers = ['report:rateLimited', 'report:server:500', 'report:invalid', 'The e-mail address is not valid', null];
  shell.on('report_send', () => { const a = answers.shift(); if (a) throw a; return null; });
  const { page, problems } = await boot('monitors');
  await page.evaluate(() => repOpen());
  await page.waitForSelector('#rep-msg');
  await page.waitForFunction(() => document.querySelector('#rep-preview').textContent !== '');
  assert.equal(shell.callsOf('report_preview').length, 1, 'the preview is computed at once');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'rep-msg');
  assert.ok(!(await page.isEnabled('#rep-send')), 'nothing to send yet');

  // A burst of keystrokes in one go: one preview once typing rests.
  await page.evaluate(() => {
    const f = document.querySelector('#rep-msg');
    for (const ch of 'broken') {
      f.value += ch;
      f.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await page.waitForFunction(() => /broken/.test(document.querySelector('#rep-preview').textContent));
  assert.equal(shell.callsOf('report_preview').length, 2);
  assert.equal(await page.textContent('#rep-count'), '6 / 4000');

  // Blanks only: the preview shows, Send stays off.
  await page.fill('#rep-msg', '   ');
  assert.ok(!(await page.isEnabled('#rep-send')));
  // A disabled Send says why, and a bad address is marked for assistive technology too.
  await page.waitForFunction(() => document.querySelector('#rep-send').title === 'Write a message first');
  await page.fill('#rep-msg', 'It broke');
  for (const [address, ok] of [['ann@example', false], ['a b@example.com', false], ['', true], ['ann@example.com', true]]) {
    await page.fill('#rep-email', address);
    assert.equal(await page.evaluate(() => document.querySelector('#rep-email').classList.contains('bad')), !ok, address);
    assert.equal(await page.isEnabled('#rep-send'), ok, address);
    await page.waitForFunction((good) => document.querySelector('#rep-email').getAttribute('aria-invalid') === String(!good), ok);
    if (!ok) await page.waitForFunction(() => document.querySelector('#rep-send').title === 'Check the e-mail address.');
  }
  await page.uncheck('#rep-log');
  await page.waitForFunction(() => /"kind": "feedback"/.test(document.querySelector('#rep-preview').textContent));
  await page.screenshot({ path: artifact('report-sheet.png') });

  const expected = [
    'Too many reports right now. Please try again later.',
    "The server couldn't accept the report right now. Please try again later.",
    'The report was rejected as invalid. Please shorten it and try again.',
    'Please check the e-mail address.',
  ];
  for (const text of expected) {
    await page.click('#rep-send');
    await page.waitForFunction((t) => [...document.querySelectorAll('#toasts > *')].some((e) => e.textContent.includes(t)), text);
    await page.waitForFunction(() => !document.querySelector('#rep-send').disabled);
  }
  await page.click('#rep-send');
  await page.waitForFunction(() => !document.querySelector('#sheet').open);
  const sent = shell.callsOf('report_send').map((c) => c.args.input);
  assert.equal(sent.length, 5);
  assert.deepEqual(sent[4], { kind: 'feedback', message: 'It broke', email: 'ann@example.com', includeLog: false, lang: 'en' });
  assert.ok((await toastTexts(page)).some((t) => t.includes('Thank you! Your report was sent.')));
  assert.deepEqual(problems, []);
});

test('the diagnostics page draws the document, copies the text and attaches it once', async () => {
  const { page, problems } = await boot('diag');
  await page.waitForSelector('.dg-monitor');
  assert.equal(await page.locator('.dg-monitor').count(), 2);
  const body = await page.textContent('#main');
  assert.match(body, /Panel <b>/, 'names stay text');
  assert.equal(await page.locator('.dg-monitor b b').count(), 0);
  assert.match(body, /Built-in display/);
  assert.match(body, /Switched off/);
  assert.match(body, /125% \(recommended 150%\)/);
  assert.match(body, /Hotkeys not working: 1/);
  assert.match(body, /No automatic restore since Tessaly started\./);
  await page.screenshot({ path: artifact('diagnostics.png'), fullPage: true });

  await page.evaluate(() => {
    window.__copied = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (t) => { window.__copied.push(t); } } });
  });
  await page.click('[data-dg="copy"]');
  await page.waitForFunction(() => window.__copied.length === 1);
  assert.match(await page.evaluate(() => window.__copied[0]), /^Tessaly diagnostics \(/);

  await page.click('[data-dg="attach"]');
  await page.waitForSelector('#rep-msg');
  await page.waitForFunction(() => /Tessaly diagnostics/.test(document.querySelector('#rep-msg').value));
  assert.equal(await page.inputValue('#rep-msg'), '\n\nTessaly diagnostics (2026-03-01T08:15:02Z)\nApp: 1.14.0');
  assert.equal(await page.evaluate(() => document.querySelector('#rep-msg').selectionStart), 0);
  await page.evaluate(() => {
    const f = document.querySelector('#rep-msg');
    f.value = 'My words\n\n' + f.value.trim();
  });
  await page.click('[data-dg="attach-here"]');
  await page.waitForFunction(() => document.querySelector('#rep-msg').value.startsWith('My words\n\nTessaly'));
  assert.equal(await page.inputValue('#rep-msg'), 'My words\n\nTessaly diagnostics (2026-03-01T08:15:02Z)\nApp: 1.14.0');
  assert.deepEqual(problems, []);
});
