// The scripted HTTPS fake (build/debug/http_fake) standing in for the AI providers: the world part that
// routes their host names to it, and its routes scripted over its control port. Asked for, a second fake
// speaking plain HTTP stands in for the local model server on 127.0.0.1.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const REPO = path.resolve(__dirname, '../../..');
const HOSTS = ['api.anthropic.com', 'openrouter.ai', 'api.openai.com', 'generativelanguage.googleapis.com'];
// Where the program looks for the local model server.
const LOCAL_SERVER = '127.0.0.1';

// Starts one fake program; gives its scripting calls and its first line ({ address, caPem, ... }).
async function spawnFake(args) {
  // The fake is a test program: beside a test build of the program, else in the debug build.
  const beside = path.join(path.dirname(process.env.TESSALY_EXE || path.join(REPO, 'build/debug/tessaly')), 'http_fake');
  const exe = process.env.HTTP_FAKE || [beside, path.join(REPO, 'build/debug/http_fake')].find((f) => fs.existsSync(f)) || beside;
  const child = spawn(exe, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const hello = await new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error('http_fake ended with ' + code)));
    readline.createInterface({ input: child.stdout }).once('line', (l) => resolve(JSON.parse(l)));
  });
  const control = 'http://127.0.0.1:' + hello.control;
  const fake = {
    hello,
    async route(routePath, route, method = 'POST') {
      const res = await fetch(control + '/route?path=' + encodeURIComponent(routePath) + '&method=' + method,
        { method: 'PUT', body: JSON.stringify(route) });
      if (res.status !== 200) throw new Error('the fake refused the route: ' + await res.text());
    },
    async openGate(name) { await fetch(control + '/gate?name=' + encodeURIComponent(name), { method: 'POST' }); },
    async requests() { return (await fetch(control + '/requests')).json(); },
    async clearRequests() { await fetch(control + '/requests', { method: 'DELETE' }); },
    // Closing its standard input ends it (its watcher thread must end before the program does).
    async stop() {
      const ended = new Promise((r) => child.once('exit', r));
      child.stdin.end();
      await ended;
    },
  };
  return fake;
}

// `localServer`: also answer the local model server's plain-HTTP requests, through `fake.local`;
// `extraHosts`: other HTTPS hosts the same fake answers for.
async function startProviderFake({ localServer = false, extraHosts = [] } = {}) {
  const args = [];
  const hosts = HOSTS.concat(extraHosts);
  for (const h of hosts) args.push('--host', h);
  const fake = await spawnFake(args);
  const connectTo = Object.fromEntries(hosts.map((h) => [h, fake.hello.address]));
  if (localServer) {
    fake.local = await spawnFake(['--plain']);
    connectTo[LOCAL_SERVER] = fake.local.hello.address;
  }
  // The desk's network part: every provider host reaches the fake, whose CA the desk trusts.
  fake.network = { connectTo, trustRoots: fake.hello.caPem };
  // An Anthropic answer whose text is the given value as JSON.
  fake.anthropic = async (value, { input = 20, output = 5, gate } = {}) => {
    const body = JSON.stringify({ content: [{ type: 'text', text: JSON.stringify(value) }],
      usage: { input_tokens: input, output_tokens: output } });
    const route = { status: 200, headers: { 'Content-Type': 'application/json' }, body };
    if (gate) route.stalls = [{ at: 0, gate }];
    await fake.route('/v1/messages', route);
  };
  const stopCloud = fake.stop;
  fake.stop = async () => {
    await stopCloud();
    if (fake.local) await fake.local.stop();
  };
  return fake;
}

module.exports = { startProviderFake };
