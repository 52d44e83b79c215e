// The settings page's MCP card on the real program: the switch starts and stops the pipe server, the tool
// switches change the allowed list, the snippets name the program, a refused clipboard shows the snippet,
// and a call made through the bridge shows up under recent calls.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startProgram, openMainWindow } = require('./real_shell');
const { launch, openPage, artifact } = require('./browser');

let browser;
let prog;

before(async () => {
  prog = await startProgram({ world: 'two_monitors.json' });
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (prog) await prog.stop();
});

async function boot() {
  const { page, problems } = await openMainWindow(browser.context, prog, 'settings');
  await page.waitForSelector('.mcp17-card .mcp17-pill');
  return { page, problems };
}

const pill = (page) => page.locator('.mcp17-card .mcp17-pill').textContent();

test('the switch, the tool switches and the order of the page', async () => {
  const { page, problems } = await boot();
  assert.equal(await pill(page), 'Off');
  assert.ok(await page.locator('.mcp17-off-note').count(), 'the note asks to turn it on first');
  // Before the command-line card, else before the about card.
  const order = await page.evaluate(() => {
    const cards = [...document.querySelectorAll('.card')];
    const mcp = cards.findIndex((c) => c.classList.contains('mcp17-card'));
    const next = cards[mcp + 1];
    return next ? next.className : '';
  });
  assert.match(order, /cli14-card|about/);
  assert.deepEqual(await page.$$eval('[data-mcp-group="read"] [data-mcp-tool]', (els) => els.map((e) => [e.dataset.mcpTool, e.checked])),
    [['list_monitors', true], ['list_profiles', true], ['get_status', true], ['get_monitor_inputs', true]]);
  assert.equal(await page.locator('[data-mcp-group="action"] [data-mcp-tool]:checked').count(), 0);

  await page.locator('[data-mcp-enable]').check();
  await page.waitForFunction(() => document.querySelector('.mcp17-card .mcp17-pill').textContent === 'Ready');
  await page.locator('[data-mcp-tool="apply_scene"]').check();
  await page.waitForFunction(() => mcp.data.allowedTools.includes('apply_scene'));
  await page.locator('[data-mcp-tool="list_profiles"]').uncheck();
  await page.waitForFunction(() => !mcp.data.allowedTools.includes('list_profiles'));
  const stored = JSON.parse(fs.readFileSync(path.join(prog.sandbox, 'drives/c/Users/user/AppData/Roaming/com.oskamere.corvane/settings.json'), 'utf8'));
  assert.equal(stored.mcp.enabled, true);
  assert.deepEqual(stored.mcp.allowedTools, ['list_monitors', 'get_status', 'get_monitor_inputs', 'apply_scene']);
  await page.screenshot({ path: artifact('mcp-card.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('snippets, a refused clipboard and the recent calls', async () => {
  const { page, problems } = await boot();
  const snippets = await page.$$eval('.mcp17-snippet', (els) => els.map((e) => e.textContent));
  const exe = await page.evaluate(() => mcp.data.exe);
  assert.match(exe, /^C:\\/);
  assert.equal(snippets[0], JSON.stringify({ mcpServers: { tessaly: { command: exe, args: ['--mcp'] } } }, null, 2));
  assert.ok(snippets[0].includes(exe.replace(/\\/g, '\\\\')), 'backslashes doubled');
  assert.equal(snippets[1], 'claude mcp add tessaly -- "' + exe + '" --mcp');
  // A clipboard that refuses: the toast shows the snippet itself.
  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); });
  await page.locator('[data-mcp-copy="claudeCode"]').click();
  await page.waitForFunction((text) => document.querySelector('#toasts').textContent.includes(text), snippets[1]);

  // A call through the bridge process on the same desk.
  const worldFile = path.join(prog.root, 'world.json');
  const run = spawnSync(prog.exe, ['--world', worldFile, '--mcp'], {
    input: '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_status"}}\n' +
      '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_profiles"}}\n',
    env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }),
    timeout: 60000,
  });
  assert.equal(run.status, 0, String(run.stderr));
  const lines = String(run.stdout).trim().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines[0].result.isError, false);
  assert.equal(lines[1].result.isError, true, 'list_profiles was switched off');
  await page.locator('.mcp17-card [data-mcp-refresh]').first().click();
  await page.waitForFunction(() => document.querySelectorAll('.mcp17-log .item').length === 2);
  const rows = await page.$$eval('.mcp17-log .item', (els) => els.map((e) => [e.querySelector('.mcp17-name').textContent, e.querySelector('.pill').textContent]));
  assert.deepEqual(rows, [['list_profiles', 'Failed'], ['get_status', 'Done']]);

  // Off again: the server stops and the pill says so.
  await page.locator('[data-mcp-enable]').uncheck();
  await page.waitForFunction(() => document.querySelector('.mcp17-card .mcp17-pill').textContent === 'Off');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a pipe name held by another program: "Not available" with its warning line', async () => {
  const taken = await startProgram({ world: 'mcp_pipe_name_taken.json' });
  try {
    const { page, problems } = await openPage(browser.context);
    await page.goto(taken.address('settings'));
    await page.waitForSelector('html[data-booted="true"]');
    await page.waitForFunction(() => state.settings !== null);
    if (await page.evaluate(() => state.settings.onboardingDone === false)) {
      await page.waitForSelector('#onboard[open]');
      await page.keyboard.press('Escape');
    }
    await page.waitForSelector('.mcp17-card .mcp17-pill');
    assert.equal(await pill(page), 'Not available');
    assert.equal(await page.locator('.mcp17-warn').textContent(),
      "Another program is already using Tessaly's connection name. Restart Tessaly.");
    assert.equal(await page.locator('.mcp17-off-note').count(), 0);
    assert.equal(await page.locator('.mcp17-nolog').textContent(), 'No calls yet.');
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await taken.stop();
  }
});
