// Later starts against a running Tessaly.exe that stops answering for a while (stopped with SIGSTOP, as a
// program frozen by a debugger or a system under heavy load): a command handed over while it is frozen
// runs once when it wakes, however long the answer took; a start that gets no answer within its 30 s
// says so, and its message, sent whole, still runs once when the program wakes.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { exe, helper, missing, delay, waitFor, exited, startDesk, startTessaly, windowsPathOf } = require('./wine_desk');

const count = (text, what) => text.split(what).length - 1;

test('a frozen program runs a handed-over command once, and a start it never answers says so',
  { skip: missing(['tray_quit.exe']) || false, timeout: 600000 }, async (t) => {
    const desk = await startDesk(t);
    const log = () => (fs.existsSync(desk.logFile) ? fs.readFileSync(desk.logFile, 'utf8') : '');
    const program = await startTessaly(desk);
    // The started Windows process is this Linux process: stopping it stops every thread of the program.
    const freeze = () => process.kill(program.gui.pid, 'SIGSTOP');
    const thaw = () => process.kill(program.gui.pid, 'SIGCONT');
    t.after(() => { if (program.gui.exitCode === null) thaw(); });
    const list = (name) => path.join(desk.prefix, '..', name);
    const listed = (file) => fs.existsSync(file) && fs.statSync(file).size > 0;
    // Its end with what it printed, read to the end: { code, out }.
    const startWithList = (file) => desk.runToEnd([exe, '--list', '--out', windowsPathOf(file)]);

    await t.test('a command handed over while the program is frozen for 10 s runs once', async () => {
      const file = list('late.json');
      freeze();
      const later = startWithList(file);
      // Longer than the 5 s after which a later start once sent its message again.
      await delay(10000);
      thaw();
      const ended = await later;
      assert.equal(ended.code, 0, ended.out);
      await waitFor('the list', () => listed(file));
    });

    await t.test('a start that gets no answer within 30 s says so, and its command runs once on waking', async () => {
      const file = list('unanswered.json');
      freeze();
      const later = await startWithList(file);
      assert.equal(later.code, 0, later.out);
      assert.match(log(), /the running instance did not answer within 30 s/, later.out);
      assert.ok(!listed(file), 'nothing ran while the program was frozen');
      thaw();
      await waitFor('the list', () => listed(file));
    });

    const quit = await desk.runToEnd([helper('tray_quit.exe')]);
    assert.equal(quit.code, 0, `tray_quit.exe: ${quit.out}`);
    assert.equal(await exited(program.gui), 0, program.output());
    assert.equal(count(log(), 'command line: list'), 2, 'each command ran once');
  });
