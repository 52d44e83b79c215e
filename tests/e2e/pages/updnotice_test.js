// The automatic update's notice page: it draws its payload as plain text with a bounded countdown, and
// answers once, by navigating to its own page with "cancel" or "later" (Escape is "later").
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, artifact } = require('./browser');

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

// Opens the notice with a payload; answers are recorded and acknowledged with 204, as the shell does,
// so the page stays where it is. The page's clock stands still until a test runs it, so a slow page load
// on a busy machine cannot eat into the countdown.
async function openNotice(payload, options) {
  const { page, problems } = await openPage(browser.context, options);
  const answers = [];
  await page.route(/\/updnotice\.html\?/, (route) => {
    answers.push(new URL(route.request().url()).search.slice(1));
    return route.fulfill({ status: 204, body: '' });
  });
  await page.setViewportSize({ width: 400, height: 230 });
  await page.clock.install();
  await page.goto(shell.origin + '/updnotice.html#' + encodeURIComponent(JSON.stringify(payload)));
  await page.waitForSelector('#card:not([hidden])');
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
    await page.clock.runFor(3000);
    assert.match(await text(page, '#body'), new RegExp('installs in ' + (c.shown - 3) + ' seconds'), String(c.seconds) + ' after 3 s');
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

test('only the first answer is sent: Escape answers later, a later click sends nothing more', async () => {
  const { page, answers } = await openNotice({ version: '1.15.0', theme: 'dark' });
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => true);
  for (let i = 0; i < 50 && answers.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  await page.click('#cancel');
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(answers, ['later']);
  await page.close();

  const second = await openNotice({ version: '1.15.0' });
  await second.page.click('#cancel');
  for (let i = 0; i < 50 && second.answers.length === 0; i++) await new Promise((r) => setTimeout(r, 20));
  assert.deepEqual(second.answers, ['cancel']);
  await second.page.close();
});

test('the language comes from the payload, else from the browser, with English texts as the fallback', async () => {
  const { page } = await openNotice({ lang: 'auto', version: '2.0.0' }, { languages: ['xx-YY', 'en-GB'] });
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await page.close();
  const de = await openNotice({ lang: 'de', version: '2.0.0' });
  assert.equal(await de.page.evaluate(() => document.documentElement.lang), 'de');
  // German has no text of its own for these keys yet: the English one shows.
  assert.equal(await text(de.page, '#title'), 'Updating Tessaly to 2.0.0');
  await de.page.close();
});
