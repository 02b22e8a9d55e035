// The sentence-generator wrapper.  The module does not register it, so these
// tests load the testing variant of the module that does (built beside it);
// nothing else differs between the two.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { buildDir, freshStore, typeErrorOf } = require('../helpers');

const m = require(path.join(buildDir, 'jswexanlu_with_generator.node'));
freshStore(m);

const grammar = m.compile_fst_from_text("TopRule = hi {x = 'a'} | ho;", 'handle:gen');

function sentences(generator, count) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const json = generator.generate_sentence();
    out.push(json === null ? null : JSON.parse(json).map((e) => e.Input).join('|'));
  }
  return out;
}

test('a thorough generator gives every sentence once, then null', () => {
  const g = m.build_sentence_generator(grammar, false);
  assert.equal(g.class_name, 'js_sentence_generator');
  assert.ok(g instanceof m.js_sentence_generator);
  assert.deepEqual(sentences(g, 4), ['hi', 'ho', null, null]);
  const first = JSON.parse(m.build_sentence_generator(grammar, false).generate_sentence());
  assert.deepEqual(first[0].NLParse, { x: 'a' });
});

test('a random generator gives sentences of the grammar on every call', () => {
  const g = m.build_sentence_generator(grammar, true);
  for (const s of sentences(g, 20)) assert.ok(s === 'hi' || s === 'ho', s);
});

test('build_sentence_generator refuses what is not a grammar it made', () => {
  const NOT_JS_FST = 'Object passed to build_sentence_generator is not of type js_fst';
  const parserNamedFst = m.build_sentence_parser(grammar);
  parserNamedFst.class_name = 'js_fst';
  const throwingName = m.read_fst_from_uri('handle:gen');
  Object.defineProperty(throwingName, 'class_name', { get() { throw new Error('getter'); } });
  const cases = [
    ['no argument', () => m.build_sentence_generator(), 'Wrong number of arguments in build_sentence_generator:0'],
    ['one argument', () => m.build_sentence_generator(grammar), 'Wrong number of arguments in build_sentence_generator:1'],
    ['three arguments', () => m.build_sentence_generator(grammar, true, 1), 'Wrong number of arguments in build_sentence_generator:3'],
    ['a string', () => m.build_sentence_generator('handle:gen', true), 'First argument of build_sentence_generator is not an object'],
    ['an object without class_name', () => m.build_sentence_generator({}, true), 'Object argument passed to build_sentence_generator does not have a  class_name field.'],
    ['another class_name', () => m.build_sentence_generator({ class_name: 'x' }, true), NOT_JS_FST],
    ['a throwing class_name getter', () => m.build_sentence_generator(throwingName, true), NOT_JS_FST],
    ['not a bool', () => m.build_sentence_generator(grammar, 'yes'), 'Second argument of build_sentence_generator is not a bool'],
    ['a plain object named js_fst', () => m.build_sentence_generator({ class_name: 'js_fst' }, true), NOT_JS_FST],
    ['a parser named js_fst', () => m.build_sentence_generator(parserNamedFst, true), NOT_JS_FST],
    ['an empty js_fst', () => m.build_sentence_generator(new m.js_fst(), false), 'fst passed to build_sentence_generator contains an empty fst'],
  ];
  for (const [name, call, message] of cases)
    assert.equal(typeErrorOf(call), message, name);
});

test('generate_sentence checks its count, its receiver and an empty wrapper', () => {
  const g = m.build_sentence_generator(grammar, true);
  assert.equal(typeErrorOf(() => g.generate_sentence(1)), 'Wrong number of arguments in parse_sentence:1');
  assert.equal(typeErrorOf(() => m.js_sentence_generator().generate_sentence()),
               'Calling parse_sentence on an sentence_generator that is empty');
  const method = m.js_sentence_generator.prototype.generate_sentence;
  assert.throws(() => method.call(grammar), TypeError);
  assert.throws(() => method.call({ class_name: 'js_sentence_generator' }), TypeError);
});
