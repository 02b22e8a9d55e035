// Grammars from JavaScript, end to end: compile, check, unite, save, load,
// dump, read back by URI, remove and reset, with the store's counts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  loadModule, freshStore, tempDir, runNode, meaning, parse, typeErrorOf, errorDocumentOf,
} = require('../helpers');

const m = loadModule();

const GREETING = "who @= bob | alice;\n" +
  "TopRule = hello $who ~0.5 {name = who._parsed} {% greeting = 'hi ' + name; %};";

test.beforeEach(() => freshStore(m));

test('a compiled grammar parses sentences into their meaning', () => {
  const g = m.compile_fst_from_text(GREETING, 'handle:greet');
  assert.equal(m.num_fsts_in_mem(), 1);
  const p = m.build_sentence_parser(g);
  const result = parse(p, 'hello bob');
  assert.equal(result.length, 1);
  assert.equal(result[0].Input, 'hello bob');
  assert.deepEqual(result[0].NLParse, { name: 'bob', greeting: 'hi bob' });
  assert.equal(result[0].index, 0);
  assert.equal(typeof result[0].heuristic_score, 'number');
  assert.deepEqual(parse(p, 'hello carol'), []);
});

test('included rule files are found relative to the given path', () => {
  const dir = tempDir('include');
  fs.writeFileSync(path.join(dir, 'colors.rule'), "Color = red {c = 'r'} | blue {c = 'b'};\n");
  const text = 'TopRule = paint $include:colors.rule:Color {color = Color.c};';
  const g = m.compile_fst_from_text(text, 'handle:paint', path.join(dir, 'main.rule'));
  assert.deepEqual(meaning(m.build_sentence_parser(g), 'paint blue'), { color: 'b' });
  // Without a path the text stands for /dummypath/dummyfile.rule.
  const doc = errorDocumentOf(() => m.compile_fst_from_text(text, 'handle:paint2'));
  assert.equal(doc.info.msg, 'Could not open included rule file:/dummypath/colors.rule');
  assert.equal(doc.info.file, '/dummypath/dummyfile.rule');
});

test('syntax_check accepts a good text and reports a fault with its position', () => {
  assert.equal(m.syntax_check(GREETING), undefined);
  assert.equal(m.syntax_check(GREETING, '/elsewhere/main.rule'), undefined);
  const doc = errorDocumentOf(() => m.syntax_check('TopRule = a;\nx = ;', '/rules/r.rule'));
  assert.equal(doc.exception, 'Exception. Rule Syntax Error');
  assert.deepEqual(doc.info, {
    msg: "syntax error, unexpected ';'", file: '/rules/r.rule', line: 2, column: 5,
  });
  // The same fault from a compile, and the store is untouched by both.
  assert.deepEqual(errorDocumentOf(() => m.compile_fst_from_text('TopRule = a;\nx = ;', 'handle:bad', '/rules/r.rule')), doc);
  assert.equal(m.num_fsts_in_mem(), 0);
});

