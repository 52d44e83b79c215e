// The drag-to-zone overlay page alone, fed payloads through its address: caps, clamping, the highlight,
// and nothing drawn for a payload it cannot use.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, artifact } = require('./browser');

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

const encode = (v) => encodeURIComponent(typeof v === 'string' ? v : JSON.stringify(v));

async function drawn(page) {
  return page.evaluate(() => ({
    areas: [...document.querySelectorAll('.area')].map((e) => [e.style.left, e.style.top, e.style.width, e.style.height]),
    zones: [...document.querySelectorAll('.zone')].map((e) => ({ cls: e.className, text: e.textContent, left: e.style.left, width: e.style.width })),
  }));
}

test('zones are numbered, the highlighted one marked, numbers clamped and lists capped', async () => {
  const { page, problems } = await openPage(browser.context);
  const payload = { v: 1, areas: [[0, 0, 50, 96.3], [50, 0, 50, 96.3]], zones: [[0, 0, 25, 96.3], [25, 0, 25, 96.3], [-5, 0, 180, null]], hi: 1 };
  await page.goto(shell.origin + '/zones14.html#' + encode(payload));
  await page.screenshot({ path: artifact('zones14.png') });
  let d = await drawn(page);
  assert.equal(d.areas.length, 2);
  assert.deepEqual(d.zones.map((z) => z.text), ['1', '2', '3']);
  assert.deepEqual(d.zones.map((z) => z.cls), ['zone', 'zone hi', 'zone']);
  assert.deepEqual([d.zones[2].left, d.zones[2].width], ['0%', '100%']);

  // A new hash redraws in place; the page stays loaded.
  const many = { v: 1, areas: Array.from({ length: 70 }, () => [0, 0, 10, 10]), zones: Array.from({ length: 300 }, () => [0, 0, 1, 1]), hi: -1 };
  await page.evaluate((h) => { location.hash = h; }, encode(many));
  await page.waitForFunction(() => document.querySelectorAll('.zone').length === 256);
  d = await drawn(page);
  assert.equal(d.areas.length, 64);
  assert.ok(d.zones.every((z) => z.cls === 'zone'));
  assert.deepEqual(problems, []);
});

test('a payload the page cannot use draws nothing', async () => {
  const { page, problems } = await openPage(browser.context);
  await page.goto(shell.origin + '/zones14.html#' + encode({ v: 1, zones: [[0, 0, 50, 50]], hi: 0 }));
  assert.equal((await drawn(page)).zones.length, 1);
  for (const bad of ['not json', '%E0%A4%A', '{"v":1,"zones":{"0":[1,2,3,4]}}', '[]', 'null', '']) {
    await page.evaluate((h) => { location.hash = h; }, bad === '%E0%A4%A' ? bad : encode(bad));
    await page.waitForFunction(() => document.querySelectorAll('.zone').length === 0);
  }
  assert.deepEqual(problems, []);
});
