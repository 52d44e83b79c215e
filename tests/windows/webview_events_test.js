// Windows smoke suite: what the web view host does with the view's ProcessFailed and NewWindowRequested
// events, under Wine, on the stand-in for the WebView2 runtime (fake_webview_runtime.cpp), which raises
// them when a test drops a file "raise" in the folder TESSALY_FAKE_WEBVIEW_EVENTS names. A main frame's
// renderer that ends, or stays unresponsive, has its page loaded again, three times, after which the pages
// go to the browser; what the runtime starts again by itself leaves the page alone; no new window ever
// opens, and an outside address the opener allows goes to the browser.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { waitFor, exited, delay, startDesk, startOnFakeWebView } = desk;

const linesOf = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

test('the view\'s process failures and new-window requests',
  { skip: desk.missing(['tray_quit.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    const { gui, output, events, context, folders } =
      await startOnFakeWebView(d, { raises: 'TESSALY_FAKE_WEBVIEW_EVENTS', holds: 'TESSALY_FAKE_WEBVIEW_HOLD' });
    const { raises, holds } = folders;
    // The index in the record of the first event from `from` on that `pred` takes.
    const nextEvent = (what, from, pred) => waitFor(what, () => {
      const i = events().findIndex((e, at) => at >= from && pred(e));
      return i >= 0 ? i + 1 : 0;
    }).then((n) => n - 1, (e) => { e.message += `\n${context()}`; throw e; });
    // Raises an event on a view, put whole by a rename; gives the index of its record, made once the
    // host's handler has returned. What the host posted from it is done before the next one is raised.
    const raise = async (text) => {
      const from = events().length;
      fs.writeFileSync(path.join(raises, 'raise.tmp'), text);
      fs.renameSync(path.join(raises, 'raise.tmp'), path.join(raises, 'raise'));
      const at = await nextEvent(`the stand-in's ${text}`, from,
        (e) => /^(processFailed|newWindowRequested|raiseFailed)$/.test(e.event));
      assert.notEqual(events()[at].event, 'raiseFailed', context());
      return at;
    };
    const reloads = (from, to = Infinity) => events().filter((e, at) => at >= from && at < to && e.event === 'reload');
    // The main page's request from `from` on, as recorded.
    const mainPage = async (from) => {
      const at = await nextEvent('the main page', from, (e) =>
        e.event === 'request' && e.method === 'GET' && /\/index\.html$/.test(e.uri) && e.status === 200);
      return events()[at];
    };

    const main = await mainPage(0);

    await t.test('a main frame\'s renderer that ends has the page loaded again, with its key', async () => {
      const from = events().length;
      const at = await raise(`processFailed ${main.view} 1`);
      assert.equal(events()[at].heard, true, context());
      const reload = await nextEvent('the reload', at, (e) => e.event === 'reload');
      assert.equal(events()[reload].view, main.view);
      const again = await mainPage(reload);
      assert.equal(again.view, main.view, 'the same view');
      assert.equal(again.uri, main.uri, 'the same page and key');
      assert.equal(events().find((e, i) => i >= from && e.event === 'createEnvironment'), undefined, context());
    });

    await t.test('a subframe\'s renderer and the processes the runtime starts again leave the page alone', async () => {
      const from = events().length;
      // A subframe's renderer, a utility process, the GPU process, one of unknown kind.
      for (const kind of [3, 4, 6, 9]) await raise(`processFailed ${main.view} ${kind}`);
      // Raised after them: a reload posted by any would be recorded before it.
      const end = await raise(`newWindow ${main.view} about:blank`);
      assert.deepEqual(reloads(from, end), [], context());
    });

    await t.test('a main frame that stays unresponsive has its page loaded again, not at the first report', async () => {
      const from = events().length;
      // The runtime tells of it every few seconds while it lasts.
      const first = await raise(`processFailed ${main.view} 2`);
      await delay(1000);
      const second = await raise(`processFailed ${main.view} 2`);
      assert.deepEqual(reloads(first, second), [], context());
      for (let report = 3; reloads(from).length === 0; report++) {
        assert.ok(report <= 60, `no reload after ${report - 1} reports a second apart\n${context()}`);
        await delay(1000);
        await raise(`processFailed ${main.view} 2`);
      }
      const reload = events().findIndex((e, i) => i >= from && e.event === 'reload');
      assert.equal(events()[reload].view, main.view);
      assert.equal((await mainPage(reload)).uri, main.uri, 'the same page and key');
    });

    await t.test('no new window opens: an allowed outside address goes to the browser, any other is refused', async () => {
      // refused: what the log says of it; none for the one that opens.
      const rows = [
        { uri: 'https://example.com/', refused: 'a new window for https://example.com/ asked for by window main is refused' },
        { uri: main.uri, refused: 'a new window for a page of this program asked for by window main is refused' },
        { uri: 'file:///C:/Windows/win.ini', refused: 'a new window for a file address asked for by window main is refused' },
        { uri: 'https://tessaly.app/help' },
      ];
      for (const row of rows) {
        const at = await raise(`newWindow ${main.view} ${row.uri}`);
        assert.deepEqual([events()[at].handled, events()[at].newWindow], [true, false], JSON.stringify(events()[at]));
        const seen = row.refused
          ? () => linesOf(d.logFile).some((l) => l.includes(row.refused))
          : () => d.openedLines().includes(row.uri);
        await waitFor(row.refused || `${row.uri} in the browser`, seen)
          .catch((e) => { e.message += `\n${context()}`; throw e; });
      }
      assert.deepEqual(d.openedLines(), ['https://tessaly.app/help']);
      const key = new URL(main.uri).pathname.split('/')[2];
      assert.deepEqual(linesOf(d.logFile).filter((l) => l.includes('new window') && l.includes(key)), []);
      assert.deepEqual(events().filter((e) => e.event === 'popupOpened'), []);
    });

    await t.test('a renderer that keeps ending has the page loaded again three times, then the pages go to the browser',
      async () => {
        // Every reload so far was of the main view, and within this file's time-out, which is no longer than
        // the ten minutes over which the host counts them: they all count.
        assert.ok(reloads(0).every((e) => e.view === main.view), context());
        assert.ok(reloads(0).length <= 3, context());
        while (reloads(0).length < 3) {
          const at = await raise(`processFailed ${main.view} 1`);
          await nextEvent('the reload', at, (e) => e.event === 'reload' && e.view === main.view);
          await mainPage(at);
        }
        const logged = linesOf(d.logFile).length;
        const opened = d.openedLines().length;
        const from = events().length;
        // The exit past the reloads and two more are raised while the host's thread is held, so that the
        // second reaches the host after the first and ahead of what the first posted. Once the third file is
        // taken, the second's raise has been posted; the third may come before or after the view closed.
        fs.writeFileSync(path.join(holds, 'hold'), '');
        await nextEvent('the host held', from, (e) => e.event === 'held');
        for (let i = 0; i < 3; i++) {
          fs.writeFileSync(path.join(raises, 'raise.tmp'), `processFailed ${main.view} 1`);
          fs.renameSync(path.join(raises, 'raise.tmp'), path.join(raises, 'raise'));
          await waitFor('the raise taken', () => !fs.existsSync(path.join(raises, 'raise')));
        }
        fs.writeFileSync(path.join(holds, 'release'), '');
        const exits = () => events().filter((e, at) => at >= from && e.event === 'processFailed');
        await waitFor('the three exits raised', () => exits().length === 3)
          .catch((e) => { e.message += `\n${context()}`; throw e; });
        assert.deepEqual(exits().slice(0, 2).map((e) => e.heard), [true, true], context());
        await nextEvent('the main view closed', from, (e) => e.event === 'close' && e.view === main.view);
        const address = await waitFor('the main window in the browser', () => d.openedLines()[opened])
          .catch((e) => { e.message += `\n${context()}`; throw e; });
        assert.equal(new URL(address).origin, new URL(main.uri).origin);

        // After that an exit is no longer heard.
        const later = await raise(`processFailed ${main.view} 1`);
        assert.equal(events()[later].heard, false, context());
        assert.deepEqual(reloads(from), [], context());
        assert.equal(events().find((e, at) => at >= from && e.event === 'createEnvironment'), undefined, context());
        assert.deepEqual(d.openedLines().slice(opened), [address]);
        const said = linesOf(d.logFile).slice(logged).filter((l) => l.includes(' [webview] '));
        assert.deepEqual(said.map((l) => l.slice(l.indexOf(' [webview] ') + 11)),
          [`the pages open in the browser: The page of window main was loaded again 3 times within 10 minutes, and its renderer ended once more.`],
          context());
      });

    await t.test('Quit in the tray menu still ends the program', async () => {
      const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
      assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
      assert.equal(await exited(gui), 0, output());
      assert.equal(events().find((e) => e.event === 'unexpected call'), undefined);
    });
  });
