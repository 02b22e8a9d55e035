// Every entry point with wrong argument counts and wrong argument types: a
// TypeError with the entry point's fixed text, nothing stored, and the
// process goes on.  Grammar arguments are recognised by the class that made
// them, not by their "class_name" text, and script code run while reading an
// argument (getters, proxy traps) cannot break the entry point.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadModule, freshStore, typeErrorOf, meaning } = require('../helpers');

const m = loadModule();
freshStore(m);

const grammar = m.compile_fst_from_text("TopRule = hello {x = 'y'};", 'handle:args_g');
const parser = m.build_sentence_parser(grammar);
const emptyFst = m.js_fst();
const emptyParser = new m.js_sentence_parser();

// Objects that look like grammars but are not usable ones.
const lookAlikes = {
  'plain object named js_fst': () => ({ class_name: 'js_fst' }),
  'parser renamed js_fst': () => {
    const p = m.build_sentence_parser(grammar);
    p.class_name = 'js_fst';
    return p;
  },
  'empty js_fst': () => new m.js_fst(),
  'js_fst without class_name': () => {
    const g = m.read_fst_from_uri('handle:args_g');
    delete g.class_name;
    return g;
  },
  'js_fst with class_name of another text': () => {
    const g = m.read_fst_from_uri('handle:args_g');
    g.class_name = 'js_fst ';
    return g;
  },
  'js_fst whose class_name getter throws': () => {
    const g = m.read_fst_from_uri('handle:args_g');
    Object.defineProperty(g, 'class_name', { get() { throw new Error('getter'); } });
    return g;
  },
  'js_fst whose class_name is a String object': () => {
    const g = m.read_fst_from_uri('handle:args_g');
    g.class_name = new String('js_fst');  // eslint-disable-line no-new-wrappers
    return g;
  },
  'proxy of a js_fst': () => new Proxy(grammar, {
    has() { throw new Error('trap'); },
    get() { throw new Error('trap'); },
  }),
  'object inheriting from a js_fst': () => Object.create(grammar),
};

function arrayWithThrowingElement(first) {
  const a = [first, first];
  Object.defineProperty(a, 1, { get() { throw new Error('element getter'); } });
  return a;
}

const PARSER_ARGS = 'Could not get fst or fst vector build_sentence_parser arguments';
const UNION_URIS = 'First argument of union_fst is not a vector of uris';

