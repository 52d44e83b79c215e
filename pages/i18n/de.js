// Deutsch (German)
(window.I18N = window.I18N || {})["de"] = {
  "meta.name": "Deutsch"
};
