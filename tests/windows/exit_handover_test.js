// A start made while the running program quits: the quitting program no longer takes later starts, so
// the start waits for it to end and then runs as the program itself, main window and all. An MCP client
// that calls meanwhile is answered by the program its bridge starts, which waits the same way.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { exe, helper, wine, missing, delay, waitFor, exited, startDesk, startTessaly } = require('./wine_desk');

const trayQuit = helper('tray_quit.exe');

// Quits the running program through its tray menu; resolves once the menu took the click.
async function clickQuit(desk) {
  const quit = await desk.runToEnd([trayQuit]);
  assert.equal(quit.code, 0, `tray_quit.exe: ${quit.code} ${quit.out}`);
}

function starts(desk) {
  return (fs.readFileSync(desk.logFile, 'utf8').match(/starting on/g) || []).length;
}

test('a start during the quit becomes the running program', { skip: missing(['tray_quit.exe']) || false, timeout: 600000 },
  async (t) => {
    const desk = await startDesk(t);
    const first = await startTessaly(desk);
    await waitFor('the first start in the log', () => fs.existsSync(desk.logFile) && starts(desk) === 1);

    await t.test('Tessaly.exe started 0.5 s after Quit runs once the quitting one has ended', async () => {
      await clickQuit(desk);
      await delay(500);
      const second = startTessaly(desk);
      assert.equal(await exited(first.gui), 0, first.output());
      const running = await second;
      await waitFor('the second start in the log', () => starts(desk) === 2);
      assert.equal(running.gui.exitCode, null, `the later start ended: ${running.output()}`);
      assert.equal((await running.invoke('get_app_info')).status, 200, 'its pages answer');

      await clickQuit(desk);
      assert.equal(await exited(running.gui), 0, running.output());
    });

    await t.test('an MCP call 0.5 s after Quit is answered by the program its bridge starts', async () => {
      // The connection is turned on while no program runs, as the user's settings would have it.
      const settingsFile = path.join(desk.dataFolder, 'settings.json');
      const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
      settings.mcp = { ...settings.mcp, enabled: true };
      fs.writeFileSync(settingsFile, JSON.stringify(settings, null, 2));
      const running = await startTessaly(desk);
      await waitFor('this start in the log', () => starts(desk) === 3);

      await clickQuit(desk);
      await delay(500);
      const bridge = spawn(wine, [exe, '--mcp'], { env: desk.env, stdio: ['pipe', 'pipe', 'pipe'] });
      let out = '';
      let err = '';
      bridge.stdout.on('data', (d) => { out += d; });
      bridge.stderr.on('data', (d) => { err += d; });
      bridge.stdin.write(JSON.stringify({
        jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'list_monitors', arguments: {} },
      }) + '\n');
      assert.equal(await exited(running.gui), 0, running.output());
      const line = await waitFor('the tool\'s answer', () => out.split('\n').find(Boolean));
      const answer = JSON.parse(line);
      assert.ok(answer.result && answer.result.isError === false, `${line}\n${err}`);
      bridge.stdin.end();
      assert.equal(await exited(bridge), 0, err);

      // The program the bridge started runs on; it quits like any other.
      if (/starting Tessaly/.test(err)) {
        await waitFor('the started program in the log', () => starts(desk) === 4);
        await clickQuit(desk);
        await waitFor('the started program\'s end', () => !fs.existsSync(path.join(desk.dataFolder, 'running18.json')));
      }
    });
  });
