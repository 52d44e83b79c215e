// The pure parts of the automation pages: the hotkey comparison key (over the table the program's own
// key is tested with), accelerators from key presses, and the on-screen list's payload, language and rows.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const Hk13Keys = require('../../../pages/hotkeys13.js');
const CsSheet = require('../../../pages/cheatsheet.js');

test('the comparison key agrees with the program over the shared table', () => {
  const table = JSON.parse(fs.readFileSync(path.join(__dirname, '../../automation/hotkey_match_keys.json'), 'utf8'));
  assert.ok(table.length > 0);
  for (const [text, key] of table) assert.equal(Hk13Keys.hkKey(text), key, text);
});

test('accelerators from the physical key', () => {
  const ev = (code, mods = '') => ({ code, ctrlKey: mods.includes('c'), altKey: mods.includes('a'),
    shiftKey: mods.includes('s'), metaKey: mods.includes('m') });
  const rows = [
    [ev('KeyK', 'ca'), 'Ctrl+Alt+K'],
    [ev('KeyK', 'msac'), 'Ctrl+Alt+Shift+Super+K'],
    [ev('ArrowLeft', 'm'), 'Super+Left'],
    [ev('Digit7', 's'), 'Shift+7'],
    [ev('Numpad4', 'c'), 'Ctrl+Numpad4'],
    [ev('NumpadAdd', 'c'), 'Ctrl+NumpadAdd'],
    [ev('BracketLeft', 'a'), 'Alt+BracketLeft'],
    [ev('F5'), 'F5'],
    [ev('F13', 'c'), 'Ctrl+F13'],
    [ev('KeyK'), ''],
    [ev('Space'), ''],
    [ev('ControlLeft', 'c'), ''],
    [ev('ShiftRight', 's'), ''],
    [ev('IntlBackslash', 'c'), ''],
    [ev('NumpadDecimal', 'c'), ''],
  ];
  for (const [e, accel] of rows) assert.equal(Hk13Keys.accelFromEvent(e), accel, JSON.stringify(e));
});

test('the on-screen list reads its payload and picks its language', () => {
  const enc = (v) => '#' + encodeURIComponent(JSON.stringify(v));
  assert.deepEqual(CsSheet.parsePayload('#not json').items, []);
  assert.deepEqual(CsSheet.parsePayload(enc({ items: 'x' })).items, []);
  assert.deepEqual(CsSheet.parsePayload('#%E0%A4%A').items, []);
  assert.equal(CsSheet.parsePayload(enc({ items: [], more: 10 })).more, 10);
  const rows = [
    ['de', ['fr-FR'], 'de'],
    ['xx', ['FR'], 'fr'],
    [undefined, ['zh-HK'], 'zh-TW'],
    [undefined, ['zh-Hant-TW'], 'zh-TW'],
    [undefined, ['zh-SG'], 'zh-CN'],
    [undefined, ['pt-PT'], 'pt-BR'],
    [undefined, ['es-MX'], 'es'],
    [undefined, ['nl-NL'], 'en'],
    [undefined, [], 'en'],
  ];
  for (const [want, browser, code] of rows) assert.equal(CsSheet.pickLang(want, browser), code, String(want) + browser);
});

test('the on-screen list keeps its groups in order and names rows', () => {
  const items = [
    { g: 'profiles', k: 'Ctrl+1', p: 'x'.repeat(70) },
    { g: 'move', k: 'Ctrl+Alt+Right', a: 'moveNextMonitor' },
    { g: 'weird', k: 'Ctrl+2', a: 'center' },
    { g: 'snap', k: 5, a: 'snapLeft' },
    { g: 'app', k: 'F1', a: 'resetDimming' },
  ];
  const groups = CsSheet.groupsOf(items);
  assert.deepEqual(groups.map((g) => g.g), ['move', 'app', 'profiles']);
  const dict = { 'act.moveNextMonitor': 'Move window to next monitor', 'hk13.act.resetDimming': 'Turn off software dimming (emergency)' };
  const t = (k) => dict[k] || k;
  assert.equal(CsSheet.rowLabel(groups[0].rows[0], t), 'Move window to next monitor');
  assert.equal(CsSheet.rowLabel(groups[1].rows[0], t), 'Turn off software dimming (emergency)');
  assert.equal(CsSheet.rowLabel(groups[2].rows[0], t), 'x'.repeat(64));
});
