// The settings page's MCP card: the switch that lets AI apps connect, the tools they may call, the
// setting each AI app needs, and the recent calls.
'use strict';

(V16_NEWS['1.7'] = V16_NEWS['1.7'] || []).push(['settings', 'sparkle', 'v17.mcp.title']);

const mcp = { data: null, loading: false, error: null };

async function mcpLoad() {
  if (mcp.loading) return;
  mcp.loading = true;
  if (state.page === 'settings') render();
  try {
    mcp.data = await invoke('mcp_get_state');
    mcp.error = null;
  } catch (e) {
    mcp.error = errorOf(e).message;
  } finally {
    mcp.loading = false;
  }
  if (state.page === 'settings') render();
}

// "list_monitors" -> "listMonitors".
function mcpCamel(name) {
  return String(name).replace(/_([a-z0-9])/g, (m, c) => c.toUpperCase());
}

function mcpHas(key) {
  const d = (window.I18N && window.I18N.en) || {};
  return Object.prototype.hasOwnProperty.call(d, key);
}

function mcpToolLabel(name) {
  const key = 'v17.mcp.tool.' + mcpCamel(name);
  return mcpHas(key) ? t(key) : t('v17.mcp.unknownTool');
}

function mcpToolHint(name) {
  const key = 'v17.mcp.toolHint.' + mcpCamel(name);
  return mcpHas(key) ? t(key) : '';
}

// The two snippets an AI app takes: a JSON config (Claude Desktop, Cursor) and a command line (Claude Code).
function mcpJsonSnippet(exe) {
  return JSON.stringify({ mcpServers: { tessaly: { command: exe, args: ['--mcp'] } } }, null, 2);
}

