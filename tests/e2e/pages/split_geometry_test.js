// The split twins of the page read the same table of cases as the program's own geometry, so that the
// split editor's preview cannot drift from what the program does.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const MonGeom = require('../../../pages/mon-geom.js');

const cases = JSON.parse(fs.readFileSync(path.join(__dirname, '../../window_tools/split_cases.json'), 'utf8'));
const num = (v) => (v === 'NaN' ? NaN : v === 'Infinity' ? Infinity : v === '-Infinity' ? -Infinity : v);
const rect = (a) => ({ x: a[0], y: a[1], w: a[2], h: a[3] });
const split = (s) => ({ columns: s.columns.map(num), rows: s.rows.map(num), padding: s.padding });

test('shares are cleaned as the program cleans them', () => {
  for (const row of cases.normalize) {
    const got = MonGeom.cleanFractions(row.values.map(num), row.max);
    assert.equal(got.length, row.expected.length, JSON.stringify(row.values));
    got.forEach((v, i) => assert.ok(Math.abs(v - row.expected[i]) < 1e-12, JSON.stringify(row) + ' ' + i));
  }
});

test('trivial splits, padding and cells match the program', () => {
  for (const row of cases.trivial) assert.equal(MonGeom.isNoop(split(row.split)), row.expected, JSON.stringify(row));
  for (const row of cases.padded) {
    assert.deepEqual(MonGeom.padded(rect(row.rect), row.padding), rect(row.expected), JSON.stringify(row));
  }
  for (const row of cases.cells) {
    assert.deepEqual(MonGeom.splitAreas(rect(row.rect), split(row.split)), row.expected.map(rect), JSON.stringify(row));
  }
});

test('even shares, dragged and typed boundaries stop at the 5 % floor', () => {
  assert.deepEqual(MonGeom.even(3), [0.3333, 0.3333, 0.3334]);
  assert.deepEqual(MonGeom.even(0), [1]);
  const rows = [
    // [shares, boundary, position, expected]
    [[0.5, 0.5], 0, 0.3, [0.3, 0.7]],
    [[0.5, 0.5], 0, 0.99, [0.95, 0.05]],  // past the neighbour: 5 % before it
    [[0.5, 0.5], 0, -1, [0.05, 0.95]],
    [[0.25, 0.25, 0.5], 1, 0.6, [0.25, 0.35, 0.4]],
    [[0.5, 0.5], 1, 0.3, [0.5, 0.5]],     // no boundary after the last share
  ];
  for (const [shares, i, pos, expected] of rows) {
    const got = MonGeom.moveDivider(shares, i, pos);
    got.forEach((v, k) => assert.ok(Math.abs(v - expected[k]) < 1e-9, JSON.stringify([shares, i, pos, got])));
  }
  // Typing 3 % stores 5 %, the neighbour taking the rest; the last share trades with the one before it.
  assert.deepEqual(MonGeom.setShare([0.5, 0.5], 0, 3, 8), [0.05, 0.95]);
  assert.deepEqual(MonGeom.setShare([0.5, 0.25, 0.25], 2, 40, 8), [0.5, 0.1, 0.4]);
  assert.deepEqual(MonGeom.setShare([0.5, 0.5], 0, '', 8), [0.5, 0.5]);
  assert.deepEqual(MonGeom.setShare([1], 0, 30, 8), [1]);
});
