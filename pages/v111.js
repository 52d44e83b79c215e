// Fixed monitor numbers: a monitor keeps the number the user gave it, whatever Windows does. Chosen in
// the monitors page's details.
'use strict';

const V111_HIGHEST = 16;

function v111Numbers() {
  const s = state.settings;
  return s && s.monitorNumbers && typeof s.monitorNumbers === 'object' ? s.monitorNumbers : {};
}

const v111BaseDetailRows = m2DetailRows;
m2DetailRows = function (c) {
  const base = v111BaseDetailRows(c);
  if (!c || !c.key || !state.settings) return base;
  const cur = Number(v111Numbers()[c.key]) || 0;
  let opts = '<option value="0"' + (cur === 0 ? ' selected' : '') + '>' + esc(t('v111.auto')) + '</option>';
  for (let n = 1; n <= V111_HIGHEST; n++) {
    opts += '<option value="' + n + '"' + (n === cur ? ' selected' : '') + '>' + n + '</option>';
  }
  return base + '<div class="setting v111-fixed"><div class="txt"><b>' + esc(t('v111.number')) + '</b><span>' +
    esc(t('v111.hint')) + '</span></div><select data-v111-key="' + esc(c.key) + '" aria-label="' +
    esc(t('v111.number')) + '">' + opts + '</select></div>';
};

document.addEventListener('change', async (ev) => {
  const el = ev.target;
  if (!el || !el.matches || !el.matches('select[data-v111-key]') || !state.settings) return;
  const key = el.dataset.v111Key;
  const n = Number(el.value) || 0;
  const numbers = Object.assign({}, v111Numbers());
  if (n >= 1 && n <= V111_HIGHEST) numbers[key] = n;
  else delete numbers[key];
  state.settings.monitorNumbers = numbers;
  try {
    await saveSettingsNow(t('common.saved'));
  } catch (e) {
    return;
  }
  await loadMonitors();
  await m2Load(true);
});
