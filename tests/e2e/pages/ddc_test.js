// The brightness sliders, the monitor-controls card and the input page on the real program, on a desk
// whose monitors answer over DDC/CI; what the monitors received is read from the desk's call log.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, until, keepToasts, moveRange, artifact } = require('./browser');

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

const boot = (fragment) => openMainWindow(browser.context, prog, fragment, { commands: true });

async function calls(op) {
  const r = await prog.request('GET', '/ddc');
  assert.equal(r.status, 200);
  return r.value.calls.filter((c) => !op || c.op === op);
}

// Moves a range input as a dragging hand does: several values in quick succession, each an input event.
const drag = (page, selector, values, index = 0) => moveRange(page, selector, values, { index });

test('the brightness slider shows its value at once and sends only once it rests', async () => {
  const { page, problems, commands } = await boot('brightness');
  await page.waitForSelector('.bri-card input[type=range]');
  assert.equal(await page.locator('.bri-card').count(), 2);
  const badge = page.locator('.bri-card [data-bri-badge]').nth(1);
  assert.equal(await badge.textContent(), '50 %', 'raw 30 of 10..50');
  const before = (await calls('setMonitorBrightness')).length;
  const answered = page.waitForResponse((r) => r.url().endsWith('/ipc/invoke/set_brightness'));
  await drag(page, '.bri-card input[data-bri]', [40, 55, 75], 1);
  assert.equal(await badge.textContent(), '75 %');
  // The slider has rested once the page holds no timer for it; by then its one command is out.
  await page.waitForFunction(() => Object.keys(briTimers).length === 0);
  await answered;
  assert.equal(commands.filter((c) => c === 'set_brightness').length, 1);
  // The write reaches the monitor after the command is taken.
  const sent = await until('the brightness write', async () => {
    const list = (await calls('setMonitorBrightness')).slice(before);
    return list.length > 0 && list;
  });
  assert.equal(sent.length, 1);
  assert.equal(sent[0].value, 40, '75 % of 10..50');
  await page.screenshot({ path: artifact('ddc-brightness.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the monitor-controls card reads one monitor at a time and asks before power changes', async () => {
  const { page, problems, commands } = await boot('brightness');
  await page.waitForSelector('.ddc-monitor select[data-ddc-feature="colorPreset"]');
  await page.waitForFunction(() => document.querySelectorAll('.ddc-monitor .ddc-reason').length > 0);
  assert.equal(commands.filter((c) => c === 'ddc18_read').length, 2, 'each monitor read once');
  const reads = (await calls('getVcpFeature'));
  for (let i = 1; i < reads.length; i++) assert.ok(reads[i].start >= reads[i - 1].end, 'no two exchanges overlap');
  const colours = await page.$$eval('.ddc-monitor select[data-ddc-feature="colorPreset"] option', (els) => els.map((e) => e.textContent));
  assert.deepEqual(colours, ['6500 K', '9300 K', 'User 1']);
  const reasons = await page.$$eval('.ddc-monitor:nth-of-type(2) .ddc-reason', (els) => els.map((e) => e.textContent));
  assert.ok(reasons.includes('The monitor did not answer'), reasons.join('|'));

  // Power: asked first; cancelling sends nothing.
  await page.click('button[data-ddc-power="4"]');
  await page.waitForSelector('#modal[open]');
  await page.screenshot({ path: artifact('ddc-power-confirm.png') });
  await page.click('#modal-cancel');
  assert.equal(commands.filter((c) => c === 'ddc18_set').length, 0);
  await page.click('button[data-ddc-power="4"]');
  await page.waitForSelector('#modal[open]');
  await page.click('#modal-ok');
  await page.waitForSelector('.toast-msg:text-matches("^Sent to ")');
  const power = (await calls('setVcpFeature')).filter((c) => c.vcp === 0xd6);
  assert.equal(power.length, 1);
  assert.equal(power[0].value, 4);

  // Within the monitor's rest the contrast is refused and sent again once it has passed: the desk's
  // call times show the wait, however slowly the page itself ran. Every toast from here on is kept, so that
  // a failure says what the page told the user.
  await keepToasts(page);
  await page.click('label.switch:has(input[data-ddc-feature="mute"])');
  // The contrast follows once the mute has reached the monitor: two commands of one page may be taken in
  // either order, and whichever comes second waits out the rest.
  const sent = (list, vcp) => list.some((c) => c.vcp === vcp);
  await until('the mute on the monitor', async () => sent(await calls('setVcpFeature'), 0x8d));
  await drag(page, 'input[data-ddc-feature="contrast"]', [30]);
  const sets = await until('the contrast on the monitor', async () => {
    const now = await calls('setVcpFeature');
    return sent(now, 0x12) && now;
  });
  const mute = sets.filter((c) => c.vcp === 0x8d);
  const contrast = sets.filter((c) => c.vcp === 0x12);
  const seen = async () => JSON.stringify(await page.evaluate(() => ({
    muted: document.querySelector('input[data-ddc-feature="mute"]')?.checked, toasts: window.toastsSeen,
  })));
  assert.equal(mute.length, 1, await seen());
  assert.equal(contrast.length, 1, await seen());
  assert.ok(contrast[0].start - mute[0].start >= 1.9e9, 'the contrast waited out the rest after the mute');
  assert.equal(contrast[0].value, 24, '30 % of 80');
  await page.screenshot({ path: artifact('ddc-card.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the input page reads each monitor once, switches after a confirmation and goes back', async () => {
  const { page, problems, commands } = await boot('input');
  await page.waitForFunction(() => document.querySelectorAll('.inp-card .pill').length === 2 &&
    [...document.querySelectorAll('.inp-card .pill')].every((p) => /^Now: /.test(p.textContent)));
  assert.equal(commands.filter((c) => c === 'input_read').length, 2);
  const options = await page.locator('.inp-card').first().locator('select option').evaluateAll((els) => els.map((e) => e.textContent));
  assert.deepEqual(options, ['DisplayPort 1', 'HDMI 1', 'HDMI 2'], 'the learned list');

  const card = page.locator('.inp-card').first();
  await card.locator('[data-inp-code]').fill('0x12');
  await card.locator('[data-inp-act="switch"]').click();
  await page.waitForSelector('#modal[open]');
  await page.click('#modal-ok');
  await page.waitForSelector('.toast .toast-act');
  const sent = (await calls('setVcpFeature')).filter((c) => c.vcp === 0x60);
  assert.equal(sent[sent.length - 1].value, 0x12);
  await page.waitForFunction(() => !document.querySelector('.inp-card [data-inp-act="back"]').disabled);
  await page.screenshot({ path: artifact('ddc-input.png'), fullPage: true });

  // The monitor refuses a second switch within its rest, which the program counts in real time from its
  // last write; the switch has been written by now, so this wait only ever lasts longer than the rest.
  await new Promise((r) => setTimeout(r, 2100));
  const before = sent.length;
  await page.locator('.inp-card').first().locator('[data-inp-act="back"]').click();
  const back = await until('the switch back', async () => {
    const list = (await calls('setVcpFeature')).filter((c) => c.vcp === 0x60);
    return list.length > before && list;
  });
  assert.equal(back[back.length - 1].value, 15);

  // A typed code outside 1..255 is refused by the page.
  await page.locator('.inp-card').first().locator('[data-inp-code]').fill('256');
  await page.locator('.inp-card').first().locator('[data-inp-act="switch"]').click();
  await page.waitForSelector('.toast.err');
  assert.deepEqual(problems, []);
  await page.close();
});

test('input presets: a name already used on the monitor replaces its value after a confirmation', async () => {
  const { page, problems } = await boot('input');
  await page.waitForSelector('.inp-presets [data-inp-act="add"]')
    .catch(async (e) => { throw new Error(e.message + ' ' + await page.evaluate(() => location.hash + ' ' + document.querySelector('#main').innerHTML.slice(0, 600))); });
  const add = async (name, code) => {
    await page.fill('[data-inp-new="name"]', name);
    await page.fill('[data-inp-new="code"]', code);
    await page.click('[data-inp-act="add"]');
  };
  await keepToasts(page);
  await add('Laptop', '17');
  // Seen once in many runs on a loaded machine: no "Saved" came. What the page held then names the cause.
  await page.waitForFunction(() => window.toastsSeen.includes('Saved'))
    .catch(async (e) => {
      throw new Error(e.message + ' ' + JSON.stringify(await page.evaluate(() => ({
        toasts: window.toastsSeen, presets: state.settings.inputPresets, form: inp.form,
        modal: !!document.querySelector('#modal[open]'),
        monitors: [...document.querySelectorAll('[data-inp-new="monitor"] option')].map((o) => o.value),
        fields: [...document.querySelectorAll('[data-inp-new]')].map((el) => el.value),
        main: document.querySelector('#main').innerText.slice(0, 300),
      }))));
    });
  await page.waitForFunction(() => (state.settings.inputPresets || []).length === 1)
    .catch(async (e) => { throw new Error(e.message + ' ' + await page.evaluate(() => document.querySelector('#toasts').textContent)); });
  const id = await page.evaluate(() => state.settings.inputPresets[0].id);
  assert.match(id, /^in-[0-9a-f]{8}$/);
  await add('laptop', '0x12');
  await page.waitForSelector('#modal[open]');
  await page.click('#modal-ok');
  await page.waitForFunction(() => state.settings.inputPresets.length === 1 && state.settings.inputPresets[0].value === 18)
    .catch(async (e) => { throw new Error(e.message + ' ' + JSON.stringify(await page.evaluate(() => state.settings.inputPresets))); });
  // The replacement is saved and the form drawn afresh before the next entry is typed.
  await page.waitForFunction(() => document.querySelector('[data-inp-new="name"]').value === '');
  await add('', '17');
  await page.waitForSelector('.toast.err');
  const stored = await page.evaluate(() => invoke('get_settings'));
  assert.equal(stored.inputPresets.length, 1);
  assert.deepEqual(problems, []);
  await page.close();
});
