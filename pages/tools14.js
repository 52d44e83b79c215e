// The window-tools page: one card per tool, each pushed onto TOOLS14_CARDS by the script that owns it.
// This script brings the page and the edge-snapping card.
'use strict';

// Functions () -> markup of one card, in page order.
const TOOLS14_CARDS = [];

// The stored modifier as the page offers it: anything but "ctrl" and "alt" shows as Shift.
function es14Modifier() {
  const m = state.settings && state.settings.edgeSnap ? state.settings.edgeSnap.modifier : '';
  return m === 'ctrl' || m === 'alt' ? m : 'shift';
}

TOOLS14_CARDS.push(function () {
  const es = (state.settings && state.settings.edgeSnap) || {};
  const mod = es14Modifier();
  const opts = ['shift', 'ctrl', 'alt'].map((k) => '<option value="' + k + '"' + (k === mod ? ' selected' : '') + '>' +
    esc(t('v14.es.' + k)) + '</option>').join('');
  return '<div class="card es14"><h2>' + esc(t('v14.es.title')) + '</h2>' +
    sw('edgeSnap.enabled', !!es.enabled, t('v14.es.enabled'), t('v14.es.hint')) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v14.es.modifier')) + '</b></div>' +
    '<select data-set-sel="edgeSnap.modifier" aria-label="' + esc(t('v14.es.modifier')) + '">' + opts + '</select></div></div>';
});

PAGES.tools = function () {
  return head('v14.tools.title', t('v14.tools.subtitle')) + TOOLS14_CARDS.map((card) => card()).join('');
};
