// The translation dictionaries: every key the pages name is in English; every dictionary holds exactly
// English's keys in English's order, one entry a line, with the same placeholders and names.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { LANGS, checkDictionary } = require('./dictionary_check');

const SITE = path.resolve(__dirname, '../../../pages');

const source = (code) => fs.readFileSync(path.join(SITE, 'i18n', code + '.js'), 'utf8');

function load() {
  const window = {};
  const ctx = vm.createContext({ window });
  for (const code of LANGS) vm.runInContext(source(code), ctx);
  return window.I18N;
}

test('every dictionary passes the checker against English', () => {
  const en = source('en');
  for (const code of LANGS) assert.deepEqual(checkDictionary(code, source(code), en), [], code);
});

// A small English and German pair, and what each fault does to the German file's text.
const EN = [
  '// English',
  '(window.I18N = window.I18N || {})["en"] = {',
  '  "meta.name": "English",',
  '  "prof.windows": "{count} windows",',
  '  "prof.windows.one": "{count} window",',
  '  "set.about": "About Tessaly by OSKAMERE",',
  '  "common.delete": "Delete \u201c{name}\u201d?",',
  '  "mon.input": "HDMI",',
  '  "mon.size": "{w} \u00d7 {h}",',
  '};',
].join('\n');
const DE = [
  '// Deutsch (German)',
  '(window.I18N = window.I18N || {})["de"] = {',
  '  "meta.name": "Deutsch",',
  '  "prof.windows": "{count} Fenster",',
  '  "prof.windows.one": "{count} Fenster",',
  '  "set.about": "Über Tessaly von OSKAMERE",',
  '  "common.delete": "\u201e{name}\u201c löschen?",',
  '  "mon.input": "HDMI",',
  '  "mon.size": "{w} \u00d7 {h}",',
  '};',
].join('\n');

test('the checker passes a sound dictionary and names the language and key of each fault', () => {
  assert.deepEqual(checkDictionary('de', DE, EN), []);
  assert.deepEqual(checkDictionary('en', EN, EN), []);
  const cases = [
    ['a missing key', (s) => s.replace('  "set.about": "Über Tessaly von OSKAMERE",\n', ''), /^de: key "set\.about" is missing\.$/],
    ['a changed placeholder', (s) => s.replace('{name}', '{title}'), /^de: key "common\.delete" has the placeholders \{title\} where English has \{name\}\.$/],
    ['a dropped twin', (s) => s.replace('  "prof.windows.one": "{count} Fenster",\n', ''), /^de: key "prof\.windows\.one" is missing\.$/],
    ['a text left in English', (s) => s.replace('{count} Fenster",\n  "prof', '{count} windows",\n  "prof'), /^de: key "prof\.windows" is still the English text\.$/],
    ['an entry over two lines', (s) => s.replace('"set.about": "Über', '"set.about":\n    "Über'), /^de: key "set\.about" is not one entry on one line/],
    ['a dropped name', (s) => s.replace('von OSKAMERE', 'vom Hersteller'), /^de: key "set\.about" drops the name OSKAMERE\.$/],
    ['markup', (s) => s.replace('löschen?', '<b>löschen</b>?'), /^de: key "common\.delete" holds markup\.$/],
    ['a blank at the end', (s) => s.replace('{count} Fenster",\n  "prof', '{count} Fenster ",\n  "prof'), /^de: key "prof\.windows" begins or ends with a blank\.$/],
    ['keys out of order', (s) => s.replace('  "mon.input": "HDMI",\n  "mon.size": "{w} \u00d7 {h}",', '  "mon.size": "{w} \u00d7 {h}",\n  "mon.input": "HDMI",'), /^de: key "mon\.size" is out of English order/],
    ['a key English lacks', (s) => s.replace('};', '  "mon.extra": "Mehr",\n};'), /^de: key "mon\.extra" is not an English key\.$/],
    ['a wrong first line', (s) => s.replace('// Deutsch (German)', '// German'), /^de: the first line should read "\/\/ Deutsch \(German\)"\.$/],
    ['a wrong own name', (s) => s.replace('"meta.name": "Deutsch"', '"meta.name": "German"'), /^de: key "meta\.name" should be "Deutsch"\.$/],
    ['a file that does not run', (s) => s.replace('};', ''), /^de: the dictionary does not run/],
  ];
  for (const [what, change, expected] of cases) {
    const changed = change(DE);
    assert.notEqual(changed, DE, what + ': the change applies');
    const problems = checkDictionary('de', changed, EN);
    assert.ok(problems.some((p) => expected.test(p)), what + ': ' + JSON.stringify(problems));
  }
});

test('in languages without a singular form the twin repeats the plural text', () => {
  const ja = DE.replace('// Deutsch (German)', '// 日本語 (Japanese)').replaceAll('"de"', '"ja"').replace('"Deutsch"', '"日本語"')
    .replace('"{count} Fenster",\n  "prof.windows.one": "{count} Fenster"', '"{count} 個のウィンドウ",\n  "prof.windows.one": "{count} ウィンドウ"')
    .replace('Über Tessaly von OSKAMERE', 'Tessaly について (OSKAMERE)').replace('\u201e{name}\u201c löschen?', '\u300c{name}\u300dを削除しますか?');
  assert.deepEqual(checkDictionary('ja', ja, EN), ['ja: key "prof.windows.one" should repeat the plural text: this language never picks the "one" form.']);
  assert.deepEqual(checkDictionary('ja', ja.replace('"{count} ウィンドウ"', '"{count} 個のウィンドウ"'), EN), []);
});

test('every key the pages name has an English text', () => {
  const en = load().en;
  const keys = new Set();
  for (const f of fs.readdirSync(SITE).filter((x) => x.endsWith('.js'))) {
    const src = fs.readFileSync(path.join(SITE, f), 'utf8');
    for (const m of src.matchAll(/\b(?:t|v13Count|head)\('([a-z0-9]+(?:\.[A-Za-z0-9]+)+)'(?!\s*\+)/g)) keys.add(m[1]);
    for (const m of src.matchAll(/\bv13Alias\('[^']+', '([^']+)'\)/g)) keys.add(m[1]);
    for (const m of src.matchAll(/\['[a-z]+', '[a-z]+', '([a-z0-9]+\.[A-Za-z0-9.]+)'\]/g)) keys.add(m[1]);
  }
  const html = fs.readFileSync(path.join(SITE, 'index.html'), 'utf8');
  for (const m of html.matchAll(/data-i18n="([^"]+)"/g)) keys.add(m[1]);
  for (const id of ['moveNextMonitor', 'openPalette', 'maximize', 'snapLeft', 'snapRight', 'movePrevMonitor']) keys.add('act.' + id);
  for (const p of ['home', 'monitors', 'windows', 'wprofiles', 'profiles', 'brightness', 'wallpaper', 'hotkeys', 'rules', 'mouse', 'settings', 'ai']) keys.add('nav.' + p);
  for (const w of ['manual', 'daily', 'import', 'delete', 'save', 'legacy']) keys.add('v13.bk.reason.' + w);
  for (const c of ['windowProfiles', 'displayProfiles', 'hotkeys', 'rules', 'zoneLayouts']) keys.add('v13.bk.n.' + c);
  assert.ok(keys.size > 150, 'the scan found the keys');
  const missing = [...keys].filter((k) => !(k in en));
  assert.deepEqual(missing, []);
});
