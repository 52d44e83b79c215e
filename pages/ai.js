// The AI page: the opt-in card, the provider setup, the privacy card with "What will be sent", the eight
// feature tabs with plan review, running, undo, focus sessions, schedules, diagnosis and wallpapers, and
// the month's usage. Also the title-match suggestion on the window-profile page's entries.
// Everything a model, a provider or the desk wrote goes through esc() into markup, so it shows as text.
'use strict';

const AI_TABS = ['command', 'organize', 'layout', 'trigger', 'focus', 'wallpaper', 'schedule', 'diagnose'];
// The focus session's length in minutes: the slider's range, step and starting value.
const AI_FOCUS_MIN = 15;
const AI_FOCUS_MAX = 180;
const AI_FOCUS_STEP = 5;
const AI_FOCUS_DEFAULT = 50;
const AI_EXAMPLES = { command: 3, organize: 3, layout: 3, trigger: 3, focus: 3, wallpaper: 3, schedule: 2, diagnose: 0 };
const AI_PROVIDERS = ['anthropic', 'openai', 'gemini', 'openrouter', 'ollama'];
const AI_PROVIDER_NAMES = { anthropic: 'Anthropic', openai: 'OpenAI', gemini: 'Google Gemini', openrouter: 'OpenRouter' };
const AI_STAGES = ['reading', 'thinking', 'validating', 'generatingImage', 'scaling', 'waitingBrowser', 'exchanging'];
const AI_CODES = ['unknownKind', 'notAllowed', 'badMonitor', 'badRect', 'noWindow', 'badAction', 'badValue', 'badName',
  'noProfile', 'exists', 'badRule', 'badZones', 'missingField', 'tooLong', 'noLayout', 'allBlack', 'failed', 'invalid'];
const AI_STEP_KINDS = ['windowAction', 'moveWindow', 'placeWindow', 'applyZoneLayout', 'setBrightness', 'setDim',
  'focusFade', 'blackout', 'applyDisplayProfile', 'restoreWindowProfile', 'saveWindowProfile', 'addRule',
  'setZoneLayoutForMonitor', 'minimizeWindow', 'notice'];
const AI_DIAG_CODES = ['mixedScaling', 'lowRefresh', 'noDdc', 'resolutionMismatch', 'edgeOffset', 'isolated'];
const AI_MAP = { w: 640, h: 260, pad: 10 };
// The highest monthly token threshold the settings keep; the program stores anything above as this.
const AI_WARN_MAX = 10000000000;

const ai = {
  status: null, usage: null, usageAsked: 0, error: null, loading: false,
  tab: 'command', prompts: {}, minutes: AI_FOCUS_DEFAULT, saveAs: '', wallMode: 'perMonitor', wallStyle: '',
  busy: null, progress: null,
  result: null, exec: null,
  diag: null, wall: null,
  models: null, customModel: false,
  focusEnd: 0, focusTimer: 0,
};

// ---- loading ----

async function aiLoad() {
  if (ai.loading) return;
  ai.loading = true;
  try {
    aiSetStatus(await invoke('ai_get_status'));
    ai.error = null;
  } catch (e) {
    ai.error = errorOf(e).message;
  } finally {
    ai.loading = false;
  }
  await aiLoadUsage();
}

// Only the answer to the newest request is kept: two loads can be under way (a field that changes and
// is then replaced by a redraw sends its change twice), and an older answer that arrives last would show a
// threshold or a count that has since changed.
async function aiLoadUsage() {
  const asked = ++ai.usageAsked;
  const u = await quiet(invoke('ai_usage'));
  if (u && asked === ai.usageAsked) ai.usage = u;
}

function aiShown() { return state.page === 'ai'; }
function aiRedraw() { if (aiShown()) render(); }

// A fresh status from a command that changed something; the page's copy of the settings follows, so that a
// later save of the whole settings document does not put the old "ai" section back.
function aiSetStatus(s) {
  if (!s || typeof s !== 'object') return;
  ai.status = s;
  if (state.settings) {
    state.settings.ai = {
      enabled: s.enabled, provider: s.provider, model: s.model, imageProvider: s.imageProvider,
      sendTitles: s.sendTitles, effort: s.effort, monthlyTokenWarn: s.monthlyTokenWarn,
    };
  }
  aiFollowFocus();
}

function aiConfig(changes) {
  const s = ai.status || {};
  return Object.assign({
    enabled: !!s.enabled, provider: s.provider || 'anthropic', model: s.model || '',
    imageProvider: s.imageProvider || 'none', sendTitles: !!s.sendTitles, effort: s.effort || 'medium',
    monthlyTokenWarn: s.monthlyTokenWarn === undefined ? 2000000 : s.monthlyTokenWarn,
  }, changes);
}

async function aiSetConfig(changes, okText) {
  try {
    aiSetStatus(await settingsWrite(() => call('ai_set_config', { config: aiConfig(changes) }, okText)));
  } catch (e) {
    await aiLoad();
  }
  aiRedraw();
}

// ---- focus length ----
// The slider's value on its own steps within its range; anything else is the default.
function aiSetMinutes(el) {
  const v = Math.round(Number(el.value) / AI_FOCUS_STEP) * AI_FOCUS_STEP;
  ai.minutes = Number.isFinite(v) ? Math.min(AI_FOCUS_MAX, Math.max(AI_FOCUS_MIN, v)) : AI_FOCUS_DEFAULT;
  if (el.value !== String(ai.minutes)) el.value = String(ai.minutes);
  const shown = el.parentNode && el.parentNode.querySelector('.ai-minutes');
  if (shown) shown.textContent = String(ai.minutes);
}

// ---- focus countdown ----

function aiFollowFocus() {
  const f = ai.status && ai.status.focus;
  clearInterval(ai.focusTimer);
  ai.focusTimer = 0;
  if (!f) {
    ai.focusEnd = 0;
    return;
  }
  ai.focusEnd = Date.now() + Number(f.remainingSecs || 0) * 1000;
  ai.focusTimer = setInterval(aiTick, 1000);
}

function aiLeft() { return Math.max(0, Math.ceil((ai.focusEnd - Date.now()) / 1000)); }

function aiClock(secs) {
  const m = Math.floor(secs / 60);
  const s = secs % 60;
  return m + ':' + String(s).padStart(2, '0');
}

