// One long word through a grammar whose positions multiply inside a word:
// `[*$c a $c $c ...]` starts a new count of the bytes that follow at every
// "a", so a word of a's carries one more position per byte, up to the length
// of the pattern.  The beam prunes only at word boundaries; the bound on
// live positions keeps such a word within seconds and well under a gigabyte.
// The child reports the processor seconds of the long word's parse (so
// that a busy machine does not count; compiling the grammar comes before
// it), the processor seconds of the whole child, and its peak resident
// memory.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runNode } = require('../helpers');

const child = `
  const m = require(process.env.WEXANLU_REPO);
  const text = 'TopRule = [*$c a' + ' $c'.repeat(1000) + "] {x = 'y'};\\n";
  const p = m.build_sentence_parser(m.compile_fst_from_text(text, 'handle:word'));
  const word = 'a'.repeat(16383);
  let answer = null;
  let error = null;
  const started = process.cpuUsage();
  try { answer = JSON.parse(p.parse_sentence(word)); } catch (e) { error = e.message; }
  const parse = process.cpuUsage(started);
  // One "a" and then no other: a single count, which reaches the end.
  const next = JSON.parse(p.parse_sentence('a' + 'b'.repeat(1000)));
  const used = process.cpuUsage();
  console.log(JSON.stringify({
    answer, error, next,
    seconds: (parse.user + parse.system) / 1e6,
    childSeconds: (used.user + used.system) / 1e6,
    megabytes: process.resourceUsage().maxRSS / 1024,
  }));`;

test('a 16,383-byte word through 1,000 $c ends within 3 s and 1 GB; the next parse is right', () => {
  const run = runNode(child, { timeout: 60000 });
  assert.equal(run.signal, null, 'the child was stopped after 60 s');
  assert.equal(run.status, 0, run.stderr);
  const outcome = JSON.parse(run.stdout.trim().split('\n').pop());
  // The counts that would reach the end are past the bound: no match, and
  // no error.
  assert.equal(outcome.error, null);
  assert.deepEqual(outcome.answer, []);
  assert.deepEqual(outcome.next, [{
    Input: 'a' + 'b'.repeat(1000), NLParse: { x: 'y' }, heuristic_score: 1002, index: 0,
  }]);
  assert.ok(outcome.seconds <= 3,
            `the word took ${outcome.seconds} s of processor time, more than 3 s ` +
            `(the whole child ${outcome.childSeconds} s)`);
  assert.ok(outcome.megabytes < 1024, `peaked at ${outcome.megabytes} MB, not under 1 GB`);
});
