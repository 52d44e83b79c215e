// Release 1.13 of the shell: the keep-on-top pin and the question asked at the first close.
'use strict';

V16_NEWS['1.13'] = [['settings', 'pin', 'v113.news']];

function v113Pin() {
  let b = document.getElementById('v113-pin');
  if (!b) {
    const brand = $('.sidebar .brand');
    if (!brand) return;
    b = document.createElement('button');
    b.type = 'button';
    b.id = 'v113-pin';
    b.className = 'btn icon ghost v113-pin';
    const icon = document.createElement('span');
    icon.className = 'i i-pin';
    icon.setAttribute('aria-hidden', 'true');
    b.appendChild(icon);
    brand.appendChild(b);
  }
  const on = !!(state.settings && state.settings.mainOnTop);
  b.setAttribute('aria-pressed', on ? 'true' : 'false');
  b.title = t(on ? 'v113.pin.off' : 'v113.pin.on');
  b.setAttribute('aria-label', b.title);
}

async function v113SetOnTop(on) {
  try {
    await call('main_set_on_top', { on });
  } catch (e) {
    return false;
  }
  if (state.settings) state.settings.mainOnTop = on;
  toast(t(on ? 'v113.pin.pinned' : 'v113.pin.unpinned'));
  v113Pin();
  return true;
}

const v113BaseRender = render;
render = function () {
  v113BaseRender();
  v113Pin();
};

document.addEventListener('click', clickGuard(async (ev) => {
  const b = ev.target.closest('#v113-pin');
  if (!b) return;
  await v113SetOnTop(!(state.settings && state.settings.mainOnTop));
}));

function v113CloseDialog() {
  let d = document.getElementById('v113-close');
  if (!d) {
    d = document.createElement('dialog');
    d.id = 'v113-close';
    d.className = 'modal v113-close';
    d.setAttribute('aria-labelledby', 'v113-close-title');
    document.body.appendChild(d);
    d.addEventListener('click', clickGuard(async (ev) => {
      const b = ev.target.closest('button[data-v113]');
      if (!b) return;
      const choice = b.dataset.v113;
      if (choice === 'cancel') return d.close();
      const quit = choice === 'quit';
      try {
        await call('main_close_choice', { quit });
      } catch (e) {
        return;
      }
      if (state.settings) {
        state.settings.closeAsked = true;
        state.settings.closeToTray = !quit;
      }
      d.close();
      if (state.page === 'settings') render();
    }));
  }
  return d;
}

function v113AskClose() {
  const d = v113CloseDialog();
  if (d.open) return;
  d.textContent = '';
  const h = document.createElement('h2');
  h.id = 'v113-close-title';
  h.textContent = t('v113.close.title');
  const p = document.createElement('p');
  p.textContent = t('v113.close.body');
  const mk = (choice, key, cls) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn ' + cls;
    b.dataset.v113 = choice;
    b.textContent = t(key);
    return b;
  };
  const tray = mk('tray', 'v113.close.tray', 'primary');
  const choices = document.createElement('div');
  choices.className = 'v113-choices';
  choices.append(tray, mk('quit', 'v113.close.quit', ''));
  const note = document.createElement('p');
  note.className = 'sub';
  note.textContent = t('v113.close.later');
  const foot = document.createElement('div');
  foot.className = 'row end';
  foot.appendChild(mk('cancel', 'common.cancel', 'ghost'));
  d.append(h, p, choices, note, foot);
  d.showModal();
  tray.focus();
}

document.addEventListener('DOMContentLoaded', () => listen('close-ask', () => v113AskClose()));

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (el && el.matches && el.matches('input[data-set="closeToTray"]') && state.settings) state.settings.closeAsked = true;
}, true);

const v113BaseSettings = PAGES.settings;
PAGES.settings = function () {
  const base = v113BaseSettings();
  const on = !!(state.settings && state.settings.mainOnTop);
  const row = '<div class="setting"><div class="txt"><b>' + esc(t('v113.set.onTop')) + '</b><span>' +
    esc(t('v113.set.onTopHint')) + '</span></div><label class="switch"><input type="checkbox" id="v113-ontop"' +
    (on ? ' checked' : '') + ' aria-label="' + esc(t('v113.set.onTop')) + '"><span class="track"></span></label></div>';
  const anchor = base.indexOf('data-set="keepInTaskbar"');
  if (anchor < 0) return base;
  const end = base.indexOf('</label></div>', anchor);
  if (end < 0) return base;
  const at = end + '</label></div>'.length;
  return base.slice(0, at) + row + base.slice(at);
};

document.addEventListener('change', async (ev) => {
  const el = ev.target;
  if (!el || el.id !== 'v113-ontop') return;
  const ok = await v113SetOnTop(el.checked);
  if (!ok) el.checked = !el.checked;
});
