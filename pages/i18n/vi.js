// Tiếng Việt (Vietnamese)
(window.I18N = window.I18N || {})["vi"] = {
  "meta.name": "Tiếng Việt"
};
