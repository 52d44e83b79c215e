// Starts Debian's chromium through playwright-core, headless, with a fresh profile, and watches every
// page for content-security-policy violations and script errors.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ARTIFACTS = path.resolve(__dirname, '../artifacts');

// `args`: more command-line switches (host-resolver rules, for one).
async function launch({ args } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaly-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'].concat(args || []),
    viewport: { width: 1180, height: 780 },
    locale: 'en-US',
  });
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

// Waits for `selector` to be shown in rounds of a few seconds. On a loaded machine the driver's first wait
// on a freshly loaded page has stalled with the element long shown, while a new wait found it at once.
async function waitShown(page, selector, { timeout = 30000, round = 3000 } = {}) {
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

module.exports = { launch, openPage, waitShown, keepToasts, moveRange, artifact };
