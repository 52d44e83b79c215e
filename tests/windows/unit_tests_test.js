// The unit tests of the portable layers (JSON, text, settings and their repair, pictures, window
// matching and restore planning, the HTTP gate, the MCP messages, ...) as the cross compiler builds them,
// run under Wine: the same cases as on Linux, on MinGW's C and C++ runtimes and Windows' own calls, so
// that a way in which those differ shows in a test and not in the program on a user's machine.
// cmake/windows.cmake says which test files are built into unit_tests.exe beside Tessaly.exe and why
// the others are not.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { exe, helper, missing, exited, startDesk } = require('./wine_desk');

const root = path.resolve(__dirname, '..', '..');
const program = 'unit_tests.exe';
// Most of a share's time is Wine starting the program: four shares at once on the one prefix.
const shares = 4;

// The lines that say what failed: GoogleTest's failures with their context, and its summary (the
// passing cases' lines and blank lines left out).
function failures(out) {
  return out.split('\n').filter((l) => l.trim() && !/^\[ {7}OK \]|^\[ RUN {6}\]|^\[-{10}\]/.test(l)).join('\n');
}

test('the unit tests under Wine', {
  skip: missing([program]) || false,
  timeout: 900000,
  concurrency: shares,
}, async (t) => {
  const desk = await startDesk(t);
  // The checkout's folder, whose fixtures the tests read, as a Windows path: Wine maps drive Z: to /.
  desk.env.TESSALY_SOURCE_DIR = `Z:${root.replaceAll('/', '\\')}`;

  await Promise.all(Array.from({ length: shares }, (_, share) =>
    t.test(`share ${share + 1} of ${shares}`, async () => {
      const env = { ...desk.env, GTEST_TOTAL_SHARDS: String(shares), GTEST_SHARD_INDEX: String(share) };
      const child = desk.run([helper(program), '--gtest_color=no'], { env });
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
      assert.ok(code === 0 && passed && Number(passed[1]) > 0,
        `${program}'s share ${share + 1} ended with ${code}:\n${failures(out)}`);
      t.diagnostic(`${program}, share ${share + 1}: ${passed[1]} cases`);
    })));
});