const cases = [
  // read_fst_from_uri
  ['read_fst_from_uri()', () => m.read_fst_from_uri(), 'Wrong number of arguments in read_fst_from_fst_file:0'],
  ['read_fst_from_uri(a, b)', () => m.read_fst_from_uri('handle:a', 'x'), 'Wrong number of arguments in read_fst_from_fst_file:2'],
  ['read_fst_from_uri(5)', () => m.read_fst_from_uri(5), 'Only argument of read_fst_from_fst_file is not a string'],
  ['read_fst_from_uri(null)', () => m.read_fst_from_uri(null), 'Only argument of read_fst_from_fst_file is not a string'],
  ['read_fst_from_uri(object with toString)', () => m.read_fst_from_uri({ toString: () => 'handle:args_g' }), 'Only argument of read_fst_from_fst_file is not a string'],
  ['read_fst_from_uri(String object)', () => m.read_fst_from_uri(new String('handle:args_g')), 'Only argument of read_fst_from_fst_file is not a string'],  // eslint-disable-line no-new-wrappers
  // remove_from_memory
  ['remove_from_memory()', () => m.remove_from_memory(), 'Wrong number of arguments in remove_from_memory:0'],
  ['remove_from_memory(a, b)', () => m.remove_from_memory('handle:args_g', 'x'), 'Wrong number of arguments in remove_from_memory:2'],
  ['remove_from_memory(5)', () => m.remove_from_memory(5), 'Only argument of remove_from_memory is not a string'],
  // compile_fst_from_text
  ['compile_fst_from_text()', () => m.compile_fst_from_text(), 'Wrong number of arguments in compile_fst_from_text:0'],
  ['compile_fst_from_text(text)', () => m.compile_fst_from_text('TopRule = a;'), 'Wrong number of arguments in compile_fst_from_text:1'],
  ['compile_fst_from_text(4 args)', () => m.compile_fst_from_text('TopRule = a;', 'handle:x', '/a/b.rule', 'x'), 'Wrong number of arguments in compile_fst_from_text:4'],
  ['compile_fst_from_text(12, uri)', () => m.compile_fst_from_text(12, 'handle:x'), 'First argument of compile_fst_from_text is not a string'],
  ['compile_fst_from_text(text, 5)', () => m.compile_fst_from_text('TopRule = a;', 5), 'Second argument of compile_fst_from_text is not a string'],
  ['compile_fst_from_text(text, uri, undefined)', () => m.compile_fst_from_text('TopRule = a;', 'handle:x', undefined), 'Third argument of compile_fst_from_text is not a string'],
  // load_fst_from_fst_file
  ['load_fst_from_fst_file(path)', () => m.load_fst_from_fst_file('/tmp/x.fst'), 'Wrong number of arguments in load_fst_from_fst_file:1'],
  ['load_fst_from_fst_file(3 args)', () => m.load_fst_from_fst_file('/tmp/x.fst', 'handle:x', 'x'), 'Wrong number of arguments in load_fst_from_fst_file:3'],
  ['load_fst_from_fst_file(1, uri)', () => m.load_fst_from_fst_file(1, 'handle:x'), 'First argument of load_fst_from_fst_file is not a string'],
  ['load_fst_from_fst_file(path, 1)', () => m.load_fst_from_fst_file('/tmp/x.fst', 1), 'Second argument of load_fst_from_fst_file is not a string'],
  // set_data_dir
  ['set_data_dir()', () => m.set_data_dir(), 'Wrong number of arguments in save_data_dir:0'],
  ['set_data_dir(3 args)', () => m.set_data_dir('/data', 'en-us', 'x'), 'Wrong number of arguments in save_data_dir:3'],
  ['set_data_dir(1)', () => m.set_data_dir(1), 'First argument of set_data_dir is not a string'],
  ['set_data_dir(dir, 3)', () => m.set_data_dir('/data', 3), 'Second argument of set_data_dir is not a string'],
  // change_locale
  ['change_locale()', () => m.change_locale(), 'Wrong number of arguments in change_locale:0'],
  ['change_locale(a, b)', () => m.change_locale('en-us', 'fr-fr'), 'Wrong number of arguments in change_locale:2'],
  ['change_locale(1)', () => m.change_locale(1), 'Only argument of change_locale is not a string'],
  // reset_memory, num_fsts_in_mem, set_fst_error_behavior
  ['reset_memory(1)', () => m.reset_memory(1), 'Wrong number of arguments in clear_cache:1'],
  ['num_fsts_in_mem(1, 2)', () => m.num_fsts_in_mem(1, 2), 'Wrong number of arguments in num_fsts_in_mem:2'],
  ['set_fst_error_behavior(true)', () => m.set_fst_error_behavior(true), 'Wrong number of arguments in set_fst_error_behavior:1'],
  // syntax_check
  ['syntax_check()', () => m.syntax_check(), 'Wrong number of arguments in syntax_check:0'],
  ['syntax_check(3 args)', () => m.syntax_check('TopRule = a;', '/a/b.rule', 'x'), 'Wrong number of arguments in syntax_check:3'],
  ['syntax_check(5)', () => m.syntax_check(5), 'Only argument of syntax_check is not a string'],
  ['syntax_check(text, 5)', () => m.syntax_check('TopRule = a;', 5), 'Second argument of syntax_check is not a string'],
  // union_fst
  ['union_fst()', () => m.union_fst(), 'Wrong number of arguments in union_fst:0'],
  ['union_fst(uris)', () => m.union_fst(['handle:args_g']), 'Wrong number of arguments in union_fst:1'],
  ['union_fst([], name)', () => m.union_fst([], 'handle:u'), UNION_URIS],
  ['union_fst([uri, 3], name)', () => m.union_fst(['handle:args_g', 3], 'handle:u'), UNION_URIS],
  ['union_fst(5, name)', () => m.union_fst(5, 'handle:u'), UNION_URIS],
  ['union_fst(array whose element getter throws, name)', () => m.union_fst(arrayWithThrowingElement('handle:args_g'), 'handle:u'), UNION_URIS],
  ['union_fst(uri, 5)', () => m.union_fst('handle:args_g', 5), 'second argument of union_fst is not a string'],
  // build_sentence_parser
  ['build_sentence_parser()', () => m.build_sentence_parser(), 'Wrong number of arguments in build_sentence_parser:0'],
  ['build_sentence_parser(g, g)', () => m.build_sentence_parser(grammar, grammar), 'Wrong number of arguments in build_sentence_parser:2'],
  ['build_sentence_parser([])', () => m.build_sentence_parser([]), PARSER_ARGS],
  ['build_sentence_parser(uri)', () => m.build_sentence_parser('handle:args_g'), PARSER_ARGS],
  ['build_sentence_parser(5)', () => m.build_sentence_parser(5), PARSER_ARGS],
  ['build_sentence_parser(null)', () => m.build_sentence_parser(null), PARSER_ARGS],
  ['build_sentence_parser([g, 3])', () => m.build_sentence_parser([grammar, 3]), PARSER_ARGS],
  ['build_sentence_parser(array whose element getter throws)', () => m.build_sentence_parser(arrayWithThrowingElement(grammar)), PARSER_ARGS],
  ...Object.entries(lookAlikes).flatMap(([name, make]) => [
    [`build_sentence_parser(${name})`, () => m.build_sentence_parser(make()), PARSER_ARGS],
    [`build_sentence_parser([g, ${name}])`, () => m.build_sentence_parser([grammar, make()]), PARSER_ARGS],
  ]),
  // js_fst methods
  ['js_fst save_fst()', () => emptyFst.save_fst(), 'Wrong number of arguments in save_fst:0'],
  ['js_fst save_fst(a, b)', () => grammar.save_fst('/tmp/a', 'b'), 'Wrong number of arguments in save_fst:2'],
  ['js_fst save_fst(5)', () => grammar.save_fst(5), 'Only argument of save_fst is not a string'],
  ['empty js_fst save_fst(path)', () => emptyFst.save_fst('/tmp/x'), 'Calling save_fst on an fst that is empty'],
  ['js_fst to_buffer(1)', () => grammar.to_buffer(1), 'Wrong number of arguments in to_buffer:1'],
  ['empty js_fst to_buffer()', () => emptyFst.to_buffer(), 'Calling save_fst on an fst that is empty'],
  // js_sentence_parser method
  ['parse_sentence()', () => parser.parse_sentence(), 'Wrong number of arguments in parse_sentence:0'],
  ['parse_sentence(a, b)', () => parser.parse_sentence('a', 'b'), 'Wrong number of arguments in parse_sentence:2'],
  ['parse_sentence(5)', () => parser.parse_sentence(5), 'Only argument of parse_sentence is not a string'],
  ['empty parser parse_sentence()', () => emptyParser.parse_sentence(), 'Wrong number of arguments in parse_sentence:0'],
  ['empty parser parse_sentence(text)', () => emptyParser.parse_sentence('a'), 'Calling parse_sentence on an sentence_parser that is empty'],
];

