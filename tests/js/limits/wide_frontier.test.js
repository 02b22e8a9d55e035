// Grammars whose alternatives all stay alive over several words: each sets
// its own value in an NL return right after words they share, so the search
// carries one position per alternative until the word that tells them
// apart.  Every sentence must get its own alternative's meaning (run by
// V8), whatever the number of alternatives: none may be dropped for being
// one too many.  The last row is the size the search's budget is set for:
// 10,000 such alternatives over sentences of about 100 bytes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadModule, freshStore } = require('../helpers');

const m = loadModule();

// Every sequence of `n` items, each `a` or `$w`.
function sequences(n) {
  if (n === 0) return [[]];
  return sequences(n - 1).flatMap((s) => [[...s, 'a'], [...s, '$w']]);
}

const middle = 'the lamp in the big room on the second floor of the house by the lake now please';

const rows = [
  ...[129, 300, 1000].map((n) => ({
    name: `(on {k = 'i'} ni), ${n} alternatives`,
    alternatives: Array.from({ length: n }, (_, i) => `(on {k = '${i}'} n${i})`),
    sentences: Array.from({ length: n }, (_, i) => [`on n${i}`, i]),
  })),
  ...[200, 1000].map((n) => ({
    name: `(turn on {id = 'i'} the lamp number i), ${n} alternatives`,
    alternatives: Array.from({ length: n },
                             (_, i) => `(turn on {k = '${i}'} the lamp number ${i})`),
    sentences: Array.from({ length: n }, (_, i) => [`turn on the lamp number ${i}`, i]),
  })),
  {
    name: '256 alternatives (P ei), P every sequence of 8 items a or $w',
    alternatives: sequences(8).map((p, i) => `(${p.join(' ')} e${i} {k = '${i}'})`),
    sentences: Array.from({ length: 256 }, (_, i) => [`${'a '.repeat(8)}e${i}`, i]),
  },
  {
    name: '10,000 alternatives over sentences of about 100 bytes',
    alternatives: Array.from({ length: 10000 },
                             (_, i) => `(turn on {k = '${i}'} *$w number ${i})`),
    sentences: [0, 150, 4242, 9999].map((i) => [`turn on ${middle} number ${i}`, i]),
  },
];

test('every alternative of a wide grammar keeps its answer', () => {
  freshStore(m);
  for (const row of rows) {
    const uri = 'handle:wide';
    const parser = m.build_sentence_parser(
      m.compile_fst_from_text(`TopRule = ${row.alternatives.join(' | ')};\n`, uri));
    const wrong = [];
    for (const [sentence, k] of row.sentences) {
      let answer;
      try {
        answer = JSON.parse(parser.parse_sentence(sentence));
      } catch (e) {
        answer = e.message;
      }
      const expected = [{
        Input: sentence, NLParse: { k: String(k) }, heuristic_score: sentence.length + 1, index: 0,
      }];
      try {
        assert.deepEqual(answer, expected);
      } catch {
        wrong.push(`${sentence}: ${JSON.stringify(answer)}`);
      }
    }
    assert.deepEqual(wrong, [], `${row.name}: ${wrong.length} of ${row.sentences.length} wrong`);
    m.remove_from_memory(uri);
  }
});
