// Français (French)
(window.I18N = window.I18N || {})["fr"] = {
  "meta.name": "Français"
};
