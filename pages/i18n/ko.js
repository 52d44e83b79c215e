// 한국어 (Korean)
(window.I18N = window.I18N || {})["ko"] = {
  "meta.name": "한국어"
};
