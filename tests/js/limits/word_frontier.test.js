// One long word through a grammar whose positions multiply inside a word:
// `[*$c a $c $c ...]` starts a new count of the bytes that follow at every
// "a", so a word of a's carries one more position per byte, up to the length
// of the pattern.  The beam prunes only at word boundaries; the search's
// budget (MAX_SEARCH_STEPS) keeps such a word within seconds and well under
// half a gigabyte: the parse is answered right or refused with the budget's
// error, never answered [] or otherwise wrong.  Each grammar runs in a child
// of its own, which reports the processor seconds of the long word's parse
// (so that a busy machine does not count; compiling the grammar comes
// before it), the processor seconds of the whole child, and its peak
// resident memory.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runNodeAsync } = require('../helpers');

const child = `
  const m = require(process.env.WEXANLU_REPO);
  const counts = Number(process.argv[1]);
  const text = 'TopRule = [*$c a' + ' $c'.repeat(counts) + "] {x = 'y'};\\n";
  const p = m.build_sentence_parser(m.compile_fst_from_text(text, 'handle:word'));
  const word = 'a'.repeat(16383);
  let answer = null;
  let error = null;
  const started = process.cpuUsage();
  try { answer = JSON.parse(p.parse_sentence(word)); } catch (e) { error = e.message; }
  const parse = process.cpuUsage(started);
  // One "a" and then no other: a single count, which reaches the end.
  const next = JSON.parse(p.parse_sentence('a' + 'b'.repeat(counts)));
  const used = process.cpuUsage();
  console.log(JSON.stringify({
    answer, error, next,
    seconds: (parse.user + parse.system) / 1e6,
    childSeconds: (used.user + used.system) / 1e6,
    megabytes: process.resourceUsage().maxRSS / 1024,
  }));`;

// The error document of a parse of the word past the budget.
const budgetError = {
  exception: 'Exception. Value Error',
  info: {
    msg: 'Sentence of 16383 bytes needs more search than the limit of 4194304 steps ' +
      '(MAX_SEARCH_STEPS, arcs explored in one parse)',
  },
};

test('a 16,383-byte word through 1,000 and 3,000 $c: answered or refused within 3 s and 512 MB',
     async () => {
  const counts = [1000, 3000];
  // One child after the other: two at once share the machine's cores and
  // caches, which slows each one's own processor time (3.1 to 3.3 s seen
  // against 1.9 s alone).
  const runs = [];
  for (const n of counts) runs.push(await runNodeAsync(child, [String(n)], { timeout: 120000 }));
  counts.forEach((n, i) => {
    const run = runs[i];
    const name = `${n} $c`;
    assert.equal(run.signal, null, `${name}: the child was stopped after 120 s`);
    assert.equal(run.status, 0, `${name}: ${run.stderr}`);
    const outcome = JSON.parse(run.stdout.trim().split('\n').pop());
    if (outcome.error === null) {
      // The count that starts 1,000 (3,000) bytes before the end reaches it.
      assert.deepEqual(outcome.answer, [{
        Input: 'a'.repeat(16383), NLParse: { x: 'y' }, heuristic_score: 16384, index: 0,
      }], name);
    } else {
      assert.deepEqual(JSON.parse(outcome.error), budgetError, name);
    }
    assert.deepEqual(outcome.next, [{
      Input: 'a' + 'b'.repeat(n), NLParse: { x: 'y' }, heuristic_score: n + 2, index: 0,
    }], name);
    assert.ok(outcome.seconds <= 3,
              `${name}: the word took ${outcome.seconds} s of processor time, more than 3 s ` +
              `(the whole child ${outcome.childSeconds} s)`);
    assert.ok(outcome.megabytes < 512, `${name}: peaked at ${outcome.megabytes} MB, not under 512 MB`);
  });
});
