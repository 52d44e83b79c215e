// The tray brightness panel: draws the payload after "#" (monitors, link state, language, theme) and
// answers by navigating to its own page with a query; it calls no command.
(function () {
  'use strict';
  var LANGS = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];
  var fallback = { v: 1, lang: 'auto', theme: 'system', linked: false, mons: [] };
  var data;
  try {
    data = JSON.parse(decodeURIComponent(location.hash.replace(/^#/, '')));
    if (!data || !Array.isArray(data.mons)) data = fallback;
  } catch (e) {
    data = fallback;
  }
  var mons = data.mons.filter(function (m) { return m && typeof m.name === 'string'; }).slice(0, 16);
  var linked = data.linked === true;
  var dict = {};
  var finished = false;

  function pickLang(wanted) {
    if (LANGS.indexOf(wanted) >= 0) return wanted;
    var prefs = navigator.languages || [navigator.language || 'en'];
    for (var i = 0; i < prefs.length; i++) {
      var p = String(prefs[i]).toLowerCase();
      for (var j = 0; j < LANGS.length; j++) if (LANGS[j].toLowerCase() === p) return LANGS[j];
      if (['zh-tw', 'zh-hk', 'zh-mo', 'zh-hant'].indexOf(p) >= 0) return 'zh-TW';
      if (p.indexOf('zh') === 0) return 'zh-CN';
      if (p.indexOf('pt') === 0) return 'pt-BR';
      var base = p.split('-')[0];
      for (var k = 0; k < LANGS.length; k++) if (LANGS[k].toLowerCase().split('-')[0] === base) return LANGS[k];
    }
    return 'en';
  }

  function t(key, vars) {
    var all = window.I18N || {};
    var text = (dict && dict[key]) || (all.en && all.en[key]) || key;
    if (vars) Object.keys(vars).forEach(function (k) { text = text.split('{' + k + '}').join(vars[k]); });
    return text;
  }

  function answer(query) {
    if (finished) return;
    if (query === 'open' || query === 'close') finished = true;
    location.replace('panel.html?' + query);
  }

  // Each slider sends its first value at once and then at most one value per 90 ms, always the newest.
  function throttled(send) {
    var last = 0, held = null, timer = null;
    return function (v) {
      var now = Date.now();
      if (!timer && now - last >= 90) {
        last = now;
        send(v);
        return;
      }
      held = v;
      if (!timer) timer = setTimeout(function () {
        timer = null;
        last = Date.now();
        send(held);
      }, Math.max(0, 90 - (now - last)));
    };
  }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function row(badge, name, value, enabled, onValue) {
    var r = el('div', 'row' + (enabled ? '' : ' disabled'));
    r.appendChild(el('span', 'badge', badge));
    r.appendChild(el('span', 'name', name));
    var input = document.createElement('input');
    input.type = 'range';
    input.min = '0';
    input.max = '100';
    input.step = '1';
    input.disabled = !enabled;
    input.value = value === null ? '50' : String(value);
    input.setAttribute('aria-label', t('v111.panel.sliderFor', { name: name }));
    var shown = el('span', 'value', value === null || !enabled ? '—' : String(value));
    var known = value !== null;
    var send = throttled(onValue);
    input.addEventListener('input', function () {
      known = true;
      shown.textContent = input.value;
      send(Number(input.value));
    });
    input.addEventListener('wheel', function (ev) {
      if (!known || input.disabled) return;
      ev.preventDefault();
      var v = Math.max(0, Math.min(100, Number(input.value) + (ev.deltaY < 0 ? 5 : -5)));
      input.value = String(v);
      shown.textContent = input.value;
      send(v);
    }, { passive: false });
    r.appendChild(input);
    r.appendChild(shown);
    return r;
  }

  function draw() {
    document.getElementById('title').textContent = t('v111.panel.title');
    var lock = document.getElementById('lock');
    lock.setAttribute('aria-pressed', linked ? 'true' : 'false');
    lock.title = t(linked ? 'v111.panel.unlink' : 'v111.panel.link');
    document.getElementById('open').title = t('v111.panel.open');
    var rows = document.getElementById('rows');
    rows.textContent = '';
    if (!mons.length) {
      rows.appendChild(row('–', t('v111.panel.none'), null, false, function () {}));
    } else if (linked) {
      var usable = mons.filter(function (m) { return m.ok; });
      var known = usable.filter(function (m) { return typeof m.b === 'number'; });
      var avg = known.length ? Math.round(known.reduce(function (s, m) { return s + m.b; }, 0) / known.length) : 50;
      rows.appendChild(row('∀', t('v111.panel.all'), avg, usable.length > 0, function (v) {
        mons.forEach(function (m) { if (m.ok) m.b = v; });
        answer('all=' + v);
      }));
    } else {
      mons.forEach(function (m, i) {
        var name = m.ok ? m.name : m.name + ' · ' + t('v111.panel.noDdc');
        var value = m.ok && typeof m.b === 'number' ? m.b : null;
        rows.appendChild(row(typeof m.n === 'number' ? String(m.n) : String(i + 1), name, value, m.ok === true, function (v) {
          m.b = v;
          answer('b=' + i + ':' + v);
        }));
      });
    }
    var first = rows.querySelector('input:not([disabled])');
    if (first) first.focus();
  }

  document.getElementById('lock').addEventListener('click', function () {
    linked = !linked;
    answer('link=' + (linked ? 1 : 0));
    draw();
  });
  document.getElementById('open').addEventListener('click', function () { answer('open'); });
  document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') answer('close'); });

  if (data.theme === 'light' || data.theme === 'dark') document.documentElement.classList.add(data.theme);
  var lang = pickLang(data.lang);
  if (lang === 'en') {
    draw();
  } else {
    var s = document.createElement('script');
    s.src = 'i18n/' + lang + '.js';
    s.onload = function () { dict = (window.I18N || {})[lang] || {}; draw(); };
    s.onerror = function () { draw(); };
    document.head.appendChild(s);
  }
})();
