// Windows smoke suite: the web view host's thread asked to do something while it runs a modal loop, under
// Wine, on the stand-in for the WebView2 runtime (fake_webview_runtime.cpp). A user opens the main window's
// system menu (Alt+Space, typed with xdotool on the desk's X display), whose menu loop runs on the host's
// thread until the menu closes; meanwhile the program opens a window and the user quits from the tray.
// Messages posted to a thread rather than to one of its windows are dropped by such a loop: the window
// would never get its view, and the quit would wait for the host's thread for ever.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { waitFor, exited, request, startDesk, installFakeWebView, windowsPathOf, jsonOf } = desk;

test('a modal loop on the web view host\'s thread holds up neither a new window nor the quit',
  { skip: desk.missing(['tray_quit.exe', 'desk_helper.exe', 'EmbeddedBrowserWebView.dll'], ['xdotool']) || false,
    timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    await installFakeWebView(d);
    const record = path.join(d.prefix, '..', 'fake-webview.jsonl');
    const events = () => desk.recordedEvents(record);
    const gui = d.run([desk.exe], { env: { ...d.env, TESSALY_FAKE_WEBVIEW_LOG: windowsPathOf(record) } });
    let output = '';
    gui.stdout.on('data', (x) => { output += x; });
    gui.stderr.on('data', (x) => { output += x; });
    const context = () => `the log's last lines:\n${d.logLines().slice(-30).join('\n')}\n${output}`;

    const navigate = await waitFor('the main page',
      () => events().find((e) => e.event === 'navigate' && /\/index\.html$/.test(e.uri)));
    const m = /^(http:\/\/127\.0\.0\.1:\d+)\/w\/([^/]+)\/index\.html$/.exec(navigate.uri);
    assert.ok(m, navigate.uri);
    const main = { origin: m[1], key: decodeURIComponent(m[2]), view: navigate.view };
    main.hwnd = events().find((e) => e.event === 'createController' && e.view === main.view).hwnd;
    const invoke = async (command, args = {}) => {
      const res = await request(`${main.origin}/ipc/invoke/${command}`, {
        method: 'POST',
        headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      assert.equal(res.status, 200, `${command}: ${res.text}`);
    };

    // The menus open on the main window's thread.
    const menusOpen = async () => {
      const seen = await d.runToEnd([desk.helper('desk_helper.exe'), 'menus', String(main.hwnd)]);
      assert.equal(seen.code, 0, seen.out);
      return jsonOf(seen.out).menus;
    };
    // The X window Wine shows the main window in (the cheat sheet has the same title, so the main window
    // is the one of its size).
    const xWindow = async () => {
      const found = await d.xdotool(['search', '--onlyvisible', '--name', '^Tessaly$']);
      for (const id of found.out.split('\n').filter((l) => /^\d+$/.test(l))) {
        const geometry = await d.xdotool(['getwindowgeometry', id]);
        const size = /Geometry: (\d+)x(\d+)/.exec(geometry.out);
        if (size && Number(size[1]) < 1280) return id;
      }
      return null;
    };
    // As a user: a click into the main window gives it the keyboard, Alt+Space opens its system menu.
    const openSystemMenu = async () => {
      const x = await waitFor('the main window on the X display', xWindow);
      await waitFor('the system menu', async () => {
        await d.xdotool(['mousemove', '--window', x, '300', '300', 'click', '1']);
        await d.xdotool(['windowfocus', '--sync', x]);
        await d.xdotool(['key', '--clearmodifiers', 'alt+space']);
        return waitFor('the menu loop', async () => (await menusOpen()) > 0, 5000).catch(() => false);
      }, 60000);
    };
    const closeMenus = async () => {
      if ((await menusOpen()) === 0) return;
      const x = await xWindow();
      if (x) await d.xdotool(['windowfocus', '--sync', x]);
      await d.xdotool(['key', 'Escape']);
    };

    await t.test('a window the program opens while the menu is up gets its view', async () => {
      await openSystemMenu();
      const from = events().length;
      await invoke('cheatsheet_show');
      // A request lost in the menu loop comes back with no later change of the windows: none is made here.
      const sheet = await waitFor('the cheat sheet\'s page', () => events().find((e, at) => at >= from &&
        e.event === 'navigate' && /\/cheatsheet\.html/.test(e.uri)), 60000).catch(async (e) => {
        throw new Error(`${e.message} (menus open on the host's thread: ${await menusOpen()})\n${context()}`);
      });
      await closeMenus();
      const page = sheet.uri.split('#')[0];
      assert.equal((await request(`${page}?close`)).status, 204);
      await waitFor('the cheat sheet closed', () => events().find((e) => e.event === 'close' && e.view === sheet.view));
    });

    await t.test('Quit in the tray menu while the menu is up ends the program', async () => {
      await openSystemMenu();
      const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
      assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
      await waitFor('the exit', () => d.logLines().some((l) => l.includes('exiting')), 60000);
      // Ended at once, or once the user closes the menu.
      const ended = await exited(gui, 20000).then(() => true, () => false);
      if (!ended) {
        t.diagnostic(`still running with the menu up (${await menusOpen()} open): the user closes it`);
        await closeMenus();
      }
      assert.equal(await exited(gui, 60000).catch((e) => { throw new Error(`${e.message}\n${context()}`); }), 0);
      assert.ok(events().some((e) => e.event === 'close' && e.view === main.view), 'the main window\'s view closed');
      assert.ok(!fs.readdirSync(d.dataFolder).includes('running18.json'), 'the run marker is gone');
      assert.equal(events().find((e) => e.event === 'unexpected call'), undefined);
    });
  });
