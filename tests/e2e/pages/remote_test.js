// The phone page served by the real program's remote server on the simulated network, and the remote
// card of the main window. Chromium reaches the listener's loopback alias through a ".local" name; the
// world's peers make Chromium a phone at a private address. Page timers run on Playwright's clock, the
// program's on the virtual clock.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startProgram } = require('./real_shell');
const { launch, openPage, until, keepToasts, moveRange, artifact } = require('./browser');

const HOST = 'tessaly-pc.local';
const MARKUP = 'Desk <img src=x data-evil=1>';
let prog;
let browser;
let main;
let real;  // { host, port } serving 192.168.0.9
let base;
let phones;  // the phones' browser, on Playwright's clock

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function invoke(command, args) {
  const res = await fetch(main.origin + '/ipc/invoke/' + command, {
    method: 'POST', headers: { 'X-Tessaly-Key': main.key, Origin: main.origin, 'Content-Type': 'application/json' },
    body: JSON.stringify(args || {}),
  });
  return { status: res.status, value: await res.json() };
}


// Waits for `fn` in the page while moving the program's clock on (overlays settle, an undo places its
// windows twice, the elevated netsh is waited for on it).
async function settle(page, fn, arg) {
  for (let i = 0; i < 400; i++) {
    if (await page.evaluate(fn, arg)) return;
    await prog.request('POST', '/clock/advance', { ms: 100 });
    await sleep(25);
  }
  throw new Error('the page never showed what was waited for: ' + String(fn));
}

