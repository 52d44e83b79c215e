// The unit tests of the portable layers (JSON, text, settings and their repair, pictures, window
// matching and restore planning, the HTTP gate, the MCP messages, ...) as the cross compiler builds them,
// run under Wine: the same cases as on Linux, on MinGW's C and C++ runtimes and Windows' own calls, so
// that a way in which those differ shows in a test and not in the program on a user's machine.
// cmake/windows.cmake says which test files are built and why the others are not; it lists the programs
// in unit_tests.txt beside Tessaly.exe.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { exe, helper, missing, exited, startDesk } = require('./wine_desk');

const root = path.resolve(__dirname, '..', '..');
const listFile = path.join(path.dirname(exe), 'unit_tests.txt');
const programs = fs.existsSync(listFile) ? fs.readFileSync(listFile, 'utf8').split('\n').filter(Boolean) : [];

// The lines that say what failed: GoogleTest's failures with their context, and its summary (the
// passing cases' lines and blank lines left out).
function failures(out) {
  return out.split('\n').filter((l) => l.trim() && !/^\[ {7}OK \]|^\[ RUN {6}\]|^\[-{10}\]/.test(l)).join('\n');
}

test('the unit tests under Wine', {
  skip: (programs.length === 0 && `${listFile} is not built`) || missing(programs) || false,
  timeout: 900000,
  // Most of a program's time is Wine starting it: four at once on the one prefix.
  concurrency: 4,
}, async (t) => {
  const desk = await startDesk(t);
  // The checkout's folder, whose fixtures the tests read, as a Windows path: Wine maps drive Z: to /.
  desk.env.TESSALY_SOURCE_DIR = `Z:${root.replaceAll('/', '\\')}`;

  await Promise.all(programs.map((program) =>
    t.test(program, async () => {
      const child = desk.run([helper(program), '--gtest_color=no']);
      let out = '';
      child.stdout.on('data', (d) => { out += d; });
      child.stderr.on('data', (d) => { out += d; });
      let code;
      try {
        code = await exited(child, 600000);
      } finally {
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      // A program that ran no case, or ended before its summary, passes nothing.
      const passed = /^\[ {2}PASSED {2}\] (\d+) tests?\./m.exec(out);
      assert.ok(code === 0 && passed && Number(passed[1]) > 0, `${program} ended with ${code}:\n${failures(out)}`);
      t.diagnostic(`${program}: ${passed[1]} cases`);
    })));
});