function aiTick() {
  const el = $('#main .ai-focus-left');
  if (el) el.textContent = aiClock(aiLeft());
}

function aiOnFocusEnded(p) {
  const payload = p || {};
  const key = payload.reason === 'finished' ? 'ai.focus.finished' : 'ai.focus.cancelled';
  toast(t(key, { count: Number(payload.restored) || 0 }));
  if (ai.status) ai.status.focus = null;
  aiFollowFocus();
  quiet(aiLoad()).then(aiRedraw);
}

// ---- progress ----

function aiOnProgress(p) {
  if (!ai.busy || !p || p.kind !== ai.busy) return;
  const next = { stage: String(p.stage || '') };
  if (p.total) {
    next.current = Number(p.current) || 0;
    next.total = Number(p.total);
  }
  ai.progress = next;
  const el = $('#main .ai-progress');
  if (el) el.textContent = aiStageText(next);
}

function aiStageText(p) {
  if (!p) return '';
  const stage = AI_STAGES.includes(p.stage) ? p.stage : 'thinking';
  return t('ai.stage.' + stage) + (p.total ? ' · ' + p.current + '/' + p.total : '');
}

// Runs one request of the page with its progress line; a second one waits for the first.
async function aiRun(kind, work) {
  if (ai.busy) return undefined;
  ai.busy = kind;
  ai.progress = { stage: kind === 'login' ? 'waitingBrowser' : 'reading' };
  aiRedraw();
  try {
    return await work();
  } finally {
    ai.busy = null;
    ai.progress = null;
    await aiLoadUsage();
    aiRedraw();
  }
}

// ---- the palette hand-off ----

async function aiFromPalette(text) {
  ai.tab = 'command';
  ai.prompts.command = String(text || '');
  if (!ai.status) await aiLoad();
  aiRedraw();
  if (ai.status && ai.status.enabled && ai.prompts.command.trim()) await aiAsk();
}

// ---- texts ----

function aiHas(key) { return Object.prototype.hasOwnProperty.call((window.I18N && window.I18N.en) || {}, key); }

function aiTarget(step) {
  const tg = step.target || {};
  return step.exe || tg.exe || tg.titleContains || '';
}

function aiStepText(step) {
  const kind = String(step.kind || '');
  const vars = {
    target: aiTarget(step), monitor: step.monitor === undefined || step.monitor === null ? '' : step.monitor,
    value: step.value === undefined || step.value === null ? '' : step.value, name: step.name || '',
    action: step.action ? (aiHas('act.' + step.action) ? actLabel(step.action) : step.action) : '',
    text: step.text || '', trigger: (step.rule && step.rule.trigger) || '',
  };
  let key = 'ai.step.' + kind;
  if (kind === 'setBrightness' && vars.monitor === '') key = 'ai.step.setBrightnessAll';
  else if (kind === 'focusFade' && Number(step.value) === 0) key = 'ai.step.focusFadeOff';
  else if (kind === 'blackout' && Number(step.value) === 0) key = 'ai.step.blackoutOff';
  else if (kind === 'applyZoneLayout' && !vars.monitor) key = 'ai.step.useZoneLayout';
  return aiHas(key) ? t(key, vars) : kind;
}

function aiErrText(err) {
  if (!err) return '';
  const code = AI_CODES.includes(err.code) ? err.code : 'invalid';
  return t('ai.err.' + code) + (err.detail ? ': ' + err.detail : '');
}

// ---- markup ----

function aiPill(ok, text) { return '<span class="pill ' + (ok ? 'ok' : 'warn') + '">' + esc(text) + '</span>'; }

function aiOptIn() {
  let html = '<div class="card ai-optin"><p class="ai-kicker">' + esc(t('ai.optin.kicker')) + '</p><h2>' +
    esc(t('ai.optin.title')) + '</h2><p class="sub">' + esc(t('ai.optin.lead')) + '</p><ul class="ai-points">';
  for (let i = 1; i <= 5; i++) html += '<li>' + esc(t('ai.optin.p' + i)) + '</li>';
  html += '</ul><div class="row"><button type="button" class="btn primary" data-ai="enable">' +
    '<span class="i i-sparkle" aria-hidden="true"></span>' + esc(t('ai.optin.enable')) + '</button>' +
    '<button type="button" class="btn" data-ai="payload">' + esc(t('ai.payload.open')) + '</button></div>' +
    '<p class="sub ai-foot">' + esc(t('ai.optin.foot')) + '</p></div>';
  return html;
}

function aiSelect(attr, options, value, label) {
  return '<select ' + attr + ' aria-label="' + esc(label) + '">' + options.map(([v, text]) => '<option value="' +
    esc(v) + '"' + (v === value ? ' selected' : '') + '>' + esc(text) + '</option>').join('') + '</select>';
}

function aiProviderName(p) { return p === 'ollama' ? t('ai.setup.local') : (AI_PROVIDER_NAMES[p] || p); }

function aiModelField(s) {
  const p = s.provider;
  if (p === 'ollama') {
    const names = Array.isArray(ai.models) ? ai.models.slice() : [];
    if (s.model && !names.includes(s.model)) names.unshift(s.model);
    const opts = [['', t('ai.setup.noModels')]].concat(names.map((n) => [n, n]));
    return '<div class="row">' + aiSelect('data-ai-set="model"', names.length ? names.map((n) => [n, n]) : opts,
      s.model || '', t('ai.setup.model')) + '<button type="button" class="btn sm" data-ai="models">' +
      '<span class="i i-refresh" aria-hidden="true"></span>' + esc(t('common.refresh')) + '</button></div>' +
      '<p class="sub">' + esc(t('ai.setup.ollamaHint')) + '</p>';
  }
  const known = p === 'anthropic' && Array.isArray(s.anthropicModels) ? s.anthropicModels : [];
  const custom = ai.customModel || (s.model && !known.includes(s.model));
  const opts = [['', t('ai.setup.default') + (!s.model && s.effectiveModel ? ' (' + s.effectiveModel + ')' : '')]]
    .concat(known.map((m) => [m, m]), [['*', t('ai.setup.custom')]]);
  let html = aiSelect('data-ai-set="modelChoice"', opts, custom ? '*' : (s.model || ''), t('ai.setup.model'));
  if (custom) {
    html += '<input type="text" data-ai-set="customModel" maxlength="120" spellcheck="false" value="' + esc(s.model) +
      '" placeholder="' + esc(t('ai.setup.customPh')) + '" aria-label="' + esc(t('ai.setup.custom')) + '">';
  }
  return html;
}

