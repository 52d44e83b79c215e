// Русский (Russian)
(window.I18N = window.I18N || {})["ru"] = {
  "meta.name": "Русский"
};
