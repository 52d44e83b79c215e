// The automatic update's notice page: it draws its payload as plain text with a bounded countdown, and
// answers once, by navigating to its own page with "cancel" or "later" (Escape is "later").
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, recordAnswers, artifact } = require('./browser');

let browser;
let shell;

before(async () => {
  shell = await startFakeShell();
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (shell) await shell.close();
});

const CLOCK_START = new Date('2026-12-14T00:00:00Z');

// Opens the notice with a payload; answers are recorded and acknowledged with 204, as the shell does,
// so the page stays where it is.
async function openNotice(payload, options) {
  const { page, problems } = await openPage(browser.context, options);
  await page.route(/\/updnotice\.html\?/, (route) => route.fulfill({ status: 204, body: '' }));
  await page.setViewportSize({ width: 400, height: 230 });
  // The countdown runs on the page's clock, held still until a test moves it: a loaded machine may take
  // seconds to draw the page.
  await page.clock.install({ time: CLOCK_START });
  await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 60000));
  if (options && options.before) await options.before(page);
  await page.goto(shell.origin + '/updnotice.html#' + encodeURIComponent(JSON.stringify(payload)));
  await page.waitForSelector('#card:not([hidden])');
  // The answers the page has begun; a key or click is handled by the time its press returns.
  const answers = await recordAnswers(page, 'updnotice.html');
  return { page, problems, answers };
}

const text = (page, sel) => page.$eval(sel, (e) => e.textContent);

test('the countdown is held between 10 and 300 seconds and the version keeps only its safe characters', async () => {
  const cases = [
    { seconds: 5, shown: 10 },
    { seconds: 1000, shown: 300 },
    { seconds: 'x', shown: 30 },
    { seconds: 0, shown: 30 },
    { seconds: 45, shown: 45 },
  ];
  for (const c of cases) {
    const { page, problems } = await openNotice({ v: 1, lang: 'en', theme: 'system', version: '1.15.0', seconds: c.seconds });
    assert.match(await text(page, '#body'), new RegExp('installs in ' + c.shown + ' seconds'), String(c.seconds));
    if (c.seconds === 45) {
      await page.clock.runFor(5000);
      assert.match(await text(page, '#body'), /installs in 40 seconds/);
      assert.equal(await page.$eval('#fill', (e) => e.getAttribute('aria-valuenow')), '11');
    }
    assert.deepEqual(problems, []);
    await page.close();
  }
  const { page } = await openNotice({ version: '1.15.0 <b>beta</b> ' + 'x'.repeat(60) });
  const title = await text(page, '#title');
  assert.equal(title, 'Updating Tessaly to ' + ('1.15.0bbetab' + 'x'.repeat(60)).slice(0, 40));
  assert.equal(await page.$$eval('#title *', (e) => e.length), 0, 'no markup from the payload');
  assert.equal(await page.title(), title);
  await page.close();
});

test('a broken payload keeps the defaults and the card is an alert dialog with Later focused', async () => {
  const { page, problems } = await openNotice('not an object');
  assert.equal(await text(page, '#title'), 'Updating Tessaly to ');
  assert.match(await text(page, '#body'), /installs in 30 seconds/);
  assert.equal(await page.$eval('#card', (e) => e.getAttribute('role')), 'alertdialog');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'later');
  assert.equal(await text(page, '#hint'), 'Cancel: don\u2019t install this version automatically. Later: ask again tomorrow.');
  await page.screenshot({ path: artifact('updnotice.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the card fills the window inside its margin: title on one line, bar and hint below, buttons at the bottom', async () => {
  const { page, problems } = await openNotice({ version: '1.15.0', theme: 'dark' });
  const box = await page.evaluate(() => {
    const r = (sel) => document.querySelector(sel).getBoundingClientRect();
    const card = document.querySelector('#card');
    const cs = getComputedStyle(card);
    return {
      card: r('#card'), title: r('#title'), bar: r('.bar'), hint: r('#hint'), buttons: r('.buttons'),
      background: cs.backgroundColor, shadow: cs.boxShadow, radius: cs.borderTopLeftRadius,
      padding: [cs.paddingTop, cs.paddingLeft],
    };
  });
  assert.deepEqual([box.card.x, box.card.y, box.card.width, box.card.height], [8, 8, 384, 214]);
  assert.deepEqual(box.padding, ['14px', '16px']);
  assert.equal(box.background, 'rgb(23, 26, 34)');
  assert.equal(box.radius, '12px');
  assert.notEqual(box.shadow, 'none');
  assert.ok(box.title.height < 30, 'the title takes one line, not the free space: ' + box.title.height);
  assert.ok(box.title.top >= box.card.top + 14 && box.title.top <= box.card.top + 16);
  assert.ok(box.bar.top > box.title.bottom && box.hint.top > box.bar.bottom && box.buttons.top > box.hint.bottom);
  assert.ok(Math.abs(box.buttons.bottom - (box.card.bottom - 15)) <= 1, 'buttons at the bottom: ' + JSON.stringify(box));
  assert.deepEqual(problems, []);
  await page.close();
});

test('only the first answer is sent: Escape answers later, a later click sends nothing more', async () => {
  const { page, answers } = await openNotice({ version: '1.15.0', theme: 'dark' });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
  await page.keyboard.press('Escape');
  assert.deepEqual(await answers(), ['later']);
  await page.click('#cancel');
  assert.deepEqual(await answers(), ['later']);
  await page.close();

  const second = await openNotice({ version: '1.15.0' });
  await second.page.click('#cancel');
  assert.deepEqual(await second.answers(), ['cancel']);
  await second.page.close();
});

test('the language comes from the payload, else from the browser, with English texts as the fallback', async () => {
  const { page } = await openNotice({ lang: 'auto', version: '2.0.0' }, { languages: ['xx-YY', 'en-GB'] });
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await page.close();
  const de = await openNotice({ lang: 'de', version: '2.0.0' });
  assert.equal(await de.page.evaluate(() => document.documentElement.lang), 'de');
  assert.equal(await text(de.page, '#title'), 'Tessaly wird auf 2.0.0 aktualisiert');
  await de.page.close();
  // A dictionary that lacks a text shows the English one.
  const partial = await openNotice({ lang: 'de', version: '2.0.0' }, {
    before: (p) => p.route(/\/i18n\/de\.js$/, (route) => route.fulfill({ contentType: 'text/javascript',
      body: '(window.I18N = window.I18N || {})["de"] = {"meta.name": "Deutsch"};' })),
  });
  assert.equal(await text(partial.page, '#title'), 'Updating Tessaly to 2.0.0');
  await partial.page.close();
});
