// A scripted stand-in for the shell, for page tests that need answers the real program cannot be made
// to give on demand (a rejected save, a failing list load, a preview with eleven new profiles). It
// serves pages/ from the source tree the way the shell serves its stored pages: the window key in the
// address, the content security policy with the script hashes on HTML, commands and an event stream
// under /ipc/ that need the key and the origin.
'use strict';
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { LIMIT_MS } = require('./browser');

const SITE = path.resolve(__dirname, '../../../pages');
const TYPES = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.json': 'application/json', '.png': 'image/png' };

function listFiles(dir, base = '') {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const rel = base + '/' + e.name;
    if (e.isDirectory()) out.push(...listFiles(path.join(dir, e.name), rel));
    else out.push(rel);
  }
  return out;
}

// The stored pages do not change during a run: their list and script hashes are read once, not for every
// request (a page's fifty requests listed the folder fifty times).
let files = null;
let hashes = null;
function siteFiles() {
  if (!files) files = new Set(listFiles(SITE).map((f) => f.slice(1)));
  return files;
}

function scriptHashes() {
  if (hashes) return hashes;
  hashes = listFiles(SITE).filter((f) => f.endsWith('.js')).map((f) => {
    const text = fs.readFileSync(path.join(SITE, f)).toString('latin1').replace(/\r\n?/g, '\n');
    return "'sha256-" + crypto.createHash('sha256').update(Buffer.from(text, 'latin1')).digest('base64') + "'";
  });
  return hashes;
}

function lookup(p) {
  let rel = p.replace(/\/$/, '');
  try { rel = decodeURIComponent(rel); } catch (e) { /* as written */ }
  rel = rel === '' ? 'index.html' : rel.replace(/^\//, '');
  const files = siteFiles();
  for (const c of [rel, rel + '.html', rel + '/index.html', 'index.html']) if (files.has(c)) return c;
  return 'index.html';
}

async function startFakeShell() {
  const key = crypto.randomBytes(18).toString('base64url');
  const handlers = new Map();
  const calls = [];
  const streams = new Set();
  let origin = '';

  const server = http.createServer((req, res) => {
    const url = new URL(req.url, origin);
    if (url.pathname.startsWith('/ipc/')) return ipc(req, res, url);
    let p = url.pathname;
    const m = /^\/w\/([^/]+)(\/.*)$/.exec(p);
    if (m) p = m[2];
    const found = lookup(p);
    const headers = { 'Content-Type': TYPES[path.extname(found)] || 'application/octet-stream', 'Cache-Control': 'no-store' };
    if (found.endsWith('.html')) {
      headers['Content-Security-Policy'] = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
        "script-src 'self' " + scriptHashes().join(' ') + '; connect-src ipc: ' + origin +
        "; font-src 'self' data:; object-src 'none'; base-uri 'self'; frame-src 'none'";
    }
    res.writeHead(200, headers);
    res.end(fs.readFileSync(path.join(SITE, found)));
  });

  function ipc(req, res, url) {
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', async () => {
      if (req.method !== 'POST' || req.headers.origin !== origin || req.headers['x-tessaly-key'] !== key) {
        res.writeHead(403, { 'Content-Type': 'application/json' });
        return res.end(JSON.stringify('refused'));
      }
      if (url.pathname === '/ipc/events') {
        res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
        res.write(': listening\n\n');
        streams.add(res);
        res.on('close', () => streams.delete(res));
        return;
      }
      const command = decodeURIComponent(url.pathname.slice('/ipc/invoke/'.length));
      let args = {};
      try { args = body ? JSON.parse(body) : {}; } catch (e) { args = null; }
      calls.push({ command, args });
      const h = handlers.get(command);
      try {
        if (!h) throw 'Command ' + command + ' not found';
        const value = await h(args);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(value === undefined ? null : value));
      } catch (e) {
        res.writeHead(400, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(String(e && e.message ? e.message : e)));
      }
    });
  }

  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  origin = 'http://127.0.0.1:' + server.address().port;
  return {
    origin,
    address: (fragment) => origin + '/w/' + encodeURIComponent(key) + '/index.html' + (fragment ? '#' + fragment : ''),
    on: (command, fn) => handlers.set(command, fn),
    calls,
    callsOf: (command) => calls.filter((c) => c.command === command),
    // The calls of `command` once there are at least `count`: a page may show what a click does before its
    // request has reached this side.
    waitForCalls: async (command, count = 1, ms = LIMIT_MS) => {
      for (const end = Date.now() + ms; ; await new Promise((r) => setTimeout(r, 10))) {
        const found = calls.filter((c) => c.command === command);
        if (found.length >= count) return found;
        if (Date.now() > end) throw new Error('no ' + command + ' call reached the shell within ' + ms + ' ms');
      }
    },
    emit: (name, payload) => {
      for (const s of streams) s.write('event: ' + name + '\ndata: ' + JSON.stringify(payload) + '\n\n');
      return streams.size;
    },
    streamCount: () => streams.size,
    close: () => new Promise((r) => {
      for (const s of streams) s.destroy();
      server.closeAllConnections();
      server.close(r);
    }),
  };
}

module.exports = { startFakeShell, SITE };
