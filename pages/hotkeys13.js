// The hotkeys page: every named action with its global hotkey, recording and clearing, the state of each
// hotkey (conflicts, keys another program holds), the extra cards of the other pages' hotkeys, and the
// hotkey list to print or show on screen. Also the comparison key and the accelerator of a key press that
// the other pages' recorders share. The pure part (Hk13Keys) has no document access.
'use strict';

const Hk13Keys = (function () {
  const NAMED = ['Space', 'Enter', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp', 'PageDown', 'Tab',
    'Minus', 'Equal', 'BracketLeft', 'BracketRight', 'Semicolon', 'Quote', 'Comma', 'Period', 'Slash', 'Backslash',
    'Backquote', 'NumpadAdd', 'NumpadSubtract', 'NumpadMultiply', 'NumpadDivide'];
  const ARROWS = { ArrowLeft: 'Left', ArrowRight: 'Right', ArrowUp: 'Up', ArrowDown: 'Down' };
  const ALIASES = {
    control: 'ctrl', cmdorctrl: 'ctrl', commandorcontrol: 'ctrl', cmdorcontrol: 'ctrl', commandorctrl: 'ctrl',
    option: 'alt', cmd: 'super', command: 'super', meta: 'super',
  };

  // The key of a physical key code, or '' for keys that cannot be a hotkey (modifiers included).
  function keyOf(code) {
    const c = String(code || '');
    if (Object.prototype.hasOwnProperty.call(ARROWS, c)) return ARROWS[c];
    if (NAMED.includes(c)) return c;
    let m;
    if ((m = /^Key([A-Z])$/.exec(c))) return m[1];
    if ((m = /^Digit([0-9])$/.exec(c))) return m[1];
    if (/^F[0-9]{1,2}$/.test(c)) return c;
    if (/^Numpad[0-9]$/.test(c)) return c;
    return '';
  }

  // "Ctrl+Alt+K" from a key event by its physical key; '' when it makes no hotkey. Without a modifier only
  // an F key counts.
  function accelFromEvent(e) {
    const key = keyOf(e && e.code);
    if (!key) return '';
    const mods = [];
    if (e.ctrlKey) mods.push('Ctrl');
    if (e.altKey) mods.push('Alt');
    if (e.shiftKey) mods.push('Shift');
    if (e.metaKey) mods.push('Super');
    if (!mods.length && !/^F[0-9]{1,2}$/.test(key)) return '';
    return mods.concat([key]).join('+');
  }

  // ASCII letters only, as the program folds them.
  function asciiLower(s) { return s.replace(/[A-Z]/g, (c) => c.toLowerCase()); }

  // The text under which two hotkey texts naming the same combination are equal.
  function hkKey(text) {
    const parts = String(text == null ? '' : text).split('+').map((p) => asciiLower(p.trim()));
    const key = parts.pop();
    const mods = [];
    for (const p of parts) {
      const m = Object.prototype.hasOwnProperty.call(ALIASES, p) ? ALIASES[p] : p;
      if (!mods.includes(m)) mods.push(m);
    }
    mods.sort();
    return mods.concat([key]).join('+');
  }

  return { accelFromEvent, hkKey, keyOf };
})();
if (typeof module !== 'undefined') module.exports = Hk13Keys;

if (typeof document !== 'undefined' && typeof PAGES !== 'undefined') {
  var accelFromEvent = Hk13Keys.accelFromEvent;
  var hkKey = Hk13Keys.hkKey;
}

