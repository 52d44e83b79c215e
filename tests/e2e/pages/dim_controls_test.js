// The software-dimming controls on the real program: the brightness page's dim sliders, per-monitor
// Reset, the dimming card's reset and undo, and the monitors page's dim slider and black-out switch.
// Each change is checked where it lands: the desk's overlay windows, the levels in settings.json on disk
// and the page's own status.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, moveRange, artifact } = require('./browser');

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until `ok` holds for its value; gives the last value either way, for the assertion. The
// limit only turns a change that never comes into a failure; a loaded machine may take its time.
async function until(probe, ok, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const v = await probe();
    if (ok(v) || Date.now() > end) return v;
    await sleep(25);
  }
}

function savedLevels() {
  const file = path.join(prog.sandbox, 'drives/c/Users/user/AppData/Roaming/com.oskamere.corvane/settings.json');
  try {
    const s = JSON.parse(fs.readFileSync(file, 'utf8'));
    return (s.dim && s.dim.levels) || {};
  } catch (e) {
    return null;
  }
}

// The overlay windows on the desk: label -> fragment, for the visible ones.
async function overlays() {
  const list = (await prog.request('GET', '/shell/windows')).value;
  const out = {};
  for (const w of list) if (w.label.startsWith('overlay-') && w.visible) out[w.label] = w.fragment;
  return out;
}

const boot = (fragment) => openMainWindow(browser.context, prog, fragment);

// Moves a range input as a hand does: several values in quick succession, and the change of letting go.
const drag = (page, selector, values) => moveRange(page, selector, values, { change: true });

const sameKeys = (a, b) => JSON.stringify(Object.keys(a).sort()) === JSON.stringify(Object.keys(b).sort());

test('the brightness page dims, resets one monitor, resets all and undoes', async () => {
  const { page, problems } = await boot('brightness');
  await page.waitForSelector('input[data-dim-mon]');
  const sliders = await page.$$eval('input[data-dim-mon]', (els) => els.map((e) => ({ id: e.dataset.dimMon, stable: e.dataset.dimStable })));
  assert.equal(sliders.length, 2);
  const [one, two] = sliders;
  const sel = (s) => `input[data-dim-mon="${s.id.replace(/\\/g, '\\\\')}"]`;

  // Both monitors dimmed: the badge at once, the overlays and the file once the slider rests.
  await drag(page, sel(one), [10, 25, 40]);
  assert.equal(await page.textContent(`[data-dim-badge="${one.stable}"]`), '40 %');
  await drag(page, sel(two), [60]);
  await page.waitForFunction(() => document.querySelector('[data-dim-status]').textContent === 'Dimmed monitors: 2');
  const want = { 'overlay-dim-DISPLAY1': 'dim:0.40', 'overlay-dim-DISPLAY2': 'dim:0.60' };
  assert.deepEqual(await until(overlays, (o) => JSON.stringify(o) === JSON.stringify(want)), want);
  const levels = { [one.stable]: 0.4, [two.stable]: 0.6 };
  assert.deepEqual(await until(savedLevels, (l) => JSON.stringify(l) === JSON.stringify(levels)), levels);
  await page.screenshot({ path: artifact('dim-controls-brightness.png'), fullPage: true });

  // A monitor's own Reset: only its overlay and level go.
  await page.click(`button[data-dim="reset-one"][data-dim-stable="${one.stable}"]`);
  const rest = { 'overlay-dim-DISPLAY2': 'dim:0.60' };
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, rest)), rest);
  assert.deepEqual(await until(savedLevels, (l) => sameKeys(l, { [two.stable]: 0 })), { [two.stable]: 0.6 });
  await page.waitForFunction((s) => document.querySelector(`[data-dim-badge="${s}"]`).textContent === '0 %', one.stable);

  // Reset of everything, then undo brings the level and the overlay back.
  await page.click('button[data-dim="reset"]');
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, {})), {});
  assert.deepEqual(await until(savedLevels, (l) => l && sameKeys(l, {})), {});
  await page.waitForSelector('button[data-dim="undo"]');
  await page.waitForFunction(() => document.querySelector('[data-dim-status]').textContent === 'Off on every monitor');
  assert.equal(await page.$eval(sel(two), (e) => e.value), '0');
  await page.click('button[data-dim="undo"]');
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, rest)), rest);
  assert.deepEqual(await until(savedLevels, (l) => l && sameKeys(l, { [two.stable]: 0 })), { [two.stable]: 0.6 });
  await page.waitForFunction((s) => document.querySelector(`[data-dim-badge="${s}"]`).textContent === '60 %', two.stable);
  await page.waitForFunction(() => !document.querySelector('button[data-dim="undo"]'));

  // Back to none for the next test.
  await drag(page, sel(two), [0]);
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, {})), {});
  assert.deepEqual(await until(savedLevels, (l) => l && sameKeys(l, {})), {});
  assert.deepEqual(problems, []);
  await page.close();
});

