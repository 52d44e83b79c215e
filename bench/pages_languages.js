// The main window's time from navigation to its first drawn page with the twelve dictionaries as built,
// against English alone (the other eleven answered as empty dictionaries), in one run on one program and
// one browser; and the size of the stored pages, raw and Brotli-compressed as the build embeds them, with
// the eleven dictionaries empty and as they are.
//
//   node bench/pages_languages.js PROGRAM [ROUNDS]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn } = require('node:child_process');

const REPO = path.resolve(__dirname, '..');
const { chromium } = require(path.join(REPO, 'tests/e2e/node_modules/playwright-core'));
const { LANGUAGES } = require(path.join(REPO, 'tests/e2e/pages/dictionary_check.js'));

const exe = path.resolve(process.argv[2] || 'build/bench/tessaly');
const rounds = Number(process.argv[3] || 30);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A dictionary with nothing but its own name: what each of the eleven held before its texts were written.
const emptyDictionary = ([code, name, english]) => '// ' + name + ' (' + english + ')\n' +
  '(window.I18N = window.I18N || {})["' + code + '"] = {\n  "meta.name": "' + name + '"\n};\n';
const OTHERS = LANGUAGES.filter(([code]) => code !== 'en');

function pageSizes() {
  let raw = 0;
  let packed = 0;
  let rawEmpty = 0;
  let packedEmpty = 0;
  const brotli = (buf) => zlib.brotliCompressSync(buf, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) { walk(p); continue; }
      const buf = fs.readFileSync(p);
      const size = buf.length;
      const b = brotli(buf);
      raw += size;
      packed += b;
      const lang = OTHERS.find(([code]) => p === path.join(REPO, 'pages/i18n', code + '.js'));
      const empty = lang ? Buffer.from(emptyDictionary(lang)) : null;
      rawEmpty += empty ? empty.length : size;
      packedEmpty += empty ? brotli(empty) : b;
    }
  };
  walk(path.join(REPO, 'pages'));
  return { raw, packed, rawEmpty, packedEmpty };
}

async function startProgram() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-bench-'));
  const sandbox = path.join(root, 'sandbox');
  const desk = JSON.parse(fs.readFileSync(path.join(REPO, 'tests/worlds/two_monitors.json'), 'utf8'));
  const world = path.join(root, 'world.json');
  fs.writeFileSync(world, JSON.stringify(Object.assign(desk, { sandbox, inheritEnvironment: true })));
  const child = spawn(exe, ['--world', world], { stdio: 'ignore' });
  let control = null;
  for (let i = 0; i < 600 && !control; i++) {
    try {
      const v = JSON.parse(fs.readFileSync(path.join(sandbox, 'control.json'), 'utf8'));
      if (v.address && v.token) control = v;
    } catch (e) { await sleep(50); }
  }
  if (!control) throw new Error('the program did not open its control endpoint');
  const res = await fetch('http://' + control.address + '/shell/main-key', { headers: { Authorization: 'Bearer ' + control.token } });
  const main = await res.json();
  return {
    address: main.address.replace(/#.*$/, '') + '#home',
    async stop() {
      await fetch('http://' + control.address + '/shell/tray/click', {
        method: 'POST', headers: { Authorization: 'Bearer ' + control.token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ id: 'quit' }),
      }).catch(() => {});
      for (let i = 0; i < 100 && child.exitCode === null; i++) await sleep(50);
      if (child.exitCode === null) child.kill('SIGKILL');
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// Milliseconds from navigation to the first frame drawn after the page's head is in place.
async function firstPage(context, address, englishOnly) {
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await page.addInitScript(() => {
    const seen = () => {
      if (window.__firstPage !== undefined || !document.querySelector('#main .page-head h1')) return;
      window.__firstPage = null;
      requestAnimationFrame(() => { window.__firstPage = performance.now(); });
    };
    new MutationObserver(seen).observe(document, { childList: true, subtree: true });
  });
  // Both runs go through the same interception; the English-only run answers the other eleven itself.
  await page.route(/\/i18n\/[A-Za-z-]+\.js$/, (route) => {
    const code = path.basename(new URL(route.request().url()).pathname, '.js');
    const lang = OTHERS.find(([c]) => c === code);
    if (englishOnly && lang) return route.fulfill({ status: 200, contentType: 'text/javascript', body: emptyDictionary(lang) });
    return route.fallback();
  });
  await page.goto(address);
  await page.waitForFunction(() => typeof window.__firstPage === 'number');
  const ms = await page.evaluate(() => window.__firstPage);
  await page.close();
  return ms;
}

const quantile = (xs, q) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

(async () => {
  const sizes = pageSizes();
  const prog = await startProgram();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-bench-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    viewport: { width: 1180, height: 780 },
  });
  try {
    // One load of each first: the first start of a profile and the program's first answers are not measured.
    await firstPage(context, prog.address, false);
    await firstPage(context, prog.address, true);
    const all = [];
    const english = [];
    for (let i = 0; i < rounds; i++) {
      all.push(await firstPage(context, prog.address, false));
      english.push(await firstPage(context, prog.address, true));
    }
    const line = (name, xs) => name.padEnd(24) + 'median ' + quantile(xs, 0.5).toFixed(1) + ' ms, p90 ' + quantile(xs, 0.9).toFixed(1) + ' ms';
    console.log(line('twelve dictionaries', all));
    console.log(line('English alone', english));
    console.log('ratio (English alone / twelve), medians: ' + (quantile(english, 0.5) / quantile(all, 0.5)).toFixed(2));
    const kib = (n) => (n / 1024).toFixed(1) + ' KiB';
    console.log('stored pages with the eleven dictionaries empty: ' + kib(sizes.rawEmpty) + ' raw, ' + kib(sizes.packedEmpty) + ' compressed');
    console.log('stored pages with the eleven dictionaries as built: ' + kib(sizes.raw) + ' raw, ' + kib(sizes.packed) + ' compressed');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
    await prog.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
