// Page bridge of the main window: five operations that reach the native side through the shell's
// command endpoint, and no window opened past the program. The window key travels in the page's own
// address (/w/<key>/...), never in a script.
(function () {
  'use strict';
  const m = /^\/w\/([^/]+)\//.exec(location.pathname);
  if (!m) return;  // opened outside the shell: no bridge, pages draw their empty states
  let key;
  try { key = decodeURIComponent(m[1]); } catch (e) { return; }
  const origin = location.origin;

  // A new window asked for by the page (a link with a target, a click with Ctrl, Shift or the middle
  // button, a link's "open in new window", window.open) would be a window the program does not manage,
  // holding this window's key. None is opened: an outside web address goes to the user's browser through
  // the opener, under its rules; anything else is refused.
  function openOutside(href) {
    let url;
    try { url = new URL(String(href), location.href); } catch (e) { return; }
    if ((url.protocol === 'https:' || url.protocol === 'http:') && url.origin !== origin) {
      invoke('plugin:opener|open_url', { url: url.href }).catch(() => {});
    }
  }
  const sameWindow = (target) => !target || target === '_self' || target === '_top' || target === '_parent';
  const baseTarget = () => { const b = document.querySelector('base[target]'); return b ? b.target : ''; };
  const linkOf = (e) => (e.target instanceof Element ? e.target.closest('a[href], area[href]') : null);
  function guardLink(e) {
    if (e.button !== 0 && e.button !== 1) return;
    const a = linkOf(e);
    if (!a) return;
    if (e.button === 0 && !e.ctrlKey && !e.shiftKey && !e.metaKey && sameWindow(a.target || baseTarget())) return;
    e.preventDefault();
    openOutside(a.href);
  }
  window.addEventListener('click', guardLink, true);
  window.addEventListener('auxclick', guardLink, true);
  window.addEventListener('contextmenu', (e) => { if (linkOf(e)) e.preventDefault(); }, true);
  window.addEventListener('submit', (e) => {
    const f = e.target;
    const target = (e.submitter && e.submitter.getAttribute('formtarget')) || f.target || baseTarget();
    if (!sameWindow(target)) e.preventDefault();
  }, true);
  Object.defineProperty(window, 'open', {
    value: function open(href) {
      if (href !== undefined && href !== null && String(href) !== '') openOutside(href);
      return null;
    },
    writable: false,
    configurable: false,
  });

  async function post(path, args, signal) {
    return fetch(origin + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tessaly-Key': key },
      body: JSON.stringify(args === undefined ? {} : args),
      cache: 'no-store',
      credentials: 'omit',
      signal,
    });
  }

  async function invoke(command, args) {
    let res;
    try {
      res = await post('/ipc/invoke/' + encodeURIComponent(command), args || {});
    } catch (e) {
      throw 'The application is not reachable.';
    }
    const text = await res.text();
    let value = null;
    try { value = text ? JSON.parse(text) : null; } catch (e) { value = text; }
    if (!res.ok) throw typeof value === 'string' ? value : 'Command ' + command + ' failed.';
    return value;
  }

  // One event stream carries every event; handlers are picked by name.
  const handlers = new Map();
  let streaming = false;

  function dispatch(name, data) {
    const list = handlers.get(name);
    if (!list) return;
    let payload = null;
    try { payload = data ? JSON.parse(data) : null; } catch (e) { return; }
    for (const h of Array.from(list)) {
      try { h({ event: name, payload }); } catch (e) { console.error(e); }
    }
  }

  async function stream() {
    streaming = true;
    for (;;) {
      try {
        const res = await post('/ipc/events', {});
        if (!res.ok || !res.body) throw new Error('stream refused');
        const reader = res.body.getReader();
        const dec = new TextDecoder();
        let buf = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buf += dec.decode(value, { stream: true });
          let cut;
          while ((cut = buf.indexOf('\n\n')) >= 0) {
            const block = buf.slice(0, cut);
            buf = buf.slice(cut + 2);
            let name = '', data = [];
            for (const line of block.split('\n')) {
              if (line.startsWith('event: ')) name = line.slice(7);
              else if (line.startsWith('data: ')) data.push(line.slice(6));
            }
            if (name) dispatch(name, data.join('\n'));
          }
        }
      } catch (e) { /* reconnect below */ }
      await new Promise((r) => setTimeout(r, 1000));
    }
  }

  function listen(name, handler) {
    if (!handlers.has(name)) handlers.set(name, new Set());
    handlers.get(name).add(handler);
    if (!streaming) stream();
    return Promise.resolve(() => { const s = handlers.get(name); if (s) s.delete(handler); });
  }

  const bridge = {
    invoke,
    listen,
    // { filters: [{ name, extensions }], directory, multiple } -> a path or null
    openDialog: (options) => invoke('plugin:dialog|open', options || {}),
    // { defaultPath, filters } -> a path or null
    saveDialog: (options) => invoke('plugin:dialog|save', options || {}),
    openUrl: (url) => invoke('plugin:opener|open_url', { url: String(url) }),
  };
  Object.freeze(bridge);
  Object.defineProperty(window, 'TessalyBridge', { value: bridge, writable: false, configurable: false });
})();
