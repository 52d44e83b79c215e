// Each command of the command line, given as a user gives it: a second start of the program on the same
// desk, which hands its command line to the running one and ends. Nothing is printed and the exit code
// says nothing about the command: each row checks what the running program did to the desk or the stores.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { start, entryPoints, assertRowsCover, sleep } = require('./program');
const { startProgram } = require('../pages/real_shell');

const M1 = 'CTS2701#5&1A2B3C4D&0&UID4352';
const D1 = '\\\\.\\DISPLAY1';
const D2 = '\\\\.\\DISPLAY2';
const NOTEPAD = 65800;

let p;
const deskMonitor = async (n) => (await p.world()).monitors[n - 1];
const notepad = () => p.windowOf(NOTEPAD);
const iconAt = async (name) => (await p.control('GET', '/desk/explorer')).value.items.find((i) => i.displayName === name);
const failures = (from) => p.events.slice(from).filter((e) => e.name === 'action-run' && e.payload.action === 'cli');

// The command options in the order the program looks them up; `--monitor` and `--out` only modify one
// and come with the rows of the commands they modify.
const rows = {
  '--profile': {
    args: ['--profile', 'Work'],
    before: async () => p.ok('move_window_to_monitor', { hwnd: NOTEPAD, monitorId: D2 }),
    check: async () => {
      await p.until('Notepad back at its saved place', async () => (await notepad()).x === 200);
      await p.event('window-profile-restored', (e) => JSON.stringify(e).includes('Work'), p.mark);
    },
  },
  '--undo': {
    args: ['--undo'],
    check: async () => p.until('Notepad back where the restore found it', async () => (await notepad()).x >= 2560),
  },
  '--display-profile': {
    args: ['--display-profile', 'Desk'],
    before: async () => {
      await p.ok('set_display_mode', { id: D2, width: 1920, height: 1080, refreshHz: 75 });
      await p.event('mode-confirm-request', undefined, p.events.length - 1);
      await p.ok('confirm_display_mode', { keep: true });
    },
    check: async () => {
      await p.until('the profile to set 60 Hz again', async () => (await deskMonitor(2)).refreshHz === 60);
      assert.equal(p.events.slice(p.mark).some((e) => e.name === 'mode-confirm-request'), false, 'applied at once, without a question');
    },
  },
  '--move-to-monitor': {
    args: ['--move-to-monitor', '1'],
    check: async () => p.until('Notepad on the primary monitor', async () => (await notepad()).x < 2560),
  },
  '--brightness': {
    args: ['--brightness', '35', '--monitor', '1'],
    check: async () => p.until('the brightness set over DDC/CI', async () => (await deskMonitor(1)).ddc.physical[0].brightness.current === 35),
  },
  '--input': {
    args: ['--input', 'hdmi2', '--monitor', '1'],
    check: async () => p.until('the input switched', async () => (await deskMonitor(1)).ddc.physical[0].vcp['60'][0] === 18),
  },
  '--scene': {
    args: ['--scene', 'Evening'],
    check: async () => {
      await p.until('the scene\'s brightness', async () => (await deskMonitor(1)).ddc.physical[0].brightness.current === 20);
      await p.event('scene-applied', () => true, p.mark);
    },
  },
  '--desktop-icons': {
    args: ['--desktop-icons', 'save'],
    check: async () => {
      await p.until('a saved icon layout', async () => (await p.ok('icons_status')).layouts.length === 1);
      // And back: the icon the user dragged away goes back to its saved place.
      await p.control('POST', '/desk/explorer/drag', { name: 'notes', x: 900, y: 900 });
      const second = await p.secondStart(['--desktop-icons', 'restore']);
      assert.equal(second.code, 0);
      await p.until('the icon back at its place', async () => (await iconAt('notes')).x === 10);
    },
  },
  '--list': {
    args: ['--list', '--out', 'C:\\Users\\user\\Documents\\profiles.json'],
    check: async () => {
      const file = path.join(p.sandbox, 'drives/c/Users/user/Documents/profiles.json');
      const list = await p.until('the profile list', async () => fs.existsSync(file) && JSON.parse(fs.readFileSync(file, 'utf8')));
      assert.equal(list.format, 'tessaly-profiles');
      assert.deepEqual([list.windowProfiles.map((w) => w.name), list.displayProfiles.map((d) => d.name)], [['Work'], ['Desk']]);
    },
  },
  '--help': {
    args: ['--help'],
    check: async () => p.until('the help page opened', async () =>
      (await p.control('GET', '/shell/opened')).value.opened.some((o) => /^https:\/\/.*\/en\/#faq$/.test(o))),
  },
};

before(async () => {
  p = await start();
  await p.changeSettings((s) => { s.onboardingDone = true; });
  await p.ok('save_window_layout', { name: 'Work' });
  await p.ok('save_display_profile', { name: 'Desk' });
  await p.changeSettings((s) => {
    s.scenes = [{ id: 'evening', name: 'Evening', displayProfile: '', inputs: [], windowProfile: '', brightness: [{ monitor: M1, value: 20 }], hotkey: '' }];
  });
  await p.ok('save_settings', { settings: await p.settings() });
});
after(async () => { if (p) await p.stop(); });

test('each option of the command line has a row here', async () => {
  const options = (await entryPoints(p)).commandLine;
  assertRowsCover(options.filter((o) => o.command).map((o) => o.name), rows, 'command-line commands');
  const given = new Set(Object.values(rows).flatMap((r) => r.args));
  assert.deepEqual(options.filter((o) => !given.has(o.name)).map((o) => o.name), [], 'command-line options that no row gives');
});

test('each command of the command line, handed over by a second start', async (t) => {
  for (const [option, row] of Object.entries(rows)) {
    await t.test(option, async () => {
      if (row.before) await row.before();
      p.mark = p.events.length;
      const second = await p.secondStart(row.args);
      assert.equal(second.code, 0, 'the second start ends quietly: ' + second.output);
      await row.check();
      await p.jobsDone();
      assert.deepEqual(failures(p.mark), [], 'no failure was reported');
    });
  }
});

test('a window profile that does not exist: a warning, an "action-run" failure and the restore history say so', async () => {
  const from = p.events.length;
  assert.equal((await p.secondStart(['--profile', 'NoSuch'])).code, 0);
  const failed = await p.event('action-run', (e) => e.ok === false, from);
  assert.match(failed.payload.error, /NoSuch/);
  await p.until('the warning line', async () => /WARN.*NoSuch/.test(p.log()));
  const diag = JSON.stringify(await p.ok('diag_get'));
  assert.match(diag, /"lastAny":\{[^}]*"source":"cli","profile":"NoSuch","ok":false/);
});

test('a rejected command line is reported to the pages after the hand-over, and nothing runs', async () => {
  const cases = [
    [['--brightness', '101'], 'Command line: --brightness must be between 0 and 100'],
    [['--input', 'hdmi1'], 'Command line: --input needs --monitor <n>'],
    [['--undo', '--help'], 'Command line: Give one command at a time'],
  ];
  for (const [args, text] of cases) {
    const from = p.events.length;
    assert.equal((await p.secondStart(args)).code, 0, args.join(' '));
    const failed = await p.event('action-run', (e) => e.action === 'cli' && e.ok === false, from);
    assert.equal(failed.payload.error, text);
  }
});

// Started twice at once (a double-click that lands twice, a shortcut beside the start at login): a start
// made while the program is still starting waits until it is whole, then is taken once. The program is
// held in its start-up: its settings file is busy at the first read, which is tried again after 150 ms
// of its clock, and the clock moves only when this test moves it.
test('starts made during the start-up wait for the whole program and are taken once', async () => {
  const desk = JSON.parse(fs.readFileSync(path.join(__dirname, '../../worlds/whole_program.json'), 'utf8'));
  const settings = 'C:\\Users\\user\\AppData\\Roaming\\com.oskamere.corvane\\settings.json';
  const held = await startProgram({
    world: 'whole_program.json',
    whole: false,
    patch: {
      announceControlAtClaim: true,
      files: { ...desk.files, [settings]: '{}' },
      fsFaults: [{ path: settings, op: 'open', code: 32, times: 1 }],
    },
  });
  const advance = (ms) => held.request('POST', '/clock/advance', { ms }).catch(() => {});
  let later = [];
  const log = () => { try { return fs.readFileSync(path.join(held.sandbox, 'drives/c/Users/user/AppData/Local/com.oskamere.corvane/logs/corvane.log'), 'utf8'); } catch (e) { return ''; } };
  try {
    const asleep = async () => ((await held.request('GET', '/clock')).value.sleepers || []).some((s) => s.thread === 'main');
    for (let i = 0; !(await asleep()); i++) {
      assert.ok(i < 3000, 'the start-up waits to read its settings again');
      await sleep(20);
    }

    later = [['--list', '--out', 'C:\\Users\\user\\Documents\\held.json'], []].map((args) => {
      const child = spawn(held.exe, ['--world', path.join(held.root, 'world.json'), ...args], {
        env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }), stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      child.stdout.on('data', (d) => { output += d; });
      child.stderr.on('data', (d) => { output += d; });
      const exit = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
      // Its exit code; none when it is still running after a minute (it became a program of its own).
      const ended = () => Promise.race([exit, sleep(60000).then(() => null)]);
      return { child, ended, output: () => output };
    });
    // Each waits for the claim, its lock file open, while the program is still starting.
    const waiting = (pid) => {
      try { return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => fs.readlinkSync(`/proc/${pid}/fd/${fd}`).endsWith('.lock')); } catch (e) { return false; }
    };
    for (const s of later) {
      for (let i = 0; s.child.exitCode === null && !waiting(s.child.pid); i++) {
        assert.ok(i < 3000, 'the later start reaches the claim');
        await sleep(20);
      }
      assert.equal(s.child.exitCode, null, 'it waits: ' + s.output());
    }

    let done = false;
    const pump = (async () => { while (!done) { await advance(100); await sleep(30); } })();
    try {
      for (const s of later) assert.equal(await s.ended(), 0, s.output());
      const file = path.join(held.sandbox, 'drives/c/Users/user/Documents/held.json');
      for (let i = 0; !fs.existsSync(file) || !fs.statSync(file).size; i++) {
        assert.ok(i < 3000, 'the list is written');
        await sleep(20);
      }
      assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).format, 'tessaly-profiles');
      // A later start ends once its message is taken, a moment before the program notes it.
      let taken = [];
      for (let i = 0; taken.length < 2; i++) {
        assert.ok(i < 3000, 'both starts are noted: ' + JSON.stringify(taken));
        taken = (await held.request('GET', '/shell/second-starts')).value.starts;
        await sleep(20);
      }
      assert.equal(taken.length, 2, JSON.stringify(taken));
      assert.equal(log().split('command line: list').length - 1, 1, 'the command ran once');
      assert.equal(held.child.exitCode, null, 'the program runs on: ' + held.output());
    } finally {
      done = true;
      await pump;
    }
  } finally {
    for (const s of later) if (s.child.exitCode === null) s.child.kill('SIGKILL');
    let done = false;
    const pump = (async () => { while (!done) { await advance(1000); await sleep(50); } })();
    await held.stop();
    done = true;
    await pump;
  }
});
