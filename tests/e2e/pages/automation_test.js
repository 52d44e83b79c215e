// The automation pages on the real program over a desk with DDC/CI: scenes (save rules, apply with the
// report card, capture with the replace question, game-mode programs), hotkeys (recording by physical key,
// refusals, the hotkey list), triggers (values, condition rules with their state, undo, the held-back
// save); and the on-screen hotkey list on the scripted shell.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, settingsSaved, artifact } = require('./browser');

let browser;
let prog;

before(async () => {
  prog = await startProgram({ world: 'ddc_full_caps.json' });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});


const boot = (fragment) => openMainWindow(browser.context, prog, fragment);

async function lastToast(page) {
  await page.waitForSelector('#toasts > *');
  return page.evaluate(() => { const l = document.querySelectorAll('#toasts > *'); return l[l.length - 1].textContent; });
}

async function stored(page) {
  return page.evaluate(() => invoke('get_settings'));
}

test('scenes: the save rules, apply with its report, and game-mode programs', async () => {
  const { page, problems } = await boot('scenes');
  await page.waitForSelector('[data-sc-new]');
  await page.click('[data-sc-new]');
  await page.click('[data-sc-save]');
  assert.match(await lastToast(page), /Give the scene a name\./);
  await page.fill('[data-sc-name]', 'Bright');
  await page.click('[data-sc-save]');
  assert.match(await lastToast(page), /Pick at least one part for the scene\./);
  await page.check('[data-sc-on="brightness"]');
  await page.waitForSelector('[data-sc-brion]');
  await page.check('[data-sc-brion] >> nth=0');
  await page.click('[data-sc-save]');
  await page.waitForFunction(() => !document.querySelector('.sc-editor'));
  const s = await stored(page);
  assert.equal(s.scenes.length, 1);
  assert.equal(s.scenes[0].name, 'Bright');
  assert.match(s.scenes[0].id, /^sc-/);
  assert.equal(s.scenes[0].brightness.length, 1);

  await page.click('[data-sc-new]');
  await page.fill('[data-sc-name]', 'bright');
  await page.check('[data-sc-on="brightness"]');
  await page.check('[data-sc-brion] >> nth=0');
  await page.click('[data-sc-save]');
  assert.match(await lastToast(page), /A scene named "bright" already exists/);
  await page.click('[data-sc-cancel]');

  await page.click('[data-sc-apply="0"]');
  await page.waitForSelector('.sc-report');
  const report = await page.textContent('.sc-report');
  assert.match(report, /Last run: Bright/);
  assert.match(report, /Brightness · monitor 1/);
  assert.match(report, /Done/);

  // Game mode: a full path in capitals is kept as its lower-case file name, once.
  for (let i = 0; i < 2; i++) {
    await page.fill('[data-sc-exe]', 'C:\\Games\\BIG GAME.EXE');
    await page.click('[data-sc-addexe]');
    await page.waitForFunction(() => (state.settings.gameMode.exes || []).length === 1);
  }
  await page.fill('[data-sc-exe]', 'notes.txt');
  await page.click('[data-sc-addexe]');
  await page.waitForSelector('.sc-game [role=alert]');
  assert.match(await page.textContent('.sc-game [role=alert]'), /ends in \.exe/);
  await settingsSaved(page);
  assert.deepEqual((await stored(page)).gameMode.exes, ['big game.exe']);
  assert.match(await page.textContent('[data-sc-gpill]'), /Off/);
  await page.screenshot({ path: artifact('scenes.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('scenes: capturing a name a profile already uses asks before replacing', async () => {
  const { page, problems } = await boot('scenes');
  await page.waitForSelector('[data-sc-capture]');
  await page.evaluate(() => invoke('scene_capture', { name: 'Desk', mode: 'create' }));
  await page.click('[data-sc-capture]');
  await page.waitForSelector('#modal[open]');
  await page.fill('#modal-input', 'Desk');
  await page.click('#modal-ok');
  await page.waitForFunction(() => document.querySelector('#modal-text') && /Overwrite it with the current state\?/.test(document.querySelector('#modal-text').textContent) && document.querySelector('#modal[open]'));
  assert.equal(await page.textContent('#modal-ok'), 'Replace');
  await page.click('#modal-ok');
  await page.waitForSelector('.sc-editor');
  assert.equal(await page.inputValue('[data-sc-name]'), 'Desk');
  assert.match(await lastToast(page), /Current state captured/);
  assert.equal((await stored(page)).scenes.length, 1, 'nothing saved until the editor saves');
  assert.deepEqual(problems, []);
  await page.close();
});

test('hotkeys: recording by physical key, refusals and the hotkey list', async () => {
  const { page, problems } = await boot('hotkeys');
  await page.waitForSelector('[data-hk-record="action"][data-hk-owner="center"]');
  await page.evaluate(async () => {
    state.settings.windowProfiles = (state.settings.windowProfiles || []).concat([{ name: 'Home', hotkey: 'control+alt+k', windows: [] }]);
    state.settings.hotkeys.center = '';
    await saveSettingsNow();
  });
  await page.click('[data-hk-record="action"][data-hk-owner="center"]');
  await page.waitForSelector('.hk-key.recording');
  await page.keyboard.press('k');
  assert.equal(await page.evaluate(() => recording && recording.owner), 'center', 'no modifier: nothing recorded');
  await page.keyboard.press('Control+Alt+KeyK');
  assert.match(await lastToast(page), /Already used by “Home”/);
  await page.keyboard.press('Control+Alt+KeyJ');
  await page.waitForFunction(() => state.settings.hotkeys.center === 'Ctrl+Alt+J');
  await page.click('[data-hk-list]');
  await page.waitForSelector('#sheet[open] .cs-row');
  assert.match(await page.textContent('#sheet-body'), /Center window/);
  await page.screenshot({ path: artifact('hotkeys-list.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('triggers: values, condition rules with their state, undo and the held-back save', async () => {
  const { page, problems } = await boot('rules');
  await page.waitForSelector('[data-r14-add]');
  await page.click('[data-r14-add]');
  await page.selectOption('[data-r14-action="0"]', 'setBrightness');
  await page.fill('[data-r14-bri="0"]', '150');
  await page.dispatchEvent('[data-r14-bri="0"]', 'change');
  await page.waitForFunction(() => state.settings.rules[0].arg === '100');
  await page.fill('[data-r14-bri="0"]', '');
  await page.dispatchEvent('[data-r14-bri="0"]', 'change');
  await page.waitForFunction(() => state.settings.rules[0].arg === '50');

  await page.click('[data-cr-add]');
  await page.waitForSelector('[data-cr-pill]');
  await page.waitForFunction(() => /Plugged in/.test(document.querySelector('[data-cr-now]').textContent));
  assert.match(await page.textContent('[data-cr-now]'), /Monitors on: 2/);
  await settingsSaved(page);
  assert.equal((await stored(page)).conditionRules.length, 1);

  // An empty Wi-Fi name holds the save back until it is typed: no save waits for its delay.
  await page.selectOption('[data-cr-kind="0:0"]', 'wifi');
  assert.equal(await page.evaluate(() => saveTimer), 0);
  await settingsSaved(page);
  assert.equal((await stored(page)).conditionRules[0].conditions[0].kind, 'power');
  await page.fill('[data-cr-ssid="0:0"]', 'Home');
  await page.waitForFunction(async () => (await invoke('get_settings')).conditionRules[0].conditions[0].ssid === 'Home');

  // Removing the only condition removes the rule; undo brings both back.
  // The undo comes after the removal was saved and the program's answer took the settings' place, as it
  // does when the user takes a moment.
  await page.click('[data-cr-rmcond="0:0"]');
  await page.waitForFunction(() => state.settings.conditionRules.length === 0);
  await settingsSaved(page);
  await page.click('#toasts button');
  await page.waitForFunction(() => state.settings.conditionRules.length === 1 && state.settings.conditionRules[0].conditions[0].ssid === 'Home');
  await settingsSaved(page);
  assert.equal((await stored(page)).conditionRules[0].conditions[0].ssid, 'Home');
  await page.screenshot({ path: artifact('triggers.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the on-screen hotkey list draws its payload, follows its language and closes once', async () => {
  const fake = await startFakeShell();
  try {
    const payload = { v: 1, lang: 'en', theme: 'dark', more: 10, items: [
      { g: 'move', k: 'Ctrl+Alt+Right', a: 'moveNextMonitor' }, { g: 'profiles', k: 'Ctrl+1', p: 'Home' }, { g: 'nope', k: 'X', a: 'center' }] };
    const { page, problems } = await openPage(browser.context);
    const url = fake.address('x').replace(/index\.html#x$/, 'cheatsheet.html#' + encodeURIComponent(JSON.stringify(payload)));
    await page.goto(url);
    await page.waitForSelector('.cs-row');
    assert.equal(await page.locator('.cs-group').count(), 2);
    assert.match(await page.textContent('#cs-more'), /\+10 more window profiles/);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    const closing = page.waitForURL(/cheatsheet\.html\?close$/);
    await page.keyboard.press('Escape');
    await closing;
    assert.deepEqual(problems, []);
    await page.close();

    const de = await openPage(browser.context);
    await de.page.goto(url.replace(/#.*$/, '#' + encodeURIComponent(JSON.stringify(Object.assign({}, payload, { lang: 'de' })))));
    await de.page.waitForSelector('.cs-row');
    assert.equal(await de.page.getAttribute('html', 'lang'), 'de');
    assert.deepEqual(de.problems, []);
    await de.page.close();
  } finally {
    await fake.close();
  }
});
