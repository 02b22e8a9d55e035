// What loading the module gives: the two classes and twelve functions, in
// order, with their names; the package's "main" works from any folder; a
// second loading in the same process serves the same classes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const { loadModule, freshStore, runNode, meaning, buildDir } = require('../helpers');

const m = loadModule();
freshStore(m);

const EXPORTS = [
  'js_fst', 'js_sentence_parser', 'read_fst_from_uri', 'remove_from_memory',
  'compile_fst_from_text', 'load_fst_from_fst_file', 'set_data_dir',
  'change_locale', 'reset_memory', 'set_fst_error_behavior',
  'build_sentence_parser', 'syntax_check', 'union_fst', 'num_fsts_in_mem',
];

test('the exports are the two classes and twelve functions, in order', () => {
  assert.deepEqual(Object.getOwnPropertyNames(m), EXPORTS);
  for (const name of EXPORTS) {
    assert.equal(typeof m[name], 'function', name);
    assert.equal(m[name].name, name, name);
  }
  assert.equal(m.js_sentence_generator, undefined);
  assert.equal(m.build_sentence_generator, undefined);
  assert.deepEqual(Object.getOwnPropertyNames(m.js_fst.prototype).sort(),
                   ['constructor', 'save_fst', 'to_buffer']);
  assert.deepEqual(Object.getOwnPropertyNames(m.js_sentence_parser.prototype).sort(),
                   ['constructor', 'parse_sentence']);
});

test('the classes make empty wrappers with and without new', () => {
  for (const [cls, name] of [[m.js_fst, 'js_fst'], [m.js_sentence_parser, 'js_sentence_parser']]) {
    for (const object of [new cls(), cls(), cls('ignored', 1)]) {
      assert.ok(object instanceof cls, name);
      assert.equal(object.class_name, name);
      assert.ok(Object.getOwnPropertyDescriptor(object, 'class_name').writable);
    }
  }
});

test('a fresh process holds no transducer, and the package main loads from any folder', () => {
  const child = runNode(`
    const m = require(process.env.WEXANLU_REPO);
    const n = m.num_fsts_in_mem();
    console.log(typeof n, n);`, { cwd: os.tmpdir() });
  assert.equal(child.stderr, '');
  assert.equal(child.status, 0);
  assert.equal(child.stdout, 'number 0\n');
});

test('a second loading in the process serves the same classes', () => {
  const g = m.compile_fst_from_text("TopRule = hi {x = 'first'};", 'handle:exports_first');
  const path = require.resolve(`${buildDir}/jswexanlu.node`);
  delete require.cache[path];
  const again = require(path);
  assert.notEqual(again, m);
  assert.deepEqual(Object.getOwnPropertyNames(again), EXPORTS);
  assert.equal(again.js_fst, m.js_fst);
  // A grammar made through the first loading is a grammar for the second.
  assert.deepEqual(meaning(again.build_sentence_parser(g), 'hi'), { x: 'first' });
  assert.equal(again.num_fsts_in_mem(), m.num_fsts_in_mem());
});
