// Windows smoke suite, second part: what Tessaly.exe does with DDC/CI, the desktop shell, the firewall,
// Wi-Fi and power, and the WebView2 runtime, under Wine. Wine has no DDC/CI monitor, no desktop folder
// view or wallpaper object in a fresh prefix, no firewall policy object and no WebView2 runtime: the
// program must answer there as Windows does without them. The web view host itself runs on a stand-in for
// the runtime's DLL (fake_webview_runtime.cpp) that records what the host asks of it.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const desk = require('./wine_desk.js');

const { waitFor, exited, request, startDesk, startTessaly } = desk;

const runtimeKey = 'HKLM\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';


// A TCP port nothing listens on at the moment.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const isPrivateV4 = (a) => /^10\./.test(a) || /^192\.168\./.test(a) || /^172\.(1[6-9]|2\d|3[01])\./.test(a);

// This machine's addresses other than loopback (`all`) and the private IPv4 ones of interfaces whose
// link is up (`up`).
function hostAddresses() {
  const all = [];
  const up = [];
  for (const [name, list] of Object.entries(os.networkInterfaces())) {
    let state = '';
    try { state = fs.readFileSync(`/sys/class/net/${name}/operstate`, 'utf8').trim(); } catch { /* none */ }
    for (const a of list) {
      if (a.internal) continue;
      all.push(a.address);
      if (a.family === 'IPv4' && isPrivateV4(a.address) && state === 'up') up.push(a.address);
    }
  }
  return { all, up };
}

// Quits through the tray menu and waits for the end of the program.
async function quit(d, gui) {
  const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
  assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
  try {
    return await exited(gui);
  } catch (e) {
    e.message += `\nthe log's last lines:\n${d.logLines().slice(-30).join('\n')}`;
    throw e;
  }
}

