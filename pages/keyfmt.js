// Hotkey texts for display: "ctrl+alt+numpad4" becomes "Ctrl + Alt + Num 4". Pure; no document access.
'use strict';
const KeyFmt = (function () {
  const NAMES = {
    slash: '/', backslash: '\\', minus: '-', equal: '=', bracketleft: '[', bracketright: ']', semicolon: ';',
    quote: "'", comma: ',', period: '.', backquote: '`', pageup: 'PgUp', pagedown: 'PgDn', left: '←',
    right: '→', up: '↑', down: '↓', numpadadd: 'Num +', numpadsubtract: 'Num −', numpadmultiply: 'Num *',
    numpaddivide: 'Num /', numpaddecimal: 'Num .', numpadenter: 'Num Enter', enter: 'Enter', space: 'Space',
    tab: 'Tab', backspace: 'Backspace', delete: 'Del', insert: 'Ins', home: 'Home', end: 'End', escape: 'Esc',
    ctrl: 'Ctrl', control: 'Ctrl', cmdorctrl: 'Ctrl', commandorcontrol: 'Ctrl', alt: 'Alt', option: 'Alt',
    shift: 'Shift', super: 'Win', meta: 'Win', cmd: 'Win', command: 'Win',
  };
  const ORDER = ['Ctrl', 'Alt', 'Shift', 'Win'];

  function name(part) {
    const low = part.toLowerCase();
    if (Object.prototype.hasOwnProperty.call(NAMES, low)) return NAMES[low];
    let m;
    if ((m = /^numpad(\d)$/.exec(low))) return 'Num ' + m[1];
    if ((m = /^digit(\d)$/.exec(low))) return m[1];
    if ((m = /^key([a-z])$/.exec(low))) return m[1].toUpperCase();
    if (/^f[1-9]\d?$/.test(low)) return low.toUpperCase();
    if (part.length === 1) return part.toUpperCase();
    return part;
  }

  function parts(text) {
    const raw = String(text || '').split('+').map((p) => p.trim()).filter((p) => p);
    if (!raw.length) return [];
    const key = name(raw[raw.length - 1]);
    const mods = [];
    for (const p of raw.slice(0, -1)) {
      const n = name(p);
      if (!mods.includes(n)) mods.push(n);
    }
    // Unknown modifiers first, then Ctrl, Alt, Shift, Win; a stable sort keeps ties in place.
    mods.sort((a, b) => ORDER.indexOf(a) - ORDER.indexOf(b));
    return mods.concat([key]);
  }

  function text(accel) { return parts(accel).join(' + '); }

  return { parts, text };
})();
if (typeof module !== 'undefined') module.exports = KeyFmt;