if (typeof document !== 'undefined' && typeof PAGES !== 'undefined') (function () {
  const HK13_GROUPS = [
    ['move', 'hk13.group.move', ['moveNextMonitor', 'movePrevMonitor', 'maximizeSpan', 'maximize', 'minimize', 'center',
      'toggleTopmost', 'gatherWindows', 'minimizeOthersOnMonitor', 'swapMonitorWindows']],
    ['snap', 'hk13.group.snap', ['snapLeft', 'snapRight', 'snapTop', 'snapBottom', 'snapTopLeft', 'snapTopRight',
      'snapBottomLeft', 'snapBottomRight', 'snapLeftThird', 'snapCenterThird', 'snapRightThird', 'snapLeftTwoThirds',
      'snapRightTwoThirds', 'zoneNext', 'zonePrev']],
    ['monitor', 'hk13.group.monitor', ['identifyMonitors', 'toggleMonitorOff', 'toggleFocusFade', 'blackoutOthers',
      'brightnessUp', 'brightnessDown', 'nextWallpaper', 'cursorNextMonitor', 'cursorLock', 'resetDimming',
      'brightnessPanel', 'desktopIconsSave', 'desktopIconsRestore']],
    ['app', 'hk13.group.app', ['openApp', 'openPalette', 'showHotkeys', 'monitorSwitcher']],
  ];
  for (const id of ['resetDimming', 'brightnessPanel', 'desktopIconsSave', 'desktopIconsRestore'])
    v13Alias('act.' + id, 'hk13.act.' + id);
  window.HK13_GROUPS = HK13_GROUPS;

  function hk13Label(id) { return actLabel(id); }
  window.hk13Label = hk13Label;

  const hk13 = { status: null, probes: {}, seen: null, timer: 0, loading: false };
  window.hk13 = hk13;
  // Cards other scripts add to the page (input presets, scenes): functions giving markup.
  window.hk13Cards = window.hk13Cards || [];
  // Functions giving more hotkey-list groups: [{title, rows: [{label, accel, bad}]}].
  window.hk13ListGroups = window.hk13ListGroups || [];

  function settingsNow() { return state.settings || {}; }
  function actionHotkeys() { return settingsNow().hotkeys || {}; }
  function profiles() { return settingsNow().windowProfiles || []; }

  async function hk13Load() {
    if (!window.TessalyBridge || hk13.loading) return;
    hk13.loading = true;
    try {
      const s = await invoke('hotkey_status', {});
      if (Array.isArray(s)) {
        hk13.status = s;
        hk13.probes = {};
      }
    } catch (e) {
      /* the previous state stays */
    } finally {
      hk13.loading = false;
    }
    if (state.page === 'hotkeys' || currentPageId() === 'hotkeys') render();
  }
  window.hk13Load = hk13Load;

  function hk13Find(kind, owner) {
    const probe = hk13.probes[kind + ':' + owner];
    if (probe) return probe;
    return (hk13.status || []).find((s) => s.kind === kind && s.name === owner) || null;
  }
  window.hk13Find = hk13Find;

  function otherName(st) {
    const o = st.other || '';
    if (st.otherKind === 'action') return hk13Label(o);
    if (st.otherKind === 'input') {
      const p = (settingsNow().inputPresets || []).find((x) => x.id === o);
      return p ? p.name : o;
    }
    if (st.otherKind === 'scene') {
      const sc = (settingsNow().scenes || []).find((x) => x.id === o);
      return sc ? sc.name : o;
    }
    return o;
  }

  function hk13StateText(st) {
    if (!st || st.state === 'ok') return '';
    if (st.state === 'duplicate') return t('hk13.state.duplicate', { name: otherName(st) });
    if (st.state === 'inUse') return t('hk13.state.inUse');
    if (st.state === 'invalid') return t('hk13.state.invalid');
    if (st.state === 'inactive') return t('hk13.state.inactive');
    return t('hk13.state.failed');
  }
  window.hk13StateText = hk13StateText;

  function hk13Warn(kind, owner) {
    const text = hk13StateText(hk13Find(kind, owner));
    return text ? '<div class="hk-warn" role="note"><span class="i i-alert" aria-hidden="true"></span>' + esc(text) + '</div>' : '';
  }
  window.hk13Warn = hk13Warn;

  function problems() { return (hk13.status || []).filter((s) => s.state !== 'ok'); }

  // ---- recording ----
  function startRecord(target) {
    if (typeof stopRecord === 'function') stopRecord();
    recording = target;
    render();
  }

  window.stopRecord = function () {
    if (!recording) return;
    recording = null;
    render();
  };

  // Who else uses the combination: the label of the first owner with the same comparison key.
  function usedBy(accel, self) {
    const key = hkKey(accel);
    for (const [id, text] of Object.entries(actionHotkeys()))
      if (text && !(self.kind === 'action' && self.owner === id) && hkKey(text) === key) return hk13Label(id);
    for (const p of profiles())
      if (p.hotkey && !(self.kind === 'profile' && self.owner === p.name) && hkKey(p.hotkey) === key) return p.name;
    for (const p of settingsNow().inputPresets || [])
      if (p.hotkey && !(self.kind === 'input' && self.owner === p.id) && hkKey(p.hotkey) === key) return p.name;
    for (const s of settingsNow().scenes || [])
      if (s.hotkey && !(self.kind === 'scene' && self.owner === s.id) && hkKey(s.hotkey) === key) return s.name;
    return null;
  }
  window.hk13UsedBy = usedBy;

  function onRecordKey(e) {
    if (!recording || recording.kind === 'scene') return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') return stopRecord();
    if (e.repeat) return;
    const accel = accelFromEvent(e);
    if (!accel) return;
    const target = recording;
    const other = usedBy(accel, target);
    if (other) {
      toast(t('hk13.usedBy', { action: other }), true);
      return;
    }
    if (target.kind === 'action') {
      if (!state.settings.hotkeys) state.settings.hotkeys = {};
      state.settings.hotkeys[target.owner] = accel;
    } else if (target.kind === 'profile') {
      const p = profiles().find((x) => x.name === target.owner);
      if (p) p.hotkey = accel;
    }
    recording = null;
    saveSettingsSoon();
    render();
  }
  window.addEventListener('keydown', onRecordKey, true);

  // ---- warnings after each render ----
  function snapshot() {
    return JSON.stringify({ a: actionHotkeys(), p: profiles().map((p) => [p.name, p.hotkey || '']) });
  }

  async function probeChanged(before, now) {
    const was = before ? JSON.parse(before) : { a: {}, p: [] };
    const is = JSON.parse(now);
    const jobs = [];
    for (const [id, text] of Object.entries(is.a))
      if (text && was.a[id] !== text) jobs.push(['action', id, text, hk13Label(id)]);
    const old = new Map(was.p);
    for (const [name, text] of is.p) if (text && old.get(name) !== text) jobs.push(['profile', name, text, name]);
    for (const [kind, owner, accel, label] of jobs) {
      try {
        const st = await invoke('hotkey_probe', { kind, owner, accel });
        if (st && st.state && st.state !== 'ok') {
          hk13.probes[kind + ':' + owner] = st;
          toast(label + ' — ' + KeyFmt.text(accel) + ': ' + hk13StateText(st), true);
        }
      } catch (e) { /* argument errors are the recorder's */ }
    }
  }

  afterRender.push(function (main, id) {
    if (id !== 'hotkeys' || !window.TessalyBridge || !state.settings) return;
    const now = snapshot();
    if (hk13.seen === now) return;
    const before = hk13.seen;
    hk13.seen = now;
    clearTimeout(hk13.timer);
    const first = !hk13.status;
    (async () => {
      if (before !== null) await probeChanged(before, now);
      hk13.timer = setTimeout(hk13Load, first ? 0 : 900);
    })();
  });

  // ---- the page ----
  function keyButton(kind, owner, accel) {
    const rec = recording && recording.kind === kind && recording.owner === owner;
    const label = rec ? t('hk13.press') : accel ? KeyFmt.text(accel) : '—';
    return '<button type="button" class="btn hk-key' + (rec ? ' recording' : '') + '" data-hk-record="' + esc(kind) +
      '" data-hk-owner="' + esc(owner) + '">' + esc(label) + '</button>' +
      '<button type="button" class="btn icon ghost" data-hk-clear="' + esc(kind) + '" data-hk-owner="' + esc(owner) +
      '" aria-label="' + esc(t('hk13.clear')) + '" title="' + esc(t('hk13.clear')) + '"' + (accel ? '' : ' disabled') +
      '><span class="i i-x" aria-hidden="true"></span></button>';
  }

  function actionRow(id) {
    const accel = actionHotkeys()[id] || '';
    return '<div class="item" data-filter-text="' + esc(normText(hk13Label(id))) + '"><div class="grow"><div class="t">' +
      esc(hk13Label(id)) + '</div>' + (accel ? hk13Warn('action', id) : '') + '</div>' + keyButton('action', id, accel) + '</div>';
  }

  function profileCard() {
    const list = profiles().filter((p) => p.hotkey);
    if (!list.length) return '';
    return '<div class="card"><h2>' + esc(t('hk13.profiles.title')) + '</h2><p class="sub">' + esc(t('hk13.profiles.hint')) +
      '</p><div class="list">' + list.map((p) => '<div class="item"><div class="grow"><div class="t">' + esc(p.name) +
      '</div>' + hk13Warn('profile', p.name) + '</div><span class="kbd">' + esc(KeyFmt.text(p.hotkey)) +
      '</span><a class="btn" href="#wprofiles" data-hk-profile="' + esc(p.name) + '">' + esc(t('hk13.change')) + '</a></div>').join('') +
      '</div></div>';
  }

  PAGES.hotkeys = function () {
    const actions = '<button type="button" class="btn" data-hk-list="1">' + esc(t('hk13.list')) + '</button>' +
      '<button type="button" class="btn" data-hk-reset="1">' + esc(t('hk13.reset')) + '</button>';
    let body = '';
    if (!state.settings) return head('hk.title', t('hk.subtitle'), actions) + emptyCard(liveOnly() ? t('common.windowsOnly') : t('v16.loadFailed'));
    const bad = problems();
    if (bad.length) {
      body += '<div class="card warn hk-banner" role="alert"><b>' + esc(t('hk13.banner', { count: bad.length })) + '</b><p>' +
        esc(t('hk13.bannerHint')) + '</p></div>';
    }
    body += filterBox('hk', t('hk13.filter'));
    for (const [, title, ids] of HK13_GROUPS)
      body += '<div class="card"><h2>' + esc(t(title)) + '</h2><div class="list" data-filter="hk">' + ids.map(actionRow).join('') + '</div></div>';
    body += profileCard();
    for (const card of window.hk13Cards) {
      try { body += card(); } catch (e) { console.error(e); }
    }
    return head('hk.title', t('hk.subtitle'), actions) + body;
  };

  // ---- the hotkey list ----
  function csItems() {
    const s = settingsNow();
    const groups = [];
    for (const [g, title, ids] of HK13_GROUPS) {
      const rows = [];
      for (const id of ids) {
        const accel = actionHotkeys()[id];
        if (!accel) continue;
        if (id === 'cursorLock' && !(s.cursor && s.cursor.lockHotkeyEnabled)) continue;
        const st = hk13Find('action', id);
        rows.push({ label: hk13Label(id), accel, bad: !!(st && st.state !== 'ok') });
      }
      groups.push({ g, title: t(title), rows });
    }
    groups.push({ g: 'profiles', title: t('hk13.profilesGroup'), rows: profiles().filter((p) => p.hotkey).map((p) => {
      const st = hk13Find('profile', p.name);
      return { label: p.name, accel: p.hotkey, bad: !!(st && st.state !== 'ok') };
    }) });
    for (const more of window.hk13ListGroups) {
      try { groups.push(more()); } catch (e) { console.error(e); }
    }
    return groups.filter((x) => x.rows.length);
  }
  window.csItems = csItems;

  function caps(accel) {
    return KeyFmt.parts(accel).map((p) => '<kbd>' + esc(p) + '</kbd>').join('<span class="plus">+</span>');
  }

  function listMarkup(groups) {
    if (!groups.length) return '<p class="empty">' + esc(t('hk13.none')) + '</p>';
    return groups.map((grp) => '<section class="cs-group"><h3>' + esc(grp.title) + '</h3>' + grp.rows.map((r) =>
      '<div class="cs-row' + (r.bad ? ' bad' : '') + '"><span>' + esc(r.label) + '</span><span class="caps">' + caps(r.accel) +
      '</span></div>').join('') + '</section>').join('');
  }

  function openList() {
    const groups = csItems();
    const show = actionHotkeys().showHotkeys;
    sheet(t('hk13.list'), '<p class="sub">' + esc(t('hk13.listHint')) + '</p><div class="cs-list">' + listMarkup(groups) +
      '</div><div class="row end"><button type="button" class="btn" data-hk-print="1">' + esc(t('hk13.print')) +
      '</button><button type="button" class="btn primary" data-hk-show="1">' + esc(t('hk13.show')) +
      (show ? ' <span class="kbd">' + esc(KeyFmt.text(show)) + '</span>' : '') + '</button></div>');
  }

  function printList() {
    const area = document.createElement('div');
    area.className = 'hk-print';
    area.innerHTML = '<h1>' + esc('Tessaly — ' + t('hk13.list')) + '</h1>' + listMarkup(csItems());
    document.body.appendChild(area);
    document.body.classList.add('printing-hk');
    const done = () => {
      area.remove();
      document.body.classList.remove('printing-hk');
      window.removeEventListener('afterprint', done);
    };
    window.addEventListener('afterprint', done);
    setTimeout(() => window.print(), 30);
  }

  document.addEventListener('click', clickGuard(async (ev) => {
    const el = ev.target.closest('[data-hk-record],[data-hk-clear],[data-hk-reset],[data-hk-list],[data-hk-print],[data-hk-show]');
    if (!el || !state.settings) return;
    if (el.dataset.hkRecord) return startRecord({ kind: el.dataset.hkRecord, owner: el.dataset.hkOwner });
    if (el.dataset.hkClear) {
      if (el.dataset.hkClear === 'action') state.settings.hotkeys[el.dataset.hkOwner] = '';
      saveSettingsSoon();
      return render();
    }
    if (el.dataset.hkReset) {
      state.settings.hotkeys = {};
      await saveSettingsNow(t('hk13.done'));
      return render();
    }
    if (el.dataset.hkList) return openList();
    if (el.dataset.hkPrint) return printList();
    if (el.dataset.hkShow) {
      const d = $('#sheet');
      if (d && d.open) d.close();
      await call('cheatsheet_show', {});
    }
  }));

  window.addEventListener('hashchange', () => {
    if (location.hash === '#hotkeys' || location.hash === '#wprofiles' || location.hash === '#diag' || location.hash === '#input') hk13Load();
  });
})();

var recording = typeof recording !== 'undefined' ? recording : null;