function aiKeyRow(provider, label) {
  const k = (ai.status.keys || {})[provider] || {};
  return '<div class="field ai-key" data-ai-key-row="' + esc(provider) + '"><label>' + esc(label) + '</label>' +
    '<div class="row"><span class="pill ' + (k.hasKey ? 'ok' : 'muted') + ' ai-masked">' +
    esc(k.hasKey ? k.masked : t('ai.key.none')) + '</span>' +
    '<input type="password" autocomplete="off" spellcheck="false" data-ai-key-input="' + esc(provider) +
    '" placeholder="' + esc(t('ai.key.ph')) + '" aria-label="' + esc(label) + '">' +
    '<button type="button" class="btn sm primary" data-ai="key-save" data-provider="' + esc(provider) + '">' +
    esc(t('common.save')) + '</button>' +
    (k.hasKey ? '<button type="button" class="btn sm ghost" data-ai="key-clear" data-provider="' + esc(provider) + '">' +
      esc(t('ai.key.clear')) + '</button>' : '') + '</div></div>';
}

function aiSetup() {
  const s = ai.status;
  const p = s.provider;
  let html = '<div class="card ai-setup"><div class="card-head"><h2>' + esc(t('ai.setup.title')) + '</h2>' +
    '<label class="switch"><input type="checkbox" data-ai-set="enabled" checked aria-label="' + esc(t('ai.enabled')) +
    '"><span class="track"></span></label></div><p class="sub">' + esc(t('ai.enabledHint')) + '</p>';
  html += '<div class="grid-2"><div class="field"><label>' + esc(t('ai.setup.provider')) + '</label>' +
    aiSelect('data-ai-set="provider"', AI_PROVIDERS.map((x) => [x, aiProviderName(x)]), p, t('ai.setup.provider')) +
    '</div><div class="field"><label>' + esc(t('ai.setup.model')) + '</label>' + aiModelField(s) + '</div>' +
    '<div class="field"><label>' + esc(t('ai.setup.effort')) + '</label>' +
    aiSelect('data-ai-set="effort"', ['low', 'medium', 'high'].map((x) => [x, t('ai.effort.' + x)]), s.effort,
      t('ai.setup.effort')) + '</div></div>';
  if (p !== 'ollama') html += aiKeyRow(p, t('ai.key.label', { provider: aiProviderName(p) }));
  html += '<div class="row">';
  if (p === 'openrouter') {
    const has = s.keys && s.keys.openrouter && s.keys.openrouter.hasKey;
    html += '<button type="button" class="btn" data-ai="login">' + esc(t(has ? 'ai.login.again' : 'ai.login')) + '</button>';
  }
  html += '<button type="button" class="btn" data-ai="test">' + esc(t('ai.test')) + '</button></div>';
  if (p === 'openrouter') html += '<p class="sub">' + esc(t('ai.login.hint')) + '</p>';
  html += '<h3>' + esc(t('ai.image.title')) + '</h3><p class="sub">' + esc(t('ai.image.hint')) + '</p>' +
    aiSelect('data-ai-set="imageProvider"', [['none', t('ai.image.none')], ['openai', 'OpenAI']], s.imageProvider,
      t('ai.image.title'));
  if (s.imageProvider === 'openai' && p !== 'openai') html += aiKeyRow('openai', t('ai.key.openaiImages'));
  return html + '</div>';
}

function aiPrivacy() {
  const s = ai.status;
  return '<div class="card ai-privacy"><h2>' + esc(t('ai.privacy.title')) + '</h2>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('ai.privacy.titles')) + '</b><span>' +
    esc(t('ai.privacy.titlesHint')) + '</span></div><label class="switch"><input type="checkbox" data-ai-set="sendTitles"' +
    (s.sendTitles ? ' checked' : '') + ' aria-label="' + esc(t('ai.privacy.titles')) + '"><span class="track"></span></label>' +
    '</div><div class="row"><button type="button" class="btn" data-ai="payload"><span class="i i-eye" aria-hidden="true">' +
    '</span>' + esc(t('ai.payload.open')) + '</button></div></div>';
}

function aiTabs() {
  return '<div class="ai-tabs" role="tablist">' + AI_TABS.map((k) => '<button type="button" role="tab" class="ai-tab' +
    (k === ai.tab ? ' on' : '') + '" aria-selected="' + (k === ai.tab) + '" data-ai-tab="' + k + '">' +
    esc(t('ai.tab.' + k)) + '</button>').join('') + '</div>';
}

function aiBusyLine() {
  return ai.busy ? '<p class="ai-progress" role="status">' + esc(aiStageText(ai.progress)) + '</p>' : '';
}

