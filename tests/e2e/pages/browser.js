// Starts Debian's headless chromium through playwright-core with a fresh profile, and watches every
// page for content-security-policy violations and script errors.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ARTIFACTS = path.resolve(__dirname, '../artifacts');
const LIMIT_MS = 60000;

// The headless shell renders as the full browser does (same engine, same version) at about half its CPU
// per page, which is what a test run on a small machine spends most on. CHROMIUM names another browser.
function browserPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const shell = '/usr/bin/chromium-headless-shell';
  return fs.existsSync(shell) ? shell : '/usr/bin/chromium';
}

// The browser is started twice at most: its start crashed now and then on a loaded machine (a segmentation
// fault before its first page), which says nothing of the pages; a browser that cannot start fails twice.
// `args`: more command-line switches (host-resolver rules, for one).
async function launch({ args } = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await launchOnce({ args });
    } catch (e) {
      if (attempt === 2) throw e;
    }
  }
}

async function launchOnce({ args }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-chromium-'));
  let context;
  try {
    // One process for the browser, its renderers and services: the pages behave the same, and the passing of
    // every frame and request between processes, about a fifth of a run's CPU, is saved.
    context = await chromium.launchPersistentContext(profile, {
      executablePath: browserPath(),
      headless: true,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync', '--single-process']
        .concat(args || []),
      viewport: { width: 1180, height: 780 },
      locale: 'en-US',
    });
  } catch (e) {
    fs.rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  // A wait's limit only turns something that never comes into a failure: on two loaded cores a page or
  // the sanitized program may take many times its usual time.
  context.setDefaultTimeout(LIMIT_MS);
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens a page that records policy violations and uncaught errors; `languages` replaces the browser's
// preferred language list before any page script runs.
async function openPage(context, { languages } = {}) {
  const page = await context.newPage();
  const problems = [];
  await page.exposeFunction('__reportViolation', (text) => problems.push(text));
  await page.addInitScript((langs) => {
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__reportViolation('csp: ' + e.violatedDirective + ' ' + e.blockedURI);
    });
    if (langs) {
      Object.defineProperty(Navigator.prototype, 'languages', { get: () => langs.slice(), configurable: true });
      Object.defineProperty(Navigator.prototype, 'language', { get: () => langs[0], configurable: true });
    }
  }, languages || null);
  page.on('pageerror', (e) => problems.push('error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/.test(m.text())) problems.push('console: ' + m.text());
  });
  return { page, problems };
}

// Polls `probe` (plain or async) until it gives a truthy value, and gives that value. The limit only turns
// a wait for something that never comes into a failure that names `what`.
async function until(what, probe, { limit = LIMIT_MS, every = 25 } = {}) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`waited ${limit / 1000} s in vain for ${what}`);
    await new Promise((r) => setTimeout(r, every));
  }
}

// Waits until the main window's page has no settings save waiting for its delay or on its way: the page's
// own sign that what it saves has been stored.
async function settingsSaved(page) {
  await page.waitForFunction(() => !saveTimer);
  await page.evaluate(() => settingsQueue.then(() => true));
}

// Runs `fn(arg)` in the page and gives the names of the commands the page sent meanwhile, in order. The page
// then makes one more request, to mark the end: the browser reports a page's requests in the order they
// go out, so a command `fn` sent on its way is in the list, however slowly it travels.
async function commandsSentBy(page, fn, arg) {
  const sent = [];
  const seen = (r) => {
    const m = /\/ipc\/invoke\/([^/?#]+)/.exec(r.url());
    if (m) sent.push(decodeURIComponent(m[1]));
  };
  page.on('request', seen);
  try {
    const marked = page.waitForRequest((r) => r.url().endsWith('/tessaly-test-mark'));
    await page.evaluate(fn, arg);
    await page.evaluate(() => { fetch('/tessaly-test-mark').catch(() => {}); });
    await marked;
  } finally {
    page.off('request', seen);
  }
  return sent;
}

// Puts the page's timers on a clock that stands still until the test `t` moves it (`page.clock.runFor`),
// and lets it run again when `t` ends: the clock is the whole browser context's, so the later tests'
// pages would find it stopped. Installed alone, Playwright's clock goes on at the real pace, so on a
// loaded machine a page's timer fired before the test had done what had to come first.
async function stopClock(t, page) {
  const start = new Date('2026-01-01T00:00:00Z');
  await page.clock.install({ time: start });
  t.after(() => page.clock.resume());
  // A minute on from the start: the real time spent since the install is less, so no jump into the past.
  await page.clock.pauseAt(new Date(start.getTime() + 60000));
}

// Waits until the page has taken every event `emit(name, payload)` sent before this call: a marker event sent
// last comes through the page's one event stream after them, and its handler runs after theirs.
async function eventsTaken(page, emit) {
  const n = await page.evaluate(() => {
    if (window.__testMarks === undefined) {
      window.__testMarks = 0;
      window.TessalyBridge.listen('tessaly-test-mark', () => { window.__testMarks++; });
    }
    return window.__testMarks;
  });
  emit('tessaly-test-mark', null);
  await page.waitForFunction((k) => window.__testMarks > k, n);
}

// Records, in the page, the query of every navigation to `file` that the page begins: the small windows answer
// that way. The Navigation API tells of each one as the page begins it, even one that a later navigation
// replaces before its request goes out, so once an input has been handled its answer is in the record.
// Gives a function that reads the record.
async function recordAnswers(page, file) {
  await page.evaluate((f) => {
    window.__answers = [];
    navigation.addEventListener('navigate', (e) => {
      const u = new URL(e.destination.url);
      if (u.pathname.endsWith('/' + f) && u.search) window.__answers.push(u.search.slice(1));
    });
  }, file);
  return () => page.evaluate(() => window.__answers.slice());
}

// Waits for `selector` to be shown in rounds of a few seconds. On a loaded machine the driver's first wait
// on a freshly loaded page has stalled with the element long shown, while a new wait found it at once.
async function waitShown(page, selector, { timeout = LIMIT_MS, round = 3000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const left = end - Date.now();
    try {
      return await page.waitForSelector(selector, { timeout: Math.max(1, Math.min(round, left)) });
    } catch (e) {
      if (e.name !== 'TimeoutError' || Date.now() >= end) throw e;
    }
  }
}

// From now on keeps the text of every toast the page shows in `window.toastsSeen`: a toast goes after a few
// seconds, sooner than a slow test may look for it.
async function keepToasts(page) {
  await page.evaluate(() => {
    window.toastsSeen = [];
    new MutationObserver(() => {
      for (const t of document.querySelectorAll('.toast-msg')) {
        if (!window.toastsSeen.includes(t.textContent)) window.toastsSeen.push(t.textContent);
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

// Moves a range input as a dragging hand does: each value an input event, then with `change` the change
// event of letting go. It all happens in one turn of the page, on the element the selector finds then: an
// element found first and moved in a second step may have been replaced by a redraw meanwhile, and the
// events of a detached element reach no handler.
async function moveRange(page, selector, values, { index = 0, change = false } = {}) {
  const moved = await page.evaluate(([sel, list, i, letGo]) => {
    const el = document.querySelectorAll(sel)[i];
    if (!el) return false;
    for (const value of list) {
      el.value = String(value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    if (letGo) el.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  }, [selector, values, index, change]);
  if (!moved) throw new Error(`no range input ${selector} [${index}] to move`);
}

function artifact(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

module.exports = { launch, openPage, until, settingsSaved, stopClock, commandsSentBy, eventsTaken, recordAnswers, waitShown, keepToasts, moveRange, artifact, LIMIT_MS };
