// Windows smoke suite: the quit when a thread of the front end does not end, under Wine, on the stand-in
// for the WebView2 runtime (fake_webview_runtime.cpp). The stand-in holds the web view host's thread (as a
// modal loop or a runtime hanging in a call would) when the user quits from the tray: the program waits a
// bounded time for it, names it in the log and ends with its exit code, the thread left running. A start
// made during that wait is turned away once and waits, without asking again, for the program to end.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { exe, waitFor, exited, startDesk, startOnFakeWebView } = desk;

const count = (text, what) => text.split(what).length - 1;

test('a quit while the web view host\'s thread is held ends the program without it',
  { skip: desk.missing(['tray_quit.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    const { gui, output, events, context, folders } =
      await startOnFakeWebView(d, { holds: 'TESSALY_FAKE_WEBVIEW_HOLD' });
    const logText = () => (fs.existsSync(d.logFile) ? fs.readFileSync(d.logFile, 'utf8') : '');

    await waitFor('the main page', () => events().find((e) => e.event === 'navigate' && /\/index\.html$/.test(e.uri)))
      .catch((e) => { e.message += `\n${context()}`; throw e; });
    fs.writeFileSync(path.join(folders.holds, 'hold'), '');
    await waitFor('the host held', () => events().some((e) => e.event === 'held'))
      .catch((e) => { e.message += `\n${context()}`; throw e; });

    const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
    assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
    // The hold is never released: only the bound ends the wait for the thread.
    const code = await exited(gui, 120000).catch((e) => { throw new Error(`${e.message}\n${context()}\n${output()}`); });
    assert.equal(code, 0, output());
    assert.match(logText(),
      /threads still running after 5 s \(web view host\): the process ends without waiting for them/, context());
    assert.ok(logText().includes('exiting'), 'the exit sequence ran');
    assert.ok(!fs.readdirSync(d.dataFolder).includes('running18.json'), 'the run marker is gone');
    assert.ok(!events().some((e) => e.event === 'released'), 'the thread was never let go');
    assert.equal(events().find((e) => e.event === 'unexpected call'), undefined);

    // Again, with a later start made as the quit begins: the quitting program turns it away while its end
    // waits for the held thread, and it becomes the running program once that one has ended.
    const starts = () => count(logText(), 'starting on');
    const navigations = () => events().filter((e) => e.event === 'navigate' && /\/index\.html$/.test(e.uri)).length;
    const before = navigations();
    const held = d.run([exe]);
    await waitFor('the main page again', () => navigations() > before);
    const holds = events().filter((e) => e.event === 'held').length;
    fs.writeFileSync(path.join(folders.holds, 'hold'), '');
    await waitFor('the host held again', () => events().filter((e) => e.event === 'held').length > holds);
    const startsBefore = starts();
    const again = await d.runToEnd([desk.helper('tray_quit.exe')]);
    assert.equal(again.code, 0, `tray_quit.exe: ${again.code} ${again.out}`);
    const later = d.run([exe]);
    assert.equal(await exited(held, 120000), 0, context());
    await waitFor('the later start running', () => starts() > startsBefore);
    assert.ok(count(logText(), 'second start turned away') <= 1, `asked once:\n${context()}`);
    const last = await d.runToEnd([desk.helper('tray_quit.exe')]);
    assert.equal(last.code, 0, `tray_quit.exe: ${last.code} ${last.out}`);
    assert.equal(await exited(later, 120000), 0, context());
  });