// A POST to the remote server as a phone would send it (Node may set the Host header, fetch may not).
function phonePost(path, body, token) {
  return new Promise((resolve, reject) => {
    const data = JSON.stringify(body || {});
    const req = http.request({ host: real.host, port: real.port, path, method: 'POST',
      headers: { Host: HOST + ':' + real.port, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data),
        'X-TS-Token': token || '' } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, value: text ? JSON.parse(text) : null }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

before(async () => {
  prog = await startProgram({
    world: 'three_monitors_ddc_on_two.json',
    clock: { mode: 'manual', wall: '2026-12-12T08:00:00Z', uptimeMs: 3600000 },
    patch: {
      network: { adapters: [{ name: 'Wi-Fi', up: true, ifType: 71, gateway: true, addresses: ['192.168.0.9'] }],
        peers: { '127.0.0.1': '192.168.0.77' } },
      firewall: { privateEnabled: true, rules: [] },
      elevation: { answer: 'accept' },
      self: { exePath: 'C:\\Program Files\\Tessaly\\Tessaly.exe' },
    },
  });
  main = (await prog.request('GET', '/shell/main-key')).value;
  // Names holding markup, and one display and one window profile to offer.
  const settings = (await invoke('get_settings')).value;
  const monitors = (await invoke('get_monitors')).value;
  const primary = monitors.find((m) => m.primary);
  settings.monitorNames = Object.assign({}, settings.monitorNames, { [primary.stableId]: MARKUP });
  settings.onboardingDone = true;
  assert.equal((await invoke('save_settings', { settings })).status, 200);
  assert.equal((await invoke('save_display_profile', { name: 'Film <b>night</b>' })).status, 200);
  assert.equal((await invoke('save_window_layout', { name: 'Work <i>day</i>' })).status, 200);
  browser = await launch();
});

after(async () => {
  if (phones) await phones.close();
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

// Starts the server through the card (with the firewall offer accepted) and starts the phones' browser
// with its resolver pointing at the alias that serves the Wi-Fi address.
async function enableThroughTheCard(page) {
  await page.goto(prog.address('remote'));
  await page.waitForSelector('#rm-enabled');
  assert.equal(await page.isChecked('#rm-enabled'), false);
  assert.equal(await page.isDisabled('[data-rm-act="pair"]'), true);
  assert.match(await page.textContent('#rm-enable-first'), /Turn on the phone remote first/);
  await page.click('#rm-enabled');
  await page.waitForSelector('#modal[open]');
  assert.match(await page.textContent('#modal-text'), /Add a Windows Firewall rule/);
  await page.click('#modal-ok');
  // The elevated netsh is waited for on the program's clock.
  await until('the rule added', async () => {
    if (await page.evaluate(() => /Firewall rule added/.test(document.body.textContent))) return true;
    await prog.request('POST', '/clock/advance', { ms: 100 });
    return false;
  });
  const network = await until('the listener', async () => {
    const r = await prog.request('GET', '/network');
    const l = r.value && (r.value.listeners || []).find((x) => x.address === '192.168.0.9');
    return l || null;
  });
  const colon = network.real.lastIndexOf(':');
  real = { host: network.real.slice(0, colon), port: Number(network.real.slice(colon + 1)) };
  base = 'http://' + HOST + ':' + real.port + '/';
  await prog.request('PATCH', '/world', { network: { peers: { '127.0.0.1': '192.168.0.77', [real.host]: '192.168.0.77' } } });
  phones = await launch({ args: ['--host-resolver-rules=MAP ' + HOST + ' ' + real.host] });
  await phones.context.clock.install({ time: new Date('2026-12-12T08:00:00Z') });
  await phones.context.clock.pauseAt(new Date('2026-12-12T08:00:01Z'));
}

// A phone: a page in the phones' browser, whose timers stand still until a test moves Playwright's clock
// on (the clock belongs to the browser context): polls, slider rests and countdowns happen when the test
// says so, never because the machine was slow. `asked(kind)` counts the calls of "/api/state" or
// "/api/action" the page made, `answered(kind)` their answers that it has read and acted on.
async function phone({ width = 390, scheme = 'light', languages } = {}) {
  const opened = await openPage(phones.context, { languages });
  await opened.page.setViewportSize({ width, height: 780 });
  await opened.page.emulateMedia({ colorScheme: scheme });
  // Each phone starts unpaired: the profile's storage is shared, a tab's session storage is not.
  await opened.page.addInitScript(() => {
    if (!location.protocol.startsWith('http')) return;
    if (!sessionStorage.getItem('fresh')) {
      localStorage.clear();
      sessionStorage.setItem('fresh', '1');
    }
  });
  // A message is a task of its own: it runs once the answer's handling (its promise chain) has finished.
  await opened.page.addInitScript(() => {
    window.__answered = { state: 0, action: 0 };
    window.__asked = { state: 0, action: 0 };
    const fetch = window.fetch;
    window.fetch = function (input) {
      const kind = /api\/(state|action)$/.exec(String(input));
      if (kind) window.__asked[kind[1]] += 1;
      return fetch.apply(this, arguments);
    };
    const text = Response.prototype.text;
    Response.prototype.text = function () {
      const kind = /\/api\/(state|action)$/.exec(new URL(this.url).pathname);
      return text.call(this).then((body) => {
        if (kind) {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => { window.__answered[kind[1]] += 1; };
          channel.port2.postMessage(0);
        }
        return body;
      });
    };
  });
  const sent = [];
  opened.page.on('request', (r) => {
    if (r.url().includes('/api/')) sent.push({ path: new URL(r.url()).pathname, body: r.postData() });
  });
  const answered = (kind) => opened.page.evaluate((k) => window.__answered[k], kind);
  const asked = (kind) => opened.page.evaluate((k) => window.__asked[k], kind);
  return Object.assign(opened, { sent, answered, asked, close: () => opened.page.close() });
}

// The server takes five pairing attempts a minute from one address, and every phone here comes from the
// same one: each pairing starts a minute of its own on the program's clock.
async function nextPairingMinute() {
  assert.equal((await prog.request('POST', '/clock/advance', { ms: 60000 })).status, 200);
}

async function pairByCode(p, name) {
  await nextPairingMinute();
  const offer = (await invoke('remote_pair_start')).value;
  await p.page.goto(base);
  await p.page.waitForSelector('#code');
  await p.page.fill('#name', name);
  await p.page.fill('#code', offer.pairing.code);
  await p.page.click('button[type=submit]');
  await p.page.waitForSelector('#monitors');
  return offer.pairing.code;
}

test('the card turns the remote on, adds the rule and shows a code in two groups with its QR', async () => {
  const { page, problems } = await openPage(browser.context);
  await enableThroughTheCard(page);
  const card = await openPage(browser.context);
  await card.page.goto(prog.address('remote'));
  await card.page.waitForSelector('.rm-fw');
  assert.match(await card.page.textContent('.rm-fw h2'), /Rule present/);
  await card.page.click('[data-rm-act="pair"]');
  await card.page.waitForSelector('#rm-qr svg');
  const qr = await card.page.evaluate(() => {
    const svg = document.querySelector('#rm-qr svg');
    return { box: svg.getAttribute('viewBox'), rect: svg.querySelectorAll('rect').length, path: svg.querySelector('path').getAttribute('d').length };
  });
  assert.match(qr.box, /^0 0 \d+ \d+$/);
  assert.equal(qr.rect, 1);
  assert.ok(qr.path > 100);
  const state = (await invoke('remote_get_state')).value;
  const groups = await card.page.$$eval('#rm-code span', (s) => s.map((x) => x.textContent));
  assert.deepEqual(groups, [state.pairing.code.slice(0, 3), state.pairing.code.slice(3)]);
  assert.match(await card.page.textContent('#rm-expires'), /^Expires in \d:\d\d$/);
  assert.equal(await card.page.textContent('#rm-url'), state.pairing.url.split('#')[0]);
  await card.page.screenshot({ path: artifact('remote-card-pairing.png'), fullPage: true });
  await card.page.click('[data-rm-act="pairCancel"]');
  await card.page.waitForSelector('[data-rm-act="pair"]');
  assert.deepEqual(problems.concat(card.problems), []);
  await card.page.close();
});

test('the phone pairs by code at 320 px and shows the desk with every name as text', async () => {
  const card = await openPage(browser.context);
  await card.page.goto(prog.address('remote'));
  await card.page.waitForSelector('.rm-devices');
  await card.page.click('[data-rm-act="pair"]');
  await card.page.waitForSelector('#rm-code');

  const p = await phone({ width: 320 });
  await p.page.goto(base);
  await p.page.waitForSelector('#code');
  assert.equal(await p.page.inputValue('#name'), 'This phone');
  // Too short: refused on the phone without a request.
  await p.page.fill('#code', '12345');
  await p.page.click('button[type=submit]');
  await p.page.waitForFunction(() => document.getElementById('toast').textContent === '6-digit code');
  assert.equal(p.sent.length, 0);
  const code = (await invoke('remote_get_state')).value.pairing.code;
  await keepToasts(card.page);
  await p.page.fill('#name', 'Ann <b>phone</b>');
  await p.page.fill('#code', code);
  await p.page.click('button[type=submit]');
  await p.page.waitForSelector('#monitors');
  assert.deepEqual(JSON.parse(p.sent[0].body), { code, name: 'Ann <b>phone</b>' });
  assert.equal(await p.page.evaluate(() => localStorage.getItem('ts.remote.token')).then((v) => /^[0-9a-f]{64}$/i.test(v) || v.length > 20), true);
  // The primary monitor is selected; its markup name is text.
  assert.equal(await p.page.textContent('#monitor-card h2'), '1. ' + MARKUP + 'Main');
  assert.equal(await p.page.$$eval('img', (x) => x.length), 0);
  assert.match(await p.page.textContent('#wp'), /Work <i>day<\/i>/);
  assert.match(await p.page.textContent('#dp'), /Film <b>night<\/b>/);
  assert.match(await p.page.textContent('.foot'), /Connected as Ann <b>phone<\/b>/);
  await p.page.screenshot({ path: artifact('remote-phone-320-light.png'), fullPage: true });
  // The card saw the phone pair through the server.
  await card.page.waitForFunction(() => window.toastsSeen.some((t) => /^Paired with Ann <b>phone<\/b>$/.test(t)));
  assert.equal(await card.page.$$eval('.rm-device .t', (x) => x.map((e) => e.textContent)).then((n) => n.includes('Ann <b>phone</b>')), true);
  assert.deepEqual(p.problems.concat(card.problems), []);
  await card.page.close();
  await p.close();
});

test('controls at 390 px in dark colours: sliders rest before sending, the power switch flips back', async () => {
  const p = await phone({ scheme: 'dark' });
  await pairByCode(p, 'Dark phone');
  p.sent.length = 0;
  // Select the left monitor (DDC/CI): brightness and dimming sliders.
  await p.page.click('#mon-1');
  await p.page.waitForSelector('#sl-brightness');
  for (const v of [10, 20, 30, 35]) {
    await moveRange(p.page, '#sl-dim', [v]);
    await p.page.clock.runFor(50);
  }
  assert.equal(await p.page.$eval('#sl-dim', (e) => e.parentElement.querySelector('.top span').textContent), '35%');
  // No action goes out while the slider moves.
  assert.equal(p.sent.filter((s) => s.path === '/api/action').length, 0);
  await p.page.clock.runFor(200);
  await until('the dim action', () => p.sent.some((s) => s.path === '/api/action'));
  const actions = p.sent.filter((s) => s.path === '/api/action').map((s) => JSON.parse(s.body));
  assert.deepEqual(actions, [{ action: 'dim', monitor: 1, value: 35 }]);
  // The dim sheet settles on the program's clock.
  for (let i = 0; i < 10; i++) await prog.request('POST', '/clock/advance', { ms: 100 });
  await until('the level', async () => {
    const s = (await invoke('get_settings')).value;
    return Object.values(s.dim.levels || {}).includes(0.35);
  });
  // Off for the two other monitors works; the last one flips back.
  for (const n of [2, 3]) {
    await p.page.click('#mon-' + n);
    await p.page.waitForSelector('#power:not([disabled])');
    await p.page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await p.page.click('#power');
    await settle(p.page, () => /Monitor covered/.test(document.getElementById('toast').textContent));
    await p.page.clock.runFor(3000);
  }
  await p.page.click('#mon-1');
  await p.page.waitForSelector('#power:not([disabled])');
  await p.page.click('#power');
  await settle(p.page, () => /At least one monitor stays on/.test(document.getElementById('toast').textContent));
  await p.page.waitForFunction(() => document.getElementById('power').checked === true);
  // The map shows what the state read after the last successful action says.
  await p.page.waitForFunction(() => ['#mon-2', '#mon-3'].every((s) => document.querySelector(s).className.includes('off')));
  assert.equal(await p.page.evaluate(() => document.querySelector('#mon-1').className.includes('off')), false);
  await p.page.screenshot({ path: artifact('remote-phone-390-dark.png'), fullPage: true });
  for (const n of [2, 3]) {
    await p.page.click('#mon-' + n);
    await p.page.waitForSelector('#power:not([disabled])');
    await p.page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    await p.page.click('#power');
    await settle(p.page, () => /Monitor on/.test(document.getElementById('toast').textContent));
  }
  // A window moved away: the restore brings it back (only open windows), the undo moves it away again.
  const moving = invoke('move_window_to_monitor', { hwnd: 65800, monitorId: '\\\\.\\DISPLAY1' });
  let moved = null;
  moving.then((r) => { moved = r; });
  while (!moved) {
    await prog.request('POST', '/clock/advance', { ms: 100 });
    await sleep(25);
  }
  assert.equal(moved.status, 200, JSON.stringify(moved.value));
  await p.page.click('#wp-0');
  await settle(p.page, () => /Work <i>day<\/i>: 1 windows moved/.test(document.getElementById('toast').textContent));
  await p.page.waitForSelector('#undo:not([disabled])');
  await p.page.click('#undo');
  await settle(p.page, () => document.getElementById('toast').textContent === '1 window put back');
  assert.deepEqual(p.problems, []);
  await p.close();
});

test('a display profile from the phone counts down and ends in reverted without asking the PC', async () => {
  const p = await phone({ width: 390, scheme: 'light' });
  await pairByCode(p, 'Timer phone');
  await p.page.click('#dp-0');
  await p.page.waitForSelector('#confirm-card');
  assert.equal(await p.page.textContent('#confirm-left'), 'They change back automatically in 15 seconds.');
  assert.equal(await p.page.evaluate(() => document.activeElement && document.activeElement.id), 'keep');
  await p.page.clock.runFor(5000);
  assert.equal(await p.page.textContent('#confirm-left'), 'They change back automatically in 10 seconds.');
  p.sent.length = 0;
  await p.page.clock.runFor(10000);
  await p.page.waitForFunction(() => !document.getElementById('confirm-card'));
  assert.equal(await p.page.textContent('#toast'), 'Display settings reverted');
  assert.equal(p.sent.filter((s) => s.path === '/api/action').length, 0);
  // The program's own timer ends on its clock.
  assert.equal((await prog.request('POST', '/clock/advance', { ms: 15000 })).status, 200);
  assert.deepEqual(p.problems, []);
  await p.close();
});

// The user's name for the primary monitor, set in the main window.
async function namePrimary(name) {
  const settings = (await invoke('get_settings')).value;
  const primary = (await invoke('get_monitors')).value.find((m) => m.primary);
  settings.monitorNames = Object.assign({}, settings.monitorNames, { [primary.stableId]: name });
  assert.equal((await invoke('save_settings', { settings })).status, 200);
}

// Marks the drawn monitor card: a redraw builds a new one without the mark.
const mark = (p) => p.page.evaluate(() => { document.getElementById('monitor-card').dataset.mark = 'kept'; });
const kept = (p) => p.page.evaluate(() => !!document.querySelector('#monitor-card[data-mark="kept"]'));
const cardTitle = (p) => p.page.textContent('#monitor-card h2');

// Moves the page clock on by `ms` and waits until the page has handled every state answer it asked for.
async function runAndSettle(p, ms) {
  await p.page.clock.runFor(ms);
  const asked = await p.asked('state');
  await until('the state answers', async () => (await p.answered('state')) === asked);
}

test('the state is polled every 5 s on the page clock and the page redrawn only when it changed', async () => {
  const p = await phone();
  await pairByCode(p, 'Polling phone');
  await runAndSettle(p, 0);
  const first = await p.asked('state');
  await mark(p);
  await p.page.clock.runFor(4999);
  assert.equal(await p.asked('state'), first);
  await runAndSettle(p, 1);
  assert.equal(await p.asked('state'), first + 1);
  assert.equal(await kept(p), true, 'an unchanged state is not drawn again');
  await namePrimary('Desk by the window');
  await runAndSettle(p, 5000);
  assert.equal(await p.asked('state'), first + 2);
  assert.equal(await kept(p), false);
  assert.equal(await cardTitle(p), '1. Desk by the windowMain');
  await namePrimary(MARKUP);
  assert.deepEqual(p.problems, []);
  await p.close();
});

test('a poll does not redraw while a slider has the focus or an action is in flight', async () => {
  const p = await phone();
  await pairByCode(p, 'Busy phone');
  await runAndSettle(p, 0);

  // A slider held: the poll reads the state but leaves the page alone until the slider lets go.
  await p.page.focus('#sl-dim');
  await mark(p);
  await namePrimary('Held <u>slider</u>');
  const before = await p.asked('state');
  await runAndSettle(p, 5000);
  assert.equal(await p.asked('state'), before + 1);
  assert.equal(await kept(p), true);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'sl-dim');
  await p.page.evaluate(() => document.activeElement.blur());
  await runAndSettle(p, 5000);
  assert.equal(await cardTitle(p), '1. Held <u>slider</u>Main');

  // An action held on the way: polls change nothing on the page; its own answer redraws.
  let held = null;
  await p.page.route('**/api/action', (route) => { held = route; });
  await mark(p);
  await p.page.click('#move');
  await until('the action on its way', () => held);
  assert.equal(await p.page.isDisabled('#move'), true);
  await namePrimary('Moved <s>desk</s>');
  for (let i = 0; i < 2; i++) await runAndSettle(p, 5000);
  assert.equal(await kept(p), true);
  assert.equal(await cardTitle(p), '1. Held <u>slider</u>Main');
  await held.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, result: {} }) });
  await until('the action answered', async () => (await p.answered('action')) === 1);
  await until('the state after it', async () => (await p.answered('state')) === (await p.asked('state')));
  assert.equal(await cardTitle(p), '1. Moved <s>desk</s>Main');
  assert.equal(await p.page.isDisabled('#move'), false);
  await p.page.unroute('**/api/action');
  await namePrimary(MARKUP);
  assert.deepEqual(p.problems, []);
  await p.close();
});

