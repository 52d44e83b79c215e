// Windows smoke suite: the overlays' thread is woken by a message posted when the first of a burst of
// changes comes. A post that fails (its queue full) must not leave that change, and every later one,
// waiting until the program stops. Wine's queues have no limit, so the stand-in for the WebView2 runtime
// (fake_webview_runtime.cpp), loaded into the program, makes the program's posts to the overlays' thread
// fail while a file in the folder TESSALY_FAKE_WEBVIEW_REFUSE_POSTS names that thread's window class.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { waitFor, exited, request, startDesk, startHelper, startOnFakeWebView } = desk;

test('an overlay change whose wake-up could not be posted is still carried out',
  { skip: desk.missing(['tray_quit.exe', 'desk_helper.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 },
  async (t) => {
    const d = await startDesk(t);
    const { gui, output, events, context, folders } = await startOnFakeWebView(d, { refusals: 'TESSALY_FAKE_WEBVIEW_REFUSE_POSTS' });
    const { refusals } = folders;
    const deskHelper = startHelper(d);
    assert.equal((await deskHelper.next()).ready, true);

    const navigate = await waitFor('the main page',
      () => events().find((e) => e.event === 'navigate' && /\/index\.html$/.test(e.uri)));
    const m = /^(http:\/\/127\.0\.0\.1:\d+)\/w\/([^/]+)\/index\.html$/.exec(navigate.uri);
    assert.ok(m, navigate.uri);
    const ok = async (command, args = {}) => {
      const res = await request(`${m[1]}/ipc/invoke/${command}`, {
        method: 'POST',
        headers: { 'X-Tessaly-Key': decodeURIComponent(m[2]), Origin: m[1], 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      assert.equal(res.status, 200, `${command}: ${res.text}`);
      return res.text ? JSON.parse(res.text) : null;
    };
    const redirected = events().find((e) => e.event === 'postsRedirected');
    assert.ok(redirected && redirected.slots > 0, JSON.stringify(redirected));
    const shown = async () => (await deskHelper.ask('overlays')).overlays.filter((o) => o.visible);

    const monitors = await ok('get_monitors');
    assert.equal(monitors.length, 2, JSON.stringify(monitors));
    assert.deepEqual(await shown(), []);

    // The first dim overlay's change finds the overlays' queue full.
    const from = events().length;
    fs.writeFileSync(path.join(refusals, 'refuse.tmp'), 'TessalyOverlayHost');
    fs.renameSync(path.join(refusals, 'refuse.tmp'), path.join(refusals, 'refuse'));
    await ok('set_dim', { id: monitors[0].id, level: 0.4 });
    await waitFor('a refused post', () => events().slice(from).find((e) => e.event === 'postRefused'));
    fs.rmSync(path.join(refusals, 'refuse'));

    // The next change wakes the thread, which takes both.
    await ok('set_dim', { id: monitors[1].id, level: 0.4 });
    const sizes = (list) => list.map((o) => `${o.w}x${o.h}`).sort();
    const both = sizes(monitors.map((mon) => ({ w: mon.width, h: mon.height })));
    const overlays = await waitFor('both dim overlays', async () => {
      const now = await shown();
      return JSON.stringify(sizes(now)) === JSON.stringify(both) && now;
    }, 60000).catch(async (e) => {
      e.message += `: shown ${JSON.stringify(await shown())}\n${context()}`;
      throw e;
    });
    assert.equal(overlays.length, 2);

    for (const mon of monitors) await ok('set_dim', { id: mon.id, level: 0 });
    await waitFor('the dim overlays to go', async () => (await shown()).length === 0);
    deskHelper.child.stdin.write('quit\n');
    const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
    assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
    assert.equal(await exited(gui), 0, output());
  });
