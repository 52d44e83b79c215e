// The window switcher on the real program: each further press of its hotkey while the modifier stays
// down moves the selection of the open page (through a script run in its window, read as data), and a
// pick brings the chosen window to the front.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram } = require('./real_shell');
const { launch, openPage, until, recordAnswers, waitShown, artifact } = require('./browser');

let browser;
let prog;

// Three windows on the second monitor, the pointer over it and Alt held down.
before(async () => {
  prog = await startProgram({
    world: 'two_monitors_apps_on_both.json',
    patch: { input: { cursor: { x: 3000, y: 500 }, keysDown: ['alt'] } },
  });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

async function press() {
  const r = await prog.request('POST', '/hotkeys/press', { modifiers: 'alt', vk: 192 });
  assert.equal(r.status, 200);
  assert.equal(r.value.reached, 'program');
}

async function windowAddress(label) {
  return until('the window ' + label, async () => {
    const r = await prog.request('POST', '/shell/windows/address', { label });
    return r.status === 200 && r.value.address;
  });
}

const selected = (page) => page.$eval('#sw-list li.sel', (li) => Number(li.dataset.index));

test('a repeated press moves the open switcher\'s selection; a pick brings that window to the front', async () => {
  await press();
  const address = await windowAddress('overlay-switcher');
  const { page, problems } = await openPage(browser.context);
  await page.goto(address);
  await waitShown(page, '#sw-list li.sel');
  const answers = await recordAnswers(page, 'switcher.html');
  const titles = await page.$$eval('#sw-list li', (els) => els.map((li) => li.textContent));
  assert.equal(titles.length, 3, titles.join(' | '));
  const first = await selected(page);

  // Each press: the next item, wrapping around, and no answer from the page (the program chose it).
  let want = first;
  for (let i = 0; i < 3; i++) {
    await press();
    want = (want + 1) % 3;
    await page.waitForFunction((w) => Number(document.querySelector('#sw-list li.sel').dataset.index) === w, want);
  }
  assert.equal(want, first, 'three presses went once around');
  await press();
  want = (want + 1) % 3;
  await page.waitForFunction((w) => Number(document.querySelector('#sw-list li.sel').dataset.index) === w, want);
  assert.deepEqual(await answers(), []);
  await page.screenshot({ path: artifact('switcher-program.png') });

  // Enter picks the window the presses chose: it comes to the front and the switcher goes.
  const hwnds = (await prog.request('GET', '/world')).value.windows
    .filter((w) => w.x >= 2560).map((w) => w.hwnd);
  await page.keyboard.press('Enter');
  // The foreground may pass through another window (the one in front before the switcher closed) on its
  // way: wait for the picked one, and judge what is in front at the end.
  const inFront = (d) => {
    const w = d.windows.find((x) => x.hwnd === d.foreground);
    return w ? titles[want].includes(w.title) : false;
  };
  const desk = await until('the picked window in front', async () => {
    const d = (await prog.request('GET', '/world')).value;
    return d.foreground !== 81000 && inFront(d) && d;
  });
  assert.ok(hwnds.includes(desk.foreground), 'a window of the second monitor is in front: ' + desk.foreground);
  assert.equal(titles[want].includes(desk.windows.find((w) => w.hwnd === desk.foreground).title), true,
    titles[want] + ' / ' + desk.foreground);
  await until('the switcher to close', async () =>
    !(await prog.request('GET', '/shell/windows')).value.some((w) => w.label === 'overlay-switcher'));
  assert.deepEqual(await answers(), ['pick=' + want]);
  assert.deepEqual(problems, []);
  await page.close();
});
