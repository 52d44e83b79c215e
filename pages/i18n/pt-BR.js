// Português (Brasil) (Brazilian Portuguese)
(window.I18N = window.I18N || {})["pt-BR"] = {
  "meta.name": "Português (Brasil)"
};
