// The determinisation budget is spent by the exponential part of a grammar,
// whatever else the grammar holds: (a|b)* a (a|b)^30, whose deterministic
// form would have 2^31 states, is refused alone and beside 100,000 plain
// words (a grammar of some 800 kB, which the budget once grew with until
// memory ran out).  Each case runs in a child process, which must refuse it
// with the determinisation error within the processor seconds (of the call,
// so that a busy machine does not count) and the peak resident memory (of
// the whole child, the compile of the words included) below, and then parse
// as before: with a parser built before the refusal and with a grammar
// compiled after it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runNode } = require('../helpers');

const SECONDS = 10;
const MEGABYTES = 1024;

// Sent to the child as source.  Word i is "w" and the base-26 letters of i.
const builders = `
  function word(i) {
    let w = 'w';
    do { w += String.fromCharCode(97 + (i % 26)); i = Math.floor(i / 26); } while (i > 0);
    return w;
  }
  function blowUp(n, words) {
    const parts = ['TopRule = (*(a | b) a' + ' (a | b)'.repeat(n) + ')'];
    for (let i = 0; i < words; i++) parts.push(word(i));
    return parts.join(' | ') + ';\\n';
  }
`;

function runCase(words) {
  const child = runNode(`
    const m = require(process.env.WEXANLU_REPO);
    ${builders}
    const before = m.build_sentence_parser(m.compile_fst_from_text("TopRule = hello {x = 'before'};", 'handle:before'));
    const text = blowUp(30, ${words});
    const started = process.cpuUsage();
    let error = null;
    try { m.compile_fst_from_text(text, 'handle:blowup'); } catch (e) { error = e.message; }
    const used = process.cpuUsage(started);
    const after = m.build_sentence_parser(m.compile_fst_from_text("TopRule = hello {x = 'after'};", 'handle:after'));
    console.log(JSON.stringify({
      error,
      bytes: text.length,
      seconds: (used.user + used.system) / 1e6,
      megabytes: process.resourceUsage().maxRSS / 1024,
      parses: [JSON.parse(before.parse_sentence('hello')), JSON.parse(after.parse_sentence('hello'))],
      stored: m.num_fsts_in_mem(),
    }));`, { timeout: 4 * SECONDS * 1000 });
  assert.equal(child.signal, null, `the child was stopped (${child.signal}) after ${4 * SECONDS} s`);
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

for (const [name, words, minBytes] of [
  ['alone', 0, 0],
  ['beside 100,000 plain words', 100000, 750000],
]) {
  test(`an exponential determinisation is refused ${name}, and parsing goes on`, () => {
    const outcome = runCase(words);
    assert.deepEqual(JSON.parse(outcome.error), {
      exception: 'Exception. unknown fst exception',
      info: { msg: 'Exception after trying to do Determinize in optimize' },
    });
    assert.ok(outcome.bytes >= minBytes);
    assert.ok(outcome.seconds <= SECONDS, `took ${outcome.seconds} s, more than ${SECONDS} s`);
    assert.ok(outcome.megabytes < MEGABYTES,
              `peaked at ${outcome.megabytes} MB, not under ${MEGABYTES} MB`);
    const [before, after] = outcome.parses;
    assert.equal(before.length, 1);
    assert.deepEqual(before[0].NLParse, { x: 'before' });
    assert.equal(after.length, 1);
    assert.deepEqual(after[0].NLParse, { x: 'after' });
    assert.equal(outcome.stored, 2);  // the refused grammar is not kept
  });
}
