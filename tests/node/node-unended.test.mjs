// The test run counts a node test that started and never reported its end as failed: the
// runner's own totals leave such tests out, and a run would pass over tests that never ran.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';

const script = new URL('../../scripts/node-unended', import.meta.url).pathname;

function unended(dir, log) {
  const file = join(dir, 'run.log');
  writeFileSync(file, log);
  return execFileSync(script, [file], { encoding: 'utf8', timeout: 30000 }).split('\n').filter(Boolean).sort();
}

describe('tests that started and never ended', () => {
  test('a table of logs', () => {
    const dir = mkdtempSync(join(tmpdir(), 'zaza-unended-'));
    const t = (n, d = 0) => `${' '.repeat(d)}# Subtest: ${n}\n`;
    const ok = (n, d = 0, i = 1) => `${' '.repeat(d)}ok ${i} - ${n}\n`;
    const cases = [
      ['whole, nested, failures and skips end too',
        t('s') + t('a', 4) + ok('a', 4) + t('b', 4) + '    not ok 2 - b\n' + t('c', 4) + ok('c # SKIP', 4, 3) + ok('s') + t('x') + ok('x', 0, 2),
        []],
      ['a file ended after the first test of its suite, the next file came',
        t('document checks') + t('first', 4) + ok('first', 4) + t('next file') + t('y', 4) + ok('y', 4) + ok('next file'),
        ['document checks']],
      ['the log ends inside a test of a suite',
        t('s') + t('a', 4) + ok('a', 4) + t('b', 4) + '      # a line the test printed\n',
        ['b', 's']],
      ['a suite ended with a test of it open',
        t('s') + t('a', 4) + ok('s'),
        ['a']],
      // The runner passes a file that reported no test as a test named by its path.
      ['a file passed with no test of its own reported',
        t('/w/tests/node/x.test.mjs') + ok('/w/tests/node/x.test.mjs') + t('y') + ok('y', 0, 2),
        ['/w/tests/node/x.test.mjs']],
      ['a file that failed, or that holds tests, is not one',
        t('/w/a.test.mjs') + 'not ok 1 - /w/a.test.mjs\n' + t('/w/b.test.mjs') + t('b1', 4) + ok('b1', 4) + ok('/w/b.test.mjs', 0, 2),
        []],
    ];
    try {
      for (const [name, log, want] of cases) assert.deepEqual(unended(dir, log), want.sort(), name);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("node's own log of a whole run has none", () => {
    const dir = mkdtempSync(join(tmpdir(), 'zaza-unended-'));
    try {
      writeFileSync(join(dir, 'a.test.mjs'), `import { describe, test } from 'node:test';
describe('outer', () => {
  test('sync', () => {});
  test('async', async () => { await new Promise((r) => setTimeout(r, 20)); });
  describe('inner', () => { test('skipped', { skip: true }, () => {}); test('deep', () => {}); });
});
test('top', () => {});
`);
      const env = { ...process.env };
      delete env.NODE_TEST_CONTEXT; // else the inner runner reports to this one instead of printing
      const log = execFileSync(process.execPath, ['--test', '--test-reporter=tap', join(dir, 'a.test.mjs')],
        { encoding: 'utf8', env, timeout: 60000 });
      assert.match(log, /^# tests 5$/m);
      assert.deepEqual(unended(dir, log), []);
      assert.deepEqual(unended(dir, log.split('# Subtest: deep')[0]), ['inner', 'outer']);
      // A file whose process ends in its first test, before anything of it was reported: the
      // runner counts the file as one passed test.
      const gone = join(dir, 'gone.test.mjs');
      writeFileSync(gone, `import { test } from 'node:test';
test('first', () => { process.exit(0); });
test('second', () => {});
`);
      const goneLog = execFileSync(process.execPath, ['--test', '--test-reporter=tap', gone], { encoding: 'utf8', env, timeout: 60000 });
      assert.match(goneLog, /^# fail 0$/m);
      assert.deepEqual(unended(dir, goneLog), [gone]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
