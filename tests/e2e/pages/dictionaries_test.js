// The translation dictionaries: every key the pages name is in English, and no other language holds a
// key that English lacks.
'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SITE = path.resolve(__dirname, '../../../pages');
const LANGS = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];

function load() {
  const window = {};
  const ctx = vm.createContext({ window });
  for (const code of LANGS) vm.runInContext(fs.readFileSync(path.join(SITE, 'i18n', code + '.js'), 'utf8'), ctx);
  return window.I18N;
}

test('every dictionary loads, names its language and holds only English keys', () => {
  const I18N = load();
  for (const code of LANGS) {
    const d = I18N[code];
    assert.ok(d, code);
    assert.equal(typeof d['meta.name'], 'string', code);
    for (const k of Object.keys(d)) assert.ok(k in I18N.en, code + ' has ' + k);
    const first = fs.readFileSync(path.join(SITE, 'i18n', code + '.js'), 'utf8').split('\n')[0];
    assert.match(first, /^\/\/ \S/, code);
  }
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
