// Windows smoke suite: what the web view host does when the WebView2 browser process behind its views
// ends, under Wine, on the stand-in for the runtime (fake_webview_runtime.cpp), whose browser process a
// test ends by dropping a file "crash" in a folder. The views are made again from a new environment, a few
// times; after that the main window goes to the browser, as without a runtime.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { waitFor, exited, startDesk, startOnFakeWebView } = desk;

const linesOf = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

test('a WebView2 browser process that ends has the windows made again, and after three times the browser shows them',
  { skip: desk.missing(['tray_quit.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    const { gui, output, events, context, folders } =
      await startOnFakeWebView(d, { crashes: 'TESSALY_FAKE_WEBVIEW_CRASH' });
    const { crashes } = folders;
    const after = (from, pred) => events().slice(from).find(pred);
    const mainPage = (from) => waitFor('the main page', () =>
      after(from, (e) => e.event === 'request' && e.method === 'GET' && /\/index\.html$/.test(e.uri) && e.status === 200));
    // Ends the browser process that runs now and waits until it has.
    const crash = async () => {
      const from = events().length;
      fs.writeFileSync(path.join(crashes, 'crash'), '');
      await waitFor('the browser process ended', () => after(from, (e) => e.event === 'browserExited'));
      return from;
    };

    const first = await mainPage(0);
    const started = () => events().filter((e) => e.event === 'browserStarted').length;
    assert.equal(started(), 1, context());

    await t.test('the views are made again from a new environment, with the same page', async () => {
      const from = await crash();
      const closed = await waitFor('the dead view closed', () => after(from, (e) => e.event === 'close' && e.view === first.view))
        .catch((e) => { e.message += `\n${context()}`; throw e; });
      assert.ok(closed);
      await waitFor('a new environment', () => after(from, (e) => e.event === 'createEnvironment'));
      const again = await mainPage(from);
      assert.notEqual(again.view, first.view);
      assert.equal(again.uri, first.uri, 'the main window keeps its key and page');
      assert.equal(d.openedLines().length, 0, 'no browser was asked to show the main window');
    });

    await t.test('after the third time the main window goes to the browser', async () => {
      for (let i = 2; i <= 3; i++) {
        const from = await crash();
        await mainPage(from);
      }
      assert.equal(started(), 3 + 1, context());
      const from = await crash();
      const address = await waitFor('the main window in the browser', () => d.openedLines()[0])
        .catch((e) => { e.message += `\n${context()}`; throw e; });
      assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\//);
      assert.ok(linesOf(d.logFile).some((l) => l.includes('the pages open in the browser: The WebView2 browser process ended 4 times.')),
        context());
      assert.equal(after(from, (e) => e.event === 'createEnvironment'), undefined, 'no fifth environment');
    });

    await t.test('Quit in the tray menu still ends the program', async () => {
      const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
      assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
      assert.equal(await exited(gui), 0, output());
      assert.equal(events().find((e) => e.event === 'unexpected call'), undefined);
    });
  });