function aiPromptPanel(kind) {
  const value = ai.prompts[kind] || '';
  let html = '<textarea class="ai-prompt" data-ai-prompt="' + kind + '" rows="3" maxlength="2000" placeholder="' +
    esc(t('ai.ph.' + kind)) + '" aria-label="' + esc(t('ai.tab.' + kind)) + '">' + esc(value) + '</textarea>';
  const n = AI_EXAMPLES[kind] || 0;
  if (n) {
    html += '<div class="chips ai-examples"><span class="sub">' + esc(t('ai.try')) + '</span>';
    for (let i = 1; i <= n; i++) {
      html += '<button type="button" class="chip" data-ai-ex="' + esc('ai.ex.' + kind + i) + '">' +
        esc(t('ai.ex.' + kind + i)) + '</button>';
    }
    html += '</div>';
  }
  html += '<div class="row ai-go">';
  if (kind === 'focus') {
    html += '<label class="ai-inline">' + esc(t('ai.focus.minutes')) + ' <input type="range" min="' + AI_FOCUS_MIN +
      '" max="' + AI_FOCUS_MAX + '" step="' + AI_FOCUS_STEP + '" data-ai-minutes value="' + esc(ai.minutes) + '"> ' +
      '<output class="ai-minutes">' + esc(ai.minutes) + '</output></label>';
  } else if (kind === 'layout') {
    html += '<input type="text" maxlength="64" data-ai-saveas value="' + esc(ai.saveAs) + '" placeholder="' +
      esc(t('ai.layout.saveAsPh')) + '" aria-label="' + esc(t('ai.layout.saveAs')) + '">';
  } else if (kind === 'wallpaper') {
    html += aiSelect('data-ai-wall="mode"', [['perMonitor', t('ai.wall.perMonitor')], ['panorama', t('ai.wall.panorama')]],
      ai.wallMode, t('ai.wall.mode')) +
      aiSelect('data-ai-wall="style"', [['', t('common.none')]].concat((ai.status.styles || []).map((x) =>
        [x, aiHas('ai.style.' + x) ? t('ai.style.' + x) : x])), ai.wallStyle, t('ai.tab.wallpaper'));
  }
  const go = kind === 'organize' ? 'ai.go.organize' : kind === 'wallpaper' ? 'ai.go.wallpaper' : 'ai.go.plan';
  html += '<button type="button" class="btn primary" data-ai="go"' + (ai.busy ? ' disabled' : '') + '>' +
    '<span class="i i-sparkle" aria-hidden="true"></span>' + esc(t(go)) + '</button></div>';
  return html;
}

function aiWarnings(list) {
  return (list || []).filter((w) => aiHas('ai.warn.' + w)).map((w) => '<p class="alert ai-warn" data-ai-warn="' +
    esc(w) + '">' + esc(t('ai.warn.' + w)) + '</p>').join('');
}

// The monitors and, for each previewed window, where it is and where the plan puts it.
function aiPreviewMap(preview) {
  const list = Array.isArray(preview) ? preview : [];
  if (!list.length || !state.monitors.length) return '';
  const mons = state.monitors.map((m) => ({ x: m.x, y: m.y, w: m.width, h: m.height, index: m.index }));
  const f = MonGeom.fit(mons.concat(list.map((p) => p.to)), AI_MAP.w, AI_MAP.h, AI_MAP.pad);
  const at = pvPlace(f);
  let svg = '<svg class="ai-map" viewBox="0 0 ' + AI_MAP.w + ' ' + AI_MAP.h + '" role="img" aria-label="' +
    esc(t('ai.plan')) + '">';
  for (const m of mons) {
    const r = at(m);
    svg += pvRect(r, 'rx="4" class="ai-map-mon"') + '<text x="' + pvNum(r.x + 6) + '" y="' + pvNum(r.y + 16) +
      '" font-size="13" class="ai-map-num">' + esc(m.index) + '</text>';
  }
  for (const p of list) {
    if (!p.from || !p.to) continue;
    const a = at(p.from);
    const b = at(p.to);
    const ca = pvCenter(a);
    const cb = pvCenter(b);
    svg += '<g class="ai-map-win" data-ai-hwnd="' + esc(p.hwnd) + '">' +
      pvRect(a, 'class="ai-map-from" fill="none" stroke-dasharray="5 4"') +
      (p.minimized ? '' : pvRect(b, 'rx="3" class="ai-map-to"')) +
      '<line x1="' + pvNum(ca.x) + '" y1="' + pvNum(ca.y) + '" x2="' + pvNum(cb.x) + '" y2="' + pvNum(cb.y) +
      '" class="ai-map-arrow"/><text x="' + pvNum(b.x + 4) + '" y="' + pvNum(b.y + b.h - 6) + '" font-size="12">' +
      esc(p.exe) + '</text></g>';
  }
  return svg + '</svg>';
}

function aiPlanCard(plan, i, count) {
  const steps = Array.isArray(plan.steps) ? plan.steps : [];
  const okCount = steps.filter((s) => s.ok).length;
  let html = '<div class="card ai-plan" data-ai-plan="' + i + '"><div class="card-head"><h3>' +
    esc(count > 1 ? t('ai.option', { n: i + 1 }) : t('ai.plan')) + '</h3>' +
    (plan.valid ? aiPill(true, t('ai.validated')) : aiPill(false, t('ai.someInvalid'))) + '</div>' +
    '<p class="ai-summary">' + esc(plan.summary) + '</p>' + aiPreviewMap(plan.preview) + '<ol class="list ai-steps">';
  steps.forEach((s, n) => {
    html += '<li class="item ai-step" data-ai-step="' + n + '"><span class="ai-n">' + esc(t('ai.stepN', { n: n + 1 })) +
      '</span><span class="grow ai-step-text">' + esc(aiStepText(s)) + '</span>' +
      (s.ok ? aiPill(true, t('ai.valid')) : '<span class="pill warn ai-verdict">' + esc(aiErrText(s.error)) + '</span>') +
      '</li>';
  });
  html += '</ol><p class="sub">' + esc(t('ai.stepsValid', { ok: okCount, total: steps.length })) + '</p>' +
    '<div class="row">';
  if (plan.kind === 'focus') {
    html += '<button type="button" class="btn primary" data-ai="focus-start" data-plan="' + i + '"' +
      (okCount && !(ai.status && ai.status.focus) ? '' : ' disabled') + '>' + esc(t('ai.focus.start')) + '</button>';
  } else {
    html += '<button type="button" class="btn primary" data-ai="run" data-plan="' + i + '"' + (okCount ? '' : ' disabled') +
      '>' + esc(t('ai.run')) + '</button>';
  }
  return html + '<button type="button" class="btn ghost" data-ai="discard">' + esc(t('ai.discard')) + '</button></div></div>';
}

function aiExecCard() {
  const r = ai.exec;
  if (!r) return '';
  const failed = Array.isArray(r.failed) ? r.failed : [];
  let html = '<div class="card ai-exec"><p class="ai-exec-line">' + esc(t('ai.execResult', { done: Number(r.done) || 0,
    failed: failed.length })) + '</p>';
  if (failed.length) {
    html += '<ul class="list ai-failed">' + failed.map((f) => '<li class="item"><span class="ai-n">' +
      esc(t('ai.stepN', { n: Number(f.index) + 1 })) + '</span><span class="grow">' + esc(aiErrText(f)) + '</span></li>').join('') +
      '</ul>';
  }
  return html + '</div>';
}

