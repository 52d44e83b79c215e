// The overlay page in each mode and the tray brightness panel on the real program: an overlay opened by
// set_dim follows a new level without reloading, and the panel's slider, link button and Escape reach
// the program as answers to the panel's own address.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram } = require('./real_shell');
const { launch, openPage, until, recordAnswers, artifact } = require('./browser');

let browser;
let prog;
let main;

before(async () => {
  prog = await startProgram({ world: 'ddc_full_caps.json' });
  browser = await launch();
  main = (await prog.request('GET', '/shell/main-key')).value;
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

async function invoke(command, args) {
  const res = await fetch(main.origin + '/ipc/invoke/' + command, {
    method: 'POST', headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args || {}),
  });
  return { status: res.status, value: await res.json() };
}

async function windowAddress(label) {
  return until('the window ' + label, async () => {
    const r = await prog.request('POST', '/shell/windows/address', { label });
    return r.status === 200 && r.value.address;
  });
}

async function windows() {
  return (await prog.request('GET', '/shell/windows')).value;
}

const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

test('the overlay page draws each mode and follows a new level without reloading', async () => {
  assert.equal((await invoke('set_dim', { id: '\\\\.\\DISPLAY1', level: 0.4 })).status, 200);
  const address = await windowAddress('overlay-dim-DISPLAY1');
  assert.match(address, /\/overlay\.html#dim:0\.40$/);
  const { page, problems } = await openPage(browser.context);
  await page.goto(address);
  await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgba(0, 0, 0, 0.4)');
  await page.evaluate(() => { window.__same = true; });
  assert.equal((await invoke('set_dim', { id: '\\\\.\\DISPLAY1', level: 0.7 })).status, 200);
  await page.waitForFunction(() => location.hash === '#dim:0.70');
  await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgba(0, 0, 0, 0.7)');
  assert.equal(await page.evaluate(() => window.__same), true, 'the page was not loaded again');
  await page.screenshot({ path: artifact('overlay-dim.png') });

  const base = address.replace(/#.*$/, '');
  const cases = [
    ['black', 'rgb(0, 0, 0)', null],
    ['dim:abc', 'rgba(0, 0, 0, 0)', null],
    ['dim:1', 'rgba(0, 0, 0, 0.95)', null],
    ['identify:x:A%3AB', 'rgba(8, 10, 16, 0.35)', ['?', 'A:B']],
    ['identify:2:' + encodeURIComponent('Büro: ' + 'n'.repeat(90)), 'rgba(8, 10, 16, 0.35)', ['2', 'Büro: ' + 'n'.repeat(74)]],
  ];
  for (const [fragment, color, card] of cases) {
    await page.goto(base + '#' + fragment);
    await page.waitForFunction((c) => getComputedStyle(document.body).backgroundColor === c, color);
    assert.equal(await background(page), color, fragment);
    assert.equal(await page.isHidden('#card'), card === null, fragment);
    if (card) {
      assert.equal(await page.textContent('#num'), card[0], fragment);
      assert.equal(await page.textContent('#name'), card[1], fragment);
      await page.screenshot({ path: artifact('overlay-identify.png') });
    }
  }
  assert.deepEqual(problems, []);
  await page.close();
  assert.equal((await invoke('set_dim', { id: '\\\\.\\DISPLAY1', level: 0 })).status, 200);
});

test('the panel sends its slider, link and Escape as answers to its own address', async () => {
  assert.equal((await prog.request('POST', '/shell/tray/icon', { click: 'left', x: 2500, y: 1400 })).status, 200);
  const address = await windowAddress('overlay-brightness');
  const { page, problems } = await openPage(browser.context);
  const answers = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.endsWith('/panel.html') && u.search) answers.push(u.search.slice(1));
  });
  await page.goto(address);
  await page.waitForSelector('.row input[type=range]');
  assert.equal(await page.locator('.row').count(), 2);
  assert.equal(await page.textContent('.row .name'), 'Contoso 27Q');
  assert.equal(await page.evaluate(() => document.activeElement.type), 'range');
  await page.screenshot({ path: artifact('panel.png') });

  const start = Number(await page.inputValue('.row input[type=range]'));
  const want = start + 1;
  await page.focus('.row input[type=range]');
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction((w) => document.querySelector('.row .value').textContent === String(w), want);
  await until('the slider\'s answer b=0:' + want, () => answers.includes('b=0:' + want));
  await until('the brightness on the monitor', async () =>
    (await prog.request('GET', '/world')).value.monitors[0].ddc.physical[0].brightness.current === want);

  // Linked: one row for all, the answer saved in the settings.
  await page.click('#lock');
  assert.equal(await page.locator('.row').count(), 1);
  assert.equal(await page.textContent('.row .badge'), '∀');
  await until('the link answer', () => answers.includes('link=1'));
  await until('the link in the settings', async () => (await invoke('get_settings')).value.brightnessLinked === true);
  await page.screenshot({ path: artifact('panel-linked.png') });

  await page.keyboard.press('Escape');
  await until('the panel to close', async () => !(await windows()).some((w) => w.label === 'overlay-brightness'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('the panel page without a payload, in another language, with the wheel', async () => {
  const { page, problems } = await openPage(browser.context, { languages: ['de-DE'] });
  // As the program does for the panel's own window: an answer is taken and the page stays.
  await page.route('**/panel.html?*', (route) => route.fulfill({ status: 204 }));
  await page.goto(main.origin + '/panel.html#not-json');
  await page.waitForSelector('.row');
  assert.equal(await page.locator('.row input[disabled]').count(), 1);
  const payload = { v: 1, lang: 'auto', theme: 'light', linked: false,
    mons: [{ n: 1, name: '<b>x</b>', b: null, ok: true }, { n: 2, name: 'Two', b: 30, ok: true }] };
  await page.goto('about:blank');
  await page.goto(main.origin + '/panel.html#' + encodeURIComponent(JSON.stringify(payload)));
  await page.waitForSelector('.row input[type=range]');
  const answers = await recordAnswers(page, 'panel.html');
  assert.equal(await page.textContent('.row .name'), '<b>x</b>', 'names are text, never markup');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), true);
  // The wheel moves only a slider whose value is known.
  const sliders = page.locator('.row input[type=range]');
  const wheelUp = (el) => el.dispatchEvent(new WheelEvent('wheel', { deltaY: -100, cancelable: true, bubbles: true }));
  await sliders.nth(0).evaluate(wheelUp);
  assert.equal(await sliders.nth(0).inputValue(), '50');
  await sliders.nth(1).evaluate(wheelUp);
  assert.equal(await sliders.nth(1).inputValue(), '35');
  assert.deepEqual(await answers(), ['b=1:35']);
  assert.deepEqual(problems, []);
  await page.close();
});
