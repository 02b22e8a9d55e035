// Thousands of calls with random argument lists to every function and
// method of the module, in a child process so that a crash is seen as the
// child's signal instead of ending the test run.  The arguments come from a
// seeded generator, so a failing run repeats exactly.  Each call must return
// or throw; a call with the right receiver throws only TypeErrors, and one
// with a wrong receiver (a method called on an object its class did not
// make, a function called as a constructor) throws an Error of some kind,
// which is recorded.  A few fixed cases run first: receivers and new.targets
// worth trying on every run, and the place to keep any input that once
// misbehaved.
//
// The child writes files only inside the temporary folder the test makes:
// it runs there, and every path handed to save_fst is mapped into it.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const CHILD_DIR_VAR = 'WEXANLU_RANDOM_ARGS_DIR';

if (process.env[CHILD_DIR_VAR]) {
  runChild(process.env[CHILD_DIR_VAR]);
} else {
  defineTest();
}

function defineTest() {
  const test = require('node:test');
  const assert = require('node:assert/strict');
  const { spawnSync } = require('node:child_process');
  const { repoRoot, tempDir } = require('../helpers');

  test('random argument lists never crash the process', (t) => {
    const dir = tempDir('random-args');
    let child;
    try {
      const env = { ...process.env, WEXANLU_REPO: repoRoot, [CHILD_DIR_VAR]: dir };
      delete env.NODE_TEST_CONTEXT;
      child = spawnSync(process.execPath, [__filename], {
        cwd: dir,
        env,
        encoding: 'utf8',
        maxBuffer: 64 * 1024 * 1024,
      });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    const tail = `stderr (end):\n${(child.stderr || '').slice(-4000)}`;
    assert.equal(child.error, undefined, String(child.error));
    assert.equal(child.signal, null, `the child died of ${child.signal}\n${tail}`);
    assert.equal(child.status, 0, tail);
    const lines = child.stdout.trim().split('\n');
    const report = JSON.parse(lines[lines.length - 1]);
    for (const [kind, count] of Object.entries(report.wrongReceiverErrors))
      t.diagnostic(`wrong receiver: ${kind} (${count})`);
    t.diagnostic(`calls: ${report.calls}, returned: ${report.returned}, threw: ${report.threw}`);
    t.diagnostic(`returned by: ${JSON.stringify(report.returnedBy)}`);
    assert.deepEqual(report.failures, []);
    assert.ok(report.calls >= 3000, `only ${report.calls} calls`);
    assert.ok(report.returned > 100 && report.threw > 100,
              `returned ${report.returned}, threw ${report.threw}`);
    assert.equal(report.stillWorks, true);
  });
}

// --- The child --------------------------------------------------------------

function runChild(dir) {
  const m = require(process.env.WEXANLU_REPO);
  process.chdir(dir);

  // The test always runs with the fixed seed; the variable lets a developer
  // look for trouble with other seeds by running the child by hand.
  const SEED = Number(process.env.WEXANLU_RANDOM_ARGS_SEED || 0x5eed1e55);
  const CALLS = 5000;

  // mulberry32: small, fast and good enough to pick test inputs.
  let state = SEED >>> 0;
  function random() {
    state = (state + 0x6d2b79f5) >>> 0;
    let x = state;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  }
  const int = (n) => Math.floor(random() * n);
  const pick = (list) => list[int(list.length)];

  // --- Fixtures inside the temporary folder ---
  const GOOD = "TopRule = hello {x = 'y'} | bye {% z = 'w'; %};";
  const dataDir = path.join(dir, 'data');
  const factoryDir = path.join(dataDir, 'en-us', 'factory_rules');
  const wordDir = path.join(dataDir, 'en-us', 'word_lists');
  fs.mkdirSync(factoryDir, { recursive: true });
  fs.mkdirSync(wordDir, { recursive: true });
  fs.mkdirSync(path.join(dataDir, 'fr-fr'), { recursive: true });
  fs.writeFileSync(path.join(factoryDir, 'factory_list.txt'), '');
  fs.writeFileSync(path.join(wordDir, 'stop_words'), '');
  m.set_data_dir(dataDir);
  m.reset_memory();
  m.compile_fst_from_text("TopRule = one {n = '1'} | two {n = '2'};", 'handle:num_src')
    .save_fst(path.join(factoryDir, 'num.fst'));
  fs.writeFileSync(path.join(factoryDir, 'factory_list.txt'), 'factory:num\n');
  fs.writeFileSync(path.join(wordDir, 'stop_words'), 'the\na\n');
  fs.writeFileSync(path.join(dir, 'colors.rule'), "Color = red {c = 'r'} | blue {c = 'b'};\n");
  fs.writeFileSync(path.join(dir, 'garbage.fst'), Buffer.from('not a transducer\0\x01\x02'));
  fs.writeFileSync(path.join(dir, 'empty.fst'), '');
  fs.mkdirSync(path.join(dir, 'out'));
  m.set_data_dir(dataDir);  // again, now that factory:num is listed
  const grammar = m.compile_fst_from_text(GOOD, 'handle:g1');
  const savedFst = path.join(dir, 'g1.fst');
  grammar.save_fst(savedFst);
  fs.writeFileSync(path.join(dir, 'truncated.fst'), fs.readFileSync(savedFst).subarray(0, 40));
  const parser = m.build_sentence_parser(grammar);

  // --- Values ---
  // Objects the module made; calls that return such objects add to them.
  const grammars = [grammar, m.compile_fst_from_text('TopRule = a b c;', 'handle:g2'),
                    m.remove_from_memory('handle:none'), new m.js_fst(), m.js_fst()];
  const parsers = [parser, new m.js_sentence_parser(), m.js_sentence_parser()];
  const keep = (list, value) => {
    if (list.length < 40) list.push(value);
    else list[int(list.length)] = value;
  };
  class SubFst extends m.js_fst {}
  class SubParser extends m.js_sentence_parser {}
  const constructed = [new SubFst()];
  const newTargets = [function plain() {}, class Other {}, m.js_fst, m.js_sentence_parser, SubFst,
                      SubParser, m.read_fst_from_uri, (function bound() {}).bind(null)];

  const tempPath = () => path.join(dir, pick(['g1.fst', 'garbage.fst', 'empty.fst', 'truncated.fst',
                                              'colors.rule', 'main.rule', 'new.fst', 'no/such/dir/x.fst',
                                              '', 'data', 'data/en-us']));

  function randomText() {
    const length = int(40);
    let text = '';
    for (let i = 0; i < length; ++i) {
      const r = random();
      if (r < 0.5) text += String.fromCharCode(32 + int(95));
      else if (r < 0.7) text += String.fromCharCode(int(32));
      else if (r < 0.8) text += String.fromCharCode(0xd800 + int(0x800));  // lone surrogates
      else text += String.fromCharCode(int(0x10000));
    }
    return text;
  }

  const ruleTexts = [
    GOOD,
    'TopRule = a;',
    "TopRule = paint $include:colors.rule:Color {color = Color.c};",
    'TopRule = on $factory:num {v = num.n};',
    "said @= $w; TopRule = say $said {t = said._parsed};",
    "TopRule = go {% JSON = 5; %};",
    "TopRule = go {% c = {}; c.self = c; %};",
    "TopRule = go {% big = 1n; %};",
    "TopRule = go {% throw new Error('x'); %};",
    'TopRule = ;', 'TopRule = a', '= a;', 'TopRule = (a | ;', "TopRule = a {x = };",
    'TopRule = $factory:missing;', 'TopRule = $include:nowhere.rule:X;', 'Other = a;',
    "TopRule = a {% x = 'unterminated; %};", 'TopRule = a\0b;', '',
  ];

  const ruleText = () => (random() < 0.7 ? ['rule text', pick(ruleTexts)]
    : ['broken rule text', pick(ruleTexts).slice(0, int(30)) + randomText()]);
  function uri() {
    switch (int(5)) {
      case 0: case 1: return ['handle uri', pick(['handle:g1', 'handle:g2', 'handle:num_src', 'handle:',
                                                  `handle:x${int(200)}`, `handle:x${int(200)}`])];
      case 2: return ['factory uri', pick(['factory:num', 'factory:', 'factory:nope', 'factory:../x'])];
      case 3: return ['file uri', pick([`file:${savedFst}`, `file:${path.join(dir, 'garbage.fst')}`,
                                        `file:${path.join(dir, 'truncated.fst')}`, 'file:', `file:${dir}`])];
      default: return ['other uri', pick(['http://x', 'x:y', ':', 'handle', 'file:relative.fst'])];
    }
  }
  const newHandle = () => (random() < 0.8 ? ['new handle uri', `handle:n${int(1000)}`] : uri());
  const tempPathValue = () => ['temp path', tempPath()];
  const dataDirValue = () => ['data dir', pick([dataDir, dataDir, dir, path.join(dir, 'none'), ''])];
  const locale = () => ['locale', pick(['en-us', 'en-us', 'fr-fr', 'xx', '', '..', '../data'])];
  const sentence = () => ['sentence', pick(['hello', 'bye', 'hello bye', 'the hello', ' ', 'one two',
                                            'hello'.repeat(2000), 'hello\0bye', randomText()])];

  function randomString() {
    switch (int(12)) {
      case 0: return ['', ''];
      case 1: return ['long string', 'a '.repeat(50000)];
      case 2: return ['string with NUL', pick(['handle:g1\0x', '\0', 'hello\0bye', `${savedFst}\0/../x`])];
      case 3: case 4: return ['random text', randomText()];
      case 5: case 6: return ruleText();
      case 7: case 8: return uri();
      case 9: return tempPathValue();
      case 10: return locale();
      default: return sentence();
    }
  }

  function throwingObject() {
    const o = {};
    for (const key of ['class_name', 'length', '0', 'toString', 'valueOf'])
      Object.defineProperty(o, key, { get() { throw new Error(`getter ${key}`); } });
    o[Symbol.toPrimitive] = () => { throw new Error('toPrimitive'); };
    return o;
  }

  function throwingProxy(target) {
    const trap = () => { throw new Error('trap'); };
    return new Proxy(target, {
      get: trap, has: trap, set: trap, ownKeys: trap, getPrototypeOf: trap,
      getOwnPropertyDescriptor: trap, defineProperty: trap, deleteProperty: trap,
      apply: trap, construct: trap,
    });
  }

  function arrayWithThrowingElement(first) {
    const a = [first, first, first];
    Object.defineProperty(a, 1, { get() { throw new Error('element getter'); } });
    return a;
  }

  function randomArray() {
    switch (int(9)) {
      case 0: return ['empty array', []];
      case 1: return ['array of strings', Array.from({ length: 1 + int(4) }, () => randomString()[1])];
      case 2: return ['array of uris', Array.from({ length: 1 + int(3) }, () => pick(['handle:g1', 'handle:g2', 'factory:num', 'handle:nope']))];
      case 3: return ['array of js_fst', Array.from({ length: 1 + int(4) }, () => pick(grammars))];
      case 4: return ['mixed array', Array.from({ length: 1 + int(5) }, () => randomValue(1)[1])];
      case 5: return ['huge array', pick([
        () => new Array(20000).fill('handle:g1'),
        () => new Array(20000).fill(grammar),
        () => new Array(200000),
        () => Array.from({ length: 20000 }, (_, i) => `handle:h${i}`),
      ])()];
      case 6: return ['array with throwing element', arrayWithThrowingElement(pick([grammar, 'handle:g1']))];
      case 7: return ['sparse array', (() => { const a = []; a[5] = grammar; return a; })()];
      default: return ['proxy of array', pick([
        () => new Proxy([grammar], {}),
        () => throwingProxy(['handle:g1']),
      ])()];
    }
  }

  function randomModuleObject() {
    switch (int(9)) {
      case 0: case 1: return ['js_fst', pick(grammars)];
      case 2: return ['js_sentence_parser', pick(parsers)];
      case 3: return ['empty js_fst', m.remove_from_memory(pick(['handle:none', 'handle:x1']))];
      case 4: return random() < 0.5 ? ['subclass object', pick([() => new SubFst(), () => new SubParser()])()]
        : ['object made with another new.target', pick(constructed)];
      case 5: return ['object inheriting a js_fst', Object.create(pick(grammars))];
      case 6: return ['proxy of a module object', pick([
        () => new Proxy(grammar, {}), () => throwingProxy(grammar), () => throwingProxy(parser)])()];
      case 7: return ['js_fst with a throwing class_name', (() => {
        const g = m.compile_fst_from_text('TopRule = a;', 'handle:tampered');
        Object.defineProperty(g, 'class_name', { get() { throw new Error('class_name'); } });
        return g;
      })()];
      default: return ['class or prototype', pick([m.js_fst, m.js_sentence_parser, m.js_fst.prototype,
                                                   m.js_sentence_parser.prototype])];
    }
  }

  function randomValue(depth = 0) {
    switch (int(depth > 0 ? 14 : 17)) {
      case 0: return ['number', pick([0, -0, 1, -1, 1.5, 2 ** 31, 2 ** 53, -(2 ** 63), Infinity, -Infinity, int(1000)])];
      case 1: return ['NaN', NaN];
      case 2: case 3: case 4: case 5: return randomString();
      case 6: return ['plain object', pick([{}, { class_name: 'js_fst' }, { class_name: 'js_sentence_parser' },
                                            Object.create(null), { length: 3, 0: 'handle:g1' }])];
      case 7: return ['object with throwing getters', throwingObject()];
      case 8: return ['proxy with throwing traps', throwingProxy(pick([{}, [], function f() {}]))];
      case 9: return ['function', pick([() => 1, function named() {}, class C {}, m.read_fst_from_uri,
                                        async () => {}, function* gen() {}])];
      case 10: return ['null or undefined', pick([null, undefined])];
      case 11: return ['symbol', pick([Symbol('s'), Symbol.iterator, Symbol.for('js_fst')])];
      case 12: return ['bigint', pick([0n, 1n, -(2n ** 100n)])];
      case 13: return ['other built-in', pick([new Date(0), /re/g, new Map(), new Uint8Array(4),
                                               Buffer.from('handle:g1'), new String('handle:g1'),
                                               Promise.resolve(1), new Error('e'), true, false])];
      case 14: case 15: return randomModuleObject();
      default: return randomArray();
    }
  }

  // --- Targets ---
  // The argument counts each entry point accepts; most calls use one.
  const arity = {
    compile_fst_from_text: [2, 3], syntax_check: [1, 2], load_fst_from_fst_file: [2],
    read_fst_from_uri: [1], union_fst: [2], build_sentence_parser: [1], set_data_dir: [1, 2],
    change_locale: [1], reset_memory: [0], remove_from_memory: [1], num_fsts_in_mem: [0],
    set_fst_error_behavior: [0],
  };
  // Arguments of the kinds each entry point expects, so that many calls get
  // past the checks into the library.
  const fstOrList = () => (random() < 0.5 ? ['js_fst', pick(grammars)]
    : ['array of js_fst', Array.from({ length: 1 + int(3) }, () => pick(grammars))]);
  const uriOrList = () => (random() < 0.3 ? uri()
    : ['array of uris', Array.from({ length: 1 + int(3) }, () => uri()[1])]);
  const shapes = {
    compile_fst_from_text: [ruleText, newHandle, tempPathValue],
    syntax_check: [ruleText, tempPathValue],
    load_fst_from_fst_file: [tempPathValue, uri],
    read_fst_from_uri: [uri],
    union_fst: [uriOrList, newHandle],
    build_sentence_parser: [fstOrList],
    set_data_dir: [dataDirValue, locale],
    change_locale: [locale],
    remove_from_memory: [uri],
    'js_fst.save_fst': [tempPathValue],
    'js_sentence_parser.parse_sentence': [sentence],
  };
  const targets = [
    ...Object.keys(arity).map((name) => ({ name, fn: m[name], receiver: () => m, counts: arity[name] })),
    { name: 'js_fst.save_fst', fn: m.js_fst.prototype.save_fst, receiver: () => pick(grammars),
      method: true, counts: [1] },
    { name: 'js_fst.to_buffer', fn: m.js_fst.prototype.to_buffer, receiver: () => pick(grammars),
      method: true, counts: [0] },
    { name: 'js_sentence_parser.parse_sentence', fn: m.js_sentence_parser.prototype.parse_sentence,
      receiver: () => pick(parsers), method: true, counts: [1] },
    { name: 'js_fst', fn: m.js_fst, receiver: () => undefined, counts: [0] },
    { name: 'js_sentence_parser', fn: m.js_sentence_parser, receiver: () => undefined, counts: [0] },
  ];

  // save_fst writes where it is told: keep every path it gets in the folder.
  function confine(args) {
    return args.map((a) => {
      if (typeof a !== 'string') return a;
      const cut = a.split('\0')[0];
      const resolved = path.resolve(dir, cut);
      if (resolved.startsWith(dir + path.sep) && !cut.includes('..')) return a;
      return path.join(dir, 'out', `${int(8)}.fst`);
    });
  }

  const report = { calls: 0, returned: 0, threw: 0, failures: [], wrongReceiverErrors: {}, returnedBy: {} };
  const describe = (value) => {
    try {
      if (typeof value === 'string') return JSON.stringify(value.length > 60 ? `${value.slice(0, 60)}...` : value);
      if (typeof value === 'bigint') return `${value}n`;
      if (typeof value === 'symbol') return value.toString();
      return Object.prototype.toString.call(value);
    } catch (e) {
      return '?';
    }
  };

  // mode: 'normal' (right receiver), 'wrong this' (Function.prototype.call
  // with another receiver) or 'construct' (called with new).
  function run(target, labels, args, mode, thisValue, newTarget) {
    const trace = `${mode} ${target.name}(${labels.map((l, i) => `${l}: ${describe(args[i])}`).join(', ')})` +
                  (mode === 'wrong this' ? ` this=${describe(thisValue)}` : '') +
      (newTarget ? ` new.target=${newTarget.name || 'anonymous'}` : '');
    if (process.env.WEXANLU_RANDOM_ARGS_TRACE) fs.writeSync(2, `${trace}\n`);
    if (target.name === 'js_fst.save_fst') args = confine(args);
    report.calls += 1;
    let result;
    try {
      if (mode === 'construct') result = Reflect.construct(target.fn, args, newTarget || target.fn);
      else result = Function.prototype.apply.call(target.fn, thisValue, args);
    } catch (e) {
      report.threw += 1;
      if (process.env.WEXANLU_RANDOM_ARGS_TRACE) fs.writeSync(2, `  threw ${e && e.message}\n`);
      // A function that is no method ignores its receiver, so only a
      // method's wrong receiver may give another kind of Error.
      const strict = mode === 'normal' || !target.method;
      if (strict ? !(e instanceof TypeError) : !(e instanceof Error)) {
        report.failures.push(`${trace} threw ${describe(e)} ${e && e.message}`);
      } else if (!strict) {
        const kind = `${e.constructor.name}: ${e.message}`.replace(/:\d+$/, ':N').slice(0, 120);
        report.wrongReceiverErrors[kind] = (report.wrongReceiverErrors[kind] || 0) + 1;
      }
      return;
    }
    report.returned += 1;
    report.returnedBy[target.name] = (report.returnedBy[target.name] || 0) + 1;
    // What a construct call with another new.target made is tried as an
    // argument and receiver later.
    if (mode === 'construct' && newTarget && result !== null && typeof result === 'object')
      keep(constructed, result);
    // Only calls that made a grammar or parser add to the pools: the empty
    // objects the constructors and remove_from_memory give would crowd them.
    if (!['js_fst', 'js_sentence_parser', 'remove_from_memory'].includes(target.name)) {
      if (result instanceof m.js_fst) keep(grammars, result);
      else if (result instanceof m.js_sentence_parser) keep(parsers, result);
    }
  }

  const target = (name) => targets.find((t) => t.name === name);

  // Fixed cases: a method on an object of the other class, on a proxy, as a
  // constructor, and each class constructed with the other as new.target.
  const fixed = [
    ['js_sentence_parser.parse_sentence', ['string'], ['hello'], 'wrong this', grammar],
    ['js_fst.save_fst', ['path'], [path.join(dir, 'x.fst')], 'wrong this', parser],
    ['js_fst.to_buffer', [], [], 'wrong this', throwingProxy(grammar)],
    ['js_sentence_parser.parse_sentence', ['string'], ['hello'], 'construct'],
    ['read_fst_from_uri', ['string'], ['handle:g1'], 'construct'],
    ['js_fst', [], [], 'construct', undefined, m.js_sentence_parser],
    ['js_sentence_parser', [], [], 'construct', undefined, m.js_fst],
  ];
  for (const [name, labels, args, mode, thisValue, newTarget] of fixed)
    run(target(name), labels, args, mode, thisValue, newTarget);
  // The objects those made, as receivers of the other class's methods.
  for (const object of constructed.slice(1)) {
    run(target('js_fst.save_fst'), ['path'], [path.join(dir, 'x.fst')], 'wrong this', object);
    run(target('js_fst.to_buffer'), [], [], 'wrong this', object);
    run(target('js_sentence_parser.parse_sentence'), ['string'], ['hello'], 'wrong this', object);
    run(target('build_sentence_parser'), ['odd object'], [object], 'normal', m);
  }

  for (let i = 0; i < CALLS; ++i) {
    const t = pick(targets);
    const count = random() < 0.75 ? pick(t.counts) : int(8);
    const labels = [];
    const args = [];
    for (let k = 0; k < count; ++k) {
      const shaped = shapes[t.name] && shapes[t.name][k] && random() < 0.85;
      const [label, value] = shaped ? shapes[t.name][k]() : randomValue();
      labels.push(label);
      args.push(value);
    }
    const modeDraw = random();
    if (modeDraw < 0.8) {
      run(t, labels, args, 'normal', t.receiver());
    } else if (modeDraw < 0.95) {
      run(t, labels, args, 'wrong this', random() < 0.5 ? randomModuleObject()[1] : randomValue()[1]);
    } else {
      run(t, labels, args, 'construct', undefined, random() < 0.5 ? pick(newTargets) : undefined);
    }
    // Calls that point the store at a folder that is not a data directory
    // leave it without factories; a restore now and then lets later calls
    // reach grammars that use them.
    if (i % 100 === 99) {
      m.set_data_dir(dataDir);
      m.reset_memory();
    }
  }

  // The module still works after all of it.
  let stillWorks = false;
  try {
    m.set_data_dir(dataDir);
    const g = m.compile_fst_from_text(GOOD, 'handle:final');
    const answer = JSON.parse(m.build_sentence_parser(g).parse_sentence('hello'));
    stillWorks = answer.length === 1 && answer[0].NLParse.x === 'y';
  } catch (e) {
    report.failures.push(`the module no longer works: ${e && e.message}`);
  }
  report.stillWorks = stillWorks;
  process.stdout.write(`${JSON.stringify(report)}\n`);
  process.exit(0);
}
