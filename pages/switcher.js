// The window switcher's page: the windows of one monitor from the address fragment; keys, the mouse and
// the release of the hotkey's modifiers choose, and every answer replaces the page's address with
// "switcher.html?" and the answer.
'use strict';
(function () {
  const FALLBACK = { v: 1, lang: 'auto', theme: 'system', mon: '', index: 0, sel: 0, mods: [], items: [] };
  const ICON_PREFIX = 'data:image/png;base64,';

  function readPayload() {
    let data = null;
    try {
      data = JSON.parse(decodeURIComponent(location.hash.replace(/^#/, '')));
    } catch (e) {
      data = null;
    }
    if (!data || typeof data !== 'object' || !Array.isArray(data.items)) return Object.assign({}, FALLBACK);
    return Object.assign({}, FALLBACK, data);
  }

  const payload = readPayload();
  const items = payload.items.filter((i) => i && typeof i.exe === 'string').slice(0, 40);
  const mods = Array.isArray(payload.mods) ? payload.mods.filter((m) => typeof m === 'string') : [];
  let sel = Math.min(Math.max(Number.isInteger(payload.sel) ? payload.sel : 0, 0), Math.max(items.length - 1, 0));
  let done = false;

  function dictionaries() {
    return window.I18N || {};
  }
  function chosenLanguage() {
    const all = dictionaries();
    const wanted = payload.lang && payload.lang !== 'auto' ? [payload.lang] : (navigator.languages || [navigator.language]);
    for (const l of wanted) {
      if (typeof l !== 'string') continue;
      if (all[l] || KNOWN.includes(l)) return l;
      const base = l.split('-')[0];
      const match = KNOWN.find((k) => k === base || k.split('-')[0] === base);
      if (match) return match;
    }
    return 'en';
  }
  const KNOWN = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];
  let lang = 'en';
  function t(key) {
    const all = dictionaries();
    return (all[lang] && all[lang][key]) || (all.en && all.en[key]) || key;
  }

  function applyTheme() {
    let theme = payload.theme;
    if (theme !== 'light' && theme !== 'dark') {
      theme = window.matchMedia && window.matchMedia('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
    }
    document.documentElement.dataset.theme = theme;
  }

  function programName(exe) {
    const base = exe.replace(/\.exe$/i, '');
    return base ? base.charAt(0).toUpperCase() + base.slice(1) : base;
  }

  function answer(text) {
    if (done) return;
    if (!text.startsWith('sel=')) done = true;
    location.replace('switcher.html?' + text);
  }

  function render() {
    const name = String(payload.mon || '').slice(0, 80);
    const n = payload.index ? String(payload.index) : '?';
    document.documentElement.lang = lang;
    document.getElementById('sw-heading').textContent = t('v14.sw.heading').replace('{n}', n).replace('{name}', name);
    document.getElementById('sw-keys').textContent = t('v14.sw.keys');
    const empty = document.getElementById('sw-empty');
    empty.textContent = t('v14.sw.empty');
    empty.hidden = items.length > 0;
    const list = document.getElementById('sw-list');
    list.textContent = '';
    items.forEach((item, i) => {
      const li = document.createElement('li');
      li.setAttribute('role', 'option');
      li.dataset.index = String(i);
      let icon;
      if (typeof item.icon === 'string' && item.icon.startsWith(ICON_PREFIX)) {
        icon = document.createElement('img');
        icon.src = item.icon;
        icon.width = 32;
        icon.height = 32;
        icon.alt = '';
        icon.className = 'icon';
      } else {
        icon = document.createElement('span');
        icon.className = 'icon letter';
        icon.textContent = programName(item.exe).charAt(0);
      }
      const text = document.createElement('div');
      text.className = 'text';
      const exe = document.createElement('span');
      exe.className = 'exe';
      exe.textContent = programName(item.exe);
      const title = document.createElement('span');
      title.className = 'title';
      const full = typeof item.title === 'string' && item.title ? item.title : item.exe;
      title.textContent = Array.from(full).slice(0, 200).join('');
      text.append(exe, title);
      li.append(icon, text);
      if (item.min === true) {
        const badge = document.createElement('span');
        badge.className = 'badge';
        badge.textContent = t('v14.sw.minimized');
        li.append(badge);
      }
      li.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        show(i);
        answer('pick=' + i);
      });
      list.append(li);
    });
    show(sel);
  }

  function show(n) {
    sel = n;
    document.querySelectorAll('#sw-list li').forEach((li) => {
      const on = Number(li.dataset.index) === sel;
      li.classList.toggle('sel', on);
      li.setAttribute('aria-selected', on ? 'true' : 'false');
      if (on) li.scrollIntoView({ block: 'nearest' });
    });
  }

  function choose(n) {
    if (!items.length) return;
    const next = ((n % items.length) + items.length) % items.length;
    show(next);
    answer('sel=' + next);
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      answer('close');
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (items.length) answer('pick=' + sel);
    } else if (e.key === 'ArrowRight' || e.key === 'ArrowDown' || (e.key === 'Tab' && !e.shiftKey)) {
      e.preventDefault();
      choose(sel + 1);
    } else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp' || (e.key === 'Tab' && e.shiftKey)) {
      e.preventDefault();
      choose(sel - 1);
    } else if (e.key === 'Home') {
      e.preventDefault();
      choose(0);
    } else if (e.key === 'End') {
      e.preventDefault();
      choose(items.length - 1);
    }
  });

  const HELD = { alt: 'altKey', ctrl: 'ctrlKey', shift: 'shiftKey', super: 'metaKey' };
  document.addEventListener('keyup', (e) => {
    if (!['Alt', 'Control', 'Shift', 'Meta'].includes(e.key) || !mods.length) return;
    if (mods.some((m) => HELD[m] && e[HELD[m]])) return;
    if (items.length) answer('pick=' + sel);
  });

  window.tsSwitcher = {
    select(n) {
      if (!items.length || !Number.isFinite(Number(n))) return;
      const k = Math.trunc(Number(n));
      show(((k % items.length) + items.length) % items.length);
    },
  };

  // A repeated press of the hotkey selects the next window through a script run in this window; the page
  // reads the scripts of its window as data and acts on the newest selection, so nothing is evaluated.
  const SELECT = /^window\.tsSwitcher&&window\.tsSwitcher\.select\((-?\d+)\)$/;
  let seen = null;
  function follow() {
    if (done) return;
    fetch('.scripts', { cache: 'no-store' }).then((r) => (r.ok ? r.json() : [])).then((list) => {
      const now = JSON.stringify(list);
      if (now === seen || done || !Array.isArray(list)) return;
      seen = now;
      for (let i = list.length - 1; i >= 0; i--) {
        const m = SELECT.exec(String(list[i]));
        if (m) {
          window.tsSwitcher.select(Number(m[1]));
          break;
        }
      }
    }).catch(() => {}).then(() => { if (!done) setTimeout(follow, 100); });
  }

  applyTheme();
  lang = chosenLanguage();
  render();
  if (lang !== 'en' && !(dictionaries()[lang])) {
    const s = document.createElement('script');
    s.src = 'i18n/' + lang + '.js';
    s.onload = render;
    document.head.append(s);
  }
  if (location.protocol === 'http:') follow();
  document.documentElement.dataset.booted = 'true';
})();
