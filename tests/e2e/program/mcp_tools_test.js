// Each MCP tool as an AI client calls it: the bridge (`tessaly --mcp`) speaking JSON-RPC on its standard
// streams to the running program over its pipe. Each row checks what the tool did to the desk, not only its
// text. The tool list comes from the bridge itself, so a new tool without a row fails the suite.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { start, assertRowsCover } = require('./program');

const M1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const D2 = '\\\\.\\DISPLAY2';
const NOTEPAD = 65800;

let p;
const deskMonitor = async (n) => (await p.world()).monitors[n - 1];
const notepad = () => p.windowOf(NOTEPAD);

let id = 1;
const call = (name, args) => ({ jsonrpc: '2.0', id: id++, method: 'tools/call', params: args === undefined ? { name } : { name, arguments: args } });
async function tool(name, args) {
  const [answer] = await p.mcp([call(name, args)]);
  return answer;
}

const rows = {
  list_monitors: {
    check: async (r) => assert.deepEqual(r.structuredContent.monitors.map((m) => [m.number, m.primary, m.brightnessSupported, m.brightness]),
      [[1, true, true, 70], [2, false, false, null]]),
  },
  list_profiles: {
    check: async (r) => assert.deepEqual([r.structuredContent.windowProfiles.map((w) => w.name), r.structuredContent.displayProfiles.map((d) => d.name),
      r.structuredContent.scenes.map((s) => s.name)], [['Work'], ['Desk'], ['Evening']]),
  },
  get_monitor_inputs: {
    check: async (r) => assert.deepEqual(r.structuredContent.monitors.map((m) => [m.number, m.input]), [[1, 15], [2, null]]),
  },
  apply_window_profile: {
    args: { name: 'Work' },
    before: async () => p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D2 }),
    check: async (r) => {
      assert.equal((await notepad()).x, 200, 'Notepad is back at its saved place');
      assert.equal(r.structuredContent.moved, 1);
    },
  },
  get_status: {
    check: async (r) => assert.deepEqual([r.structuredContent.lastRestore.source, r.structuredContent.lastRestore.profile, r.structuredContent.undoAvailable],
      ['mcp', 'Work', true]),
  },
  undo_last_restore: {
    check: async (r) => {
      assert.ok((await notepad()).x >= 2560, 'Notepad is back where the restore found it');
      assert.equal(r.structuredContent.restoredWindows, 1);
    },
  },
  apply_display_profile: {
    args: { name: 'Desk' },
    before: async () => {
      const from = p.events.length;
      await p.ok('set_display_mode', { id: D2, width: 1920, height: 1080, refreshHz: 75 });
      await p.event('mode-confirm-request', undefined, from);
      await p.ok('confirm_display_mode', { keep: true });
    },
    check: async (r) => {
      assert.equal((await deskMonitor(2)).refreshHz, 60, 'the profile\'s mode is set');
      assert.deepEqual(r.structuredContent, { applied: true, confirmSeconds: 15, revertsAutomatically: true });
      await p.event('mode-confirm-request', (e) => e.seconds === 15, p.mark);
      await p.ok('confirm_display_mode', { keep: true });
    },
  },
  move_foreground_window: {
    args: { monitor: 1 },
    check: async () => assert.ok((await notepad()).x < 2560, 'the last active window is on monitor 1'),
  },
  set_brightness: {
    args: { value: 40, monitor: 1 },
    check: async (r) => {
      assert.equal((await deskMonitor(1)).ddc.physical[0].brightness.current, 40);
      assert.deepEqual(r.structuredContent, { value: 40, changed: 1, tried: 1 });
    },
  },
  apply_scene: {
    args: { name: 'Evening' },
    check: async () => {
      assert.equal((await deskMonitor(1)).ddc.physical[0].brightness.current, 20);
      await p.event('scene-applied', () => true, p.mark);
    },
  },
  switch_monitor_input: {
    args: { monitor: 1, input: 'hdmi2' },
    check: async (r) => {
      assert.equal((await deskMonitor(1)).ddc.physical[0].vcp['60'][0], 18);
      assert.deepEqual(r.structuredContent, { monitor: 1, value: 18, previous: 15, sent: true });
    },
  },
};

before(async () => {
  p = await start();
  await p.changeSettings((s) => {
    s.onboardingDone = true;
    s.scenes = [{ id: 'evening', name: 'Evening', displayProfile: '', inputs: [], windowProfile: '', brightness: [{ monitor: M1, value: 20 }], hotkey: '' }];
  });
  await p.ok('save_window_layout', { name: 'Work' });
  await p.ok('save_display_profile', { name: 'Desk' });
  const tools = (await p.ok('mcp_get_state')).tools.map((t) => t.name);
  await p.ok('mcp_set_config', { config: { enabled: true, allowedTools: tools } });
  await p.until('the pipe server', async () => (await p.ok('mcp_get_state')).server.running);
});
after(async () => { if (p) await p.stop(); });

test('the bridge lists each tool that has a row here', async () => {
  const [answer] = await p.mcp([{ jsonrpc: '2.0', id: id++, method: 'tools/list' }]);
  assertRowsCover(answer.result.tools.map((t) => t.name), rows, 'MCP tools');
});

test('each MCP tool through the bridge', async (t) => {
  for (const [name, row] of Object.entries(rows)) {
    await t.test(name, async () => {
      if (row.before) await row.before();
      p.mark = p.events.length;
      const answer = await tool(name, row.args);
      assert.ok(answer.result, JSON.stringify(answer));
      assert.equal(answer.result.isError, false, JSON.stringify(answer.result.content));
      await row.check(answer.result);
    });
  }
  // The program's own call log holds every call.
  assert.equal((await p.ok('mcp_get_state')).log.length >= Object.keys(rows).length, true);
});

test('the errors an AI client sees: an unknown tool, bad arguments, a tool the user did not allow', async () => {
  const unknown = await tool('Apply_Scene', { name: 'Evening' });
  assert.equal(unknown.error.code, -32602);
  const bad = await tool('set_brightness', { value: 50.0001 });
  assert.equal(bad.result.isError, true);
  assert.match(bad.result.content[0].text, /^Invalid arguments: value must be a whole number from 0 to 100/);
  await p.ok('mcp_set_config', { config: { enabled: true, allowedTools: ['list_monitors'] } });
  const refused = await tool('set_brightness', { value: 50 });
  assert.equal(refused.result.isError, true);
  assert.equal((await deskMonitor(1)).ddc.physical[0].brightness.current !== 50, true, 'nothing was set');
});
