// The main window's remote card against a scripted shell, for what the real program cannot be made to
// answer on demand: a failed first load and its retry, the firewall offer declined and the elevation
// prompt declined, port checks and the old port's rule, rename, revoke and revoke-all with their
// confirmations, and "remote-changed" events coalesced into one load.
'use strict';
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startFakeShell } = require('./fake_shell');
const { launch, openPage, until, artifact } = require('./browser');

let browser;
let shell;
let remote;    // what remote_get_state answers
let firewall;  // what remote_firewall_status answers for the current port

function remoteState(extra) {
  return Object.assign({
    enabled: true, port: 47823, defaultPort: 47823,
    server: { running: true, addresses: ['192.168.0.9'], primary: '192.168.0.9', error: null, failedAddresses: [] },
    urls: ['http://192.168.0.9:47823/'], devices: [], pairing: null, log: [], failedAddresses: [],
  }, extra || {});
}

const ANN = { id: 'a1b2c3d4e5f60718', name: 'Ann <b>phone</b>', createdAt: '2026-12-10T08:00:00Z', lastSeen: '2026-12-12T07:00:00Z' };
const BOB = { id: '0f1e2d3c4b5a6978', name: 'Bob tablet', createdAt: '2026-12-11T08:00:00Z', lastSeen: '2026-12-12T07:30:00Z' };

before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  if (shell) await shell.close();
});

beforeEach(async () => {
  if (shell) await shell.close();
  shell = await startFakeShell();
  remote = remoteState();
  firewall = { checked: true, privateEnabled: true, ruleExists: true, ruleName: 'Tessaly phone remote (TCP 47823)' };
  shell.on('get_settings', () => ({ version: 1, language: 'en', theme: 'system', onboardingDone: true,
    ui: { scale: 100, lastSeenVersion: '1.14.0' }, updates: { autoCheck: true }, reports: { askAfterCrash: true },
    windowProfiles: [], displayProfiles: [], scenes: [] }));
  shell.on('get_app_info', () => ({ version: '1.14.0', build: '', os: 'Windows 11 (simulated)', portable: false, displayRestored: false }));
  shell.on('get_monitors', () => []);
  shell.on('set_tray_labels', () => null);
  shell.on('remote_get_state', () => remote);
  shell.on('remote_firewall_status', () => firewall);
});

// The card, with every command the page invokes counted in the page as it is invoked (the shell sees a
// call only once its request has travelled). A page on Playwright's clock gets a browser of its own: the
// clock belongs to the whole browser context.
async function card(opts) {
  const own = opts && opts.clock ? await launch() : null;
  const { page, problems } = await openPage((own || browser).context);
  await page.addInitScript(() => {
    window.__invoked = [];
    document.addEventListener('DOMContentLoaded', () => {
      const original = window.invoke;
      window.invoke = function (command, args) {
        window.__invoked.push({ command, args: args === undefined ? null : args });
        return original.apply(this, arguments);
      };
    });
  });
  if (own) await page.clock.install({ time: new Date('2026-12-12T08:00:00Z') });
  await page.goto(shell.address('remote'));
  await page.waitForSelector('html[data-booted="true"]');
  const close = async () => {
    await page.close();
    if (own) await own.close();
  };
  return { page, problems, close };
}
const invoked = (page, command) => page.evaluate((c) => window.__invoked.filter((x) => x.command === c), command);
const toasts = (page) => page.$$eval('#toasts .toast', (els) => els.map((e) => e.textContent));
async function toastShown(page, text) {
  await page.waitForFunction((x) => [...document.querySelectorAll('#toasts .toast')].some((e) => e.textContent.includes(x)), text);
}

test('a failed first load shows the error with a retry that loads again with the firewall', async () => {
  let fail = true;
  shell.on('remote_get_state', () => {
    if (fail) throw 'The remote settings cannot be read.';
    return remote;
  });
  const { page, problems } = await card();
  await page.waitForSelector('[data-rm-act="retry"]');
  assert.match(await page.textContent('main'), /This page couldn’t be loaded\.\s*The remote settings cannot be read\./);
  assert.equal(await page.$('.rm-server'), null);
  // The first load's failure is the card's, not a toast's.
  assert.deepEqual(await toasts(page), []);
  fail = false;
  const firewallAsked = (await invoked(page, 'remote_firewall_status')).length;
  await page.click('[data-rm-act="retry"]');
  await page.waitForSelector('.rm-server');
  assert.match(await page.textContent('.rm-fw h2'), /Rule present/);
  assert.equal((await invoked(page, 'remote_firewall_status')).length, firewallAsked + 1);
  // A later load that fails keeps the card and says so in a toast.
  fail = true;
  assert.equal(shell.emit('remote-changed', null) > 0, true);
  await toastShown(page, 'The remote settings cannot be read.');
  assert.ok(await page.$('.rm-server'));
  assert.deepEqual(problems, []);
  await page.close();
});

