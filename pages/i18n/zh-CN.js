// 简体中文 (Simplified Chinese)
(window.I18N = window.I18N || {})["zh-CN"] = {
  "meta.name": "简体中文"
};
