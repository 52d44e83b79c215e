// 日本語 (Japanese)
(window.I18N = window.I18N || {})["ja"] = {
  "meta.name": "日本語"
};
