// The phone remote as a phone on the Wi-Fi reaches it: the program listens on the desk's Wi-Fi address,
// which the simulated network serves on a loopback alias; the desk's peers make this process a phone at a
// private address. One request per connection, as the server answers.
'use strict';
const assert = require('node:assert/strict');
const http = require('node:http');

const HOST = '192.168.0.9';

async function listener(p) {
  const l = await p.until('the remote server to listen on the Wi-Fi', async () =>
    ((await p.control('GET', '/network')).value.listeners || []).find((x) => x.address === HOST));
  const colon = l.real.lastIndexOf(':');
  return { host: l.real.slice(0, colon), port: Number(l.real.slice(colon + 1)) };
}

async function phone(p, method, route, { body, token } = {}) {
  const real = await listener(p);
  const port = (await p.ok('remote_get_state')).port;
  const data = body === undefined ? undefined : JSON.stringify(body);
  return p.pumping(() => new Promise((resolve, reject) => {
    const headers = { Host: HOST + ':' + port, Connection: 'close' };
    if (data !== undefined) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) });
    if (token) headers['X-TS-Token'] = token;
    const req = http.request({ host: real.host, port: real.port, method, path: route, headers }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        let value = null;
        try { value = text ? JSON.parse(text) : null; } catch (e) { value = text; }
        resolve({ status: res.statusCode, value });
      });
    });
    req.on('error', reject);
    req.end(data);
  }));
}

// Turns the remote on and pairs one phone by its code; gives {id, token}.
async function pairedPhone(p, name = 'Phone') {
  await p.ok('remote_set_config', { config: { enabled: true, port: 47911 } });
  await listener(p);
  await p.ok('remote_pair_start');
  const code = (await p.ok('remote_get_state')).pairing.code.replace(/ /g, '');
  const paired = await phone(p, 'POST', '/api/pair', { body: { code, name } });
  assert.equal(paired.status, 200, JSON.stringify(paired.value));
  return paired.value;
}

module.exports = { phone, pairedPhone, listener };
