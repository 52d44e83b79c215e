// "Arrange windows now" on the real program and its simulated desk: the monitor's windows are dealt over
// the first layout, the minimised one stays, and the program records the layout for the monitor.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, artifact } = require('./browser');

let browser;
let prog;
before(async () => {
  prog = await startProgram({ world: 'zones_left_of_primary.json' });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

const windowOf = (world, hwnd) => world.windows.find((w) => w.hwnd === hwnd);

test('arranging the primary monitor deals its windows and records the layout', async () => {
  const { page, problems } = await openMainWindow(browser.context, prog, 'windows');
  await page.waitForFunction(() => state.monitors.length === 2);
  await page.evaluate(() => { location.hash = 'windows'; });
  await page.waitForSelector('[data-zone-arrange]');
  const primary = await page.evaluate(() => state.monitors.find((m) => m.primary));
  const before = (await prog.request('GET', '/world')).value;
  await page.click('[data-zone-arrange="' + primary.id.replace(/\\/g, '\\\\') + '"]');
  await page.waitForSelector('.toast');
  const after = (await prog.request('GET', '/world')).value;
  const notes = windowOf(after, 81000);
  const docs = windowOf(after, 81200);
  // Front to back: notes and documents both land in the first zone (the second window cannot be moved).
  assert.deepEqual([notes.x, notes.y, notes.width, notes.height], [docs.x, docs.y, docs.width, docs.height]);
  assert.notDeepEqual([notes.x, notes.width], [windowOf(before, 81000).x, windowOf(before, 81000).width]);
  for (const untouched of [81300, 81400]) assert.deepEqual(windowOf(after, untouched), windowOf(before, untouched));
  const stored = await page.evaluate(() => invoke('get_settings'));
  assert.equal(stored.monitorZones[primary.stableId], 'halves');
  await page.screenshot({ path: artifact('program-windows.png') });
  assert.deepEqual(problems, []);
});
