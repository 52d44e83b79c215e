// The program picker: a sheet of the programs that have windows open now, with their icons, from which
// the user picks one. The window-profiles page uses it to restore only the windows of one program of the
// selected profile.
'use strict';

const ap = { resolve: null, apps: [] };

function apRow(app, i) {
  const icon = typeof app.icon === 'string' && app.icon.startsWith('data:image/png;base64,')
    ? '<img class="ap-ico" src="' + esc(app.icon) + '" width="20" height="20" alt="">'
    : '<span class="ap-ico ap-letter" aria-hidden="true">' + esc(String(app.exe || '?').charAt(0).toUpperCase()) + '</span>';
  return '<button type="button" class="item ap-app" data-ap-pick="' + i + '">' + icon + '<span class="grow"><span class="t">' +
    esc(app.exe) + '</span> <span class="s">' + esc(t('ap.windows', { count: app.windows })) + '</span></span></button>';
}

function apFinish(value) {
  const r = ap.resolve;
  ap.resolve = null;
  if (r) r(value);
}

// Shows the running programs (only those `keep` accepts, when given) and resolves with the chosen one's
// file name, or null when the sheet is closed without a choice.
async function apPick(title, keep) {
  let apps;
  try {
    apps = await call('list_running_apps', {});
  } catch (e) {
    return null;
  }
  ap.apps = (Array.isArray(apps) ? apps : []).filter((a) => !keep || keep(a.exe));
  apFinish(null);
  const body = ap.apps.length ? '<div class="list ap-list">' + ap.apps.map(apRow).join('') + '</div>'
    : '<div class="empty">' + esc(t('ap.none')) + '</div>';
  return new Promise((resolve) => {
    ap.resolve = resolve;
    sheet(title, body);
  });
}

// Restores the windows of one program of a profile, picked among the programs open now that it holds.
async function apRestoreOne(name) {
  const p = typeof wpFind === 'function' ? wpFind(name) : null;
  if (!p) return null;
  const held = new Set((p.entries || []).map((e) => String(e.exe).toLowerCase()));
  const exe = await apPick(t('ap.title', { name: p.name }), (e) => held.has(String(e).toLowerCase()));
  if (!exe) return null;
  try {
    const r = await call('restore_app_from_profile', { name: p.name, exe });
    toast(exe + ': ' + (typeof wpResultMsg === 'function' ? wpResultMsg(r) : t('wpp.result', r || {})));
    return r;
  } catch (e) {
    return null;
  }
}

document.getElementById('sheet').addEventListener('close', () => apFinish(null));

document.addEventListener('click', clickGuard(async (ev) => {
  const b = ev.target.closest('button');
  if (!b) return;
  if (b.dataset.apPick !== undefined && b.closest('#sheet')) {
    const app = ap.apps[Number(b.dataset.apPick)];
    apFinish(app ? app.exe : null);
    $('#sheet').close();
    return;
  }
  if (b.dataset.apRestore !== undefined && b.closest('#main')) return apRestoreOne(b.dataset.apRestore);
}));

// The selected profile's card on the window-profiles page gets the button.
afterRender.push((main, id) => {
  if (id !== 'wprofiles' || typeof wpState === 'undefined' || !wpState.sel) return;
  const row = main.querySelector('.wp-profile .card-head .row');
  if (!row || row.querySelector('[data-ap-restore]')) return;
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'btn';
  b.dataset.apRestore = wpState.sel;
  b.textContent = t('ap.restoreOne');
  row.appendChild(b);
});