test('a grammar that OpenFst cannot determinise is an error, not the end of the process', () => {
  // A transducer that reads "a" with two different outputs is not
  // functional; OpenFst's default reaction to that is to end the process.
  // No rule text compiles to one (every marker reads a symbol of its own
  // while the grammar is optimised), so the transducer is a saved "a | b"
  // whose arc for "b" is made to read "a", united on its own.  OpenFst logs
  // the fault to standard error, so the attempts run in a child process,
  // whose standard error is kept out of the test output and checked here.
  const file = path.join(tempDir('nonfunctional'), 'ab.fst');
  const child = runNode(`
    const fs = require('fs');
    const m = require(process.env.WEXANLU_REPO);
    const bytes = m.compile_fst_from_text('TopRule = a | b;', 'handle:ab').to_buffer();
    m.remove_from_memory('handle:ab');
    // The arc for "b" holds its input and output labels (byte + 10) in a row.
    let patched = 0;
    for (let i = 0; i + 8 <= bytes.length; i++) {
      if (bytes.readInt32LE(i) === 108 && bytes.readInt32LE(i + 4) === 108) {
        bytes.writeInt32LE(107, i);
        patched++;
      }
    }
    fs.writeFileSync(${JSON.stringify(file)}, bytes);
    m.load_fst_from_fst_file(${JSON.stringify(file)}, 'handle:nonfunctional');
    const attempt = () => {
      try { m.union_fst(['handle:nonfunctional'], 'handle:united'); }
      catch (e) { return [e instanceof TypeError, e.message]; }
      return 'united';
    };
    const first = attempt();
    const behavior = typeof m.set_fst_error_behavior();
    console.log(JSON.stringify({ patched, first, behavior, second: attempt(), count: m.num_fsts_in_mem() }));`);
  assert.equal(child.status, 0, child.stderr);
  assert.match(child.stderr, /^ERROR: StringWeight::Plus: Unequal arguments \(non-functional FST\?\)/);
  const { patched, first, behavior, second, count } = JSON.parse(child.stdout);
  assert.equal(patched, 1);
  assert.equal(first[0], true);
  const doc = JSON.parse(first[1]);
  assert.equal(doc.exception, 'Exception. unknown fst exception');
  assert.equal(doc.info.msg, 'Exception after trying to do Determinize in optimize');
  assert.equal(behavior, 'undefined');
  assert.deepEqual(second, first);
  assert.equal(count, 1);
});

test('union_fst unites stored grammars and names the member that matched', () => {
  const red = m.compile_fst_from_text("TopRule = red {c = 'r'};", 'handle:red');
  const blue = m.compile_fst_from_text("TopRule = blue {c = 'b'};", 'handle:blue');
  const both = m.union_fst(['handle:red', 'handle:blue'], 'handle:colors');
  assert.equal(both.class_name, 'js_fst');
  assert.equal(m.num_fsts_in_mem(), 3);
  const p = m.build_sentence_parser(both);
  assert.deepEqual(meaning(p, 'blue'), { c: 'b', union_original_fst_name: 'handle:blue' });
  assert.deepEqual(meaning(p, 'red'), { c: 'r', union_original_fst_name: 'handle:red' });
  // One URI given as a string is a list of one.
  const one = m.union_fst('handle:red', 'handle:only_red');
  assert.deepEqual(meaning(m.build_sentence_parser(one), 'red'),
                   { c: 'r', union_original_fst_name: 'handle:red' });
  // Parallel parsers over the members answer without the name, with the
  // index of the grammar that matched.
  const parallel = parse(m.build_sentence_parser([red, blue]), 'blue');
  assert.deepEqual(parallel[0].NLParse, { c: 'b' });
  assert.equal(parallel[0].index, 1);
  const doc = errorDocumentOf(() => m.union_fst(['handle:red', 'handle:absent'], 'handle:u'));
  assert.match(doc.info.msg, /handle:absent/);
});

test('save_fst, load_fst_from_fst_file and to_buffer agree byte for byte', () => {
  const dir = tempDir('save');
  const file = path.join(dir, 'greet.fst');
  const g = m.compile_fst_from_text(GREETING, 'handle:greet');
  assert.equal(g.save_fst(file), undefined);
  const saved = fs.readFileSync(file);
  const buffer = g.to_buffer();
  assert.ok(Buffer.isBuffer(buffer));
  assert.ok(buffer.length > 0);
  assert.ok(buffer.equals(saved));

  const loaded = m.load_fst_from_fst_file(file, 'handle:loaded');
  assert.equal(m.num_fsts_in_mem(), 2);
  assert.deepEqual(meaning(m.build_sentence_parser(loaded), 'hello alice'),
                   { name: 'alice', greeting: 'hi alice' });
  assert.ok(loaded.to_buffer().equals(saved));

  // A buffer written to a file reads back as well, under a "file:" URI too.
  const copy = path.join(dir, 'copy.fst');
  fs.writeFileSync(copy, buffer);
  const viaUri = m.read_fst_from_uri(`file:${copy}`);
  assert.deepEqual(meaning(m.build_sentence_parser(viaUri), 'hello bob'),
                   { name: 'bob', greeting: 'hi bob' });
});

