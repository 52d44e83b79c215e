// The whole program as a user reaches it: the built executable on a simulated desk in a fresh sandbox,
// driven through its own entries (page commands with the main window's key, a second start, the MCP
// bridge, hotkeys, the tray, the phone remote) and read back through the desk's control endpoint and the
// files in the sandbox. The program's clock is moved by hand: every wait moves it on, so a timer of the
// program fires when a test waits for it and never because the machine was slow.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { startProgram } = require('../pages/real_shell');

const DATA = 'drives/c/Users/user/AppData/Roaming/com.oskamere.corvane';
const LOG = 'drives/c/Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One POST to the shell's command endpoint as the main window's page sends it.
function post(main, route, body) {
  const url = new URL(main.origin + route);
  const data = JSON.stringify(body === undefined ? {} : body);
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: url.hostname, port: url.port, path: url.pathname, method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data), Origin: main.origin, 'X-Tessaly-Key': main.key },
    }, resolve);
    req.on('error', reject);
    req.end(data);
  });
}

async function readBody(res) {
  let text = '';
  res.setEncoding('utf8');
  for await (const chunk of res) text += chunk;
  try { return text ? JSON.parse(text) : null; } catch (e) { return text; }
}

// The events the main window receives, from the moment the stream is open.
async function openEvents(main) {
  const seen = [];
  const res = await post(main, '/ipc/events', {});
  assert.equal(res.statusCode, 200, 'the event stream opens');
  res.setEncoding('utf8');
  let buf = '';
  res.on('data', (d) => {
    buf += d;
    let cut;
    while ((cut = buf.indexOf('\n\n')) >= 0) {
      const block = buf.slice(0, cut);
      buf = buf.slice(cut + 2);
      let name = '';
      const data = [];
      for (const line of block.split('\n')) {
        if (line.startsWith('event: ')) name = line.slice(7);
        else if (line.startsWith('data: ')) data.push(line.slice(6));
      }
      if (!name) continue;
      let payload = null;
      try { payload = data.length ? JSON.parse(data.join('\n')) : null; } catch (e) { payload = data.join('\n'); }
      seen.push({ name, payload });
    }
  });
  res.on('error', () => {});
  return { seen, close: () => res.destroy() };
}

