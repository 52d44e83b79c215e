// The main window and the small windows in each of the twelve languages, served by the real program on a
// simulated desk: no page shows a raw key or an unfilled placeholder, counts pick the singular twin by the
// language's own rule, each small window loads English and its one dictionary, and the long German and
// Russian labels fit the navigation, the page heads and the buttons.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, openPage, artifact } = require('./browser');
const { LANGS } = require('./dictionary_check');

let browser;
let prog;

before(async () => {
  prog = await startProgram();
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

// Which counts each language calls "one" (Chromium's plural rules), so which counts read the ".one" twin.
const ONE_COUNTS = {
  en: [1], es: [1], de: [1], it: [1], fr: [0, 1], 'pt-BR': [0, 1], ru: [1, 21, 101],
  ko: [], ja: [], 'zh-CN': [], 'zh-TW': [], vi: [],
};
const COUNTS = [0, 1, 2, 5, 11, 21, 101];

// Languages whose labels run longest: their navigation, heads and buttons are measured for overflow.
const LONG = ['de', 'ru'];
const SHOTS = ['de', 'ja', 'ru'];

// Opens the main window with the browser preferring `code` (the setting stays "auto") and finishes the setup
// guide of a new installation.
const bootIn = (code) => openMainWindow(browser.context, prog, 'home', { languages: [code] });

async function showPage(page, id) {
  await page.evaluate((p) => { location.hash = p; }, id);
  await page.waitForFunction((p) => document.querySelector('#nav a.active')?.dataset.page === p &&
    document.querySelector('#main .page-head h1'), id);
}

// Texts that are raw keys or hold an unfilled placeholder, in the shown text and in the attributes people
// read (titles, labels, placeholders).
function untranslated() {
  const keys = new Set(Object.keys((window.I18N && window.I18N.en) || {}));
  const found = [];
  const look = (where, text) => {
    if (!text) return;
    for (const m of text.matchAll(/[a-z][a-z0-9]*(?:\.[A-Za-z0-9]+)+/g)) if (keys.has(m[0])) found.push(where + ': raw key ' + m[0]);
    const hole = text.match(/\{[A-Za-z0-9_]+\}/);
    if (hole) found.push(where + ': unfilled ' + hole[0] + ' in "' + text.trim().slice(0, 80) + '"');
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (el && el.closest('script, style, textarea')) continue;
    look('text', n.nodeValue);
  }
  for (const el of document.body.querySelectorAll('[title], [aria-label], [placeholder], [alt]')) {
    for (const a of ['title', 'aria-label', 'placeholder', 'alt']) look(a, el.getAttribute(a));
  }
  look('document title', document.title);
  return found;
}

// Navigation entries, page heads and buttons whose text runs past their box.
function overflowing() {
  const out = [];
  const boxes = document.querySelectorAll('#nav a, #main .page-head h1, #main .page-head p, #main button, .search-btn');
  for (const el of boxes) {
    if (!el.getClientRects().length || el.clientWidth === 0) continue;
    if (el.scrollWidth > el.clientWidth + 1) out.push(el.tagName.toLowerCase() + ' "' + el.textContent.trim().slice(0, 60) + '" ' + el.scrollWidth + ' > ' + el.clientWidth);
  }
  return out;
}

for (const code of LANGS) {
  test('the main window in ' + code + ': every page translated, counts by the language\'s rule' +
      (LONG.includes(code) ? ', no label overflows' : ''), async () => {
    const { page, problems } = await bootIn(code);
    assert.equal(await page.evaluate(() => document.documentElement.lang), code);
    const faults = [];
    // Every page of the navigation, the ones later scripts add included.
    const pageIds = await page.$$eval('#nav a[data-page]', (links) => links.map((a) => a.dataset.page));
    assert.ok(pageIds.length >= 19, 'the navigation lists the pages: ' + pageIds.join(' '));
    for (const id of pageIds) {
      await showPage(page, id);
      for (const f of await page.evaluate(untranslated)) faults.push(id + ' ' + f);
      if (LONG.includes(code)) for (const f of await page.evaluate(overflowing)) faults.push(id + ' overflow: ' + f);
      if (SHOTS.includes(code) && (id === 'home' || id === 'settings')) {
        await page.screenshot({ path: artifact('language-' + code + '-' + id + '.png') });
      }
    }
    assert.deepEqual(faults, []);

    // Every key with a singular twin, at each count: the twin exactly where the language says "one".
    const picks = await page.evaluate((counts) => {
      const twins = Object.keys(I18N.en).filter((k) => k.endsWith('.one')).map((k) => k.slice(0, -4));
      const dict = Object.assign({}, I18N.en, I18N[lang] || {});
      const read = [];
      for (const key of twins) {
        for (const n of counts) {
          const got = t(key, { count: n });
          read.push([key, n, got === dict[key + '.one'].split('{count}').join(String(n)), got === dict[key].split('{count}').join(String(n))]);
        }
      }
      return read;
    }, COUNTS);
    assert.ok(picks.length > 0, 'English has singular twins');
    const wrong = picks.filter(([, n, isOne, isOther]) => (ONE_COUNTS[code].includes(n) ? !isOne : !isOther));
    assert.deepEqual(wrong, []);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

// The cheat sheet, the brightness panel and the update notice each load English and the one dictionary of
// their payload's language, and show no raw key.
test('the small windows load English and their one dictionary in every language', async () => {
  const windows = [
    ['cheatsheet.html', (lang) => ({ v: 1, lang, theme: 'light', items: [{ g: 'move', k: 'Ctrl+Alt+Right', a: 'moveNextMonitor' }, { g: 'profiles', k: 'Ctrl+1', p: 'Home' }], more: 3 })],
    ['panel.html', (lang) => ({ v: 1, lang, theme: 'light', linked: false, mons: [{ n: 1, name: 'One', b: 40, ok: true }, { n: 2, name: 'Two', b: null, ok: true }] })],
    ['updnotice.html', (lang) => ({ v: 1, lang, theme: 'light', version: '9.9.9', seconds: 30 })],
  ];
  const faults = [];
  for (const code of LANGS) {
    for (const [file, payload] of windows) {
      const { page, problems } = await openPage(browser.context);
      const loaded = [];
      page.on('request', (r) => {
        const m = new URL(r.url()).pathname.match(/\/i18n\/([A-Za-z-]+)\.js$/);
        if (m) loaded.push(m[1]);
      });
      await page.route(/\.html\?/, (route) => route.fulfill({ status: 204, body: '' }));
      // A small window asks for its dictionary while its scripts first run, so the page's load, which the
      // navigation waits for, comes after the dictionary's.
      await page.goto(prog.origin + '/' + file + '#' + encodeURIComponent(JSON.stringify(payload(code))));
      await page.waitForFunction(() => document.body.innerText.trim() !== '');
      const want = code === 'en' ? ['en'] : ['en', code];
      if (JSON.stringify(loaded.sort()) !== JSON.stringify(want.sort())) faults.push(file + ' in ' + code + ' loaded ' + JSON.stringify(loaded));
      for (const f of await page.evaluate(untranslated)) faults.push(file + ' in ' + code + ': ' + f);
      for (const p of problems) faults.push(file + ' in ' + code + ': ' + p);
      await page.close();
    }
  }
  assert.deepEqual(faults, []);
});
