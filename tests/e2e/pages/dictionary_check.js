// Checks one translation dictionary against the English one, from their file texts. Every problem is a
// sentence naming the language and, where there is one, the key.
'use strict';
const vm = require('node:vm');

// Code, the name the dictionary gives itself, and the language's English name for the first line.
const LANGUAGES = [
  ['en', 'English', ''],
  ['ko', '한국어', 'Korean'],
  ['ja', '日本語', 'Japanese'],
  ['zh-CN', '简体中文', 'Simplified Chinese'],
  ['zh-TW', '繁體中文', 'Traditional Chinese'],
  ['es', 'Español', 'Spanish'],
  ['fr', 'Français', 'French'],
  ['de', 'Deutsch', 'German'],
  ['pt-BR', 'Português (Brasil)', 'Brazilian Portuguese'],
  ['ru', 'Русский', 'Russian'],
  ['it', 'Italiano', 'Italian'],
  ['vi', 'Tiếng Việt', 'Vietnamese'],
];
const LANGS = LANGUAGES.map((l) => l[0]);

// Languages whose plural rules never pick "one": their ".one" twin repeats the plural text.
const NO_ONE_FORM = new Set(['ja', 'ko', 'zh-CN', 'zh-TW', 'vi']);

// Texts a language may keep exactly as English writes them: names, abbreviations and symbols.
const SHARED = ['OK', 'HDMI', 'DDC/CI', 'DisplayPort', 'USB-C', 'DVI', 'VGA', 'MCP', 'VCP', 'Tessaly',
  'OSKAMERE', 'ID', 'URL', 'PIN', 'Wi-Fi', 'HDR', 'JSON', 'API', '%', '—', '…', '·', '×', 'AI', 'Stream Deck',
  'Claude Desktop', 'Claude Code', 'Cursor', 'notepad.exe'];
// Each language's own words that English spells the same way; a language adds to its list when it lands.
const SAME_AS_ENGLISH = Object.fromEntries(LANGS.map((code) => [code, new Set(SHARED)]));
const OWN_WORDS = {
  de: ['Version', 'Zone', 'Zonen', 'Normal', 'Port', 'Original', 'Status', 'Info', 'Hotkeys', 'Name', 'Monitor', 'System', 'Position', 'Beta', 'Monitor {n}', 'Code', 'Standby', 'App', 'Hotkey (optional)', 'Name (optional)', 'Hotkey', 'Alt', 'Layout', 'Diagnose', 'Neon', 'Optional', 'Plan', 'Option {n}', 'Shift'],
  fr: ['Version', 'Zone', 'Zones', 'Normal', 'Port', 'Original', 'Info', 'Dimensions', 'Page', 'Action', 'Mode', 'Images', 'Orientation', 'Position', 'Code', 'Mode {code}', 'Ctrl', 'Alt', 'Message', 'Minutes', 'Photo', 'Nature', 'Plan', 'Option {n}', 'Assistant', 'Local (Ollama)', 'Effort', 'Instructions'],
  es: ['Normal', 'Original', 'Info', 'Mouse', 'Monitor', 'Manual', 'Beta', 'Monitor {n}', '{count} monitor', 'monitor {n}', 'Ctrl', 'Alt', 'Plan', 'Local (Ollama)'],
  'pt-BR': ['Normal', 'Original', 'Info', 'Status', 'Mouse', 'Monitor', 'Backup', 'Manual', 'Beta', 'Monitor {n}', '{count} monitor', 'monitor {n}', 'Ctrl', 'Alt', 'Shift', 'Local (Ollama)', 'Layout', 'Neon'],
  it: ['Normal', 'Info', 'Monitor', 'Hotkey', 'Status', 'Mouse', 'Home', 'Per monitor', 'Backup', 'Trigger', '{count} trigger', 'App / File', 'Beta', 'Monitor {n}', 'Windows Firewall', 'Standby', 'App', '{count} monitor', 'monitor {n}', 'Ctrl', 'Alt', '(build {build})', 'Wireless (Miracast)', 'Layout', 'Neon', 'Provider', 'Privacy'],
  ko: ['Shift', 'Ctrl', 'Alt', '{n}px'],
  ja: [],
  ru: ['Shift', 'Ctrl', 'Alt'],
  'zh-CN': ['Shift', 'Ctrl', 'Alt'],
  'zh-TW': ['Shift', 'Ctrl', 'Alt'],
  vi: ['App / File', 'Shift', 'Ctrl', 'Alt'],
};
for (const [code, words] of Object.entries(OWN_WORDS)) for (const w of words) SAME_AS_ENGLISH[code].add(w);

const NAMES = ['Tessaly', 'OSKAMERE'];