function aiFocusCard() {
  const f = ai.status && ai.status.focus;
  if (!f) return '';
  return '<div class="card ai-focus" role="status"><div class="card-head"><h3>' + esc(t('ai.focus.active')) + '</h3>' +
    '<span class="ai-focus-left">' + esc(aiClock(aiLeft())) + '</span></div><p class="sub">' +
    esc(t('ai.focus.restoreHint')) + '</p><div class="row"><button type="button" class="btn" data-ai="focus-end">' +
    esc(t('ai.focus.end')) + '</button></div></div>';
}

function aiScheduleCard(s) {
  const points = Array.isArray(s.points) ? s.points : [];
  return '<div class="card ai-schedule"><h3>' + esc(t('ai.schedule.title')) + '</h3><p class="ai-summary">' +
    esc(s.summary) + '</p><ul class="list ai-points-list">' + points.map((p) => '<li class="item"><span class="grow">' +
    esc(p.time) + '</span><b>' + esc(p.value) + ' %</b></li>').join('') + '</ul><div class="row">' +
    '<button type="button" class="btn primary" data-ai="schedule-accept"' + (points.length ? '' : ' disabled') + '>' +
    esc(t('ai.schedule.accept')) + '</button><button type="button" class="btn ghost" data-ai="discard">' +
    esc(t('ai.discard')) + '</button></div></div>';
}

function aiDiagParams(issue) {
  return Object.assign({}, issue.params && typeof issue.params === 'object' ? issue.params : {});
}

function aiDiagnosePanel() {
  const d = ai.diag;
  let html = '<p class="sub">' + esc(t('ai.diag.sub')) + '</p><div class="row ai-go">' +
    '<button type="button" class="btn primary" data-ai="diag-run"' + (ai.busy ? ' disabled' : '') + '>' +
    esc(t(d ? 'ai.diag.rerun' : 'ai.diag.run')) + '</button>';
  if (d && d.issues && d.issues.length) {
    html += '<button type="button" class="btn" data-ai="diag-explain"' + (ai.busy ? ' disabled' : '') + '>' +
      esc(t('ai.diag.explain')) + '</button>';
  }
  html += '</div>' + aiBusyLine();
  if (!d) return html;
  const issues = Array.isArray(d.issues) ? d.issues : [];
  if (!issues.length) return html + '<div class="empty ai-diag-none">' + esc(t('ai.diag.none')) + '</div>';
  html += '<p>' + esc(t('ai.diag.lead', { count: issues.length })) + '</p><div class="list ai-issues">';
  issues.forEach((issue, i) => {
    const code = AI_DIAG_CODES.includes(issue.code) ? issue.code : null;
    const title = code ? t('ai.diag.' + code, aiDiagParams(issue)) : String(issue.code);
    const explained = d.ai && Array.isArray(d.ai.items) ? d.ai.items.find((x) => x.code === issue.code) : null;
    html += '<div class="item ai-issue" data-ai-issue="' + esc(issue.code) + '"><span class="pill ' +
      (issue.severity === 'warn' ? 'warn' : 'muted') + '">' + esc(issue.severity) + '</span><div class="grow"><div class="t">' +
      esc(title) + '</div>' + (code ? '<div class="s">' + esc(t('ai.diagHint.' + code)) + '</div>' : '') +
      (explained ? '<div class="s ai-explained">' + esc(explained.explanation) + '</div>' : '') + '</div>';
    if (issue.fix && issue.fix.kind === 'maxRefresh') {
      html += '<button type="button" class="btn sm" data-ai="fix" data-issue="' + i + '">' +
        esc(t('ai.fix.maxRefresh', { hz: issue.fix.refreshHz })) + '</button>';
    } else if (issue.fix && issue.fix.kind === 'enableStickyFix') {
      html += '<button type="button" class="btn sm" data-ai="fix" data-issue="' + i + '">' + esc(t('ai.fix.sticky')) + '</button>';
    }
    html += '</div>';
  });
  html += '</div>';
  if (d.ai && d.ai.summary) html += '<p class="ai-summary ai-diag-summary">' + esc(d.ai.summary) + '</p>';
  return html;
}

function aiWallPanel() {
  const s = ai.status;
  const keys = s.keys || {};
  let html = '';
  if (!(keys.openai && keys.openai.hasKey)) html += '<p class="alert ai-wall-key">' + esc(t('ai.wall.needKey')) + '</p>';
  html += aiPromptPanel('wallpaper') + aiBusyLine();
  const w = ai.wall;
  if (w && Array.isArray(w.images)) {
    html += '<div class="card ai-wall"><p>' + esc(t('ai.wall.ready')) + '</p><div class="ai-thumbs">';
    for (const im of w.images) {
      const src = typeof im.thumb === 'string' && im.thumb.startsWith('data:image/jpeg;base64,') ? im.thumb : '';
      html += '<figure class="ai-thumb">' + (src ? '<img src="' + esc(src) + '" alt="' +
        esc(t('ai.wall.alt', { n: im.index, name: im.name })) + '">' : '') + '<figcaption>' +
        esc(im.index + '. ' + im.name + ' · ' + im.width + '×' + im.height) + '</figcaption></figure>';
    }
    html += '</div><div class="row"><button type="button" class="btn primary" data-ai="wall-apply">' +
      esc(t('ai.wall.apply')) + '</button><button type="button" class="btn ghost" data-ai="discard">' +
      esc(t('ai.discard')) + '</button></div></div>';
  }
  return html;
}

function aiTabPanel() {
  const kind = ai.tab;
  let html = '<div class="card ai-panel" role="tabpanel" data-ai-panel="' + kind + '">';
  if (kind === 'diagnose') return html + '<h2>' + esc(t('ai.diag.title')) + '</h2>' + aiDiagnosePanel() + '</div>';
  if (kind === 'wallpaper') return html + aiWallPanel() + '</div>';
  html += aiPromptPanel(kind) + aiBusyLine();
  const r = ai.result && ai.result.kind === kind ? ai.result : null;
  if (!r && !ai.busy) html += '<p class="sub ai-empty">' + esc(t('ai.empty.' + kind)) + '</p>';
  html += '</div>';
  if (r) {
    html += aiWarnings(r.warnings);
    if (kind === 'schedule' && r.schedule) html += aiScheduleCard(r.schedule);
    const plans = Array.isArray(r.plans) ? r.plans : [];
    plans.forEach((p, i) => { html += aiPlanCard(p, i, plans.length); });
  }
  if (ai.exec && ai.exec.kind === kind) html += aiExecCard();
  return html;
}

