// The desktop pages served by the real program on a simulated desk: desktop icons (save, restore, delete,
// keep and lock, an unreadable desktop, auto-arrange), the taskbars with their preview, and the wallpaper
// page with a picture chosen through the scripted file dialog.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, until, artifact } = require('./browser');

let browser;
let prog;

before(async () => {
  prog = await startProgram({ world: 'two_monitors_desktop_icons.json' });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

const boot = (fragment) => openMainWindow(browser.context, prog, fragment, { commands: true });

async function toastWith(page, text) {
  await page.waitForFunction((t) => [...document.querySelectorAll('#toasts .toast-msg')].some((e) => e.textContent === t), text);
}

async function explorer() {
  return (await prog.request('GET', '/desk/explorer')).value;
}

test('the icons page saves, restores, deletes and sets keep and lock', async () => {
  const { page, problems } = await boot('icons');
  await page.waitForSelector('.ic-save');
  assert.match(await page.textContent('.ic-save .sub'), /^3 icons on the desktop\.$/);
  assert.match(await page.textContent('.ic-layouts'), /No layouts saved yet/);

  // The icon count by each language's plural rule; a thousand written with grouping is no singular.
  const counted = [
    ['en', 1, '1 icon on the desktop.'],
    ['fr', 0, '0 icône sur le Bureau.'],
    ['ru', 21, '21 значок на рабочем столе.'],
    ['ru', 22, 'Значков на рабочем столе: 22.'],
    ['de', 1000, '1.000 Symbole auf dem Desktop.'],
    ['ja', 1, 'デスクトップに 1 個のアイコンがあります。'],
  ];
  const read = await page.evaluate((cases) => {
    const was = state.settings.language;
    const texts = cases.map(([code, icons]) => {
      state.settings.language = code;
      applyLook();
      const card = document.createElement('div');
      card.innerHTML = icSaveCard({ available: true, icons });
      return card.querySelector('.sub').textContent;
    });
    state.settings.language = was;
    applyLook();
    return texts;
  }, counted);
  assert.deepEqual(read, counted.map((c) => c[2]));

  // A name is shown as text, never as markup.
  await page.fill('[data-ic-namebox]', '<img src=x>');
  await page.click('[data-ic-act="save"]');
  await page.waitForSelector('[data-ic-layout="<img src=x>"]');
  assert.equal(await page.locator('#main img').count(), 0);
  await page.click('[data-ic-act="delete"][data-ic-name="<img src=x>"]');
  await page.click('#modal-ok');
  await page.waitForFunction(() => ic.st && ic.st.layouts.length === 0 && !ic.busy);

  await page.fill('[data-ic-namebox]', '  Work ');
  await page.keyboard.press('Enter');
  await toastWith(page, 'Saved “Work” (3 icons)');
  await page.waitForSelector('[data-ic-layout="Work"]');
  assert.match(await page.textContent('[data-ic-layout="Work"]'), /these monitors/);
  assert.equal(await page.inputValue('[data-ic-namebox]'), '');

  const drag = await prog.request('POST', '/desk/explorer/drag', { key: 'C:\\Users\\user\\Desktop\\notes.txt', x: 600, y: 600 });
  assert.equal(drag.status, 200);
  await page.click('[data-ic-act="restore"][data-ic-name="Work"]');
  await toastWith(page, 'Moved 1 icon');
  const moved = (await explorer()).items.find((i) => i.parsingName.endsWith('notes.txt'));
  assert.deepEqual([moved.x, moved.y], [10, 10]);

  await page.click('label.switch:has(input[data-ic-opt="keep"])');
  await page.waitForFunction(() => ic.st && ic.st.keep === true && !ic.busy);
  await page.click('label.switch:has(input[data-ic-opt="lock"])');
  await page.waitForFunction(() => ic.st && ic.st.lock === true && !ic.busy);
  assert.match(await page.textContent('[data-ic-layout="Work"]'), /locked/);
  assert.equal((await page.evaluate(() => invoke('icons_status'))).lockLayout, 'Work');

  await page.click('[data-ic-act="delete"][data-ic-name="Work"]');
  await page.waitForSelector('#modal[open]');
  assert.equal(await page.textContent('#modal-text'), 'Delete the icon layout “Work”?');
  await page.click('#modal-ok');
  await toastWith(page, 'Deleted “Work”');
  await page.waitForFunction(() => ic.st && ic.st.layouts.length === 0 && ic.st.lock === false);
  assert.equal(await page.isDisabled('input[data-ic-opt="lock"]'), true);
  await page.screenshot({ path: artifact('icons-page.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the icons page with an unreadable desktop and with auto-arrange on', async () => {
  const { page, problems } = await boot('icons');
  await page.waitForSelector('.ic-save');
  let patch = await prog.request('PATCH', '/world', { explorerDesktop: { running: false } });
  assert.equal(patch.status, 200, JSON.stringify(patch.value));
  await page.click('[data-ic-act="refresh"]');
  await page.waitForSelector('[data-ic-state="unreadable"]');
  assert.match(await page.textContent('.ic-error'), /^The desktop was not found: /);
  assert.equal(await page.textContent('.ic-save .sub'), 'Available when the desktop can be read.');

  patch = await prog.request('PATCH', '/world', { explorerDesktop: { running: true, autoArrange: true } });
  assert.equal(patch.status, 200);
  await page.click('[data-ic-act="refresh"]');
  await page.waitForSelector('[data-ic-state="autoArrange"]');
  await page.click('[data-ic-act="autooff"]');
  await toastWith(page, 'Auto arrange is off');
  await page.waitForFunction(() => !document.querySelector('[data-ic-state]'));
  assert.equal((await explorer()).autoArrange, false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the taskbars page shows the monitors and the preview and sends the whole configuration', async () => {
  const { page, problems, commands } = await boot('taskbars');
  await page.waitForSelector('.tb-monitors .item');
  assert.equal(await page.locator('.tb-monitors .item').count(), 2);
  assert.match(await page.textContent('.tb-monitors'), /Uses the Windows taskbar/);
  assert.equal(await page.isDisabled('.tb-monitors .item:first-child input[data-tb="monitor"]'), true);
  assert.equal(await page.locator('.tb-preview .tb-bar').count(), 0, 'no bar while the taskbars are off');
  assert.equal(await page.locator('.tb-preview .tb-win').count(), 1);
  await page.click('label.switch:has(input[data-tb="enabled"])');
  await page.waitForFunction(() => tb.data && tb.data.config.enabled === true);
  await page.waitForSelector('.tb-preview .tb-bar.tb-bottom');
  const stored = await page.evaluate(() => invoke('taskbar_get_config'));
  assert.equal(stored.config.enabled, true);
  assert.ok(commands.includes('taskbar_set_labels'), 'the menu labels are sent');
  // A language change sends the menu labels (and the tray's icon labels) again.
  const sent = (name) => commands.filter((c) => c === name).length;
  const [labelsBefore, trayBefore] = [sent('taskbar_set_labels'), sent('set_tray_labels')];
  await page.evaluate(() => { state.settings.language = 'de'; applyLook(); });
  await until('the labels sent again', () => sent('taskbar_set_labels') > labelsBefore && sent('set_tray_labels') > trayBefore);
  assert.equal(sent('taskbar_set_labels'), labelsBefore + 1);
  assert.equal(sent('set_tray_labels'), trayBefore + 1);
  await page.evaluate(() => { state.settings.language = 'en'; applyLook(); });
  await page.screenshot({ path: artifact('taskbars-page.png') });
  await page.click('label.switch:has(input[data-tb="enabled"])');
  await page.waitForFunction(() => tb.data && tb.data.config.enabled === false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the wallpaper page per mode, with a picture chosen in the file dialog', async () => {
  const { page, problems } = await boot('wallpaper');
  await page.waitForSelector('.wp-targets');
  assert.equal(await page.locator('[data-wp-row]').count(), 2, 'one row per monitor');
  assert.match(await page.textContent('.wp-targets'), /No image selected/);
  const answered = await prog.request('POST', '/shell/dialogs/answers', { answers: ['C:\\Users\\user\\Pictures\\lake.jpg'] });
  assert.equal(answered.status, 200);
  await page.click('[data-wp-row] button[data-wp]');
  await page.waitForFunction(() => Object.values(state.settings.wallpaper.paths || {}).includes('C:\\Users\\user\\Pictures\\lake.jpg'));
  await page.waitForFunction(() => /lake\.jpg$/.test(document.querySelector('[data-wp-row] .wp-path').textContent));
  const requests = (await prog.request('GET', '/shell/dialogs/requests')).value;
  assert.equal(requests.requests.length, 1, 'one file dialog was shown');
  // Owned by the main window, the desk's window of the page that asked for it.
  const owner = (await prog.request('GET', '/world')).value.windows.find((w) => w.hwnd === requests.requests[0].owner);
  assert.ok(owner && owner.className === 'TessalyWebView' && owner.title === 'Tessaly', JSON.stringify(requests.requests[0]));

  await page.selectOption('select[data-set-sel="wallpaper.mode"]', 'same');
  await page.waitForSelector('[data-wp-row="*"]');
  assert.match(await page.textContent('[data-wp-row="*"]'), /All monitors/);
  assert.match(await page.textContent('[data-wp-row="*"] .wp-path'), /No image selected/, 'the monitors do not share one picture yet');
  await page.selectOption('#wpfit', 'center');
  await page.waitForFunction(async () => (await invoke('get_settings')).wallpaper.fit === 'center');
  assert.deepEqual(problems, []);
  await page.close();
});
