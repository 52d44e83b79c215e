// Español (Spanish)
(window.I18N = window.I18N || {})["es"] = {
  "meta.name": "Español"
};
