// The overlay page: its mode comes from the address fragment (dim:<level>, black, identify:<n>:<name>)
// and changes with it; it never talks back.
(function () {
  'use strict';
  var card = document.getElementById('card');
  var num = document.getElementById('num');
  var nameEl = document.getElementById('name');

  function decode(text) {
    try { return decodeURIComponent(text); } catch (e) { return text; }
  }

  function apply() {
    var parts = location.hash.replace(/^#/, '').split(':');
    var mode = parts[0];
    var a = parts.length > 1 ? parts[1] : '';
    var b = decode(parts.slice(2).join(':'));
    card.hidden = true;
    if (mode === 'dim') {
      var level = parseFloat(a);
      if (!isFinite(level)) level = 0;
      level = Math.min(0.95, Math.max(0, level));
      document.body.style.backgroundColor = 'rgba(0,0,0,' + level + ')';
    } else if (mode === 'black') {
      document.body.style.backgroundColor = '#000';
    } else if (mode === 'identify') {
      document.body.style.backgroundColor = 'rgba(8,10,16,.35)';
      var m = /^\d+/.exec(a);
      var n = m ? parseInt(m[0], 10) : 0;
      num.textContent = n ? String(n) : '?';
      nameEl.textContent = Array.from(b).slice(0, 80).join('');
      card.hidden = false;
    }
  }

  // The program changes an open overlay by a script that sets the fragment; the page reads the scripts
  // of its window as data and sets the fragment itself, so nothing is evaluated from text.
  var seen = null;
  function follow() {
    fetch('.scripts', { cache: 'no-store' }).then(function (r) { return r.ok ? r.json() : []; }).then(function (list) {
      // Only a script run since the last look counts: the page may have been given its fragment since.
      var now = JSON.stringify(list);
      if (now === seen) return;
      seen = now;
      for (var i = list.length - 1; i >= 0; i--) {
        var s = String(list[i]);
        if (s.indexOf('location.hash=') !== 0) continue;
        var want;
        try { want = JSON.parse(s.slice('location.hash='.length)); } catch (e) { break; }
        if (typeof want === 'string' && location.hash.replace(/^#/, '') !== want.replace(/^#/, '')) location.hash = want;
        break;
      }
    }).catch(function () {}).then(function () { setTimeout(follow, 200); });
  }

  window.addEventListener('hashchange', apply);
  apply();
  if (location.protocol === 'http:') follow();
})();