// The state asked for after an undo can come back after the user has already moved a slider: it holds the
// level from before the move, and must not put it back into the page or into the settings it saves.
test('a dimming state that comes back after a slider moved does not move the slider back', async () => {
  const { page, problems } = await boot('brightness');
  await page.waitForSelector('input[data-dim-mon]');
  const two = await page.$$eval('input[data-dim-mon]', (els) => ({ id: els[1].dataset.dimMon, stable: els[1].dataset.dimStable }));
  const slider = `input[data-dim-mon="${two.id.replace(/\\/g, '\\\\')}"]`;
  const badge = `[data-dim-badge="${two.stable}"]`;
  await drag(page, slider, [60]);
  assert.deepEqual(await until(savedLevels, (l) => l && l[two.stable] === 0.6), { [two.stable]: 0.6 });
  await page.click('button[data-dim="reset"]');
  await page.waitForSelector('button[data-dim="undo"]');

  // Every state answer is held from now until the slider's change is in; one of them, asked for on the
  // undo's event, holds the level the undo brought back.
  let hold = true;
  const held = [];
  let undoneSeen;
  const undoneHeld = new Promise((r) => { undoneSeen = r; });
  let askedAgain = () => {};
  await page.route('**/ipc/invoke/ddc18_dim_state', async (route) => {
    if (!hold) {
      askedAgain();
      return route.continue();
    }
    const response = await route.fetch();
    const body = await response.text();
    held.push(() => route.fulfill({ response, body }));
    if ((JSON.parse(body).dimmed || []).some((d) => d.stableId === two.stable && d.level === 0.6)) undoneSeen();
  });
  let dimSet;
  const setDone = new Promise((r) => { dimSet = r; });
  await page.route('**/ipc/invoke/set_dim', async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response });
    dimSet();
  });
  await page.click('button[data-dim="undo"]');
  await undoneHeld;
  await page.waitForFunction((b) => document.querySelector(b).textContent === '60 %', badge);
  hold = false;
  await drag(page, slider, [0]);
  await setDone;
  const reasked = new Promise((r) => { askedAgain = r; });
  for (const release of held) await release();

  // The old answer either moves the slider back (the fault) or is dropped and the state asked for again.
  await Promise.race([reasked, page.waitForFunction((b) => document.querySelector(b).textContent !== '0 %', badge)]);
  assert.equal(await page.textContent(badge), '0 %');
  assert.equal(await page.$eval(slider, (e) => e.value), '0');
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, {})), {});
  assert.deepEqual(await until(savedLevels, (l) => l && sameKeys(l, {})), {});
  await page.unroute('**/ipc/invoke/ddc18_dim_state');
  await page.unroute('**/ipc/invoke/set_dim');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the monitors page dims the selected monitor and blacks it out', async () => {
  const { page, problems } = await boot('monitors');
  await page.waitForSelector('.m2-details .dim-quick input[data-dim-mon]');
  const stable = await page.$eval('.m2-details .dim-quick input[data-dim-mon]', (e) => e.dataset.dimStable);
  await drag(page, '.m2-details .dim-quick input[data-dim-mon]', [30]);
  const dimmed = { 'overlay-dim-DISPLAY1': 'dim:0.30' };
  assert.deepEqual(await until(overlays, (o) => JSON.stringify(o) === JSON.stringify(dimmed)), dimmed);
  assert.deepEqual(await until(savedLevels, (l) => l && l[stable] === 0.3), { [stable]: 0.3 });

  // Black-out: a black sheet, not saved (it ends with the program), the dimming kept.
  await page.check('.m2-details .dim-quick input[data-blackout]');
  const black = { 'overlay-black-DISPLAY1': 'black', 'overlay-dim-DISPLAY1': 'dim:0.30' };
  const shown = await until(overlays, (o) => 'overlay-black-DISPLAY1' in o);
  assert.equal(shown['overlay-black-DISPLAY1'], black['overlay-black-DISPLAY1']);
  const state = async () => (await page.evaluate(() => invoke('ddc18_dim_state')));
  assert.deepEqual((await until(state, (s) => s.blackout.length === 1)).blackout, [stable]);
  assert.deepEqual(savedLevels(), { [stable]: 0.3 });
  await page.screenshot({ path: artifact('dim-controls-monitors.png'), fullPage: true });

  // A reset takes the black-out as well; undo gives back both. Both go out as the page's own reset and
  // undo do, after the save of the slider's level that the page may still be holding back.
  assert.equal((await page.evaluate(() => settingsWrite(() => invoke('ddc18_dim_reset', {})).then(() => 'ok'))), 'ok');
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, {})), {});
  await page.waitForFunction(() => !document.querySelector('.m2-details .dim-quick input[data-blackout]').checked);
  assert.equal(await page.$eval('.m2-details .dim-quick input[data-dim-mon]', (e) => e.value), '0');
  await page.evaluate(() => settingsWrite(() => invoke('ddc18_dim_undo')));
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, black)), black);
  await page.waitForFunction(() => document.querySelector('.m2-details .dim-quick input[data-blackout]').checked);

  // Switched off again: the black sheet goes, the dimming stays.
  await page.uncheck('.m2-details .dim-quick input[data-blackout]');
  assert.deepEqual(await until(overlays, (o) => sameKeys(o, dimmed)), dimmed);
  assert.deepEqual((await until(state, (s) => s.blackout.length === 0)).blackout, []);
  assert.deepEqual(problems, []);
  await page.close();
});
