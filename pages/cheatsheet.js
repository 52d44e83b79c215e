// The on-screen hotkey list: a small window without page commands. It reads its payload after "#"
// ({v, lang, theme, items: [{g, k, a | p}], more}), draws the groups with key caps in the payload's
// language, and closes by navigating once to "cheatsheet.html?close" on Escape, Enter, Space or a press.
'use strict';

const CsSheet = (function () {
  const CODES = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];
  const GROUPS = [['move', 'hk13.group.move'], ['snap', 'hk13.group.snap'], ['monitor', 'hk13.group.monitor'],
    ['app', 'hk13.group.app'], ['profiles', 'hk13.profilesGroup'], ['input', 'v17.input.title']];
  const LATER = { showHotkeys: 'v13.act.showHotkeys', monitorSwitcher: 'v14.act.monitorSwitcher',
    resetDimming: 'hk13.act.resetDimming', brightnessPanel: 'hk13.act.brightnessPanel',
    desktopIconsSave: 'hk13.act.desktopIconsSave', desktopIconsRestore: 'hk13.act.desktopIconsRestore' };

  function parsePayload(hash) {
    let text = String(hash || '').replace(/^#/, '');
    try { text = decodeURIComponent(text); } catch (e) { return { items: [], more: 0 }; }
    let p;
    try { p = JSON.parse(text); } catch (e) { return { items: [], more: 0 }; }
    if (!p || typeof p !== 'object' || !Array.isArray(p.items)) return { items: [], more: 0 };
    return { lang: p.lang, theme: p.theme, items: p.items, more: Number(p.more) > 0 ? Math.floor(Number(p.more)) : 0 };
  }

  // The payload's language when it is one of ours, else the browser's, else English.
  function pickLang(wanted, browser) {
    if (typeof wanted === 'string' && CODES.includes(wanted)) return wanted;
    const list = Array.isArray(browser) ? browser : [];
    for (const tag of list) {
      if (typeof tag !== 'string' || !tag) continue;
      const same = CODES.find((c) => c.toLowerCase() === tag.toLowerCase());
      if (same) return same;
      if (/^zh-(tw|hk|mo|hant)/i.test(tag)) return 'zh-TW';
      if (/^zh/i.test(tag)) return 'zh-CN';
      if (/^pt/i.test(tag)) return 'pt-BR';
      const base = tag.split('-')[0].toLowerCase();
      const byBase = CODES.find((c) => c.split('-')[0] === base);
      if (byBase) return byBase;
    }
    return 'en';
  }

  // Rows of the known groups, in group order; items whose keys are not text are left out.
  function groupsOf(items) {
    const out = [];
    for (const [g, title] of GROUPS) {
      const rows = items.filter((it) => it && it.g === g && typeof it.k === 'string');
      if (rows.length) out.push({ g, title, rows });
    }
    return out;
  }

  function rowLabel(item, t) {
    if (typeof item.p === 'string' && item.p) return Array.from(item.p).slice(0, 64).join('');
    const a = String(item.a || '');
    const key = 'act.' + a;
    const text = t(key);
    return text === key && LATER[a] ? t(LATER[a]) : text;
  }

  return { parsePayload, pickLang, groupsOf, rowLabel };
})();
if (typeof module !== 'undefined') module.exports = CsSheet;

if (typeof document !== 'undefined') (function () {
  const payload = CsSheet.parsePayload(location.hash);
  const lang = CsSheet.pickLang(payload.lang, navigator.languages || [navigator.language]);
  const I18N = window.I18N || {};

  function t(key, vars) {
    const own = Object.prototype.hasOwnProperty;
    const cur = I18N[lang] || {};
    const en = I18N.en || {};
    let s = own.call(cur, key) ? cur[key] : own.call(en, key) ? en[key] : key;
    if (vars && vars.count != null && own.call(en, key + '.one') && Number(vars.count) === 1) {
      s = own.call(cur, key + '.one') ? cur[key + '.one'] : en[key + '.one'];
    }
    for (const name of Object.keys(vars || {})) s = String(s).split('{' + name + '}').join(String(vars[name]));
    return s;
  }

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text != null) e.textContent = text;
    return e;
  }

  function draw() {
    document.documentElement.lang = lang;
    if (payload.theme === 'light' || payload.theme === 'dark') document.documentElement.setAttribute('data-theme', payload.theme);
    document.getElementById('cs-title').textContent = t('hk13.cs.title');
    document.title = t('hk13.cs.title');
    document.getElementById('cs-hint').textContent = t('hk13.cs.hint');
    const host = document.getElementById('cs-groups');
    host.textContent = '';
    const groups = CsSheet.groupsOf(payload.items);
    if (!groups.length) host.appendChild(el('p', 'cs-empty', t('hk13.none')));
    for (const grp of groups) {
      const sec = el('section', 'cs-group');
      sec.appendChild(el('h2', null, t(grp.title)));
      for (const item of grp.rows) {
        const row = el('div', 'cs-row');
        row.appendChild(el('span', 'cs-label', CsSheet.rowLabel(item, t)));
        const caps = el('span', 'cs-caps');
        for (const part of KeyFmt.parts(item.k)) caps.appendChild(el('kbd', null, part));
        row.appendChild(caps);
        sec.appendChild(row);
      }
      host.appendChild(sec);
    }
    const more = document.getElementById('cs-more');
    if (payload.more > 0) {
      more.hidden = false;
      more.textContent = t('hk13.cs.more', { count: payload.more });
    }
  }

  let closing = false;
  function close() {
    if (closing) return;
    closing = true;
    location.href = 'cheatsheet.html?close';
  }
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' || e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      close();
    }
  });
  window.addEventListener('mousedown', close);

  if (lang !== 'en') {
    const s = document.createElement('script');
    s.src = 'i18n/' + lang + '.js';
    s.onload = draw;
    s.onerror = draw;
    document.head.appendChild(s);
  } else {
    draw();
  }
})();
