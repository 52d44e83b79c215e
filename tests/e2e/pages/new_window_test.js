// New windows asked for by the main window's page, on the real program: none opens (a window the program
// does not manage would hold the window's key); an outside web address goes to the user's browser through
// the opener and its allow list, anything else is refused. The browser's default action is what opens a
// window, so each link case checks that the click's default was prevented before it left the page.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, until } = require('./browser');

let browser;
let prog;

before(async () => {
  prog = await startProgram();
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

// Each case acts on the page and gives whether the page let the browser open a window.
const allowed = 'https://tessaly.app/help';
const cases = [
  { name: 'Ctrl+click on a link of the page', act: (page) => clickLink(page, '#monitors', { modifiers: ['Control'] }) },
  { name: 'Shift+click on a link of the page', act: (page) => clickLink(page, '#monitors', { modifiers: ['Shift'] }) },
  { name: 'a middle click on a link of the page', act: (page) => clickLink(page, '#monitors', { button: 'middle' }) },
  { name: 'a link with target=_blank to a refused address', act: (page) => clickLink(page, 'https://example.com/', {}, '_blank') },
  { name: 'a link with a named target to an allowed address', act: (page) => clickLink(page, allowed + '?named', {}, 'help'),
    opens: allowed + '?named' },
  { name: 'window.open of an allowed address', act: (page) => page.evaluate((a) => window.open(a) !== null, allowed), opens: allowed },
  { name: 'window.open of the page\'s own address', act: (page) => page.evaluate(() => window.open(location.href) !== null) },
  { name: 'window.open with no address', act: (page) => page.evaluate(() => window.open() !== null) },
  {
    name: 'a form sent to target=_blank',
    act: (page) => page.evaluate(() => new Promise((resolve) => {
      const f = document.createElement('form');
      f.action = 'https://example.com/';
      f.target = '_blank';
      document.body.append(f);
      window.addEventListener('submit', (e) => { f.remove(); resolve(!e.defaultPrevented); }, { once: true });
      f.requestSubmit();
    })),
  },
  {
    name: 'the context menu of a link (its "open in new window")',
    act: (page) => page.evaluate(() => {
      const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      document.querySelector('a[href="#monitors"]').dispatchEvent(e);
      return !e.defaultPrevented;
    }),
  },
];

// Clicks a link to `href` (the page's own nav link for a fragment, else one added for the case) and gives
// whether the click's default action was left to the browser.
async function clickLink(page, href, options, target) {
  const selector = await page.evaluate(({ href, target }) => {
    let a = href.startsWith('#') ? document.querySelector(`nav a[href="${href}"], a[href="${href}"]`) : null;
    if (!a) {
      a = document.createElement('a');
      a.href = href;
      a.textContent = 'outside';
      a.id = 'test-new-window-link';
      a.style.cssText = 'position:fixed;left:8px;bottom:8px;z-index:99999';
      document.body.append(a);
    }
    if (target) a.target = target;
    a.dataset.newWindowCase = '1';
    window.__leftToBrowser = null;
    if (!window.__watchingClicks) {
      // Bubbling on the window: after every handler of the page.
      window.__watchingClicks = true;
      for (const type of ['click', 'auxclick']) {
        window.addEventListener(type, (e) => {
          if (e.target.closest('[data-new-window-case]')) window.__leftToBrowser = !e.defaultPrevented;
        });
      }
    }
    return '[data-new-window-case]';
  }, { href, target });
  await page.click(selector, options);
  const left = await page.waitForFunction(() => window.__leftToBrowser !== null).then(() => page.evaluate(() => window.__leftToBrowser));
  await page.evaluate(() => {
    const a = document.querySelector('[data-new-window-case]');
    if (a.id === 'test-new-window-link') a.remove();
    else delete a.dataset.newWindowCase;
  });
  return left;
}

test('a new window asked for by the page is not opened; an allowed outside address goes to the browser', async () => {
  const { page } = await openMainWindow(browser.context, prog, 'home');
  const pages = browser.context.pages().length;
  const opened = async () => (await prog.request('GET', '/shell/opened')).value.opened;
  const leftToBrowser = [];
  for (const c of cases) {
    const seen = (await opened()).length;
    if (await c.act(page)) {
      leftToBrowser.push(c.name);
      continue;
    }
    if (c.opens) assert.equal(await until(`${c.name}: the opener`, async () => (await opened())[seen]), c.opens);
  }
  assert.deepEqual(leftToBrowser, [], 'the browser was left to open a window');
  assert.equal(browser.context.pages().length, pages, 'no page was opened');
  assert.deepEqual(await opened(), cases.filter((c) => c.opens).map((c) => c.opens));
  assert.equal(page.url().split('#')[0], prog.address().split('#')[0], 'the window stays on its page');
});
