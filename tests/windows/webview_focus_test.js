// Windows smoke suite: which window the web view host's records say has the focus, and whether the
// program's requests survive the user's changes of a window, under Wine, on the stand-in for the WebView2
// runtime (fake_webview_runtime.cpp). The host logs each focus change it takes from a window
// (CV_LOG=debug); the stand-in records each view's focus and window, and lets the test hold the host's
// thread while it changes the records, so that the host applies them in one pass.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { waitFor, exited, request, startDesk, jsonOf } = desk;

const runtimeKey = 'HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';

const windowsPathOf = (file) => 'Z:' + path.resolve(file).replace(/\//g, '\\');

test('the focus in the web view host\'s records follows the windows',
  { skip: desk.missing(['tray_quit.exe', 'desk_helper.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    const folder = path.join(d.prefix, 'drive_c', 'fakewebview', '120.0.0.0');
    fs.mkdirSync(path.join(folder, 'EBWebView', 'x64'), { recursive: true });
    fs.copyFileSync(desk.helper('EmbeddedBrowserWebView.dll'),
      path.join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'));
    const reg = await d.runToEnd(['reg', 'add', runtimeKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d',
      'C:\\fakewebview\\120.0.0.0', '/f', '/reg:32']);
    assert.equal(reg.code, 0, reg.out);

    const record = path.join(d.prefix, '..', 'fake-webview.jsonl');
    const holds = path.join(d.prefix, '..', 'holds');
    fs.mkdirSync(holds);
    const linesOf = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);
    const events = () => desk.recordedEvents(record);
    const focusLines = () => linesOf(d.logFile).filter((l) => l.includes('the focus of window'));
    // No sheet answers by itself: a small window stays until it loses the focus.
    const gui = d.run([desk.exe], {
      env: {
        ...d.env,
        CV_LOG: 'debug',
        TESSALY_FAKE_WEBVIEW_LOG: windowsPathOf(record),
        TESSALY_FAKE_WEBVIEW_HOLD: windowsPathOf(holds),
      },
    });
    let output = '';
    gui.stdout.on('data', (x) => { output += x; });
    gui.stderr.on('data', (x) => { output += x; });
    const context = () => {
      const shown = events().filter((e) => /^(createController|moveFocus|close|held|released)$/.test(e.event));
      return `the host's focus lines:\n${focusLines().join('\n')}\nthe stand-in's record:\n${
        shown.map((e) => JSON.stringify(e)).join('\n')}`;
    };
    // The index in the stand-in's record of the first event after `from` that `pred` takes. A wait in vain
    // says what the host and the stand-in did meanwhile.
    const nextEvent = (what, from, pred) => waitFor(what, () => {
      const i = events().findIndex((e, at) => at >= from && pred(e));
      return i >= 0 ? i + 1 : 0;
    }).then((n) => n - 1, (e) => {
      e.message += `\n${context()}\nthe stand-in's record since:\n${
        events().slice(from).map((x) => JSON.stringify(x)).join('\n')}`;
      throw e;
    });

    const navigate = await waitFor('the main page',
      () => events().find((e) => e.event === 'navigate' && /\/index\.html$/.test(e.uri)));
    const m = /^(http:\/\/127\.0\.0\.1:\d+)\/w\/([^/]+)\/index\.html$/.exec(navigate.uri);
    assert.ok(m, navigate.uri);
    const main = { origin: m[1], key: decodeURIComponent(m[2]), view: navigate.view };
    const invoke = async (command, args = {}) => {
      const res = await request(`${main.origin}/ipc/invoke/${command}`, {
        method: 'POST',
        headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      assert.equal(res.status, 200, `${command}: ${res.text}`);
    };
    // Holds the host's thread (its "held" event names the view in front) and lets it go again; held, the
    // host has done the pass of every change made before.
    const hold = async () => {
      const from = events().length;
      fs.writeFileSync(path.join(holds, 'hold'), '');
      const at = await nextEvent('the host held', from, (e) => e.event === 'held');
      return events()[at];
    };
    const release = async () => {
      const from = events().length;
      fs.writeFileSync(path.join(holds, 'release'), '');
      return nextEvent('the host released', from, (e) => e.event === 'released');
    };
    const settle = async () => {
      const held = await hold();
      await release();
      return held;
    };
    // The main window opens in front.
    await waitFor('the main window in front', async () => (await settle()).foreground === main.view);

    await t.test('a small window in front leaves the main window unfocused, and loses the focus to it', async () => {
      const lines = focusLines().length;
      const from = events().length;
      await invoke('cheatsheet_show');
      const front = await settle();
      const created = events().find((e, at) => at >= from && e.event === 'createController' && e.view !== main.view);
      assert.ok(created && front.foreground === created.view, context());
      const sheet = created.view;
      // The main window was told it lost the activation before the sheet had the foreground: the
      // record of a window being deactivated must not read it as still in front.
      assert.deepEqual(focusLines().slice(lines).filter((l) => l.includes('window main ')), [], context());

      const asked = events().length;
      await invoke('plugin:window|set_focus');
      await nextEvent('the main window focused again', asked,
        (e) => e.event === 'moveFocus' && e.view === main.view);
      // The sheet closes once it hears it lost the focus.
      await nextEvent('the cheat sheet closed', asked, (e) => e.event === 'close' && e.view === sheet);
    });

    await t.test('a window shown and focused in one pass keeps its focus while the host shows it', async () => {
      await invoke('plugin:window|hide');
      await settle();
      // Held, the host applies the three changes in one pass: shown minimised (its size and place
      // messages come first), then restored and brought to the front.
      await hold();
      await invoke('plugin:window|show');
      await invoke('plugin:window|minimize');
      await invoke('plugin:window|set_focus');
      const lines = focusLines().length;
      const released = await release();
      await nextEvent('the main window focused', released, (e) => e.event === 'moveFocus' && e.view === main.view);
      assert.deepEqual(focusLines().slice(lines), [], context());
      assert.equal((await settle()).foreground, main.view, context());
    });

    await t.test('a small window closed and opened again while the host is busy gets a view of its own', async () => {
      const from = events().length;
      await invoke('cheatsheet_show');
      const first = await nextEvent('the first sheet\'s page', from,
        (e) => e.event === 'navigate' && /\/cheatsheet\.html/.test(e.uri));
      const page = events()[first].uri.split('#')[0];
      await hold();
      // Its page's answer closes it; the next one opens under the same label with a key of its own.
      assert.equal((await request(`${page}?close`)).status, 204);
      await waitFor('the first sheet closed', async () => (await request(page)).status === 403);
      await invoke('cheatsheet_show');
      const released = await release();
      await nextEvent('the first sheet\'s view closed', released,
        (e) => e.event === 'close' && e.view === events()[first].view);
      const second = await nextEvent('the second sheet\'s page', released,
        (e) => e.event === 'navigate' && /\/cheatsheet\.html/.test(e.uri) && e.uri.split('#')[0] !== page);
      const view = events()[second].view;
      assert.equal((await request(events()[second].uri.split('#')[0])).status, 200);
      // It closes once the main window takes the focus back.
      const asked = events().length;
      await invoke('plugin:window|set_focus');
      await nextEvent('the second sheet closed', asked, (e) => e.event === 'close' && e.view === view);
    });

    // The program asks for a change of the main window while the host is held, and a user moves the window
    // before the host's pass (the move is queued to the host's thread, whose window messages come before
    // the pass): the request is still carried out, and what the program did not ask for follows the user,
    // so that the window comes back where the user put it.
    const windowOf = (held) => held.windows.find((w) => w.view === main.view);
    const showAgain = async () => {
      await invoke('plugin:window|show');
      return settle();
    };
    // The main window's page may not restore it; a second start does.
    const restoreBySecondStart = async () => {
      const second = await d.runToEnd([desk.exe]);
      assert.equal(second.code, 0, second.out);
      return waitFor('the main window restored', async () => {
        const held = await settle();
        return !windowOf(held).minimized && held;
      });
    };
    const unpin = async () => {
      await invoke('main_set_on_top', { on: false });
      const held = await settle();
      assert.equal(windowOf(held).topmost, false, context());
      return held;
    };
    // Each asked command is [name, arguments].
    const requests = [
      { name: 'minimise', ask: [['plugin:window|minimize']], expect: { visible: true, minimized: true },
        then: restoreBySecondStart },
      { name: 'hide', ask: [['plugin:window|hide']], expect: { visible: false }, then: showAgain },
      { name: 'show and focus', before: ['plugin:window|hide'],
        ask: [['plugin:window|show'], ['plugin:window|set_focus']],
        expect: { visible: true, minimized: false, front: true }, then: settle },
      { name: 'pin', ask: [['main_set_on_top', { on: true }]], expect: { visible: true, topmost: true }, then: unpin },
    ];
    for (const [i, c] of requests.entries()) {
      await t.test(`a request to ${c.name} made just before the user moves the window is carried out`, async () => {
        for (const command of c.before || []) await invoke(command);
        const { hwnd } = windowOf(await settle());
        const place = { x: 100 + 40 * i, y: 80 + 30 * i, width: 760 - 20 * i, height: 560 - 20 * i };
        await hold();
        for (const [command, args] of c.ask) await invoke(command, args);
        const moved = await d.runToEnd([desk.helper('desk_helper.exe'), 'place', String(hwnd),
          ...[place.x, place.y, place.width, place.height].map(String)]);
        assert.equal(moved.code, 0, moved.out);
        await release();
        const after = await settle();
        const { visible, minimized, topmost } = windowOf(after);
        const seen = { visible, minimized, topmost, front: after.foreground === main.view };
        assert.deepEqual(seen, { ...seen, ...c.expect }, context());
        const { x, y, width, height } = windowOf(await c.then());
        assert.deepEqual({ x, y, width, height }, place, context());
      });
    }

    // A file dialog that the main window's page opens belongs to the main window: it stays in front of
    // it, and the main window takes no input until the dialog closes. No file is picked here: the dialog
    // is closed as its close button closes it, which cancels it.
    await t.test('a file dialog of the main window belongs to it and keeps it from input while open', async () => {
      const helperExe = desk.helper('desk_helper.exe');
      const { hwnd } = windowOf(await settle());
      const tray = await d.runToEnd([helperExe, 'window-pid', 'TessalyTrayWindow']);
      assert.equal(tray.code, 0, tray.out);
      const { pid } = jsonOf(tray.out);
      const asked = request(`${main.origin}/ipc/invoke/${encodeURIComponent('plugin:dialog|open')}`, {
        method: 'POST',
        headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
        body: JSON.stringify({ title: 'Choose a picture' }),
      });
      const dialog = await waitFor('the file dialog', async () => {
        const listed = await d.runToEnd([helperExe, 'dialogs', String(pid)]);
        return listed.code === 0 && jsonOf(listed.out).dialogs.find((w) => w.visible);
      });
      try {
        assert.equal(dialog.owner, hwnd, 'owned by the main window');
        assert.equal(dialog.ownerEnabled, false, 'the main window takes no input meanwhile');
      } finally {
        const closed = await d.runToEnd([helperExe, 'close', String(dialog.hwnd)]);
        assert.equal(closed.code, 0, closed.out);
      }
      const answer = await asked;
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.text, 'null', 'cancelled');
      const after = await d.runToEnd([helperExe, 'enabled', String(hwnd)]);
      assert.deepEqual(jsonOf(after.out), { enabled: true });
    });

    await t.test('Quit in the tray menu ends the program', async () => {
      const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
      assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
      assert.equal(await exited(gui), 0, output);
      assert.equal(events().find((e) => e.event === 'holdFailed' || e.event === 'unexpected call'), undefined);
    });
  });
