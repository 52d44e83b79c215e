// Italiano (Italian)
(window.I18N = window.I18N || {})["it"] = {
  "meta.name": "Italiano"
};