// Starts the program on `world` (a file of tests/worlds) with the clock stopped at a fixed time.
async function start({ world = 'whole_program.json', patch } = {}) {
  const prog = await startProgram({ world, patch });
  const main = (await prog.request('GET', '/shell/main-key')).value;
  const events = await openEvents(main);

  const p = {
    prog, main, sandbox: prog.sandbox, exe: prog.exe, worldFile: path.join(prog.root, 'world.json'),
    events: events.seen,
    control: (method, route, body) => prog.request(method, route, body),
    // A command whose work waits on the program's clock (a settle time, a retry) would wait forever on a
    // stopped clock: while the answer is out, the clock moves on as it would on its own.
    async invoke(command, args) {
      return p.pumping(async () => {
        const res = await post(main, '/ipc/invoke/' + encodeURIComponent(command), args || {});
        return { status: res.statusCode, value: await readBody(res) };
      });
    },
    async pumping(work) {
      let done = false;
      const pump = (async () => {
        await sleep(30);
        while (!done) {
          await p.control('POST', '/clock/advance', { ms: 100 }).catch(() => {});
          await sleep(30);
        }
      })();
      try { return await work(); } finally { done = true; await pump; }
    },
    // The command's answer; a refusal fails the test with the program's own text.
    async ok(command, args) {
      const r = await p.invoke(command, args);
      assert.equal(r.status, 200, `${command} answered ${r.status}: ${JSON.stringify(r.value)}`);
      return r.value;
    },
    // Waits for `probe` to give something, moving the program's clock on 100 ms a round.
    async until(what, probe, rounds = 300) {
      let last;
      for (let i = 0; i < rounds; i++) {
        last = await probe();
        if (last) return last;
        await p.control('POST', '/clock/advance', { ms: 100 });
        await sleep(20);
      }
      throw new Error('timed out waiting for ' + what + (last !== undefined ? ' (last: ' + JSON.stringify(last) + ')' : ''));
    },
    // Waits until no job of the command line or the tray is at work. Such a command answers nothing when
    // it is done, and its last steps may still wait on the program's clock after its effect shows (an
    // undo looks again at the windows it moved and puts back any that drifted): the next command must not
    // overlap them.
    async jobsDone() {
      return p.until('the command-line and tray jobs to end', async () => (await p.control('GET', '/shell/jobs')).value.running === 0);
    },
    // The first event named `name` after `from` (an index into the events) that `match` accepts.
    async event(name, match = () => true, from = 0) {
      return p.until('the event ' + name, async () => p.events.slice(from).find((e) => e.name === name && match(e.payload)));
    },
    file: (rel) => path.join(prog.sandbox, DATA, rel),
    readJson(rel) { return JSON.parse(fs.readFileSync(p.file(rel), 'utf8')); },
    exists: (rel) => fs.existsSync(path.join(prog.sandbox, DATA, rel)),
    log: () => { try { return fs.readFileSync(path.join(prog.sandbox, LOG), 'utf8'); } catch (e) { return ''; } },
    async world() { return (await p.control('GET', '/world')).value; },
    async windowOf(hwnd) { return (await p.world()).windows.find((w) => w.hwnd === hwnd); },
    async settings() { return p.ok('get_settings'); },
    // Changes the stored settings through the page's own road: the whole tree with save_settings.
    async changeSettings(change) {
      const s = await p.settings();
      change(s);
      return p.ok('save_settings', { settings: s });
    },
    // A second start of the program on the same desk: it hands its command line to this one and ends.
    async secondStart(args) {
      const child = spawn(p.exe, ['--world', p.worldFile, ...args], {
        env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }), stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      child.stdout.on('data', (d) => { output += d; });
      child.stderr.on('data', (d) => { output += d; });
      const code = await p.pumping(() => new Promise((resolve) => child.on('exit', (c) => resolve(c))));
      return { code, output };
    },
    // The MCP bridge as an AI client runs it: JSON-RPC lines on its standard input, one answer line each.
    async mcp(messages) {
      const child = spawn(p.exe, ['--world', p.worldFile, '--mcp'], {
        env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }), stdio: ['pipe', 'pipe', 'pipe'],
      });
      let out = '';
      let err = '';
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { err += d; });
      child.stdin.end(messages.map((m) => JSON.stringify(m) + '\n').join(''));
      const code = await p.pumping(() => new Promise((resolve) => child.on('exit', (c) => resolve(c))));
      assert.equal(code, 0, 'the bridge ends cleanly: ' + err);
      return out.trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
    },
    // The program ends once its work has: a window-profile restore a hotkey started goes on looking at the
    // windows it moved on the program's clock, so the clock moves on while the program ends.
    async stop() {
      events.close();
      await p.pumping(() => prog.stop());
    },
  };
  return p;
}

// The monitors as the pages see them, by number.
async function monitors(p) {
  const list = await p.ok('get_monitors');
  return { list, byIndex: (n) => list.find((m) => m.index === n), primary: list.find((m) => m.primary) };
}

// The entries the program lists for itself: page commands, action ids, phone actions.
async function entryPoints(p) {
  const r = await p.control('GET', '/shell/entry-points');
  assert.equal(r.status, 200, 'the program lists its entry points: ' + JSON.stringify(r.value));
  return r.value;
}

// Every name the program lists has a row and every row names something the program lists.
function assertRowsCover(listed, rows, what) {
  const names = Object.keys(rows);
  assert.deepEqual(listed.filter((n) => !names.includes(n)), [], what + ' without a row in this suite');
  assert.deepEqual(names.filter((n) => !listed.includes(n)), [], 'rows for ' + what + ' the program no longer has');
}

// A PNG of one colour, as an image provider answers.
function solidPng(width, height, [r, g, b]) {
  const zlib = require('node:zlib');
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const byte of buf) c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'ascii');
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x++) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

module.exports = { start, monitors, entryPoints, assertRowsCover, sleep, solidPng };