test('DDC/CI, the desktop shell, the firewall, Wi-Fi and the missing web view under Wine',
  { skip: desk.missing(['tray_quit.exe']) || false, timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    const app = await startTessaly(d);
    const ok = async (command, args) => {
      const r = await app.invoke(command, args);
      assert.equal(r.status, 200, `${command}: ${JSON.stringify(r.value)}`);
      return r.value;
    };
    const refusal = (command, r) => {
      assert.equal(r.status, 400, `${command}: ${JSON.stringify(r.value)}`);
      return r.value;
    };
    const refused = async (command, args) => refusal(command, await app.invoke(command, args));

    await t.test('monitors without DDC/CI: no handles that answer, every feature unsupported, brightness refused', async () => {
      const monitors = await ok('get_monitors');
      assert.equal(monitors.length, desk.screens.length);
      for (const m of monitors) {
        assert.equal(m.ddcSupported, false, m.id);
        assert.equal(m.brightness, null, m.id);
        const read = await ok('ddc18_read', { monitor: m.id });
        assert.equal(read.ddc, false);
        assert.ok(read.features.length > 0);
        for (const f of read.features) assert.deepEqual([f.feature, f.supported, f.reason], [f.feature, false, 'noDdc']);
        assert.equal(await refused('set_brightness', { id: m.id, value: 50 }),
          'This monitor does not support DDC/CI brightness control');
      }
      const inputs = await ok('input_get_state');
      for (const m of inputs.monitors) assert.deepEqual([m.supported, m.supportedKnown], [[], false]);
    });

    await t.test('the desktop folder view and the wallpaper object: the failure Windows gives without them', async () => {
      // The desktop is read on a COM worker of its own, which answers within its deadline. Which step
      // fails depends on how far Wine's own desktop has come up by then: once its folder view is there,
      // listing the icons is what Wine does not implement.
      const status = await ok('icons_status');
      assert.equal(status.available, false);
      assert.match(status.error, /^(The Windows shell is not available|The desktop was not found|The desktop is not shown|The desktop view is not supported|The desktop folder is not available|Cannot list the desktop icons): /);
      if (status.error.startsWith('Cannot list the desktop icons')) {
        // The folder view opened, so turning auto arrange off reaches the view: done, or refused by it.
        const r = await app.invoke('icons_auto_arrange_off');
        if (r.status !== 200) assert.match(refusal('icons_auto_arrange_off', r), /^Cannot change auto arrange: /);
      } else {
        assert.equal(await refused('icons_auto_arrange_off'), status.error);
      }
      assert.match(await refused('set_wallpaper_fit', { fit: 'fill' }), /^Wallpaper service unavailable: /);
    });

    await t.test('extra taskbars register as app bars and are shown', async () => {
      const { config } = await ok('taskbar_get_config');
      const set = await ok('taskbar_set_config', { config: { ...config, enabled: true } });
      assert.equal(set.config.enabled, true);
      await waitFor('the taskbars', () => d.logLines().some((l) => /taskbars: \d+ taskbar\(s\) shown/.test(l)));
    });

    await t.test('the firewall rule cannot be read: not checked, with the rule name', async () => {
      assert.deepEqual(await ok('remote_firewall_status'),
        { checked: false, privateEnabled: false, ruleExists: false, ruleName: 'Tessaly phone remote (TCP 47823)' });
      assert.deepEqual(await ok('remote_firewall_status', { port: 8080 }),
        { checked: false, privateEnabled: false, ruleExists: false, ruleName: 'Tessaly phone remote (TCP 8080)' });
    });

    await t.test('a rule change runs netsh through the shell\'s "runas" verb and waits for its exit code', async () => {
      // Wine has no UAC prompt and its netsh has no firewall context: netsh runs, and the answer is the
      // rule read again (not checked) when it exits with 0 (Wine 8), else its exit code.
      const r = await app.invoke('remote_firewall_change', { add: true, port: 8080 });
      if (r.status === 200) assert.equal(r.value.checked, false);
      else assert.match(r.value, /^netsh exited with code [1-9]\d*$/);
    });

    await t.test('Wi-Fi and power are read for the condition rules', async () => {
      const settings = await ok('get_settings');
      settings.conditionRules = [{ id: 'cond-home', enabled: false, name: 'Home',
        conditions: [{ kind: 'wifi', ssid: 'home' }], action: 'applyScene', arg: '' }];
      await ok('save_settings', { settings });
      const status = await ok('condition_status');
      // Wine's WLAN API has no wireless interface: connected to no network, or no WLAN at all.
      assert.ok(['notConnected', 'unavailable'].includes(status.wifi), status.wifi);
      assert.ok(['ac', 'battery', 'unknown'].includes(status.power), status.power);
      assert.equal(status.monitors, desk.screens.length);
    });

    await t.test('an API key is written to, read from and deleted in the credential store', async () => {
      const key = 'sk-ant-wine-0123456789abcdef';
      const saved = await ok('ai_set_key', { provider: 'anthropic', key });
      assert.equal(saved.keys.anthropic.hasKey, true);
      // Each status reads the store afresh.
      const read = await ok('ai_get_status');
      assert.equal(read.keys.anthropic.hasKey, true);
      assert.ok(read.keys.anthropic.masked.length > 0 && !read.keys.anthropic.masked.includes(key), read.keys.anthropic.masked);
      assert.equal(read.keys.openai.hasKey, false);
      const cleared = await ok('ai_clear_key', { provider: 'anthropic' });
      assert.equal(cleared.keys.anthropic.hasKey, false);
      assert.equal((await ok('ai_get_status')).keys.anthropic.hasKey, false);
    });

    await t.test('the phone remote listens on the private addresses of the adapters that are up', async () => {
      const port = await freePort();
      const before = d.logLines().length;
      await ok('remote_set_config', { config: { enabled: true, port } });
      const listening = new RegExp(`remote: listening on \\d+ LAN address\\(es\\), port ${port}$`);
      await waitFor('the remote server', () => d.logLines().slice(before).some((l) => listening.test(l)));
      const { server } = await ok('remote_get_state');
      const listed = [...server.addresses, ...server.failedAddresses];
      // Wine reads the host's interfaces: what the program lists is the host's, and every private IPv4
      // address of an interface that is up is among them.
      const host = hostAddresses();
      for (const a of listed) assert.ok(host.all.includes(a), `${a} is not an address of this machine`);
      for (const a of host.up) assert.ok(listed.includes(a), `${a} is not listed: ${JSON.stringify(server)}`);
      for (const a of server.addresses.filter((x) => !x.includes(':'))) {
        const res = await request(`http://${a}:${port}/`);
        assert.ok(res.status >= 200 && res.status < 500, `${a}: ${res.status}`);
      }
      await ok('remote_set_config', { config: { enabled: false, port } });
    });

    await t.test('a running program is listed with its icon as a PNG', async () => {
      d.run(['notepad']);
      const apps = await waitFor('notepad among the running programs', async () => {
        const list = await ok('list_running_apps');
        return list.some((a) => a.exe === 'notepad.exe' && a.icon) && list;
      });
      const notepad = apps.find((a) => a.exe === 'notepad.exe');
      const prefix = 'data:image/png;base64,';
      assert.ok(notepad.icon.startsWith(prefix), notepad.icon.slice(0, 40));
      const png = Buffer.from(notepad.icon.slice(prefix.length), 'base64');
      assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
      // The large icon of the system's metrics: square, 32 pixels at 100 %.
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [32, 32]);
    });

    await t.test('without a WebView2 runtime the main window went to the browser', async () => {
      assert.ok(d.logLines().some((l) => l.includes('the pages open in the browser: No WebView2 runtime is installed.')));
      const diag = await ok('diag_get');
      assert.equal(diag.app.webview, 'unknown');
    });

    await t.test('Quit in the tray menu ends the program with its taskbars', async () => {
      assert.equal(await quit(d, app.gui), 0, app.output());
    });

    t.diagnostic('not reached under Wine: a DDC/CI monitor, the Explorer desktop, IDesktopWallpaper, Windows ' +
      'Firewall, a wireless interface, Authenticode signatures and the file dialogs (modal; no user to answer them)');
  });