test('loading refuses missing and damaged files with the library error', () => {
  const missing = '/nonexistent/wexanlu/x.fst';
  const doc = errorDocumentOf(() => m.load_fst_from_fst_file(missing, 'handle:x'));
  assert.equal(doc.exception, 'Exception. Input/output error');
  assert.equal(doc.info.msg, `Could not open: ${missing} for reading`);

  const dir = tempDir('damaged');
  const damaged = path.join(dir, 'damaged.fst');
  fs.writeFileSync(damaged, 'not a transducer');
  errorDocumentOf(() => m.load_fst_from_fst_file(damaged, 'handle:x'));
  const saveDoc = errorDocumentOf(() => m.compile_fst_from_text('TopRule = a;', 'handle:a')
    .save_fst(path.join(dir, 'no', 'such', 'folder', 'a.fst')));
  assert.match(saveDoc.info.msg, /^Could not open for writing:/);
  assert.equal(m.num_fsts_in_mem(), 1);
});

test('read_fst_from_uri, remove_from_memory and reset_memory keep the counts', () => {
  const g = m.compile_fst_from_text(GREETING, 'handle:greet');
  m.compile_fst_from_text('TopRule = a;', 'handle:a');
  assert.equal(m.num_fsts_in_mem(), 2);
  const again = m.read_fst_from_uri('handle:greet');
  assert.ok(again.to_buffer().equals(g.to_buffer()));
  assert.equal(m.num_fsts_in_mem(), 2);

  const removed = m.remove_from_memory('handle:a');
  assert.ok(removed instanceof m.js_fst);
  assert.equal(typeErrorOf(() => removed.to_buffer()), 'Calling save_fst on an fst that is empty');
  assert.equal(m.num_fsts_in_mem(), 1);
  m.remove_from_memory('handle:none');  // absent: nothing happens
  assert.equal(m.num_fsts_in_mem(), 1);
  errorDocumentOf(() => m.read_fst_from_uri('handle:a'));

  m.reset_memory();
  assert.equal(m.num_fsts_in_mem(), 0);
  // A grammar held by JavaScript lives on without the store.
  assert.deepEqual(meaning(m.build_sentence_parser(g), 'hello bob'),
                   { name: 'bob', greeting: 'hi bob' });
  const file = path.join(tempDir('after-reset'), 'g.fst');
  g.save_fst(file);
  assert.ok(fs.readFileSync(file).length > 0);
  const doc = errorDocumentOf(() => m.read_fst_from_uri('handle:greet'));
  assert.match(doc.info.msg, /handle:greet/);
});

test('a compile replaces the grammar held under its URI', () => {
  const first = m.compile_fst_from_text("TopRule = a {v = '1'};", 'handle:same');
  m.compile_fst_from_text("TopRule = b {v = '2'};", 'handle:same');
  assert.equal(m.num_fsts_in_mem(), 1);
  assert.deepEqual(meaning(m.build_sentence_parser(m.read_fst_from_uri('handle:same')), 'b'), { v: '2' });
  assert.deepEqual(meaning(m.build_sentence_parser(first), 'a'), { v: '1' });
});

test('string arguments are taken up to their first NUL character', () => {
  m.compile_fst_from_text("TopRule = a {v = 'n'};\0 this is not read", 'handle:nul\0ignored');
  const g = m.read_fst_from_uri('handle:nul');
  assert.deepEqual(meaning(m.build_sentence_parser(g), 'a'), { v: 'n' });
});

test('compiling needs a "handle:" URI', () => {
  errorDocumentOf(() => m.compile_fst_from_text('TopRule = a;', 'file:/tmp/a.fst'));
  errorDocumentOf(() => m.compile_fst_from_text('TopRule = a;', 'nocolon'));
  assert.equal(m.num_fsts_in_mem(), 0);
});
