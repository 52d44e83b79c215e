// Release 1.14 of the shell: the scene applied at launch.
'use strict';

V16_NEWS['1.14'] = [['scenes', 'play', 'v114.news']];

const v114BaseSettings = PAGES.settings;
PAGES.settings = function () {
  const base = v114BaseSettings();
  const s = state.settings || {};
  const scenes = Array.isArray(s.scenes) ? s.scenes : [];
  if (!scenes.length) return base;
  const cur = typeof s.startupScene === 'string' ? s.startupScene : '';
  const opts = '<option value=""' + (cur === '' ? ' selected' : '') + '>' + esc(t('v114.set.sceneNone')) + '</option>' +
    scenes.map((sc) => '<option value="' + esc(sc.id) + '"' + (sc.id === cur ? ' selected' : '') + '>' + esc(sc.name) +
      '</option>').join('');
  const row = '<div class="setting"><div class="txt"><b>' + esc(t('v114.set.scene')) + '</b><span>' +
    esc(t('v114.set.sceneHint')) + '</span></div><select id="v114-scene" data-set-sel="startupScene" aria-label="' +
    esc(t('v114.set.scene')) + '">' + opts + '</select></div>';
  const anchor = base.indexOf('data-set="launchAtStartup"');
  if (anchor < 0) return base;
  const end = base.indexOf('</label></div>', anchor);
  if (end < 0) return base;
  const at = end + '</label></div>'.length;
  return base.slice(0, at) + row + base.slice(at);
};
