// 繁體中文 (Traditional Chinese)
(window.I18N = window.I18N || {})["zh-TW"] = {
  "meta.name": "繁體中文"
};