// The web view host on the stand-in runtime: the runtime found through its registry record, the
// environment made, a window with a view for each window of the program, pages served from the program
// itself, commands left to the loopback server, navigations kept to the window's own address, and a small
// window's answer taken from its navigation.
test('the web view host on a stand-in for the WebView2 runtime',
  { skip: desk.missing(['tray_quit.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 }, async (t) => {
    const d = await startDesk(t);
    const folder = path.join(d.prefix, 'drive_c', 'fakewebview', '120.0.0.0');
    fs.mkdirSync(path.join(folder, 'EBWebView', 'x64'), { recursive: true });
    fs.copyFileSync(desk.helper('EmbeddedBrowserWebView.dll'), path.join(folder, 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll'));
    const reg = await d.runToEnd(['reg', 'add', runtimeKey, '/v', 'EBWebView', '/t', 'REG_SZ', '/d',
      'C:\\fakewebview\\120.0.0.0', '/f', '/reg:32']);
    assert.equal(reg.code, 0, reg.out);

    const record = path.join(d.prefix, '..', 'fake-webview.jsonl');
    const windowsPath = 'Z:' + path.resolve(record).replace(/\//g, '\\');
    const events = () => desk.recordedEvents(record);
    const find = (pred) => events().find(pred);
    const gui = d.run([desk.exe], { env: { ...d.env, TESSALY_FAKE_WEBVIEW_LOG: windowsPath, TESSALY_FAKE_WEBVIEW_ANSWER: 'close' } });
    let output = '';
    gui.stdout.on('data', (x) => { output += x; });
    gui.stderr.on('data', (x) => { output += x; });

    let main;  // { origin, key, view }
    await t.test('the environment is made through the runtime found in the registry', async () => {
      const created = await waitFor('the environment', () => find((e) => e.event === 'createEnvironment'));
      assert.equal(created.checkRunningInstance, true);
      assert.equal(created.runtimeType, 0);
      assert.equal(created.options, false);
      assert.match(created.userDataFolder, /\\AppData\\Local\\com\.oskamere\.corvane\\WebView2$/);
      assert.equal(find((e) => e.event === 'handlerRefused'), undefined);
    });

    await t.test('the main window gets a view with the page served from the program', async () => {
      const navigate = await waitFor('the main page', () => find((e) => e.event === 'navigate' && /\/index\.html$/.test(e.uri)));
      const m = /^(http:\/\/127\.0\.0\.1:\d+)\/w\/([^/]+)\/index\.html$/.exec(navigate.uri);
      assert.ok(m, navigate.uri);
      main = { origin: m[1], key: decodeURIComponent(m[2]), view: navigate.view };
      const mine = (e) => e.view === main.view;
      const controller = find((e) => e.event === 'createController' && mine(e));
      assert.equal(controller.parentClass, 'TessalyWebViewWindow');
      // No host objects, web messages, developer tools, status bar or zoom.
      const settings = events().filter((e) => e.event === 'setting').map((e) => [e.slot, e.on]);
      for (const slot of [6, 10, 12, 16, 18]) assert.ok(settings.some(([s, on]) => s === slot && on === false), `setting slot ${slot}`);
      assert.ok(find((e) => e.event === 'addFilter' && mine(e) && e.uri === `${main.origin}/*` && e.context === 0));
      assert.ok(find((e) => e.event === 'putIsVisible' && mine(e) && e.visible));
      assert.ok(find((e) => e.event === 'putBounds' && mine(e) && e.fitsParent && e.width > 0));

      const page = await waitFor('the page read', () => find((e) => e.event === 'request' && mine(e) && e.uri === navigate.uri));
      assert.deepEqual([page.filtered, page.status, page.contentType], [true, 200, 'text/html']);
      assert.match(page.policy, /default-src/);
      assert.match(page.head, /<!doctype html|<html/i);
      const script = await waitFor('the script read', () => find((e) => e.event === 'request' && mine(e) && /\/app\.js$/.test(e.uri)));
      assert.deepEqual([script.status, script.contentType, script.policy], [200, 'text/javascript', '']);
      // Commands go on to the loopback server, which takes the same key.
      const command = await waitFor('the command', () => find((e) => e.event === 'request' && mine(e) && e.method === 'POST'));
      assert.equal(command.answered, false);
      const res = await request(`${main.origin}/ipc/invoke/get_settings`, {
        method: 'POST', headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' }, body: '{}',
      });
      assert.equal(res.status, 200, res.text);
      assert.equal(d.openedLines().length, 0, 'no browser was asked to open the main window');
    });

    await t.test('a page may navigate only within its own window', async () => {
      const mine = (e) => e.event === 'navigationStarting' && e.view === main.view;
      const own = await waitFor('the page navigation', () => find((e) => mine(e) && /\/index\.html$/.test(e.uri)));
      assert.equal(own.cancelled, false);
      const away = await waitFor('a navigation away', () => find((e) => mine(e) && e.uri === 'https://example.com/'));
      assert.equal(away.cancelled, true);
    });

    const invoke = async (command, args) => {
      const res = await request(`${main.origin}/ipc/invoke/${command}`, {
        method: 'POST', headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
        body: JSON.stringify(args || {}),
      });
      return { status: res.status, value: res.text ? JSON.parse(res.text) : null };
    };

    await t.test('the runtime shows in the diagnostics', async () => {
      const diag = await invoke('diag_get');
      assert.equal(diag.status, 200);
      assert.equal(diag.value.app.webview, '120.0.0.0');
    });

    await t.test('a small window answers by navigating to its own page, and closes', async () => {
      const shown = await invoke('cheatsheet_show');
      assert.equal(shown.status, 200, JSON.stringify(shown.value));
      const navigate = await waitFor('the cheat sheet page', () => find((e) => e.event === 'navigate' && /\/cheatsheet\.html(#|$)/.test(e.uri)));
      const sheet = (e) => e.view === navigate.view;
      const controller = find((e) => e.event === 'createController' && sheet(e));
      assert.deepEqual([controller.topmost, controller.toolWindow], [true, true]);
      const answer = await waitFor('the answer', () => find((e) => e.event === 'request' && sheet(e) && /\/cheatsheet\.html\?close$/.test(e.uri)));
      // A refusal here means the sheet was closed before its page answered.
      assert.equal(answer.status, 204, `the log's last lines:\n${d.logLines().slice(-30).join('\n')}`);
      await waitFor('the cheat sheet closed', () => find((e) => e.event === 'close' && sheet(e)));
    });

    await t.test('Quit in the tray menu closes the main window\'s view and ends the program', async () => {
      const q = await d.runToEnd([desk.helper('tray_quit.exe')]);
      assert.equal(q.code, 0, `tray_quit.exe: ${q.code} ${q.out}`);
      assert.equal(await exited(gui), 0, output);
      assert.ok(find((e) => e.event === 'close' && e.view === main.view));
      assert.equal(find((e) => e.event === 'unexpected call'), undefined);
    });
  });

// A runtime that fails to start, or never answers, leaves the main window to the browser: the start goes
// on (the tray, commands) as without a runtime.
const runtimesThatDoNotStart = [
  { name: 'does not start', switch: 'TESSALY_FAKE_WEBVIEW_FAIL', line: 'The WebView2 runtime did not start (0x80004005).' },
  { name: 'never answers', switch: 'TESSALY_FAKE_WEBVIEW_SILENT', line: 'The WebView2 runtime did not answer within 8 seconds.' },
];
for (const c of runtimesThatDoNotStart) {
  test(`a WebView2 runtime that ${c.name} leaves the main window to the browser`,
    { skip: desk.missing(['tray_quit.exe', 'EmbeddedBrowserWebView.dll']) || false, timeout: 600000 }, async (t) => {
      const d = await startDesk(t);
      await desk.installFakeWebView(d);
      d.env[c.switch] = '1';
      const app = await startTessaly(d);
      assert.ok(d.logLines().some((l) => l.includes(`the pages open in the browser: ${c.line}`)), d.logLines().join('\n'));
      assert.equal((await app.invoke('get_settings')).status, 200);
      assert.equal(await quit(d, app.gui), 0, app.output());
    });
}