test('wrong counts and types throw the entry point\'s TypeError', async (t) => {
  const before = m.num_fsts_in_mem();
  for (const [name, call, message] of cases) {
    await t.test(name, () => {
      assert.equal(typeErrorOf(call), message);
    });
  }
  // Refused calls store nothing, and the module still works.
  assert.equal(m.num_fsts_in_mem(), before);
  assert.deepEqual(meaning(parser, 'hello'), { x: 'y' });
});

test('methods refuse a receiver that their class did not make', () => {
  const receivers = {
    'plain object': {},
    'object named js_fst': { class_name: 'js_fst' },
    'parser object': parser,
  };
  for (const [name, receiver] of Object.entries(receivers)) {
    assert.throws(() => m.js_fst.prototype.save_fst.call(receiver, '/tmp/x'), TypeError, name);
    assert.throws(() => m.js_fst.prototype.to_buffer.call(receiver), TypeError, name);
  }
  assert.throws(() => m.js_sentence_parser.prototype.parse_sentence.call(grammar, 'hello'), TypeError);
  assert.throws(() => m.js_sentence_parser.prototype.parse_sentence.call({ class_name: 'js_sentence_parser' }, 'hello'), TypeError);
});

test('a grammar and a list of grammars are both accepted', () => {
  const again = m.read_fst_from_uri('handle:args_g');
  assert.deepEqual(meaning(m.build_sentence_parser(again), 'hello'), { x: 'y' });
  assert.deepEqual(meaning(m.build_sentence_parser([again]), 'hello'), { x: 'y' });
});
