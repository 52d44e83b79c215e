// The pure page modules: hotkey texts for display and putting deleted items back in their place.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const KeyFmt = require('../../../pages/keyfmt.js');
const Fix18Undo = require('../../../pages/fix18.js');

test('hotkey texts for display', () => {
  const rows = [
    ['ctrl+alt+ctrl+numpad4', 'Ctrl + Alt + Num 4'],
    ['shift+Ctrl+KeyA', 'Ctrl + Shift + A'],
    ['', ''],
    ['  +  ', ''],
    ['F13', 'F13'],
    ['super+shift+Digit7', 'Shift + Win + 7'],
    ['hyper+ctrl+PageDown', 'hyper + Ctrl + PgDn'],
    ['cmdorctrl+control+numpadsubtract', 'Ctrl + Num −'],
    ['alt+option+left', 'Alt + ←'],
    ['ctrl+x', 'Ctrl + X'],
    ['ctrl+Mystery', 'Ctrl + Mystery'],
  ];
  for (const [input, expected] of rows) assert.equal(KeyFmt.text(input), expected, input);
});

const key = (x) => x;

test('deleted items come back in their order whichever is undone first', () => {
  for (const order of [[0, 1], [1, 0]]) {
    Fix18Undo.reset();
    const list = ['a', 'b', 'c', 'd', 'e'];
    const tokens = [];
    tokens.push(Fix18Undo.remember('l', list, 1, key));
    list.splice(1, 1);
    tokens.push(Fix18Undo.remember('l', list, 1, key));
    list.splice(1, 1);
    assert.deepEqual(list, ['a', 'd', 'e']);
    for (const i of order) Fix18Undo.restore(tokens[i], list, i === 0 ? 'b' : 'c', key);
    assert.deepEqual(list, ['a', 'b', 'c', 'd', 'e'], String(order));
  }
});

test('an item the program put back at the end moves to its place', () => {
  Fix18Undo.reset();
  const list = [{ id: 'x' }, { id: 'y' }, { id: 'z' }];
  const tok = Fix18Undo.remember('rules', list, 0);
  list.splice(0, 1);
  list.push({ id: 'x' });
  assert.equal(Fix18Undo.move(tok, list), true);
  assert.deepEqual(list.map((r) => r.id), ['x', 'y', 'z']);
  const gone = Fix18Undo.remember('rules', list, 1);
  list.splice(1, 1);
  assert.equal(Fix18Undo.move(gone, list), false, 'not found: settled, nothing moved');
});

test('default keys and the fallback place', () => {
  assert.equal(Fix18Undo.defaultKey({ id: 'r1', name: 'X' }), 'id:r1');
  assert.equal(Fix18Undo.defaultKey({ name: 'Desk' }), 'name:desk');
  assert.equal(Fix18Undo.defaultKey(7), 'json:7');
  Fix18Undo.reset();
  assert.equal(Fix18Undo.place({ lane: 'none', key: 'k', index: 9 }, [1, 2]), 2);
  assert.equal(Fix18Undo.place({ lane: 'none', key: 'k', index: -3 }, [1, 2]), 0);
});
