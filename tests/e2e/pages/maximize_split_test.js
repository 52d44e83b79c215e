// On the real program and its simulated desk: with "maximise into the split area" on, a window the user
// maximises on a split monitor is put into the split area it stands in, and one maximised on a monitor
// without a split stays maximised.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram } = require('./real_shell');
const { LIMIT_MS } = require('./browser');

let prog;
let main;
before(async () => {
  prog = await startProgram({ world: 'two_monitors_apps_on_both.json' });
  main = (await prog.request('GET', '/shell/main-key')).value;
});
after(async () => {
  if (prog) await prog.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function invoke(command, args) {
  const res = await fetch(main.origin + '/ipc/invoke/' + command, {
    method: 'POST', headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args || {}),
  });
  assert.equal(res.status, 200, command);
  return res.json();
}

async function desk() {
  return (await prog.request('GET', '/world')).value;
}

// Sets the maximised state of windows as the user's clicks on their maximise buttons do.
async function maximize(changes) {
  const windows = (await desk()).windows.map((w) => (w.hwnd in changes ? Object.assign({}, w, { maximized: changes[w.hwnd] }) : w));
  assert.equal((await prog.request('PATCH', '/world', { windows })).status, 200);
}

test('a window maximised on a split monitor goes into its split area; without a split it stays maximised', async () => {
  const monitors = await invoke('get_monitors');
  const right = monitors.find((m) => m.x === 2560);
  const settings = await invoke('get_settings');
  settings.splitUsage = Object.assign({}, settings.splitUsage, { maximizeButton: true });
  settings.monitorSplits = { [right.stableId]: { columns: [0.5, 0.5], rows: [1], padding: { left: 0, top: 0, right: 0, bottom: 0 } } };
  await invoke('save_settings', { settings });

  // The location hook comes with the switch, on the hook thread; until it is there a maximise goes
  // unseen, so the user's click is repeated until the program answers it. The tries stand 2 s apart so
  // that no window counts as one that keeps re-maximising itself (more than 3 in 5 s).
  const inRightHalf = (w) => !w.maximized && w.x >= right.x + right.width / 2 && w.x + w.width <= right.x + right.width &&
    w.width >= right.width / 2 - 40 && w.height >= 900;
  let mail;
  for (const end = Date.now() + LIMIT_MS; ;) {
    // 81000 stands on the monitor without a split; 81200 on the right half of the split one.
    await maximize({ 81000: true, 81200: true });
    for (const next = Date.now() + 2000; Date.now() < next;) {
      mail = (await desk()).windows.find((w) => w.hwnd === 81200);
      if (inRightHalf(mail)) break;
      await sleep(25);
    }
    if (inRightHalf(mail) || Date.now() > end) break;
    await maximize({ 81000: false, 81200: false });
  }
  assert.ok(inRightHalf(mail), JSON.stringify(mail));
  // The worker takes the maximises in order: the one before 81200's has been handled by now.
  const notes = (await desk()).windows.find((w) => w.hwnd === 81000);
  assert.equal(notes.maximized, true, JSON.stringify(notes));
});
