// The Windows build on a desk at 200 % (Wine's screen DPI at 192 for every monitor): the monitors report
// their scale, and the identify cards, drawn by the program itself, keep covering their monitors while
// their name pill and its text grow with the scale, as the page's pixels would.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { missing, waitFor, exited, startDesk, startHelper, startTessaly, screens } = require('./wine_desk');

const frameOf = (w) => ({ x: w.x, y: w.y, w: w.w, h: w.h });

// The card's name pill at 100 %: 28 px of text with 6 px above and below; 18 px on each side, and about
// 16 px a character.
const PILL_HEIGHT = 40;
const pillWidth = (name) => 36 + 16 * Buffer.byteLength(name);
const PILL = '0f1117', TEXT = 'ffffff';
// The pills themselves, without the insides of letters that show the pill's colour through them.
const within = (a, b) => a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
const outermost = (shapes) => shapes.filter((s) => !shapes.some((o) => o !== s && within(s.box, o.box)));

test('Tessaly.exe on a desk at 200 %', { skip: missing(['desk_helper.exe']) || false, timeout: 600000 }, async (t) => {
  const scale = 2;
  const desk = await startDesk(t, { dpi: 96 * scale });
  const deskHelper = startHelper(desk);
  assert.equal((await deskHelper.next()).ready, true);
  const { invoke } = await startTessaly(desk);
  const ok = async (command, args) => {
    const r = await invoke(command, args);
    assert.equal(r.status, 200, `${command}: ${JSON.stringify(r.value)}`);
    return r.value;
  };

  let monitors;
  await t.test('the monitors keep their pixels and report the scale', async () => {
    monitors = await ok('get_monitors');
    assert.deepEqual(monitors.map((m) => [m.width, m.height]), screens.map((s) => [s.width, s.height]));
    for (const m of monitors) assert.equal(m.scale, scale, JSON.stringify(m));
  });

  await t.test('the identify cards cover their monitors, their names drawn at the scale', async () => {
    // The cards close 2.5 s after they open: they are asked for again until the screen has shown the
    // same two pills twice in a row.
    let asked = 0;
    let last = '';
    const { cards, pills } = await waitFor('the identify cards on the screen', async () => {
      if (Date.now() - asked > 2000) {
        await ok('identify_monitors');
        asked = Date.now();
      }
      const { overlays } = await deskHelper.ask('overlays');
      const shown = overlays.filter((o) => o.visible && o.title === 'Tessaly overlay');
      const shapes = outermost((await deskHelper.ask(`shapes ${PILL} ${TEXT}`)).shapes);
      const seen = JSON.stringify(shapes);
      const steady = shown.length === monitors.length && shapes.length === monitors.length && seen === last;
      last = seen;
      return steady && { cards: shown, pills: shapes };
    });
    assert.deepEqual(cards.map(frameOf).sort((a, b) => b.w - a.w),
      monitors.map((m) => ({ x: m.x, y: m.y, w: m.width, h: m.height })).sort((a, b) => b.w - a.w));

    // The suite's monitors overlap at the origin; each card's pill is centred on its own monitor, below
    // its number.
    for (const m of monitors) {
      const pill = pills.find((p) => Math.abs(p.box.x + p.box.w / 2 - (m.x + m.width / 2)) <= 1);
      assert.ok(pill, `a pill centred on ${m.id} in ${JSON.stringify(pills)}`);
      const { box, mark } = pill;
      assert.ok(box.y > m.y + m.height / 2 && box.y + box.h <= m.y + m.height, JSON.stringify(box));
      assert.ok(Math.abs(box.h - PILL_HEIGHT * scale) <= 1, `pill height ${box.h}`);
      assert.ok(Math.abs(box.w - pillWidth(m.name) * scale) <= 2, `pill width ${box.w} for ${m.name}`);
      // The name's letters fill more than half the pill's height, as 56 px letters do in an 80 px pill
      // (28 px letters would fill a third).
      assert.ok(mark && mark.h > box.h / 2, `name ${JSON.stringify(mark)} in ${JSON.stringify(box)}`);
    }
  });

  assert.deepEqual(await deskHelper.ask('quit'), { ok: true });
  assert.equal(await exited(deskHelper.child), 0);
});
