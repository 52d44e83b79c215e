// The phone page: pairs this phone with the PC, keeps the device token, and drives the PC's monitors,
// window profiles and display profiles through the remote API. Every outside text goes in as text.
'use strict';

(function () {
  const LANGS = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];
  const POLL_MS = 5000;
  const SLIDER_MS = 180;
  const TOAST_MS = 2600;
  const ERROR_TOAST_MS = 5000;
  const TOKEN_KEY = 'ts.remote.token';

  const st = {
    token: '', data: null, sel: 0, busy: false, confirm: null, lang: 'en', pairToken: '', acting: 0,
    name: '', shown: '',
  };
  let memoryToken = '';
  let focusKeep = false;
  let confirmTimer = 0;
  let toastTimer = 0;

  // ---- language ----
  function pickLanguage(tags) {
    for (const raw of tags || []) {
      const tag = String(raw || '');
      const lower = tag.toLowerCase();
      const exact = LANGS.find((c) => c.toLowerCase() === lower);
      if (exact) return exact;
      if (/^zh-(tw|hk|mo|hant)/.test(lower)) return 'zh-TW';
      if (lower.startsWith('zh')) return 'zh-CN';
      if (lower.startsWith('pt')) return 'pt-BR';
      const base = tag.split('-')[0];
      const same = LANGS.find((c) => c.split('-')[0] === base);
      if (same) return same;
    }
    return 'en';
  }
  function dict(code) { return (window.TSM_I18N && window.TSM_I18N[code]) || {}; }
  function pluralOne(n) {
    try { return new Intl.PluralRules(st.lang).select(n) === 'one'; } catch (e) { return n === 1; }
  }
  function t(key, vals) {
    let k = 'v15.m.' + key;
    if (vals && typeof vals.count === 'number' && (k + '.one') in dict('en') && pluralOne(vals.count)) k += '.one';
    let text = dict(st.lang)[k];
    if (typeof text !== 'string') text = dict('en')[k];
    if (typeof text !== 'string') text = key;
    if (vals) text = text.replace(/\{(\w+)\}/g, (m, n) => (n in vals ? String(vals[n]) : m));
    return text;
  }
  function loadScript(src) {
    return new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = () => resolve(true);
      s.onerror = () => resolve(false);
      document.head.appendChild(s);
    });
  }

  // ---- storage ----
  function readToken() {
    try { return localStorage.getItem(TOKEN_KEY) || ''; } catch (e) { return memoryToken; }
  }
  function writeToken(v) {
    memoryToken = v || '';
    try {
      if (v) localStorage.setItem(TOKEN_KEY, v); else localStorage.removeItem(TOKEN_KEY);
    } catch (e) { /* storage blocked: the token lives in memory */ }
  }

  // ---- elements ----
  function el(tag, attrs, kids) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (v === undefined || v === null || v === false) continue;
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
      else e.setAttribute(k, v === true ? '' : String(v));
    }
    for (const c of kids || []) if (c) e.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    return e;
  }
  function toast(text, error) {
    const box = document.getElementById('toast');
    box.textContent = text;
    box.className = error ? 'toast error' : 'toast';
    box.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { box.hidden = true; }, error ? ERROR_TOAST_MS : TOAST_MS);
  }

  // ---- calls ----
  function errorText(err) {
    if (err.status === 409 && err.code !== 'notPairing') return t('busy');
    switch (err.code) {
      case 'offline': case 'unauthorized': case 'wrongCode': case 'expired': case 'notPairing': return t(err.code);
      case 'rateLimited': return t('rateLimited', { seconds: err.retryAfter != null ? err.retryAfter : 60 });
      case 'failed': return err.message ? t('failed', { message: err.message }) : t('failedPlain');
      default: return t('failedPlain');
    }
  }
  function unpairedNow() {
    writeToken('');
    st.token = '';
    st.data = null;
    stopConfirm();
    draw(true);
  }
  async function api(path, body) {
    let res;
    try {
      res = await fetch(path.replace(/^\//, ''), {
        method: 'POST', cache: 'no-store', credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json', 'X-TS-Token': st.token || '' },
        body: JSON.stringify(body || {}),
      });
    } catch (e) {
      throw { code: 'offline' };
    }
    let data = {};
    try {
      const text = await res.text();
      data = text ? JSON.parse(text) : {};
      if (!data || typeof data !== 'object') data = {};
    } catch (e) { data = {}; }
    if (res.status === 401) {
      unpairedNow();
      throw { code: 'unauthorized', status: 401 };
    }
    if (res.status < 200 || res.status > 299) {
      throw { code: typeof data.error === 'string' ? data.error : 'failed', message: data.message,
        retryAfter: data.retryAfter, status: res.status };
    }
    return data;
  }

  // ---- state ----
  function fingerprint() {
    return JSON.stringify([st.data, st.sel, st.confirm !== null]);
  }
  function sliderFocused() {
    const a = document.activeElement;
    return !!(a && a.type === 'range');
  }
  async function loadState(quiet, afterAction, poll) {
    if (!st.token) return;
    try {
      const data = await api('/api/state', {});
      st.data = data;
      if (sliderFocused()) return;
      if (st.acting > 0 && !afterAction) return;
      if (poll && fingerprint() === st.shown) return;
      draw();
    } catch (e) {
      if (!quiet && e.code !== 'unauthorized') toast(errorText(e), true);
    }
  }

  // ---- pairing secret ----
  function takeSecret(atStart) {
    const m = /^#pair=([0-9a-f]{32})$/i.exec(location.hash || '');
    if (!m) return;
    history.replaceState(null, '', location.pathname + location.search);
    if (atStart || !st.token) st.pairToken = m[1].toLowerCase();
  }

  // ---- confirmation countdown ----
  function stopConfirm() {
    clearInterval(confirmTimer);
    confirmTimer = 0;
    st.confirm = null;
  }
  function startConfirm(seconds) {
    stopConfirm();
    st.confirm = Date.now() + seconds * 1000;
    focusKeep = true;
    confirmTimer = setInterval(() => {
      const left = secondsLeft();
      if (left <= 0) {
        stopConfirm();
        toast(t('reverted'));
        draw();
        return;
      }
      const line = document.getElementById('confirm-left');
      if (line) line.textContent = t('confirmText', { seconds: left });
    }, 1000);
  }
  function secondsLeft() { return st.confirm === null ? 0 : Math.max(0, Math.ceil((st.confirm - Date.now()) / 1000)); }

  // ---- actions ----
  async function runAction(button, body, success) {
    if (button) button.disabled = true;
    st.acting += 1;
    let ok = false;
    try {
      const answer = await api('/api/action', body);
      ok = true;
      const text = success(answer.result || {});
      if (text) toast(text);
    } catch (e) {
      if (e.code !== 'unauthorized') toast(errorText(e), true);
    } finally {
      st.acting -= 1;
      if (button) button.disabled = false;
    }
    if (ok) await loadState(true, true);
    return ok;
  }
  const pending = {};
  function sliderSend(kind, n, value) {
    clearTimeout(pending[kind]);
    pending[kind] = setTimeout(async () => {
      try {
        await api('/api/action', { action: kind, monitor: n, value: value });
      } catch (e) {
        toast(errorText(e), true);
      }
    }, SLIDER_MS);
  }

  // ---- pairing ----
  function defaultName() {
    const ua = navigator.userAgent || '';
    if (/iPhone/.test(ua)) return 'iPhone';
    if (/iPad/.test(ua)) return 'iPad';
    if (/Android/.test(ua)) return /Mobile/.test(ua) ? 'Android phone' : 'Android tablet';
    return t('thisPhone');
  }
  async function pair(form) {
    if (st.busy) return;
    const codeField = form.querySelector('#code');
    const nameField = form.querySelector('#name');
    st.name = nameField.value;
    const digits = codeField ? codeField.value.replace(/\D/g, '') : '';
    if (!st.pairToken && digits.length !== 6) {
      toast(t('codeLabel'), true);
      codeField.focus();
      return;
    }
    const body = st.pairToken ? { pair: st.pairToken, name: st.name } : { code: digits, name: st.name };
    st.busy = true;
    const button = form.querySelector('button');
    button.disabled = true;
    button.textContent = t('pairing');
    let paired = false;
    try {
      const answer = await api('/api/pair', body);
      writeToken(answer.token || '');
      st.token = answer.token || '';
      st.pairToken = '';
      paired = true;
      toast(t('paired'));
    } catch (e) {
      if (e.code !== 'unauthorized') toast(errorText(e), true);
      if (e.code === 'expired' || e.code === 'notPairing') st.pairToken = '';
    } finally {
      st.busy = false;
    }
    draw(true);
    if (paired) await loadState(false, true);
    if (!st.token) {
      const f = document.getElementById('code') || document.getElementById('name');
      if (f) f.focus();
    }
  }
  function pairView() {
    const form = el('form', { class: 'card', onsubmit: (ev) => { ev.preventDefault(); pair(form); } });
    form.appendChild(el('h2', { text: t('pairTitle') }));
    form.appendChild(el('p', { class: 'muted', text: st.pairToken ? t('pairQrIntro') : t('pairIntro') }));
    if (!st.pairToken) {
      form.appendChild(el('label', { class: 'field', for: 'code' }, [t('codeLabel'),
        el('input', { id: 'code', class: 'code', type: 'tel', inputmode: 'numeric', autocomplete: 'one-time-code',
          maxlength: 6, placeholder: '000000' })]));
    }
    const name = el('input', { id: 'name', type: 'text', maxlength: 40 });
    name.value = st.name || defaultName();
    name.addEventListener('input', () => { st.name = name.value; });
    form.appendChild(el('label', { class: 'field', for: 'name' }, [t('nameLabel'), name]));
    form.appendChild(el('button', { class: 'primary', type: 'submit', text: t('pairBtn'), disabled: st.busy }));
    form.appendChild(el('p', { class: 'note', text: t('pairNote') }));
    return [form];
  }

  // ---- main view ----
  function monitorMap(mons) {
    const left = Math.min(...mons.map((m) => m.x));
    const top = Math.min(...mons.map((m) => m.y));
    const w = Math.max(1, Math.max(...mons.map((m) => m.x + m.w)) - left);
    const h = Math.max(1, Math.max(...mons.map((m) => m.y + m.h)) - top);
    const map = el('div', { class: 'map', id: 'map' });
    map.style.aspectRatio = w + ' / ' + h;
    for (const m of mons) {
      const b = el('button', { class: 'mon' + (m.n === st.sel ? ' sel' : '') + (m.off ? ' off' : ''), id: 'mon-' + m.n,
        type: 'button', 'aria-pressed': m.n === st.sel ? 'true' : 'false', 'aria-label': m.n + '. ' + m.name,
        disabled: st.acting > 0, text: m.n + (m.primary ? ' ★' : ''),
        onclick: () => { st.sel = m.n; draw(); } });
      b.style.left = ((m.x - left) / w * 100) + '%';
      b.style.top = ((m.y - top) / h * 100) + '%';
      b.style.width = (m.w / w * 100) + '%';
      b.style.height = (m.h / h * 100) + '%';
      map.appendChild(b);
    }
    return map;
  }
  function slider(kind, m, max, start, label) {
    const id = 'sl-' + kind;
    const value = el('span', { text: start + '%' });
    const input = el('input', { id: id, type: 'range', min: 0, max: max, step: 1, 'aria-label': label });
    input.value = String(start);
    input.addEventListener('input', () => {
      value.textContent = input.value + '%';
      sliderSend(kind, m.n, Number(input.value));
    });
    return el('div', { class: 'slider' }, [el('div', { class: 'top' }, [el('label', { for: id, text: label }), value]), input]);
  }
  function monitorCard(m) {
    const card = el('section', { class: 'card', id: 'monitor-card' });
    const title = el('h2', {}, [m.n + '. ' + m.name]);
    if (m.primary) title.appendChild(el('span', { class: 'pill', text: t('primary') }));
    card.appendChild(title);
    if (m.ddc) card.appendChild(slider('brightness', m, 100, m.brightness == null ? 50 : m.brightness, t('brightness')));
    card.appendChild(slider('dim', m, 90, m.dim || 0, t('dim')));
    const power = el('input', { id: 'power', type: 'checkbox', role: 'switch', 'aria-label': t('power'),
      disabled: st.acting > 0 });
    power.checked = !m.off;
    power.addEventListener('change', async () => {
      const on = power.checked;
      const ok = await runAction(power, { action: 'monitorPower', monitor: m.n, on: on },
        () => t(on ? 'turnedOn' : 'turnedOff'));
      if (!ok) power.checked = !on;
    });
    card.appendChild(el('label', { class: 'switch', for: 'power' }, [el('span', { text: t('power') }), power]));
    card.appendChild(el('p', { class: 'note', text: t('powerHint') }));
    const move = el('button', { id: 'move', type: 'button', text: t('moveHere'), disabled: st.acting > 0 });
    move.addEventListener('click', () => runAction(move, { action: 'moveForeground', monitor: m.n }, () => t('moved')));
    card.appendChild(el('div', { class: 'buttons' }, [move]));
    return card;
  }
  function confirmCard() {
    const card = el('section', { class: 'card confirm', id: 'confirm-card' });
    card.appendChild(el('h2', { text: t('confirmTitle') }));
    card.appendChild(el('p', { id: 'confirm-left', text: t('confirmText', { seconds: secondsLeft() }) }));
    const send = (keep, button) => runAction(button, { action: 'confirmDisplay', keep: keep }, () => {
      stopConfirm();
      return t(keep ? 'kept' : 'reverted');
    });
    const keep = el('button', { id: 'keep', class: 'primary', type: 'button', text: t('keep'), disabled: st.acting > 0 });
    const revert = el('button', { id: 'revert', type: 'button', text: t('revert'), disabled: st.acting > 0 });
    keep.addEventListener('click', () => send(true, keep));
    revert.addEventListener('click', () => send(false, revert));
    card.appendChild(el('div', { class: 'buttons' }, [keep, revert]));
    return card;
  }
  function listCard(id, title, names, note, empty, label, onTap) {
    const card = el('section', { class: 'card', id: id }, [el('h2', { text: title })]);
    if (note) card.appendChild(el('p', { class: 'note', text: note }));
    if (!names.length) card.appendChild(el('p', { class: 'muted', text: empty }));
    names.forEach((name, i) => {
      const b = el('button', { class: 'small', type: 'button', id: id + '-' + i, text: label, disabled: st.acting > 0,
        'aria-label': label + ' ' + name });
      b.addEventListener('click', () => onTap(b, name));
      card.appendChild(el('div', { class: 'row' }, [el('span', { class: 'name', text: name }), b]));
    });
    return card;
  }
  function mainView() {
    const d = st.data;
    const mons = Array.isArray(d.monitors) ? d.monitors : [];
    if (!mons.some((m) => m.n === st.sel)) {
      const p = mons.find((m) => m.primary) || mons[0];
      st.sel = p ? p.n : 0;
    }
    const out = [];
    if (st.confirm !== null) out.push(confirmCard());
    if (mons.length) {
      out.push(el('section', { class: 'card', id: 'monitors' }, [el('h2', { text: t('monitors') }), monitorMap(mons),
        el('p', { class: 'note', text: t('tapMonitor') })]));
      const m = mons.find((x) => x.n === st.sel);
      if (m) out.push(monitorCard(m));
    }
    out.push(listCard('wp', t('wprofiles'), d.windowProfiles || [], t('noLaunch'), t('noProfiles'), t('restore'),
      (b, name) => runAction(b, { action: 'restoreProfile', name: name },
        (r) => t('restored', { name: name, moved: r.moved || 0 }))));
    const undo = el('button', { id: 'undo', type: 'button', text: t('undo'), disabled: !d.canUndo || st.acting > 0 });
    undo.addEventListener('click', () => runAction(undo, { action: 'undoRestore' },
      (r) => t('undone', { count: r.count || 0 })));
    out.push(el('section', { class: 'card' }, [undo]));
    out.push(listCard('dp', t('dprofiles'), d.displayProfiles || [], '', t('noProfiles'), t('apply'),
      (b, name) => runAction(b, { action: 'applyDisplayProfile', name: name }, (r) => {
        startConfirm(Number(r.confirmSeconds) || 15);
        return '';
      })));
    const forget = el('button', { id: 'forget', type: 'button', text: t('forget') });
    forget.addEventListener('click', async () => {
      if (!window.confirm(t('forgetConfirm'))) return;
      try { await api('/api/unpair', {}); } catch (e) { /* forgotten here either way */ }
      writeToken('');
      st.token = '';
      st.data = null;
      stopConfirm();
      toast(t('forgotten'));
      draw(true);
    });
    const name = d.device && d.device.name ? d.device.name : '';
    out.push(el('footer', { class: 'foot' }, [el('p', { text: t('connectedAs', { name: name }) }), forget]));
    return out;
  }

  // ---- drawing ----
  function focusKey() {
    const a = document.activeElement;
    if (!a || a === document.body) return null;
    return { id: a.id, text: a.getAttribute('aria-label') || a.textContent };
  }
  function draw(force) {
    void force;
    const main = document.getElementById('main');
    const focus = focusKey();
    let kids;
    if (!st.token) kids = pairView();
    else if (!st.data) kids = [el('p', { class: 'card muted', text: t('loading') })];
    else kids = mainView();
    main.replaceChildren(...kids);
    document.documentElement.lang = st.lang;
    document.title = st.token ? t('title') : t('pairTitle');
    document.getElementById('dev').textContent = st.token && st.data && st.data.device ? st.data.device.name || '' : '';
    st.shown = fingerprint();
    if (focus) {
      let target = focus.id ? document.getElementById(focus.id) : null;
      if (!target && focus.text) {
        target = Array.from(main.querySelectorAll('button, input'))
          .find((e) => (e.getAttribute('aria-label') || e.textContent) === focus.text) || null;
      }
      if (target) target.focus();
    }
    if (focusKeep && st.confirm !== null) {
      const keep = document.getElementById('keep');
      if (keep) {
        keep.focus();
        focusKeep = false;
      }
    }
  }

  // ---- start ----
  async function start() {
    st.lang = pickLanguage(navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language]);
    await loadScript('i18n/en.js');
    if (st.lang !== 'en') await loadScript('i18n/' + st.lang + '.js');
    takeSecret(true);
    st.token = readToken();
    draw(true);
    if (st.token) await loadState(false);
    window.addEventListener('hashchange', () => {
      takeSecret(false);
      if (!st.token) draw(true);
    });
    setInterval(() => {
      if (document.visibilityState === 'visible' && st.token) loadState(true, false, true);
    }, POLL_MS);
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible' && st.token) loadState(true, false, true);
    });
  }
  start();
})();