function aiUsageCard() {
  const u = ai.usage;
  if (!u) return '';
  const used = (Number(u.inputTokens) || 0) + (Number(u.outputTokens) || 0);
  const warnAt = Number(u.warnAt) || 0;
  const pct = warnAt ? Math.min(100, Math.floor(used * 100 / warnAt)) : 0;
  const over = warnAt > 0 && used >= warnAt;
  return '<div class="card ai-usage"><div class="card-head"><h2>' + esc(t('ai.usage.title')) + '</h2><span class="sub">' +
    esc(u.month) + '</span></div><div class="ai-meter' + (over ? ' over' : '') + '" role="meter" aria-valuemin="0" ' +
    'aria-valuemax="100" aria-valuenow="' + pct + '" aria-label="' + esc(t('ai.usage.title')) + '"><span data-css="width:' +
    pct + '%"></span></div><p class="ai-usage-line">' + esc(t('ai.usage.tokens', { used: fmtNum(used),
    limit: warnAt ? fmtNum(warnAt) : '—' })) + '</p><dl class="kv"><dt>' + esc(t('ai.usage.requests')) + '</dt><dd>' +
    esc(fmtNum(u.requests)) + '</dd><dt>' + esc(t('ai.usage.images')) + '</dt><dd>' + esc(fmtNum(u.images)) +
    '</dd><dt>' + esc(t('ai.usage.in')) + '</dt><dd>' + esc(fmtNum(u.inputTokens)) + '</dd><dt>' + esc(t('ai.usage.out')) +
    '</dt><dd>' + esc(fmtNum(u.outputTokens)) + '</dd></dl>' + aiWarnField() + '<p class="sub">' +
    esc(t('ai.usage.local')) + '</p></div>';
}

// The monthly token threshold the meter and the plan request's warning use; 0 turns the warning off.
function aiWarnField() {
  if (!ai.status) return '';
  const v = ai.status.monthlyTokenWarn === undefined ? 2000000 : ai.status.monthlyTokenWarn;
  return '<div class="setting ai-warn-at"><div class="txt"><b>' + esc(t('ai.usage.warnAt')) + '</b><span>' +
    esc(t('ai.usage.warnOff')) + '</span></div><input type="number" min="0" max="' + AI_WARN_MAX + '" step="1" ' +
    'data-ai-set="monthlyTokenWarn" value="' + esc(v) + '" aria-label="' + esc(t('ai.usage.warnAt')) + '"></div>';
}

// Stores a typed threshold and shows the meter against it; a field left empty or below 0 gets the stored
// value back without a save. The stored value typed again saves nothing: the browser sends a second change
// for a field the save's redraw replaced, and a second save would redraw the page while the next value is
// being typed.
async function aiSetWarn(el) {
  const text = String(el.value).trim();
  const v = Math.round(Number(text));
  if (!text || !Number.isFinite(v) || v < 0) {
    el.value = String(aiConfig().monthlyTokenWarn);
    return;
  }
  const kept = Math.min(v, AI_WARN_MAX);
  if (kept === aiConfig().monthlyTokenWarn) {
    el.value = String(kept);
    return;
  }
  await aiSetConfig({ monthlyTokenWarn: kept }, t('common.saved'));
  await aiLoadUsage();
  aiRedraw();
}

PAGES.ai = function () {
  const undo = ai.status && ai.status.canUndo
    ? '<button type="button" class="btn" data-ai="undo"><span class="i i-undo" aria-hidden="true"></span>' +
      esc(t('ai.undo')) + '</button>' : '';
  const top = head('ai.title', t('ai.subtitle'), undo);
  if (!ai.status) {
    if (ai.error) return top + emptyCard(ai.error);
    if (!ai.loading) setTimeout(() => aiLoad().then(aiRedraw), 0);
    return top + emptyCard(liveOnly() ? t('common.windowsOnly') : t('mon2.loading'));
  }
  if (!ai.status.enabled) return top + aiOptIn() + aiUsageCard();
  const s = ai.status;
  const needsKey = s.provider !== 'ollama' && !(s.keys && s.keys[s.provider] && s.keys[s.provider].hasKey);
  const work = aiFocusCard() + aiTabs() + aiTabPanel();
  // Until the chosen provider has its key, the setup comes first.
  return top + (needsKey ? aiSetup() + work : work + aiSetup()) + aiPrivacy() + aiUsageCard();
};

// ---- actions ----

// A plan as the commands read it back: without the display members, the resolved window in the target.
function aiPlanToSend(plan) {
  const steps = (plan.steps || []).map((s) => {
    const copy = {};
    for (const k of Object.keys(s)) if (!['ok', 'error', 'hwnd', 'exe'].includes(k)) copy[k] = s[k];
    if (s.hwnd !== undefined && s.hwnd !== null) copy.target = Object.assign({}, copy.target || {}, { hwnd: s.hwnd });
    return copy;
  });
  return { kind: plan.kind, summary: plan.summary, steps };
}

async function aiAsk() {
  const kind = ai.tab;
  const prompt = String(ai.prompts[kind] || '').trim();
  if (!prompt && kind !== 'organize') {
    toast(t('ai.typeFirst'), true);
    return;
  }
  const options = { uiLanguage: lang };
  if (kind === 'focus') options.minutes = ai.minutes;
  if (kind === 'layout' && ai.saveAs.trim()) options.saveAs = ai.saveAs.trim();
  ai.result = null;
  ai.exec = null;
  await aiRun(kind, async () => {
    try {
      const r = await call('ai_plan', { kind, prompt, options });
      ai.result = Object.assign({ kind }, r);
    } catch (e) { /* shown */ }
  });
}

async function aiExecute(i) {
  const plan = ai.result && ai.result.plans && ai.result.plans[i];
  if (!plan) return;
  const kind = ai.tab;
  try {
    const r = await call('ai_execute_plan', { plan: aiPlanToSend(plan) });
    ai.exec = Object.assign({ kind }, r);
    ai.result = null;
    if (r && r.displayChanged) await refreshAll();
  } catch (e) { /* shown */ }
  await aiLoad();
  await syncSettings();
  aiRedraw();
}