// Evaluates a dictionary's text and returns its object, or the error that stopped it.
function evaluate(code, source) {
  const window = {};
  try {
    vm.runInContext(source, vm.createContext({ window }), { timeout: 1000 });
  } catch (e) {
    return { error: code + ': the dictionary does not run: ' + e.message + '.' };
  }
  const d = window.I18N && window.I18N[code];
  if (!d || typeof d !== 'object') return { error: code + ': the dictionary does not assign I18N["' + code + '"].' };
  return { dict: d };
}

// The entries as a reader that goes line by line finds them (the phone page's language script reads
// the files this way): a trimmed line `"key": "text",` whose text is one JSON string.
function readLines(source) {
  const found = new Map();
  const repeated = [];
  for (let line of source.split('\n')) {
    line = line.replace(/\r$/, '').trim().replace(/,+$/, '');
    if (!line.startsWith('"')) continue;
    const close = line.indexOf('":');
    if (close < 1) continue;
    const key = line.slice(1, close);
    if (!/^[A-Za-z0-9.]+$/.test(key)) continue;
    let text;
    try {
      text = JSON.parse(line.slice(close + 2).trim());
    } catch {
      continue;
    }
    if (typeof text !== 'string') continue;
    if (found.has(key)) repeated.push(key);
    found.set(key, text);
  }
  return { found, repeated };
}

const placeholders = (text) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort().join(',');
const hasMarkup = (text) => /<[A-Za-z/!]|&[a-z]+;|&#/.test(text);
// eslint-disable-next-line no-control-regex
const hasControl = (text) => /[\u0000-\u001f\u007f-\u009f]/.test(text);
const padded = (text) => text !== text.trim();
// A text of placeholders, digits and signs only reads the same in every language.
const wordless = (text) => !/\p{L}/u.test(text.replace(/\{[A-Za-z0-9_]+\}/g, ''));

// Every problem of dictionary `code` (file text `source`) against English (file text `enSource`).
function checkDictionary(code, source, enSource) {
  const lang = LANGUAGES.find((l) => l[0] === code);
  if (!lang) return [code + ': not one of the twelve languages.'];
  const en = evaluate('en', enSource);
  if (en.error) return [en.error];
  const got = evaluate(code, source);
  if (got.error) return [got.error];
  const E = en.dict;
  const D = got.dict;
  const problems = [];
  const say = (key, what) => problems.push(code + ': ' + (key ? 'key "' + key + '" ' : '') + what);

  const lines = source.split('\n');
  const firstLine = code === 'en' ? '// English' : '// ' + lang[1] + ' (' + lang[2] + ')';
  if (lines[0] !== firstLine) say(null, 'the first line should read "' + firstLine + '".');
  const assignment = '(window.I18N = window.I18N || {})["' + code + '"] = {';
  if ((lines[1] || '').trim() !== assignment) say(null, 'the second line should read "' + assignment + '".');
  if (D['meta.name'] !== lang[1]) say('meta.name', 'should be "' + lang[1] + '".');

  const enKeys = Object.keys(E);
  const keys = Object.keys(D);
  const known = new Set(keys);
  for (const k of enKeys) if (!known.has(k)) say(k, 'is missing.');
  for (const k of keys) if (!(k in E)) say(k, 'is not an English key.');
  const common = keys.filter((k) => k in E);
  const enOrder = enKeys.filter((k) => known.has(k));
  const firstOut = common.findIndex((k, i) => k !== enOrder[i]);
  if (firstOut >= 0) say(common[firstOut], 'is out of English order (expected "' + enOrder[firstOut] + '" here).');

  const { found, repeated } = readLines(source);
  for (const k of repeated) say(k, 'stands on more than one line.');
  for (const k of keys) {
    const text = D[k];
    if (typeof text !== 'string') {
      say(k, 'is not a text.');
      continue;
    }
    if (found.get(k) !== text) say(k, 'is not one entry on one line ("key": "text",).');
    const english = E[k];
    if (typeof english !== 'string') continue;
    if (placeholders(text) !== placeholders(english))
      say(k, 'has the placeholders {' + placeholders(text) + '} where English has {' + placeholders(english) + '}.');
    for (const name of NAMES) if (english.includes(name) && !text.includes(name)) say(k, 'drops the name ' + name + '.');
    if (hasMarkup(text) && !hasMarkup(english)) say(k, 'holds markup.');
    if (hasControl(text) && !hasControl(english)) say(k, 'holds a control character.');
    if (padded(text) && !padded(english)) say(k, 'begins or ends with a blank.');
    if (code !== 'en' && k !== 'meta.name' && text === english && !wordless(text) && !SAME_AS_ENGLISH[code].has(text))
      say(k, 'is still the English text.');
    if (NO_ONE_FORM.has(code) && k.endsWith('.one') && (k.slice(0, -4) in D) && text !== D[k.slice(0, -4)])
      say(k, 'should repeat the plural text: this language never picks the "one" form.');
  }
  return problems;
}

module.exports = { LANGUAGES, LANGS, checkDictionary, evaluate, readLines };