test('"remote-changed" events in a burst make one load 250 ms after the last; away from the page they drop the state', async () => {
  const { page, problems, close } = await card({ clock: true });
  await page.waitForSelector('.rm-server');
  await page.clock.pauseAt(new Date('2026-12-12T08:10:00Z'));
  await page.evaluate(() => {
    window.__seen = 0;
    window.TessalyBridge.listen('remote-changed', () => { window.__seen += 1; });
  });
  const loads = async () => (await invoked(page, 'remote_get_state')).length;
  const before = await loads();
  // Five events 100 ms apart: each restarts the wait.
  for (let i = 1; i <= 5; i++) {
    shell.emit('remote-changed', null);
    await until('event ' + i, () => page.evaluate((n) => window.__seen === n, i));
    if (i < 5) await page.clock.runFor(100);
  }
  assert.equal(await loads(), before);
  await page.clock.runFor(249);
  assert.equal(await loads(), before);
  await page.clock.runFor(1);
  assert.equal(await loads(), before + 1);
  await page.clock.runFor(5000);
  assert.equal(await loads(), before + 1);

  // On another page the state is forgotten instead; coming back loads afresh.
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.waitForFunction(() => state.page === 'settings');
  const away = await loads();
  shell.emit('remote-changed', null);
  await until('the event', () => page.evaluate(() => window.__seen === 6));
  await page.clock.runFor(250);
  assert.equal(await loads(), away);
  assert.equal(await page.evaluate(() => rm.data), null);
  await page.evaluate(() => { location.hash = 'remote'; });
  await page.waitForSelector('.rm-server');
  assert.equal(await loads(), away + 1);
  assert.deepEqual(problems, []);
  await close();
});