async function aiFocusStart(i) {
  const plan = ai.result && ai.result.plans && ai.result.plans[i];
  if (!plan) return;
  try {
    const r = await call('ai_focus_start', { plan: aiPlanToSend(plan), minutes: Math.round(ai.minutes) });
    ai.exec = Object.assign({ kind: 'focus' }, r && r.result);
    ai.result = null;
    if (ai.status && r && r.focus) ai.status.focus = r.focus;
    aiFollowFocus();
    toast(t('ai.focus.started', { minutes: r && r.focus ? r.focus.minutes : ai.minutes }));
  } catch (e) { /* shown */ }
  await aiLoad();
  aiRedraw();
}

async function aiPayload() {
  const kind = ai.tab === 'diagnose' || AI_TABS.includes(ai.tab) ? ai.tab : 'command';
  const p = await call('ai_preview_payload', { kind }).catch(() => null);
  if (!p) return;
  const body = '<p class="sub">' + esc(t('ai.payload.lead')) + '</p><dl class="kv ai-payload-kv"><dt>' +
    esc(t('ai.setup.provider')) + '</dt><dd data-ai-payload="provider">' + esc(aiProviderName(p.provider)) + '</dd><dt>' +
    esc(t('ai.setup.model')) + '</dt><dd data-ai-payload="model">' + esc(p.model) + '</dd><dt>' +
    esc(t('ai.payload.host')) + '</dt><dd data-ai-payload="host">' + esc(p.host) + '</dd></dl><p data-ai-payload="titles">' +
    esc(t(p.titlesIncluded ? 'ai.payload.titlesOn' : 'ai.payload.titlesOff')) + '</p>' +
    (p.system ? '<h3>' + esc(t('ai.payload.system')) + '</h3><pre class="ai-pre" data-ai-payload="system">' +
      esc(p.system) + '</pre>' : '') + '<h3>' + esc(t('ai.tab.' + kind)) + '</h3><pre class="ai-pre" data-ai-payload="user">' +
    esc(JSON.stringify(p.user, null, 2)) + '</pre><p class="sub">' + esc(t('ai.payload.never')) + '</p>';
  if ($('#sheet').open) $('#sheet').close();
  sheet(t('ai.payload.title'), body);
}

async function aiSaveKey(provider) {
  const input = $('[data-ai-key-input="' + provider + '"]');
  const key = input ? input.value.trim() : '';
  if (!key) return;
  try {
    aiSetStatus(await call('ai_set_key', { provider, key }, t('ai.key.saved')));
  } catch (e) { /* shown; the field keeps what was pasted */ return; }
  aiRedraw();
}

async function aiDiagnose(useAi) {
  await aiRun('diagnose', async () => {
    try {
      ai.diag = await call('ai_diagnose', useAi ? { useAi: true, uiLanguage: lang } : { useAi: false });
    } catch (e) { /* shown */ }
  });
}

async function aiFix(i) {
  const issue = ai.diag && ai.diag.issues && ai.diag.issues[i];
  const fix = issue && issue.fix;
  if (!fix) return;
  if (fix.kind === 'maxRefresh') {
    try {
      await call('set_display_mode', { id: fix.monitorId, width: fix.width, height: fix.height, refreshHz: fix.refreshHz });
    } catch (e) { return; }
    await refreshAll();
  } else if (fix.kind === 'enableStickyFix' && state.settings) {
    state.settings.cursor = Object.assign({}, state.settings.cursor || {}, { stickyEdgeFix: true });
    try { await saveSettingsNow(t('common.saved')); } catch (e) { return; }
  }
  await aiDiagnose(false);
}

async function aiWallGo() {
  const prompt = String(ai.prompts.wallpaper || '').trim();
  if (!prompt) {
    toast(t('ai.typeFirst'), true);
    return;
  }
  ai.wall = null;
  await aiRun('wallpaper', async () => {
    try {
      ai.wall = await call('ai_generate_wallpaper', { prompt, mode: ai.wallMode, style: ai.wallStyle });
    } catch (e) { /* shown */ }
  });
}

async function aiWallApply() {
  if (!ai.wall) return;
  try {
    const n = await call('ai_apply_wallpaper', { id: String(ai.wall.id) });
    toast(t('ai.wall.applied', { count: Number(n) || 0 }));
  } catch (e) { return; }
  await syncSettings();
}

async function aiAcceptSchedule() {
  const s = ai.result && ai.result.schedule;
  if (!s || !state.settings) return;
  const points = (s.points || []).map((p) => ({ time: String(p.time), value: Number(p.value) }));
  state.settings.brightnessSchedule = Object.assign({}, state.settings.brightnessSchedule || {}, { enabled: true, points });
  try {
    await saveSettingsNow(t('ai.schedule.saved'));
    ai.result = null;
  } catch (e) { /* shown; the settings were reloaded */ }
  aiRedraw();
}