function mcpCliSnippet(exe) {
  return 'claude mcp add tessaly -- "' + String(exe).replace(/"/g, '') + '" --mcp';
}

function mcpSwitch(attr, checked, label) {
  return '<label class="switch"><input type="checkbox" ' + attr + (checked ? ' checked' : '') + ' aria-label="' +
    esc(label) + '"><span class="track"></span></label>';
}

function mcpToolRow(tool, allowed) {
  const label = mcpToolLabel(tool.name);
  const hint = mcpToolHint(tool.name);
  return '<div class="setting mcp17-tool"><div class="txt"><b>' + esc(label) + '</b>' +
    (hint ? '<span>' + esc(hint) + '</span>' : '') + '<code class="mcp17-name">' + esc(tool.name) + '</code></div>' +
    mcpSwitch('data-mcp-tool="' + esc(tool.name) + '"', allowed.includes(tool.name), label) + '</div>';
}

function mcpClient(key, snippet) {
  return '<div class="mcp17-client"><b>' + esc(t('v17.mcp.' + key)) + '</b><span class="sub">' +
    esc(t('v17.mcp.' + key + 'Hint')) + '</span><pre class="mcp17-snippet" tabindex="0">' + esc(snippet) +
    '</pre><div class="row"><button type="button" class="btn sm" data-mcp-copy="' + esc(key) + '">' +
    esc(t('v17.mcp.copy')) + '</button></div></div>';
}

function mcpTime(text) {
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return String(text);
  try {
    return d.toLocaleString(document.documentElement.lang || undefined, { dateStyle: 'medium', timeStyle: 'short' });
  } catch (e) {
    return String(text);
  }
}

function mcpCard() {
  const d = mcp.data;
  const headOf = (pill) => '<div class="card-head"><h2>' + esc(t('v17.mcp.title')) + '</h2>' + pill +
    '<button type="button" class="btn sm ghost" data-mcp-refresh>' + esc(t('v17.mcp.refresh')) + '</button></div>';
  if (!d) {
    const body = mcp.error ? '<p class="err mcp17-error">' + esc(mcp.error) + '</p>' : '<p class="sub">' + esc(t('v17.mcp.loading')) + '</p>';
    return '<div class="card mcp17-card">' + headOf('') + body + '</div>';
  }
  const running = !!(d.server && d.server.running);
  const pill = !d.enabled ? '<span class="pill muted mcp17-pill">' + esc(t('v17.mcp.statusOff')) + '</span>'
    : running ? '<span class="pill ok mcp17-pill">' + esc(t('v17.mcp.statusReady')) + '</span>'
      : '<span class="pill warn mcp17-pill">' + esc(t('v17.mcp.statusError')) + '</span>';
  let html = '<div class="card mcp17-card">' + headOf(pill) + '<p class="sub">' + esc(t('v17.mcp.intro')) + '</p>';
  html += '<div class="setting"><div class="txt"><b>' + esc(t('v17.mcp.enable')) + '</b><span>' + esc(t('v17.mcp.enableHint')) +
    '</span></div>' + mcpSwitch('data-mcp-enable', !!d.enabled, t('v17.mcp.enable')) + '</div>';
  if (d.enabled && !running && d.server && d.server.error) {
    const key = d.server.error === 'pipeInUse' ? 'v17.mcp.err.pipeInUse' : 'v17.mcp.err.startFailed';
    html += '<p class="mcp17-warn" role="status">' + esc(t(key)) + '</p>';
  }
  const allowed = Array.isArray(d.allowedTools) ? d.allowedTools : [];
  const tools = Array.isArray(d.tools) ? d.tools : [];
  html += '<h3>' + esc(t('v17.mcp.toolsTitle')) + '</h3><p class="sub">' + esc(t('v17.mcp.toolsHint')) + '</p>';
  html += '<div class="mcp17-group" data-mcp-group="read"><h4>' + esc(t('v17.mcp.readGroup')) + '</h4>' +
    tools.filter((x) => x.readOnly).map((x) => mcpToolRow(x, allowed)).join('') + '</div>';
  html += '<div class="mcp17-group" data-mcp-group="action"><h4>' + esc(t('v17.mcp.actionGroup')) + '</h4><p class="mcp17-action-warn">' +
    esc(t('v17.mcp.actionWarn')) + '</p>' + tools.filter((x) => !x.readOnly).map((x) => mcpToolRow(x, allowed)).join('') + '</div>';
  const exe = d.exe || 'Tessaly.exe';
  html += '<h3>' + esc(t('v17.mcp.connectTitle')) + '</h3><p class="sub">' + esc(t('v17.mcp.connectHint')) + '</p>';
  if (!d.enabled) html += '<p class="sub mcp17-off-note">' + esc(t('v17.mcp.offNote')) + '</p>';
  html += mcpClient('claudeDesktop', mcpJsonSnippet(exe)) + mcpClient('claudeCode', mcpCliSnippet(exe)) +
    mcpClient('cursor', mcpJsonSnippet(exe));
  html += '<div class="card-head"><h3>' + esc(t('v17.mcp.logTitle')) + '</h3><button type="button" class="btn sm ghost" data-mcp-refresh>' +
    esc(t('v17.mcp.refresh')) + '</button></div><p class="sub">' + esc(t('v17.mcp.logHint')) + '</p>';
  const log = Array.isArray(d.log) ? d.log : [];
  html += log.length ? '<div class="list mcp17-log">' + log.map((e) => '<div class="item"><span class="mcp17-time">' +
    esc(mcpTime(e.time)) + '</span><span class="grow">' + esc(mcpToolLabel(e.tool)) + ' <code class="mcp17-name">' + esc(e.tool) +
    '</code></span><span class="pill ' + (e.ok ? 'ok' : 'warn') + '">' + esc(t(e.ok ? 'v17.mcp.ok' : 'v17.mcp.failed')) +
    '</span></div>').join('') + '</div>' : '<p class="sub mcp17-nolog">' + esc(t('v17.mcp.noLog')) + '</p>';
  html += '<p class="sub mcp17-privacy">' + esc(t('v17.mcp.privacy')) + '</p></div>';
  return html;
}

const mcpBaseSettings = PAGES.settings;
PAGES.settings = function () {
  const base = mcpBaseSettings();
  if (!mcp.data && !mcp.loading && !mcp.error) setTimeout(mcpLoad, 0);
  const card = mcpCard();
  for (const anchor of ['<div class="card cli14-card"', '<div class="card about"']) {
    const at = base.indexOf(anchor);
    if (at >= 0) return base.slice(0, at) + card + base.slice(at);
  }
  return base + card;
};

async function mcpSet(enabled, allowedTools) {
  try {
    mcp.data = await invoke('mcp_set_config', { config: { enabled, allowedTools } });
    mcp.error = null;
    if (state.page === 'settings') render();
  } catch (e) {
    toast(errorOf(e).message, true);
    await mcpLoad();
  }
}

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!mcp.data || !(el instanceof HTMLInputElement)) return;
  const allowed = Array.isArray(mcp.data.allowedTools) ? mcp.data.allowedTools.slice() : [];
  if (el.dataset.mcpEnable !== undefined) {
    mcpSet(el.checked, allowed);
  } else if (el.dataset.mcpTool) {
    const name = el.dataset.mcpTool;
    const next = el.checked ? (allowed.includes(name) ? allowed : allowed.concat([name])) : allowed.filter((x) => x !== name);
    mcpSet(!!mcp.data.enabled, next);
  }
});

async function mcpCopy(text) {
  try {
    await navigator.clipboard.writeText(text);
    toast(t('v17.mcp.copied'));
  } catch (e) {
    toast(text);
  }
}

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('[data-mcp-refresh], [data-mcp-copy]');
  if (!el) return;
  if (el.dataset.mcpRefresh !== undefined) {
    await mcpLoad();
    return;
  }
  const exe = (mcp.data && mcp.data.exe) || 'Tessaly.exe';
  await mcpCopy(el.dataset.mcpCopy === 'claudeCode' ? mcpCliSnippet(exe) : mcpJsonSnippet(exe));
}));

window.addEventListener('hashchange', () => {
  if (location.hash === '#settings') mcpLoad();
});
