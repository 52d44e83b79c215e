// The window switcher's page in headless Chromium: the list from the address fragment, the answers it
// gives for keys, the mouse and the release of the hotkey's modifiers, the selection the native side
// sets, the empty list, and no policy violation.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, recordAnswers, artifact } = require('./browser');

let browser;
let shell;

before(async () => {
  browser = await launch();
  shell = await startFakeShell();
});
after(async () => {
  await shell.close();
  await browser.close();
});

const ITEMS = [
  { exe: 'notepad.exe', title: 'notes.txt - Notepad', icon: '', min: false },
  { exe: 'Mail.EXE', title: 'Inbox', icon: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', min: true },
  { exe: 'player.exe', title: '', icon: 'file:///etc/passwd', min: false },
  { exe: 'explorer.exe', title: 'Documents <b>bold</b>', icon: '', min: false },
];

function payload(over) {
  return Object.assign({ v: 1, lang: 'en', theme: 'dark', mon: 'Fabrikam 24', index: 2, sel: 1, mods: ['alt'], items: ITEMS }, over);
}

// Opens the page with a payload; every answer navigation is recorded and answered 204 (the page stays).
async function open(data, rawFragment) {
  const { page, problems } = await openPage(browser.context);
  await page.route(/switcher\.html\?/, (route) => route.fulfill({ status: 204 }));
  const fragment = rawFragment !== undefined ? rawFragment : encodeURIComponent(JSON.stringify(data));
  await page.goto(shell.address(fragment).replace('/index.html', '/switcher.html'));
  await page.waitForSelector('html[data-booted="true"]');
  // The answers the page has begun; a key or click is handled by the time its press returns.
  const answers = await recordAnswers(page, 'switcher.html');
  return { page, problems, answers };
}

test('lists the windows with names, titles, icons and the minimised badge', async () => {
  const { page, problems } = await open(payload());
  assert.equal(await page.textContent('#sw-heading'), 'Windows on monitor 2 · Fabrikam 24');
  const rows = await page.$$eval('#sw-list li', (lis) => lis.map((li) => ({
    exe: li.querySelector('.exe').textContent,
    title: li.querySelector('.title').textContent,
    img: !!li.querySelector('img'),
    letter: li.querySelector('.letter') ? li.querySelector('.letter').textContent : null,
    badge: li.querySelector('.badge') ? li.querySelector('.badge').textContent : null,
    sel: li.classList.contains('sel'),
  })));
  assert.deepEqual(rows, [
    { exe: 'Notepad', title: 'notes.txt - Notepad', img: false, letter: 'N', badge: null, sel: false },
    { exe: 'Mail', title: 'Inbox', img: true, letter: null, badge: 'Minimized', sel: true },
    { exe: 'Player', title: 'player.exe', img: false, letter: 'P', badge: null, sel: false },
    { exe: 'Explorer', title: 'Documents <b>bold</b>', img: false, letter: 'E', badge: null, sel: false },
  ]);
  assert.equal(await page.$$eval('#sw-list b', (b) => b.length), 0);
  await page.screenshot({ path: artifact('switcher.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('keys choose and answer; nothing is sent after a pick', async () => {
  const rows = [
    { keys: ['ArrowRight'], answers: ['sel=2'] },
    { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], answers: ['sel=2', 'sel=3', 'sel=0'] },
    { keys: ['ArrowLeft', 'ArrowUp'], answers: ['sel=0', 'sel=3'] },
    { keys: ['Tab', 'Shift+Tab'], answers: ['sel=2', 'sel=1'] },
    { keys: ['End', 'Home'], answers: ['sel=3', 'sel=0'] },
    { keys: ['Enter', 'ArrowDown', 'Escape'], answers: ['pick=1'] },
    { keys: ['Space'], answers: ['pick=1'] },
    { keys: ['Escape', 'Enter'], answers: ['close'] },
  ];
  for (const row of rows) {
    // Without hotkey modifiers, so that the Shift of Shift+Tab is only a key.
    const { page, problems, answers } = await open(payload({ mods: [] }));
    for (const k of row.keys) await page.keyboard.press(k);
    assert.deepEqual(await answers(), row.answers, row.keys.join(' '));
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the mouse picks the pressed item', async () => {
  const { page, answers } = await open(payload());
  await page.click('#sw-list li[data-index="3"]');
  assert.deepEqual(await answers(), ['pick=3']);
  assert.equal(await page.getAttribute('#sw-list li[data-index="3"]', 'aria-selected'), 'true');
  await page.close();
});

test('releasing the hotkey modifiers picks the selection', async () => {
  const rows = [
    { mods: ['alt'], press: ['Alt'], answers: ['pick=1'] },
    { mods: ['alt', 'ctrl'], press: ['Alt', 'Control'], answers: ['pick=1'] },
    { mods: [], press: ['Alt'], answers: [] },
  ];
  for (const row of rows) {
    const { page, answers } = await open(payload({ mods: row.mods }));
    for (const k of row.press) await page.keyboard.down(k);
    const [first, ...rest] = row.press;
    await page.keyboard.up(first);
    // With two modifiers held, releasing one is not yet the end.
    if (rest.length) assert.deepEqual(await answers(), []);
    for (const k of rest) await page.keyboard.up(k);
    assert.deepEqual(await answers(), row.answers, row.mods.join('+'));
    await page.close();
  }
});

test('the native side moves the selection without an answer', async () => {
  const { page, answers } = await open(payload());
  await page.evaluate(() => window.tsSwitcher.select(6));
  assert.equal(await page.getAttribute('#sw-list li.sel', 'data-index'), '2');
  assert.deepEqual(await answers(), []);
  await page.close();
});

test('an unreadable or empty payload shows the empty list', async () => {
  for (const fragment of ['not%20json', encodeURIComponent('{"v":1}'), encodeURIComponent(JSON.stringify(payload({ items: [] })))]) {
    const { page, problems, answers } = await open(null, fragment);
    assert.equal(await page.isVisible('#sw-empty'), true);
    assert.equal(await page.textContent('#sw-empty'), 'No windows on this monitor.');
    assert.equal(await page.$$eval('#sw-list li', (l) => l.length), 0);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    assert.deepEqual(await answers(), ['close']);
    assert.deepEqual(problems, []);
    await page.close();
  }
});
