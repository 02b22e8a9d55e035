// Capture rules ("@=") in places where several of them, or one of them and
// the path around it, can read the same words: each grammar compiles and
// answers every sentence exactly as its twin does, the same grammar written
// with NL returns that produce the same values (the oracle: the twin's
// parse through the same module and V8), before and after a save and a
// load.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loadModule, freshStore, tempDir, parse } = require('../helpers');

const m = loadModule();

test.beforeEach(() => freshStore(m));

// A JavaScript block that sets `name` to the text `value` in the object of
// the rule that holds it (a quoted value in an assignment ends at a blank).
const set = (name, value) => `{% this.${name} = '${value}'; %}`;

// Captured text holds each word with the blank after it (the answer's
// texts lose blanks at their ends), so the twins' values do too.
const numbers = ['one', 'two', 'five', 'twenty', 'twenty five'];
const numberWords = numbers.map((n) => (n.includes(' ') ? `(${n})` : n)).join(' | ');
const numberReturns = numbers.map((n) => `(${n}) ${set('v', `${n} `)}`).join(' | ');

const cases = [
  {
    name: 'two capture rules on the same word, told apart by the next word',
    capture: 'B @= one; C @= one;\n' +
      'TopRule = ?($B x {b = B._parsed}) ?($C y {c = C._parsed});',
    twin: "TopRule = ?(one x {b = 'one'}) ?(one y {c = 'one'});",
    sentences: ['one x', 'one y', 'one x one y', 'one', 'one y one x', ''],
  },
  {
    name: 'a timer whose hours, minutes and seconds each have a capture rule',
    capture: `num = ${numberWords};\nH @= $num; M @= $num; S @= $num;\n` +
      'TopRule = set a timer for ?($H hours {h = H._parsed}) ?(and) ' +
      '?($M minutes {m = M._parsed}) ?(and) ?($S seconds {s = S._parsed});',
    twin: `num = ${numberReturns};\n` +
      'H = $num {v = num.v}; M = $num {v = num.v}; S = $num {v = num.v};\n' +
      'TopRule = set a timer for ?($H hours {h = H.v}) ?(and) ' +
      '?($M minutes {m = M.v}) ?(and) ?($S seconds {s = S.v});',
    sentences: [
      'set a timer for five minutes',
      'set a timer for two hours and twenty five minutes',
      'set a timer for one hours twenty minutes and five seconds',
      'set a timer for twenty five seconds',
      'set a timer for twenty five',
      'set a timer for',
    ],
  },
  {
    name: 'a weight decides between two capture rules that read the same word (second cheaper)',
    capture: 'B @= one; C @= one;\nTopRule = ?($B ~1 {b = B._parsed}) ?($C {c = C._parsed});',
    twin: "TopRule = ?(one ~1 {b = 'one'}) ?(one {c = 'one'});",
    sentences: ['one', 'one one'],
  },
  {
    name: 'a weight decides between two capture rules that read the same word (first cheaper)',
    capture: 'B @= one; C @= one;\nTopRule = ?($B {b = B._parsed}) ?($C ~0.5 {c = C._parsed});',
    twin: "TopRule = ?(one {b = 'one'}) ?(one ~0.5 {c = 'one'});",
    sentences: ['one', 'one one'],
  },
  {
    name: 'captures nested inside captures that start alike',
    capture: `inner @= ${numberWords};\nA @= $inner x; C @= $inner y;\n` +
      'TopRule = ?($A {a = A._parsed} {ai = A.inner._parsed}) ' +
      '?($C {c = C._parsed} {ci = C.inner._parsed});',
    twin: `inner = ${numberReturns};\n` +
      "A = $inner x {% this.v = this.inner.v + 'x '; %};\n" +
      "C = $inner y {% this.v = this.inner.v + 'y '; %};\n" +
      'TopRule = ?($A {a = A.v} {ai = A.inner.v}) ?($C {c = C.v} {ci = C.inner.v});',
    sentences: ['one x', 'two y', 'twenty five x twenty y', 'five y', 'one'],
  },
  {
    name: 'one capture rule inside repetitions, beside a capture of the same words',
    capture: `D @= ${numberWords}; E @= ${numberWords};\n` +
      'TopRule = +($D {d += D._parsed} ?(and)) ?(then $E ~0.25 {e = E._parsed});',
    twin: `D = ${numberReturns}; E = ${numberReturns};\n` +
      'TopRule = +($D {d += D.v} ?(and)) ?(then $E ~0.25 {e = E.v});',
    sentences: ['one', 'one two', 'twenty five and five then twenty', 'then one'],
  },
];

// Every parse result of each sentence, the index of the grammar aside.
function answers(grammar, sentences) {
  const parser = m.build_sentence_parser(grammar);
  return sentences.map((s) => parse(parser, s).map(({ index, ...rest }) => rest));
}

for (const [i, c] of cases.entries()) {
  test(`${c.name}: answers as its NL-return twin, also saved and loaded`, () => {
    const twin = answers(m.compile_fst_from_text(c.twin, `handle:twin${i}`), c.sentences);
    // The twin matches, so the comparison says something.
    assert.ok(twin.some((a) => a.length > 0));
    let grammar;
    assert.doesNotThrow(() => { grammar = m.compile_fst_from_text(c.capture, `handle:capture${i}`); });
    assert.deepEqual(answers(grammar, c.sentences), twin);

    const file = path.join(tempDir('captures'), `capture${i}.fst`);
    grammar.save_fst(file);
    const loaded = m.load_fst_from_fst_file(file, `handle:loaded${i}`);
    assert.deepEqual(answers(loaded, c.sentences), twin);
    assert.ok(loaded.to_buffer().equals(grammar.to_buffer()));
  });
}
