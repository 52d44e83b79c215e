// The phone remote over a private address, in the network namespace netns_run.sh made: the program
// listens on 192.168.77.1, the "phone" connects from 192.168.77.50. It pairs by code, reads the page and
// its state, unpairs itself, and is refused afterwards; a second pairing is revoked from the main window.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { startProgram } = require('../../e2e/pages/real_shell.js');

const SERVER = '192.168.77.1';
const PHONE = '192.168.77.50';
const PORT = 47911;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One request from the phone's address, one connection each (the server answers one request per
// connection).
function phone(method, path, { body, token } = {}) {
  return new Promise((resolve, reject) => {
    const headers = { Host: `${SERVER}:${PORT}`, Connection: 'close' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    if (token) headers['X-TS-Token'] = token;
    const req = http.request({ host: SERVER, port: PORT, localAddress: PHONE, method, path, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        let value = null;
        try { value = JSON.parse(text); } catch (e) { value = text; }
        resolve({ status: res.statusCode, headers: res.headers, value });
      });
    });
    req.on('error', reject);
    req.setTimeout(10000, () => req.destroy(new Error(`${method} ${path}: no answer within 10 s`)));
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

async function shellFor(prog) {
  const main = await prog.request('GET', '/shell/main-key');
  assert.equal(main.status, 200);
  const { origin, key } = main.value;
  return async (command, args = {}) => {
    const res = await fetch(`${origin}/ipc/invoke/${command}`, {
      method: 'POST',
      headers: { 'X-Tessaly-Key': key, Origin: origin, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const text = await res.text();
    assert.equal(res.status, 200, `${command} answered ${res.status}: ${text}`);
    return JSON.parse(text);
  };
}

async function until(what, probe) {
  for (let i = 0; i < 200; i++) {
    const v = await probe();
    if (v) return v;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function pairByCode(invoke, name) {
  await invoke('remote_pair_start');
  const state = await invoke('remote_get_state');
  assert.ok(state.pairing, 'a pairing offer is shown');
  assert.equal(state.pairing.url.startsWith(`http://${SERVER}:${PORT}/#pair=`), true, state.pairing.url);
  const paired = await phone('POST', '/api/pair', { body: { code: state.pairing.code, name } });
  assert.equal(paired.status, 200, JSON.stringify(paired.value));
  assert.match(paired.value.token, /^[0-9a-f]{64}$/);
  return paired.value;
}

test('a phone on the private network pairs, is served, unpairs and is refused afterwards', async () => {
  const prog = await startProgram({ world: 'remote_private_lan.json' });
  try {
    const invoke = await shellFor(prog);
    await invoke('remote_set_config', { config: { enabled: true, port: PORT } });
    const running = await until('the remote server to run', async () => {
      const s = await invoke('remote_get_state');
      return s.server.running ? s : null;
    });
    assert.deepEqual(running.server.addresses, [SERVER]);
    assert.deepEqual(running.urls, [`http://${SERVER}:${PORT}/`]);
    const net = await prog.request('GET', '/network');
    assert.ok(net.value.listeners.some((l) => l.real === `${SERVER}:${PORT}`), JSON.stringify(net.value));

    // The page itself is public; the API wants a token.
    const page = await phone('GET', '/');
    assert.equal(page.status, 200);
    assert.match(page.headers['content-security-policy'] || '', /default-src/);
    assert.equal((await phone('POST', '/api/state', { body: {} })).status, 401);

    const device = await pairByCode(invoke, 'Test phone');
    const listed = await invoke('remote_get_state');
    assert.deepEqual(listed.devices.map((d) => [d.id, d.name]), [[device.id, 'Test phone']]);
    const state = await phone('POST', '/api/state', { body: {}, token: device.token });
    assert.equal(state.status, 200, JSON.stringify(state.value));
    assert.equal(state.value.monitors.length, 2, JSON.stringify(state.value));

    const gone = await phone('POST', '/api/unpair', { body: {}, token: device.token });
    assert.equal(gone.status, 200);
    assert.equal((await phone('POST', '/api/state', { body: {}, token: device.token })).status, 401);
    assert.deepEqual((await invoke('remote_get_state')).devices, []);

    // A second phone revoked from the main window is refused on its next request.
    const second = await pairByCode(invoke, 'Second phone');
    await invoke('remote_device_revoke', { id: second.id });
    assert.equal((await phone('POST', '/api/state', { body: {}, token: second.token })).status, 401);
    // Only hashes reach the file on disk.
    const file = require('node:fs').readFileSync(
      `${prog.sandbox}/drives/c/Users/user/AppData/Roaming/com.oskamere.corvane/remote15.json`, 'utf8');
    assert.equal(file.includes(device.token) || file.includes(second.token), false);
  } finally {
    await prog.stop();
  }
});
