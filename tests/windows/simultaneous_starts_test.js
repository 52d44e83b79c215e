// Two starts of Tessaly.exe at the same moment, one carrying a command, as a double-click that lands twice
// or a shortcut beside the start at login: one becomes the running program and takes the other only once
// it is whole, so the program never crashes, the command runs once and the main window opens once. Which
// one wins is up to the system; several rounds meet both orders and starts that land inside the other's
// start-up.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { exe, helper, missing, waitFor, exited, startDesk, windowsPathOf } = require('./wine_desk');

const ROUNDS = 6;

const count = (text, what) => text.split(what).length - 1;

test('two starts at once leave one running program that ran the command once',
  { skip: missing(['tray_quit.exe']) || false, timeout: 900000 }, async (t) => {
    const desk = await startDesk(t);
    const log = () => (fs.existsSync(desk.logFile) ? fs.readFileSync(desk.logFile, 'utf8') : '');

    for (let round = 1; round <= ROUNDS; round++) {
      const list = path.join(desk.prefix, '..', `list-${round}.json`);
      const listsBefore = count(log(), 'command line: list');
      const openedBefore = desk.openedLines().length;

      const plain = desk.run([exe]);
      const command = desk.run([exe, '--list', '--out', windowsPathOf(list)]);
      let output = '';
      for (const child of [plain, command]) {
        child.stdout.on('data', (d) => { output += d; });
        child.stderr.on('data', (d) => { output += d; });
      }
      // The later of the two hands over and ends; the other is the program.
      const first = await Promise.race([plain, command].map((c) => exited(c).then((code) => ({ c, code }))));
      assert.equal(first.code, 0, `round ${round}: ${output}`);
      const program = first.c === plain ? command : plain;
      assert.equal(program.exitCode, null, `round ${round}: the program ended: ${output}`);

      await waitFor(`round ${round}: the list`, () => fs.existsSync(list) && fs.statSync(list).size > 0);
      assert.match(fs.readFileSync(list, 'utf8'), /"format": "tessaly-profiles"/);
      await waitFor(`round ${round}: the main window`, () => desk.openedLines().length > openedBefore);

      const quit = await desk.runToEnd([helper('tray_quit.exe')]);
      assert.equal(quit.code, 0, `round ${round}: tray_quit.exe: ${quit.out}`);
      assert.equal(await exited(program), 0, `round ${round}: ${output}`);
      assert.equal(count(log(), 'command line: list') - listsBefore, 1, `round ${round}: the command ran once`);
      assert.equal(desk.openedLines().length - openedBefore, 1, `round ${round}: the main window opened once`);
      fs.rmSync(list, { force: true });
    }
  });