test('a pairing fragment of 31 or 33 digits or with another character is ignored and stays in the address', async () => {
  const p = await phone();
  const secret = '0123456789abcdef0123456789ABCDEF';
  const ignored = ['#pair=' + secret.slice(0, 31), '#pair=' + secret + '0', '#pair=' + secret.slice(0, 31) + 'g',
    '#pair:' + secret, '#pair=' + secret + '&x=1'];
  for (const fragment of ignored) {
    await p.page.goto('about:blank');
    await p.page.goto(base + fragment);
    await p.page.waitForSelector('#code');
    assert.equal(await p.page.evaluate(() => location.hash), fragment);
    assert.match(await p.page.textContent('main'), /Enter the 6-digit code/);
  }
  // While the page is open: ignored in the same way, and a whole secret is still taken afterwards.
  await p.page.evaluate(() => {
    window.__hashes = 0;
    window.addEventListener('hashchange', () => { window.__hashes += 1; });
  });
  for (const [i, fragment] of ignored.entries()) {
    await p.page.evaluate((f) => { location.hash = f; }, fragment);
    await until('the fragment seen', () => p.page.evaluate((n) => window.__hashes === n, i + 1));
    assert.equal(await p.page.evaluate(() => location.hash), fragment);
    assert.ok(await p.page.$('#code'), fragment);
  }
  await p.page.evaluate((f) => { location.hash = f; }, '#pair=' + secret);
  await p.page.waitForFunction(() => location.hash === '' && !document.getElementById('code'));
  assert.match(await p.page.textContent('main'), /Your PC is ready/);
  assert.equal(p.sent.length, 0);
  assert.deepEqual(p.problems, []);
  await p.close();
});