test('turning the remote on offers the rule only when the firewall says it is missing', async () => {
  const rows = [
    // [firewall answer after turning on, offer shown]
    [{ checked: true, privateEnabled: true, ruleExists: false, ruleName: 'Tessaly phone remote (TCP 47823)' }, true],
    [{ checked: true, privateEnabled: true, ruleExists: true, ruleName: 'Tessaly phone remote (TCP 47823)' }, false],
    [{ checked: false, privateEnabled: false, ruleExists: false, ruleName: '' }, false],
  ];
  for (const [answer, offered] of rows) {
    remote = remoteState({ enabled: false, server: { running: false, addresses: [], primary: null, error: null, failedAddresses: [] }, urls: [] });
    firewall = answer;
    shell.on('remote_set_config', ({ config }) => {
      remote = remoteState({ enabled: config.enabled, port: config.port });
      return remote;
    });
    shell.on('remote_firewall_change', () => { throw 'not expected'; });
    const { page, problems } = await card();
    await page.waitForSelector('#rm-enabled');
    assert.equal(await page.$('.rm-fw'), null, 'no firewall card while off');
    await page.click('#rm-enabled');
    if (offered) {
      await page.waitForSelector('#modal[open]');
      assert.equal(await page.textContent('#modal-text'),
        'Add a Windows Firewall rule so your phone can connect? Windows will ask for administrator permission.');
      assert.equal(await page.textContent('#modal-cancel'), 'Later');
      await page.click('#modal-cancel');
    }
    // The load 1.5 s after turning on ends the flow.
    await until('the load after turning on', async () => (await invoked(page, 'remote_get_state')).length >= 2);
    assert.deepEqual((await invoked(page, 'remote_set_config')).map((c) => c.args), [{ config: { enabled: true, port: 47823 } }]);
    assert.deepEqual(await invoked(page, 'remote_firewall_change'), [], JSON.stringify(answer));
    assert.equal(await page.$('#modal[open]'), null);
    const pill = answer.checked ? (answer.ruleExists ? 'Rule present' : 'No rule') : 'Unknown';
    assert.match(await page.textContent('.rm-fw h2'), new RegExp(pill));
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the elevation prompt declined points to the manual steps; another failure is shown as it is', async () => {
  firewall = { checked: true, privateEnabled: true, ruleExists: false, ruleName: 'Tessaly phone remote (TCP 47823)' };
  const rows = [
    ['cancelled', 'The rule was not added because administrator permission was declined. You can add it yourself with the steps below.'],
    ['netsh exited with code 1', 'Could not change the firewall rule: netsh exited with code 1'],
  ];
  for (const [error, text] of rows) {
    shell.on('remote_firewall_change', () => { throw error; });
    const { page, problems } = await card();
    await page.waitForSelector('[data-rm-act="fwAdd"]');
    const asked = (await invoked(page, 'remote_firewall_status')).length;
    await page.click('[data-rm-act="fwAdd"]');
    await page.waitForSelector('#modal[open]');
    assert.match(await page.textContent('#modal-text'), /administrator permission \(UAC\)/);
    await page.click('#modal-ok');
    await toastShown(page, text);
    assert.deepEqual((await invoked(page, 'remote_firewall_change')).map((c) => c.args), [{ add: true }]);
    // The status is asked again, and the pill still says the rule is missing.
    await until('the status asked again', async () => (await invoked(page, 'remote_firewall_status')).length === asked + 1);
    await page.waitForFunction(() => /No rule/.test(document.querySelector('.rm-fw h2').textContent));
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test('the port is checked on the page; a new port offers to remove the old port\'s rule', async () => {
  const calls = [];
  shell.on('remote_set_config', ({ config }) => {
    remote = remoteState({ enabled: config.enabled, port: config.port, urls: ['http://192.168.0.9:' + config.port + '/'] });
    return remote;
  });
  shell.on('remote_firewall_status', (args) => {
    calls.push(args);
    return args && args.port === 47823
      ? { checked: true, privateEnabled: true, ruleExists: true, ruleName: 'Tessaly phone remote (TCP 47823)' }
      : { checked: true, privateEnabled: true, ruleExists: false, ruleName: 'Tessaly phone remote (TCP 48000)' };
  });
  shell.on('remote_firewall_change', () => ({ checked: true, privateEnabled: true, ruleExists: false, ruleName: 'Tessaly phone remote (TCP 47823)' }));
  const { page, problems } = await card();
  await page.waitForSelector('#rm-port');
  for (const text of ['1024.5', '80', '65536', '', '1e4']) {
    await page.fill('#rm-port', text);
    await page.click('[data-rm-act="port"]');
    await toastShown(page, 'Enter a port between 1024 and 65535.');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'rm-port', JSON.stringify(text));
    await page.evaluate(() => { document.getElementById('toasts').replaceChildren(); });
  }
  assert.deepEqual(await invoked(page, 'remote_set_config'), []);

  await page.fill('#rm-port', '48000');
  await page.click('[data-rm-act="port"]');
  await page.waitForSelector('#rm-oldrule');
  assert.deepEqual((await invoked(page, 'remote_set_config')).map((c) => c.args), [{ config: { enabled: true, port: 48000 } }]);
  assert.deepEqual(calls[calls.length - 1], { port: 47823 });
  assert.equal(await page.textContent('#rm-oldrule .sub'), 'A firewall rule for the previous port 47823 is still in Windows Firewall.');
  await page.screenshot({ path: artifact('remote-card-old-rule.png'), fullPage: true });
  await page.click('[data-rm-act="fwRemoveOld"]');
  await toastShown(page, 'Firewall rule removed.');
  await page.waitForFunction(() => !document.getElementById('rm-oldrule'));
  assert.deepEqual((await invoked(page, 'remote_firewall_change')).map((c) => c.args), [{ add: false, port: 47823 }]);

  // Saving the same port again asks nothing about an old rule.
  const asked = calls.length;
  await page.click('[data-rm-act="port"]');
  await until('the save', async () => (await invoked(page, 'remote_set_config')).length === 2);
  await page.waitForFunction(() => !document.querySelector('[data-rm-act="port"][aria-busy="true"]'));
  assert.equal(calls.slice(asked).some((a) => a && a.port !== undefined), false);
  assert.equal(await page.$('#rm-oldrule'), null);
  assert.deepEqual(problems, []);
  await page.close();
});

test('rename, revoke and revoke-all ask first and send the device id', async () => {
  remote = remoteState({ devices: [ANN, BOB] });
  shell.on('remote_device_rename', ({ id, name }) => {
    remote = remoteState({ devices: remote.devices.map((d) => (d.id === id ? Object.assign({}, d, { name }) : d)) });
    return remote;
  });
  shell.on('remote_device_revoke', ({ id }) => {
    remote = remoteState({ devices: remote.devices.filter((d) => d.id !== id) });
    return remote;
  });
  shell.on('remote_revoke_all', () => {
    remote = remoteState({ devices: [] });
    return remote;
  });
  const { page, problems } = await card();
  await page.waitForSelector('.rm-device');
  const names = () => page.$$eval('.rm-device .t', (els) => els.map((e) => e.textContent));
  assert.deepEqual(await names(), ['Ann <b>phone</b>', 'Bob tablet']);
  assert.equal(await page.$('.rm-device b'), null);

  // Rename: the prompt holds the current name; dismissed or blank sends nothing; the answer is trimmed.
  const rename = '[data-rm-act="rename"][data-rm-id="' + ANN.id + '"]';
  for (const [typed, button] of [['Other', '#modal-cancel'], ['   ', '#modal-ok']]) {
    await page.click(rename);
    await page.waitForSelector('#modal[open]');
    assert.equal(await page.inputValue('#modal-input'), 'Ann <b>phone</b>');
    await page.fill('#modal-input', typed);
    await page.click(button);
    await page.waitForFunction(() => !document.querySelector('#modal[open]'));
  }
  await page.click(rename);
  await page.waitForSelector('#modal[open]');
  await page.fill('#modal-input', '  Kitchen <i>phone</i> ');
  await page.click('#modal-ok');
  await page.waitForFunction(() => [...document.querySelectorAll('.rm-device .t')].some((e) => e.textContent === 'Kitchen <i>phone</i>'));
  assert.deepEqual((await invoked(page, 'remote_device_rename')).map((c) => c.args), [{ id: ANN.id, name: 'Kitchen <i>phone</i>' }]);

  // Revoke: declined, then confirmed.
  const revoke = '[data-rm-act="revoke"][data-rm-id="' + BOB.id + '"]';
  await page.click(revoke);
  await page.waitForSelector('#modal[open]');
  assert.equal(await page.textContent('#modal-text'), 'Revoke access for "Bob tablet"? It will need to pair again.');
  await page.click('#modal-cancel');
  await page.waitForFunction(() => !document.querySelector('#modal[open]'));
  assert.deepEqual(await invoked(page, 'remote_device_revoke'), []);
  await page.click(revoke);
  await page.waitForSelector('#modal[open]');
  assert.equal(await page.textContent('#modal-ok'), 'Revoke');
  await page.click('#modal-ok');
  await toastShown(page, 'Access revoked.');
  await page.waitForFunction(() => document.querySelectorAll('.rm-device').length === 1);
  assert.deepEqual((await invoked(page, 'remote_device_revoke')).map((c) => c.args), [{ id: BOB.id }]);

  // Revoke-all counts the devices in the confirmation (one device: the singular form).
  await page.click('[data-rm-act="revokeAll"]');
  await page.waitForSelector('#modal[open]');
  assert.equal(await page.textContent('#modal-text'), 'Revoke access for 1 paired device?');
  await page.click('#modal-ok');
  await toastShown(page, 'All phones unpaired.');
  await page.waitForSelector('.rm-devices .empty');
  assert.equal(await page.textContent('.rm-devices .empty'), 'No phone is paired.');
  assert.equal((await invoked(page, 'remote_revoke_all')).length, 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test('revoke-all names the count of several devices, and a refused revoke keeps the list', async () => {
  remote = remoteState({ devices: [ANN, BOB] });
  shell.on('remote_revoke_all', () => { throw 'The remote settings could not be saved.'; });
  const { page, problems } = await card();
  await page.waitForSelector('[data-rm-act="revokeAll"]');
  await page.click('[data-rm-act="revokeAll"]');
  await page.waitForSelector('#modal[open]');
  assert.equal(await page.textContent('#modal-text'), 'Revoke access for all 2 paired devices?');
  await page.click('#modal-ok');
  await toastShown(page, 'The remote settings could not be saved.');
  assert.equal(await page.$$eval('.rm-device', (els) => els.length), 2);
  assert.equal((await toasts(page)).some((t) => t === 'All phones unpaired.'), false);
  assert.deepEqual(problems, []);
  await page.close();
});
