// The automatic update's notice: draws the payload after "#" (language, theme, version, seconds), counts
// down for show only, and answers "cancel" or "later" by navigating to its own page with a query; it
// calls no command, and only its first answer is sent.
(function () {
  'use strict';
  var LANGS = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];
  var data = { v: 1, lang: 'auto', theme: 'system', version: '', seconds: 30 };
  try {
    var given = JSON.parse(decodeURIComponent(location.hash.replace(/^#/, '')));
    if (given && typeof given === 'object' && !Array.isArray(given)) {
      Object.keys(given).forEach(function (k) { data[k] = given[k]; });
    }
  } catch (e) { /* the defaults stay */ }

  var version = String(data.version == null ? '' : data.version).replace(/[^0-9A-Za-z.+-]/g, '').slice(0, 40);
  var seconds = Number(data.seconds);
  if (typeof data.seconds !== 'number' || !isFinite(seconds) || seconds === 0) seconds = 30;
  seconds = Math.min(300, Math.max(10, seconds));
  var started = Date.now();
  var answered = false;
  var dict = null;

  function pickLang(wanted) {
    if (wanted !== 'auto' && LANGS.indexOf(wanted) >= 0) return wanted;
    var prefs = navigator.languages || [navigator.language || 'en'];
    for (var i = 0; i < prefs.length; i++) {
      var p = String(prefs[i]).toLowerCase();
      for (var j = 0; j < LANGS.length; j++) if (LANGS[j].toLowerCase() === p) return LANGS[j];
      if (/^zh-(tw|hk|mo|hant)/.test(p)) return 'zh-TW';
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
    if (vars) Object.keys(vars).forEach(function (k) { text = text.split('{' + k + '}').join(String(vars[k])); });
    return text;
  }

  function answer(word) {
    if (answered) return;
    answered = true;
    location.href = 'updnotice.html?' + word;
  }

  function tick() {
    var left = Math.max(0, seconds - Math.floor((Date.now() - started) / 1000));
    document.getElementById('body').textContent = t('v17.upd.toast.body', { seconds: left });
    var pct = Math.round(Math.min(100, Math.max(0, (seconds - left) * 100 / seconds)));
    var fill = document.getElementById('fill');
    fill.style.width = pct + '%';
    fill.setAttribute('aria-valuenow', String(pct));
  }

  function draw() {
    var title = t('v17.upd.toast.title', { version: version });
    document.title = title;
    document.getElementById('title').textContent = title;
    document.getElementById('hint').textContent = t('v17.upd.toast.cancelHint') + ' ' + t('v17.upd.toast.laterHint');
    var cancel = document.getElementById('cancel');
    var later = document.getElementById('later');
    cancel.textContent = t('v17.upd.cancel');
    later.textContent = t('v17.upd.later');
    cancel.addEventListener('click', function () { answer('cancel'); });
    later.addEventListener('click', function () { answer('later'); });
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape') answer('later'); });
    tick();
    setInterval(tick, 1000);
    document.getElementById('card').hidden = false;
    later.focus();
  }

  if (data.theme === 'light' || data.theme === 'dark') document.documentElement.classList.add(data.theme);
  var lang = pickLang(data.lang);
  document.documentElement.lang = lang;
  if (lang === 'en') {
    dict = (window.I18N || {}).en;
    draw();
  } else {
    var s = document.createElement('script');
    s.src = 'i18n/' + lang + '.js';
    s.onload = function () { dict = (window.I18N || {})[lang] || null; draw(); };
    s.onerror = function () { draw(); };
    document.head.appendChild(s);
  }
})();