test('pairing by the address secret, refusal texts, 401 back to pairing and forget', async () => {
  const p = await phone({ width: 320, scheme: 'dark' });
  await nextPairingMinute();
  let offer = (await invoke('remote_pair_start')).value.pairing;
  const secret = offer.url.split('#pair=')[1];
  await p.page.goto(base + '#PAIR=' + secret.toUpperCase());
  await p.page.waitForSelector('#name');
  assert.equal(await p.page.evaluate(() => location.hash), '');
  assert.equal(await p.page.$('#code'), null);
  assert.match(await p.page.textContent('main'), /Your PC is ready/);
  await p.page.click('button[type=submit]');
  await p.page.waitForSelector('#monitors');
  assert.equal(JSON.parse(p.sent.find((s) => s.path === '/api/pair').body).pair, secret.toLowerCase());
  // A secret arriving while paired is dropped from the address and ignored.
  await p.page.evaluate((s) => { location.hash = 'pair=' + s; }, 'ab'.repeat(16));
  await p.page.waitForFunction(() => location.hash === '');
  assert.ok(await p.page.$('#monitors'));
  // Revoked on the PC: the next call goes back to pairing, without a toast.
  const devices = (await invoke('remote_get_state')).value.devices;
  await invoke('remote_device_revoke', { id: devices[devices.length - 1].id });
  await p.page.click('#move');
  await p.page.waitForSelector('#code');
  assert.equal(await p.page.evaluate(() => localStorage.getItem('ts.remote.token')), null);
  // Refusals as the server words them.
  const answers = [
    [{ error: 'rateLimited', retryAfter: 37 }, 429, 'Too many attempts. Try again in 37 seconds.'],
    [{ error: 'rateLimited' }, 429, 'Too many attempts. Try again in 60 seconds.'],
    [{ error: 'wrongCode' }, 403, 'Wrong code. Check the code on the PC and try again.'],
    [{ error: 'expired' }, 410, 'The code has expired. Show a new code on the PC.'],
  ];
  for (const [body, status, text] of answers) {
    await p.page.route('**/api/pair', (route) => route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) }));
    await p.page.fill('#code', '123456');
    await p.page.click('button[type=submit]');
    await p.page.waitForFunction((x) => document.getElementById('toast').textContent === x, text);
    await p.page.unroute('**/api/pair');
  }
  // Forget after the browser's confirmation.
  await pairByCode(p, 'Short-lived');
  p.page.once('dialog', (d) => d.accept());
  await p.page.click('#forget');
  await p.page.waitForSelector('#code');
  assert.ok(p.sent.some((s) => s.path === '/api/unpair'));
  assert.deepEqual(p.problems, []);
  await p.close();
});

test('the language follows the browser', async () => {
  const cases = [[['zh-HK'], 'zh-TW'], [['pt-PT'], 'pt-BR'], [['de-AT'], 'de'], [['sv', 'fr-CA'], 'fr'], [['sv'], null]];
  for (const [languages, code] of cases) {
    const p = await phone({ languages });
    const scripts = [];
    p.page.on('request', (r) => { if (r.url().includes('/i18n/')) scripts.push(new URL(r.url()).pathname); });
    await p.page.goto(base);
    await p.page.waitForSelector('#name');
    assert.deepEqual(scripts, code ? ['/i18n/en.js', '/i18n/' + code + '.js'] : ['/i18n/en.js'], languages.join());
    assert.equal(await p.page.evaluate(() => document.documentElement.lang), code || 'en');
    await p.close();
  }
});
