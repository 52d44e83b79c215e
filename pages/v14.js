// Release 1.4 of the shell: the command-line card and sheet with examples, and the tools page link.
'use strict';

v13Alias('act.monitorSwitcher', 'v14.act.monitorSwitcher');
v13Alias('nav.tools', 'v14.nav.tools');
v13Alias('act.cli', 'v14.cli.title');

if (!ACTION_GROUPS.app.includes('monitorSwitcher')) ACTION_GROUPS.app.push('monitorSwitcher');
if (!ALL_ACTIONS.includes('monitorSwitcher')) ALL_ACTIONS.push('monitorSwitcher');

(function () {
  const nav = document.getElementById('nav');
  if (!nav || nav.querySelector('a[data-page="tools"]')) return;
  const a = document.createElement('a');
  a.href = '#tools';
  a.dataset.page = 'tools';
  const icon = document.createElement('span');
  icon.className = 'i i-tools';
  icon.setAttribute('aria-hidden', 'true');
  const label = document.createElement('span');
  label.dataset.i18n = 'v14.nav.tools';
  label.textContent = 'Window tools';
  a.append(icon, label);
  const rules = nav.querySelector('a[data-page="rules"]');
  if (rules) rules.after(a);
  else nav.appendChild(a);
})();

async function v14Copy(text) {
  try {
    await navigator.clipboard.writeText(text);
    toast(t('v14.cli.copied'));
  } catch (e) {
    toast(text);
  }
}

function v14Move(list, i, d) {
  const out = list.slice();
  const j = i + d;
  if (i < 0 || j < 0 || i >= out.length || j >= out.length) return out;
  const x = out[i];
  out[i] = out[j];
  out[j] = x;
  return out;
}

let v14Exe = null;
function v14Quote(s) { return '"' + String(s).replace(/"/g, '') + '"'; }

async function v14CliSheet() {
  if (v14Exe === null) {
    const info = await quiet(invoke('cli_info', {}));
    v14Exe = info && typeof info.exe === 'string' && info.exe ? info.exe : 'Tessaly.exe';
  }
  const s = state.settings || {};
  const wp = (s.windowProfiles || [])[0];
  const dp = (s.displayProfiles || [])[0];
  const exe = v14Quote(v14Exe);
  const profileArgs = '--profile ' + v14Quote(wp ? wp.name : t('v14.cli.sampleProfile'));
  const rows = [
    ['v14.cli.c.profile', profileArgs],
    ['v14.cli.c.display', '--display-profile ' + v14Quote(dp ? dp.name : t('v14.cli.sampleDisplay'))],
    ['v14.cli.c.undo', '--undo'],
    ['v14.cli.c.move', '--move-to-monitor 2'],
    ['v14.cli.c.brightness', '--brightness 70 --monitor 1'],
    ['v14.cli.c.list', '--list --out "C:\\Users\\Public\\tessaly-profiles.json"'],
    ['v14.cli.c.help', '--help'],
    ['v17.input.cli', '--input hdmi1 --monitor 2'],
  ];
  const row = (labelKey, text) => '<div class="cli14-row"><div class="field"><label>' + esc(t(labelKey)) +
    '</label><code class="cli14-cmd" tabindex="0">' + esc(text) + '</code></div>' +
    '<button type="button" class="btn sm" data-cli-copy="' + esc(text) + '"><span class="i i-copy" aria-hidden="true"></span>' +
    esc(t('v14.cli.copy')) + '</button></div>';
  let out = '<p class="sub">' + esc(t('v14.cli.intro')) + '</p>';
  out += rows.map(([k, a]) => row(k, exe + ' ' + a)).join('');
  out += '<h3>' + esc(t('v14.cli.examples')) + '</h3>';
  out += '<h4>' + esc(t('v14.cli.ex.streamDeck')) + '</h4><p class="sub">' + esc(t('v14.cli.ex.streamDeckHint')) + '</p>' +
    row('v14.cli.ex.streamDeckField', exe + ' ' + profileArgs);
  out += '<h4>' + esc(t('v14.cli.ex.scheduler')) + '</h4><p class="sub">' + esc(t('v14.cli.ex.schedulerHint')) + '</p>' +
    row('v14.cli.ex.program', v14Exe) + row('v14.cli.ex.arguments', profileArgs);
  out += '<h4>' + esc(t('v14.cli.ex.shortcut')) + '</h4><p class="sub">' + esc(t('v14.cli.ex.shortcutHint')) + '</p>' +
    row('v14.cli.ex.target', exe + ' --move-to-monitor 2');
  out += '<p class="note">' + esc(t('v14.cli.note')) + '</p>';
  v13Sheet(t('v14.cli.title'), out);
}

const v14BaseSettings = PAGES.settings;
PAGES.settings = function () {
  const base = v14BaseSettings();
  const card = '<div class="card cli14-card"><h2>' + esc(t('v14.cli.title')) + '</h2><p class="sub">' +
    esc(t('v14.cli.intro')) + '</p><div class="row"><button type="button" class="btn" data-cli-open>' +
    '<span class="i i-terminal" aria-hidden="true"></span>' + esc(t('v14.cli.open')) + '</button></div></div>';
  const at = base.indexOf('<div class="card about"');
  return at >= 0 ? base.slice(0, at) + card + base.slice(at) : base + card;
};

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('button, code.cli14-cmd');
  if (!el) return;
  if (el.matches('code.cli14-cmd')) {
    const r = document.createRange();
    r.selectNodeContents(el);
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(r);
  } else if (el.dataset.cliCopy !== undefined) await v14Copy(el.dataset.cliCopy);
  else if (el.dataset.cliOpen !== undefined) await v14CliSheet();
}));

const v14BasePalette = paletteSource;
paletteSource = function () {
  const items = v14BasePalette();
  items.push({ label: t('v14.cli.title'), kind: t('pal.action'), run: () => v14CliSheet() });
  for (const p of (state.settings && state.settings.windowProfiles) || []) {
    items.push({
      label: t('v14.pv.palette', { name: p.name }),
      kind: t('pal.windowProfile'),
      run: () => { if (typeof pvOpen === 'function') pvOpen(p.name); },
    });
  }
  return items;
};