document.addEventListener('click', clickGuard(async (ev) => {
  const b = ev.target.closest('button');
  if (!b || !b.closest('#main') || !ai.status) return;
  if (b.dataset.aiTab) {
    ai.tab = b.dataset.aiTab;
    return render();
  }
  if (b.dataset.aiEx) {
    ai.prompts[ai.tab] = t(b.dataset.aiEx);
    return render();
  }
  const act = b.dataset.ai;
  if (!act) return;
  switch (act) {
    case 'enable': return aiSetConfig({ enabled: true }, t('ai.enabledToast'));
    case 'payload': return aiPayload();
    case 'go': return ai.tab === 'wallpaper' ? aiWallGo() : aiAsk();
    case 'run': return aiExecute(Number(b.dataset.plan));
    case 'focus-start': return aiFocusStart(Number(b.dataset.plan));
    case 'focus-end': {
      const n = await call('ai_focus_cancel', {}).catch(() => null);
      if (n === null) return;
      await aiLoad();
      return aiRedraw();
    }
    case 'discard':
      ai.result = null;
      ai.wall = null;
      return render();
    case 'undo': {
      const n = await call('ai_undo', {}).catch(() => null);
      if (n === null) return;
      toast(t('ai.undone', { count: Number(n) || 0 }));
      ai.exec = null;
      await aiLoad();
      await syncSettings();
      return aiRedraw();
    }
    case 'test': {
      const r = await call('ai_test_connection', {}).catch(() => null);
      if (r) toast(t('ai.testOk', { model: r.model, ms: r.latencyMs }));
      await aiLoadUsage();
      return aiRedraw();
    }
    case 'models': {
      const list = await call('ai_list_ollama_models', {}).catch(() => null);
      if (!list) return;
      ai.models = Array.isArray(list) ? list.map(String) : [];
      if (!ai.models.length) toast(t('ai.setup.noModels'), true);
      return aiRedraw();
    }
    case 'login':
      return aiRun('login', async () => {
        try {
          aiSetStatus(await call('ai_login_openrouter', {}, t('ai.login.done')));
        } catch (e) { /* shown */ }
      });
    case 'key-save': return aiSaveKey(b.dataset.provider);
    case 'key-clear': {
      const s = await call('ai_clear_key', { provider: b.dataset.provider }, t('ai.key.cleared')).catch(() => null);
      if (s) aiSetStatus(s);
      return aiRedraw();
    }
    case 'diag-run': return aiDiagnose(false);
    case 'diag-explain': return aiDiagnose(true);
    case 'fix': return aiFix(Number(b.dataset.issue));
    case 'wall-apply': return aiWallApply();
    case 'schedule-accept': return aiAcceptSchedule();
  }
}));

document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (!el || !el.closest || !el.closest('#main')) return;
  if (el.dataset.aiPrompt) ai.prompts[el.dataset.aiPrompt] = el.value;
  else if (el.dataset.aiSaveas !== undefined) ai.saveAs = el.value;
  else if (el.dataset.aiMinutes !== undefined) aiSetMinutes(el);
});

document.addEventListener('change', async (ev) => {
  const el = ev.target;
  if (!el || !el.closest || !el.closest('#main') || !ai.status) return;
  if (el.dataset.aiMinutes !== undefined) {
    aiSetMinutes(el);
    return;
  }
  if (el.dataset.aiWall) {
    if (el.dataset.aiWall === 'mode') ai.wallMode = el.value;
    else ai.wallStyle = el.value;
    return;
  }
  const key = el.dataset.aiSet;
  if (!key) return;
  switch (key) {
    case 'enabled': return aiSetConfig({ enabled: el.checked });
    case 'sendTitles': return aiSetConfig({ sendTitles: el.checked });
    case 'provider':
      ai.customModel = false;
      ai.models = null;
      return aiSetConfig({ provider: el.value, model: '' });
    case 'modelChoice':
      if (el.value === '*') {
        ai.customModel = true;
        return render();
      }
      ai.customModel = false;
      return aiSetConfig({ model: el.value });
    case 'customModel': return aiSetConfig({ model: el.value.trim() });
    case 'model': return aiSetConfig({ model: el.value });
    case 'effort': return aiSetConfig({ effort: el.value });
    case 'imageProvider': return aiSetConfig({ imageProvider: el.value });
    case 'monthlyTokenWarn': return aiSetWarn(el);
  }
});

// ---- the title-match suggestion on the window-profile page ----

const aiTitle = { profile: null, entry: -1, s: null };

afterRender.push((main, id) => {
  if (id !== 'wprofiles' || typeof wpSel !== 'function' || !wpSel()) return;
  for (const row of main.querySelectorAll('.wp-entry[data-wp-entry]')) {
    if (row.querySelector('[data-ai-title]')) continue;
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn sm ghost';
    b.dataset.aiTitle = row.dataset.wpEntry;
    b.textContent = t('ai.title.suggest');
    row.append(b);
  }
});

function aiTitleSheet() {
  const s = aiTitle.s;
  const reason = s.source === 'local'
    ? (aiHas('ai.reason.' + s.reasonCode) ? t('ai.reason.' + s.reasonCode) : '')
    : s.reason;
  const body = '<p class="sub">' + esc(s.source === 'local' ? t('ai.title.local') : t('ai.title.suggest')) + '</p>' +
    '<p class="row"><code class="pill" data-ai-title-mode>' + esc(s.matchMode) + '</code>' +
    (s.pattern ? '<code data-ai-title-pattern>' + esc(s.pattern) + '</code>' : '') + '</p>' + (reason ? '<p data-ai-title-reason>' + esc(reason) + '</p>' : '') +
    (s.matchesCurrent ? '' : '<p class="alert">' + esc(t('ai.title.noMatch')) + '</p>') +
    '<div class="row end"><button type="button" class="btn primary" data-ai-title-accept>' + esc(t('ai.title.accept')) +
    '</button></div>';
  if ($('#sheet').open) $('#sheet').close();
  sheet(t('ai.title.suggest'), body);
}

document.addEventListener('click', clickGuard(async (ev) => {
  const b = ev.target.closest('button');
  if (!b) return;
  if (b.dataset.aiTitle !== undefined && b.closest('#main')) {
    const p = typeof wpSel === 'function' ? wpSel() : null;
    if (!p) return;
    const entry = Number(b.dataset.aiTitle);
    const s = await call('ai_suggest_title_match', { profile: p.name, entryIndex: entry, uiLanguage: lang }).catch(() => null);
    if (!s) return;
    Object.assign(aiTitle, { profile: p.name, entry, s });
    aiTitleSheet();
    return;
  }
  if (b.dataset.aiTitleAccept !== undefined && b.closest('#sheet')) {
    const p = typeof wpFind === 'function' ? wpFind(aiTitle.profile) : null;
    const e = p && p.entries && p.entries[aiTitle.entry];
    $('#sheet').close();
    if (!e || !aiTitle.s) return;
    const copy = JSON.parse(JSON.stringify(p));
    copy.entries[aiTitle.entry].titleMatch = aiTitle.s.matchMode;
    copy.entries[aiTitle.entry].titlePattern = aiTitle.s.pattern || '';
    const saved = await call('update_window_profile', { profile: copy }, t('common.saved')).catch(() => null);
    if (saved && typeof wpPut === 'function') wpPut(saved);
    render();
  }
}));
