// Tessaly.exe under Wine goes out through the proxy the user set in Windows' Internet settings: the
// manual proxy for HTTPS, and a configuration script's answer for the address. The proxy is a small one
// on loopback that records each CONNECT and refuses it; it also serves the configuration script. The
// request is the update check of the main window (`update_check`), which goes through the shared
// client. Read for each request, so the settings change while the program runs.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { missing, waitFor, startDesk, startTessaly } = require('./wine_desk');

// Where the program asks for its release manifest.
const downloadHost = 'download.oskamere.com';

// The record Windows keeps the connection's proxy settings in ("DefaultConnectionSettings" under
// Internet Settings\Connections), which WinHttpGetIEProxyConfigForCurrentUser reads: a version, a counter,
// the flags (1 direct, 2 manual proxy, 4 configuration script, 8 automatic detection), then the proxy,
// the bypass list and the script's address, each as a length and its bytes.
function connectionSettings({ flags, proxy = '', bypass = '', script = '' }) {
  const dword = (n) => { const b = Buffer.alloc(4); b.writeUInt32LE(n); return b; };
  const text = (s) => Buffer.concat([dword(Buffer.byteLength(s)), Buffer.from(s)]);
  return Buffer.concat([dword(0x46), dword(1), dword(flags), text(proxy), text(bypass), text(script), Buffer.alloc(32)])
    .toString('hex');
}

test('Tessaly.exe under Wine: the proxy of the Internet settings', { skip: missing() || false, timeout: 300000 }, async (t) => {
  const connects = [];
  const scriptFetches = [];
  let script = '';
  const proxy = http.createServer((req, res) => {
    scriptFetches.push(req.url);
    res.writeHead(200, { 'Content-Type': 'application/x-ns-proxy-autoconfig' });
    res.end(script);
  });
  proxy.on('connect', (req, socket) => {
    connects.push(req.url);
    socket.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  t.after(() => proxy.close());
  const port = proxy.address().port;

  const desk = await startDesk(t);
  const setConnection = async (settings) => {
    const run = await desk.runToEnd(['reg', 'add',
      'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections',
      '/v', 'DefaultConnectionSettings', '/t', 'REG_BINARY', '/d', connectionSettings(settings), '/f']);
    assert.equal(run.code, 0, run.out);
  };
  // A manual proxy for HTTPS only, and one for plain HTTP that must not be taken.
  await setConnection({ flags: 3, proxy: `https=127.0.0.1:${port};http=127.0.0.1:1`, bypass: '<local>;*.corp' });
  const main = await startTessaly(desk);

  // A manual check: the CONNECTs the proxy saw for it, and the check's answer, a failure when the proxy
  // refused the tunnel.
  const check = async () => {
    const before = connects.length;
    const answer = await main.invoke('update_check', { manual: true });
    assert.notEqual(answer.status, 200, JSON.stringify(answer.value));
    return { seen: connects.slice(before), answer: answer.value };
  };

  await t.test('the manual proxy for HTTPS carries the update check', async () => {
    const { seen, answer } = await check();
    assert.deepEqual(seen, [`${downloadHost}:443`], answer);
    assert.equal(answer, 'Network error: CONNECT tunnel failed, response 502');
  });

  await t.test('a configuration script\'s answer for the address is taken, the script seeing no path', async () => {
    // Through the proxy only when the script sees the address as the program passes it (scheme and host);
    // anything else goes to a port where nothing listens.
    script = `function FindProxyForURL(url, host) {
      if (url === "https://${downloadHost}/" && host === "${downloadHost}") return "PROXY 127.0.0.1:${port}; DIRECT";
      return "PROXY 127.0.0.1:1";
    }`;
    await setConnection({ flags: 5, script: `http://127.0.0.1:${port}/proxy.pac` });
    const fetchesBefore = scriptFetches.length;
    const { seen, answer } = await check();
    assert.deepEqual(seen, [`${downloadHost}:443`], answer);
    await waitFor('the script fetched', () => scriptFetches.length > fetchesBefore, 10000);
    assert.equal(scriptFetches[scriptFetches.length - 1], '/proxy.pac');
  });
});
