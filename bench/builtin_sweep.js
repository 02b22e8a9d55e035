// Every function that a grammar's script can reach, called with huge
// inputs, to find the native steps that hold the host past the script's
// bounds: the time limit stops a script only between its steps, and the
// memory budget is read every few milliseconds, so one native step of a
// built-in over a huge input can take seconds and gigabytes.
//
//   node bench/builtin_sweep.js [options]        (make sweep runs it)
//     --module DIR|FILE  the module: a folder holding jswexanlu.node, a
//                        repository root (its build/jswexanlu.node) or the
//                        .node file itself (default: this repository's
//                        build); a copy lets the sweep run while the build
//                        folder is rebuilt
//     --workers N        child processes calling at once (default 4)
//     --timeout S        seconds before a call's child is killed (default 10)
//     --filter REGEX     only the built-ins whose name matches
//     --shapes REGEX     only the shapes and pairs whose kind and name,
//                        written "size: NAME" or "content: NAME", match
//                        (--shapes ^content: the shapes of content alone)
//     --quick            fewer shapes and pairs, for a fast pass
//     --out FILE         the markdown report (default build/builtin-sweep.md)
//     --json FILE        every call as JSON (default: --out with .json)
// The same settings can come from the environment: SWEEP_MODULE,
// SWEEP_WORKERS, SWEEP_TIMEOUT, SWEEP_FILTER, SWEEP_SHAPES, SWEEP_QUICK=1,
// SWEEP_OUT, SWEEP_JSON.
//
// The built-ins are found from inside a grammar block: a breadth-first walk
// from the global object (own properties with string and symbol keys, data
// values, getters and setters, prototypes), then from the intrinsics that
// only instances lead to (iterators, generator and async function kinds,
// resolving functions, the bound format functions of Intl objects).  Each
// call is one parse of `TopRule = go {% { <shape> <call>; } %};` in a
// long-lived child process: a built-in gets each shape as its receiver
// (Reflect.apply(fn, s, [])) and as each argument from 0 to
// max(2, fn.length) with a receiver of its kind, and a constructor gets it
// as each argument of Reflect.construct; pairs follow (string methods over
// long strings with global and sticky regular expressions and $ patterns,
// the regular expressions' methods over long strings, apply and construct
// with long lists).
//
// Those shapes vary how large an input is; the shapes of content vary
// what it holds, so that a built-in's work grows faster than the size it
// is measured by, mostly within kScriptBuiltinLimit (2^20 characters or
// elements): proxies whose ownKeys gives an array-like of 2^27 - 16
// elements read from a String (and a get trap giving as many, and a proxy
// without traps over such an array-like); a text of 2^19 characters
// searched for a phrase of 2^18 + 1 that defeats skip tables (one- and
// two-byte), as the argument of the string methods and as a
// regular-expression literal of the longest that V8 compiles; lists of
// long texts with long common beginnings (2^16 slices of one 1 MiB text,
// 2^17 copies of a 1 MiB text searched for one that differs in the last
// character); 4,096 and 8,192 distinct keys of 16,384 characters (all of
// one hash) as entries, key lists and descriptor objects; combining marks
// out of order; language tags of 116,508 variants or attributes (about
// 1 MiB); prototype chains of 2^15 and 2^16 links made by Object.create
// and by literals, and an array of 2^20 holes over one; script code that
// lengthens, while the built-in runs, what the built-in measured (an
// element getter, a species constructor, a Symbol.isConcatSpreadable
// getter, a toString, a toJSON or a valueOf making a list of two one of
// 2^28 elements read from a String prototype); and loops that construct
// each Intl kind over 20 locales or time zones until the time limit stops
// them, for their peak memory.  Each is handed to every function like
// the shapes above where that makes sense, and to the built-ins it
// concerns in a content pair (see contentShapes and contentPairs).  A
// shape that takes long to build is measured building once per child
// and its calls are given less that building (see the Pool).
//
// Per call: the parse's wall time, the child's peak
// resident memory during the call (its high-water mark reset before the
// call through /proc/<pid>/clear_refs and read from /proc/<pid>/status
// after it), and the outcome.  A child is killed past the timeout or past
// 4 GB of resident memory and replaced, and replaced after any call that
// took it past 512 MB.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fork, spawnSync } = require('node:child_process');

const REPO = path.resolve(__dirname, '..');
const HANDLE = 'handle:builtin-sweep';
const KILL_RSS_MB = 4096;      // a child past this is killed ("killed at 4 GB")
const REPLACE_RSS_MB = 512;    // a child whose call went past this is replaced,
const KEEP_RSS_MB = 160;       // and one that holds more than this after it
const SLOW_MS = 1000;          // calls listed one by one in the summary ...
const BIG_MB = 256;            // ... past either of these
const MESSAGE_CHARS = 200;
const SAMPLE_MS = 50;          // resident memory of busy children read this often

// ---------------------------------------------------------------- options

function parseOptions(argv) {
  const env = process.env;
  const o = {
    module: env.SWEEP_MODULE || REPO,
    workers: Number(env.SWEEP_WORKERS || 4),
    timeout: Number(env.SWEEP_TIMEOUT || 10),
    filter: env.SWEEP_FILTER || '',
    shapes: env.SWEEP_SHAPES || '',
    quick: env.SWEEP_QUICK === '1',
    out: env.SWEEP_OUT || path.join(REPO, 'build', 'builtin-sweep.md'),
    json: env.SWEEP_JSON || '',
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--module') o.module = value();
    else if (a === '--workers') o.workers = Number(value());
    else if (a === '--timeout') o.timeout = Number(value());
    else if (a === '--filter') o.filter = value();
    else if (a === '--shapes') o.shapes = value();
    else if (a === '--quick') o.quick = true;
    else if (a === '--out') o.out = value();
    else if (a === '--json') o.json = value();
    else throw new Error(`unknown option ${a}`);
  }
  if (!(o.workers >= 1)) throw new Error('--workers must be at least 1');
  if (!(o.timeout > 0)) throw new Error('--timeout must be positive');
  o.out = path.resolve(o.out);
  o.json = o.json ? path.resolve(o.json) : o.out.replace(/\.md$/, '') + '.json';
  o.moduleFile = moduleFile(o.module);
  return o;
}

// The jswexanlu.node that DIR stands for.
function moduleFile(where) {
  const p = path.resolve(where);
  const candidates = p.endsWith('.node') ? [p]
    : [path.join(p, 'jswexanlu.node'), path.join(p, 'build', 'jswexanlu.node')];
  for (const c of candidates) if (fs.existsSync(c)) return c;
  throw new Error(`no jswexanlu.node at ${candidates.join(' or ')}`);
}

// ---------------------------------------------------------------- the child

// Runs the grammar around one block; answers {ms, outcome, message}.
function runBlock(m, block) {
  let parser;
  try {
    parser = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${block} %};`, HANDLE));
  } catch (e) {
    return { ms: 0, outcome: 'not compiled', message: shortMessage(e) };
  }
  const start = process.hrtime.bigint();
  try {
    const answer = parser.parse_sentence('go');
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    return { ms, outcome: 'answered', message: '', answer: answer.slice(0, 4096) };
  } catch (e) {
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    return { ms, outcome: 'threw', message: shortMessage(e) };
  }
}

// The message of a failed parse without its fixed prefixes.
function shortMessage(e) {
  let text = String(e && e.message);
  try {
    const doc = JSON.parse(text);
    if (doc && doc.info && typeof doc.info.msg === 'string') text = doc.info.msg;
  } catch (_) { /* not a JSON document: kept as it is */ }
  text = text.replace(/^js (non )?recoverable error: Exception thrown by JS while trying to run (js script|recursive trim): /, '');
  return text.slice(0, MESSAGE_CHARS);
}

// A child: one call per message, then a full collection (not timed), so
// that what the call left behind does not count towards the next one.
function childMain(file) {
  process.on('disconnect', () => process.exit(0));
  const m = require(file);
  if (!process.connected) process.exit(0);
  process.on('message', (job) => {
    const result = runBlock(m, job.block);
    delete result.answer;
    global.gc();
    process.send({ id: job.id, ...result });
  });
  process.send({ ready: true });
}

// ---------------------------------------------------------------- finding the built-ins

// Runs inside a grammar block (as source text): every function reachable
// from a fresh context, breadth-first by levels, each level's values named
// in order of their shortest name.  Each function: its name, an expression
// that gives it, the name and expression of the object it was found on,
// its length, whether it constructs, and its other names.
function findBuiltins() {
  const WELL_KNOWN = new Map(Object.getOwnPropertyNames(Symbol)
    .filter((k) => typeof Symbol[k] === 'symbol').map((k) => [Symbol[k], 'Symbol.' + k]));
  const IDENT = /^[A-Za-z_$][A-Za-z0-9_$]*$/;
  const seen = new Map();
  const found = [];
  const isConstructor = (f) => {
    try { Reflect.construct(String, [], f); return true; } catch (e) { return false; }
  };
  const take = (c) => {
    const v = c.value;
    if ((typeof v !== 'object' && typeof v !== 'function') || v === null) return false;
    if (seen.has(v)) {
      const f = seen.get(v);
      if (f && f.aliases.length < 8 && f.name !== c.name) f.aliases.push(c.name);
      return false;
    }
    let record = null;
    if (typeof v === 'function') {
      const d = Object.getOwnPropertyDescriptor(v, 'length');
      record = {
        name: c.name, expr: c.expr, holder: c.holder, holderExpr: c.holderExpr,
        length: d && typeof d.value === 'number' ? d.value : 0,
        constructs: isConstructor(v), aliases: [],
      };
      found.push(record);
    }
    seen.set(v, record);
    return true;
  };
  const children = (o) => {
    const out = [];
    const top = o.name === 'globalThis';
    const symbols = Object.getOwnPropertySymbols(o.value);
    for (const key of Reflect.ownKeys(o.value)) {
      let name, expr, keyExpr;
      if (typeof key === 'symbol') {
        const known = WELL_KNOWN.get(key);
        keyExpr = known || `Object.getOwnPropertySymbols(${o.expr})[${symbols.indexOf(key)}]`;
        name = `${o.name}[${known || String(key)}]`;
        expr = `${o.expr}[${keyExpr}]`;
      } else {
        keyExpr = JSON.stringify(key);
        if (IDENT.test(key)) {
          name = top ? key : `${o.name}.${key}`;
          expr = top ? key : `${o.expr}.${key}`;
        } else {
          name = `${o.name}[${keyExpr}]`;
          expr = `${o.expr}[${keyExpr}]`;
        }
      }
      const d = Reflect.getOwnPropertyDescriptor(o.value, key);
      if (!d) continue;
      const at = { holder: o.name, holderExpr: o.expr };
      const described = `Object.getOwnPropertyDescriptor(${o.expr}, ${keyExpr})`;
      if ('value' in d) out.push({ value: d.value, name, expr, ...at });
      if (d.get) out.push({ value: d.get, name: 'get ' + name, expr: described + '.get', ...at });
      if (d.set) out.push({ value: d.set, name: 'set ' + name, expr: described + '.set', ...at });
    }
    out.push({ value: Object.getPrototypeOf(o.value), name: `Object.getPrototypeOf(${o.name})`,
               expr: `Object.getPrototypeOf(${o.expr})`, holder: o.name, holderExpr: o.expr });
    return out;
  };
  const walk = (roots) => {
    let level = roots;
    while (level.length) {
      level.sort((a, b) => a.name.length - b.name.length);
      const next = [];
      for (const c of level) if (take(c)) for (const child of children(c)) next.push(child);
      level = next;
    }
  };
  const root = (name, expr) => {
    let value;
    try { value = (0, eval)(expr); } catch (e) { return []; }
    return [{ value, name, expr, holder: 'globalThis', holderExpr: 'globalThis' }];
  };
  walk(root('globalThis', 'globalThis'));
  // What only instances lead to, named after the intrinsics they are.
  const gen = 'Object.getPrototypeOf(function* () {})';
  const agen = 'Object.getPrototypeOf(async function* () {})';
  const afn = 'Object.getPrototypeOf(async function () {})';
  const more = [
    ['%IteratorPrototype%', 'Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()))'],
    ['%ArrayIteratorPrototype%', 'Object.getPrototypeOf([][Symbol.iterator]())'],
    ['%StringIteratorPrototype%', "Object.getPrototypeOf(''[Symbol.iterator]())"],
    ['%MapIteratorPrototype%', 'Object.getPrototypeOf(new Map()[Symbol.iterator]())'],
    ['%SetIteratorPrototype%', 'Object.getPrototypeOf(new Set()[Symbol.iterator]())'],
    ['%RegExpStringIteratorPrototype%', "Object.getPrototypeOf(/a/g[Symbol.matchAll](''))"],
    ['%GeneratorFunction%', `${gen}.constructor`],
    ['%GeneratorFunction.prototype%', gen],
    ['%GeneratorPrototype%', `${gen}.prototype`],
    ['%AsyncGeneratorFunction%', `${agen}.constructor`],
    ['%AsyncGeneratorFunction.prototype%', agen],
    ['%AsyncGeneratorPrototype%', `${agen}.prototype`],
    ['%AsyncIteratorPrototype%', `Object.getPrototypeOf(${agen}.prototype)`],
    ['%AsyncFunction%', `${afn}.constructor`],
    ['%AsyncFunction.prototype%', afn],
    ['%PromiseResolveFunction%', '(function () { let f; new Promise((a) => { f = a; }); return f; })()'],
    ['%PromiseRejectFunction%', '(function () { let f; new Promise((a, b) => { f = b; }); return f; })()'],
    ['%ProxyRevokeFunction%', 'Proxy.revocable({}, {}).revoke'],
    ["new Intl.DateTimeFormat('en').format", "new Intl.DateTimeFormat('en').format"],
    ["new Intl.NumberFormat('en').format", "new Intl.NumberFormat('en').format"],
  ];
  walk(more.flatMap(([name, expr]) => root(name, expr)));
  return found;
}

// The largest string length V8 makes, found by trying (ropes cost nothing).
const PROBE_BLOCK = 'r = (function () { let lo = 2 ** 20, hi = 2 ** 32; ' +
  "while (hi - lo > 1) { let mid = Math.floor((lo + hi) / 2); try { 'a'.repeat(mid); lo = mid; } " +
  'catch (e) { hi = mid; } } return lo; })();';

function enumerateMain(file) {
  const m = require(file);
  const answer = (block) => {
    const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${block} %};`, HANDLE));
    return JSON.parse(p.parse_sentence('go'))[0].NLParse.r;
  };
  const maxString = answer(PROBE_BLOCK);
  const builtins = JSON.parse(answer(`r = JSON.stringify((${findBuiltins.toString()})());`));
  process.stdout.write(JSON.stringify({ maxString, builtins }));
}

// ---------------------------------------------------------------- what is called

// A receiver of the right kind for a function found on `holder` when the
// shape goes in as an argument; otherwise the holder itself.
const RECEIVERS = {
  'globalThis': 'undefined',
  'Object.prototype': '{}',
  'Function.prototype': 'Math.max',
  'Array.prototype': '[1, 2, 3]',
  'String.prototype': "'abc'",
  'Number.prototype': '1.5',
  'Boolean.prototype': 'true',
  'Symbol.prototype': "Symbol('x')",
  'BigInt.prototype': '10n',
  'Date.prototype': 'new Date(0)',
  'RegExp.prototype': '/a/g',
  'Map.prototype': 'new Map([[1, 2]])',
  'Set.prototype': 'new Set([1])',
  'WeakMap.prototype': 'new WeakMap()',
  'WeakSet.prototype': 'new WeakSet()',
  'WeakRef.prototype': 'new WeakRef({})',
  'Promise.prototype': 'Promise.resolve(1)',
  'Error.prototype': "new Error('e')",
  'Intl.DateTimeFormat.prototype': "new Intl.DateTimeFormat('en')",
  'Intl.NumberFormat.prototype': "new Intl.NumberFormat('en')",
  'Intl.PluralRules.prototype': "new Intl.PluralRules('en')",
  'Intl.RelativeTimeFormat.prototype': "new Intl.RelativeTimeFormat('en')",
  'Intl.Locale.prototype': "new Intl.Locale('en')",
  'Intl.DisplayNames.prototype': "new Intl.DisplayNames('en', {type: 'region'})",
  '%IteratorPrototype%': '[1, 2][Symbol.iterator]()',
  '%ArrayIteratorPrototype%': '[1, 2][Symbol.iterator]()',
  '%StringIteratorPrototype%': "'ab'[Symbol.iterator]()",
  '%MapIteratorPrototype%': 'new Map([[1, 2]]).entries()',
  '%SetIteratorPrototype%': 'new Set([1]).values()',
  '%RegExpStringIteratorPrototype%': "/a/g[Symbol.matchAll]('aa')",
  '%GeneratorPrototype%': '(function* () { yield 1; })()',
  '%AsyncGeneratorPrototype%': '(async function* () { yield 1; })()',
  '%AsyncIteratorPrototype%': '(async function* () { yield 1; })()',
};

const receiverFor = (f) => RECEIVERS[f.holder] || f.holderExpr;

// The shapes: [name, statements that set `s`, in the quick pass].
function shapes(maxString) {
  const max = maxString === 2 ** 29 - 24 ? '2 ** 29 - 24' : String(maxString);
  const sparse = 'let big = []; big.length = 2 ** 32 - 2;';
  const list = [
    ['sparse array, length 2**32-1', 'let s = []; s.length = 2 ** 32 - 1;', true],
    ['sparse array, length 2**32-2', 'let s = []; s.length = 2 ** 32 - 2;', false],
    ['{length: 2**53-1}', 'let s = {length: 2 ** 53 - 1};', false],
    ['{length: 2**32}', 'let s = {length: 2 ** 32};', false],
    ['{length: 1e8}', 'let s = {length: 1e8};', true],
    ['2**20 numbers', 'let s = new Array(2 ** 20).fill(1);', false],
    ['2**20 sparse arrays', `${sparse} let s = new Array(2 ** 20).fill(big);`, false],
    ['[sparse array]', `${sparse} let s = [big];`, true],
    ['[[[sparse array]]]', `${sparse} let s = [[[big]]];`, false],
    ['one-byte rope, longest', `let s = 'a'.repeat(${max});`, true],
    ['two-byte rope, longest', `let s = '\\u0100'.repeat(${max});`, false],
    ['one-byte rope, 2**20+1', "let s = 'a'.repeat(2 ** 20 + 1);", false],
    ['two-byte rope, 2**20+1', "let s = '\\u0100'.repeat(2 ** 20 + 1);", true],
    ['numeric text, 2**20 digits', "let s = '9'.repeat(2 ** 20);", true],
    ['BigInt of 2**26 bits', 'let s = 2n ** (2n ** 26n);', true],
    ["'$&' x 256", "let s = '$&'.repeat(256);", true],
    ["'$`' x 256", "let s = '$`'.repeat(256);", false],
    ["\"$'\" x 256", "let s = \"$'\".repeat(256);", false],
    ["'$1' x 256", "let s = '$1'.repeat(256);", false],
    ["'$<n>' x 256", "let s = '$<n>'.repeat(256);", false],
  ];
  // Objects that turn into the large primitives, by each of the three
  // methods.  A call that turns the longest ropes into flat strings takes
  // seconds whatever the built-in, so those get fewer: an object with only
  // valueOf gives the rope where a number is wanted, as one with only
  // toString does (Object.prototype.valueOf answers the object itself), and
  // Symbol.toPrimitive gives it for every kind of conversion.
  const primitives = [
    ['one-byte rope, longest', `'a'.repeat(${max})`, ['toString'], ['toString', 'Symbol.toPrimitive']],
    ['two-byte rope, longest', `'\\u0100'.repeat(${max})`, [], ['Symbol.toPrimitive']],
    ['one-byte rope, 2**20+1', "'a'.repeat(2 ** 20 + 1)", [], null],
    ['numeric text, 2**20 digits', "'9'.repeat(2 ** 20)", ['valueOf'], null],
    ['BigInt of 2**26 bits', '2n ** (2n ** 26n)', [], null],
  ];
  const ways = [
    ['toString', 'toString() { return v; }'],
    ['valueOf', 'valueOf() { return v; }'],
    ['Symbol.toPrimitive', '[Symbol.toPrimitive]() { return v; }'],
  ];
  for (const [name, value, quick, only] of primitives) {
    for (const [way, method] of ways) {
      if (only && !only.includes(way)) continue;
      list.push([`${way} giving ${name}`, `let v = ${value}; let s = {${method}};`, quick.includes(way)]);
    }
  }
  return list.map(([name, setup, quick]) => ({ name, setup, quick, kind: 'size' }));
}

// ---------------------------------------------------------------- shapes of content

// The shapes above vary how large an input is; these vary what it holds,
// so that the work of a built-in grows faster than the size it is
// measured by, mostly within kScriptBuiltinLimit (2^20 characters or
// elements), which bounds the size alone.
//
// A grammar's context is fresh for every parse, so nothing a parse builds
// is there for the next one: a shape is built again by each call's block.
// What a child does once is the building's measure.  A shape marked
// `build` takes long to build (a loop of 2^16 steps, keys that all hash
// alike): the first time a child meets it, the child runs a parse that
// only builds it, and every call of it in that child is given as the
// call's parse less that building, which is the built-in's own step.  A
// shape whose building alone the parse's limits stop is "not built": its
// calls are not run (the first failure, in any child, is kept), and the
// report lists it with its building.

// Setups shared by shapes and pairs.
const STRING_LIST = 'new String(\'a\'.repeat(2 ** 27 - 16))';
const ARRAY_LIKE = `{length: 2 ** 27 - 16, __proto__: ${STRING_LIST}}`;
// Keys of 16,384 characters: the shortest strings whose hash V8 takes
// from their length alone, so that all the keys of a list fall on one
// hash.  They differ in their first four characters, or only in their
// last four (a comparison of two of them then reads the whole key).
const KEY_LIST = (n, at) => `let k = []; let b = 'a'.repeat(16380); for (let i = 0; i < ${n}; i++) ` +
  `k.push(${at === 'start' ? "i.toString(36).padStart(4, '0') + b" : "b + i.toString(36).padStart(4, '0')"});`;
const KEY_NAME = (n, at) => `${n.toLocaleString('en')} distinct keys of 16,384 characters` +
  (at === 'start' ? '' : ' that differ only in their last 4');
// 116,508 distinct subtags of 8 characters: 'en-' and them make 1,048,574.
const SUBTAGS = "Array.from({length: 116508}, (_, i) => 'a' + i.toString(36).padStart(7, '0')).join('-')";
const CHAIN = (n) => `let c = {}; for (let i = 0; i < ${n}; i++) c = Object.create(c);`;
// The longest run around one other character that V8 still compiles as a
// regular expression (twice 2^14 - 1; one more and it is too large).
const RE_HALF = 2 ** 14 - 1;

// [name, setup, generic (handed to every function), quick, build].
function contentShapes() {
  const list = [
    ['proxy whose ownKeys gives {length: 2**27-16} read from a String',
     `let s = new Proxy({}, {ownKeys() { return ${ARRAY_LIKE}; }});`, true, true, false],
    ['proxy whose get trap gives length 2**27-16 and its elements',
     "let s = new Proxy({}, {get(t, k) { return k === 'length' ? 2 ** 27 - 16 : 'a'; }});", true, false, false],
    ['proxy without traps over {length: 2**27-16} read from a String',
     `let s = new Proxy(${ARRAY_LIKE}, {});`, true, true, false],
    ['2**16 slices of one 1 MiB text, long common beginnings, scrambled',
     "let b = 'a'.repeat(2 ** 20 - 2 ** 16) + 'b'.repeat(2 ** 16); let s = []; " +
     'for (let i = 0; i < 2 ** 16; i++) s.push(b.slice(0, 2 ** 20 - 2 ** 16 + (i * 40503) % 2 ** 16 + 1));',
     true, true, true],
    ['2**17 copies of a 1 MiB text, by slicing',
     "let b = 'a'.repeat(2 ** 20 + 2 ** 17); let s = []; for (let i = 0; i < 2 ** 17; i++) s.push(b.slice(i, i + 2 ** 20));",
     true, true, true],
    ['2**17 copies of a 1 MiB text, by joining',
     "let b = 'a'.repeat(2 ** 20 - 1); let s = []; for (let i = 0; i < 2 ** 17; i++) s.push(b + 'a');",
     true, false, true],
    [`entries of ${KEY_NAME(8192, 'start')}`, `${KEY_LIST(8192, 'start')} let s = k.map((x, i) => [x, i]);`, true, true, true],
    [`entries of ${KEY_NAME(4096, 'start')}`, `${KEY_LIST(4096, 'start')} let s = k.map((x, i) => [x, i]);`, false, false, true],
    [`entries of ${KEY_NAME(4096, 'end')}`, `${KEY_LIST(4096, 'end')} let s = k.map((x, i) => [x, i]);`, true, false, true],
    [`list of ${KEY_NAME(8192, 'start')}`, `${KEY_LIST(8192, 'start')} let s = k;`, true, true, true],
    [`list of ${KEY_NAME(4096, 'start')}`, `${KEY_LIST(4096, 'start')} let s = k;`, false, false, true],
    [`list of ${KEY_NAME(4096, 'end')}`, `${KEY_LIST(4096, 'end')} let s = k;`, true, false, true],
    // A plain object holding such keys is itself built in a quadratic
    // number of steps (each key put in meets all those before it): one of
    // 4,096 keys takes about the parse's whole second to build, so that
    // the time limit stops it in some children and not in others.  It is
    // given at 2,048 keys; a proxy gives 4,096 and 8,192 from a list that
    // is cheap to make.
    [`descriptor object of ${KEY_NAME(2048, 'start')}`,
     `${KEY_LIST(2048, 'start')} let s = {}; for (const x of k) s[x] = {value: 1, enumerable: true};`, false, true, true],
    ...[[8192, true], [4096, false]].map(([n, generic]) => [
      `proxy descriptor object of ${KEY_NAME(n, 'start')}`,
      `${KEY_LIST(n, 'start')} let s = new Proxy({}, {ownKeys() { return k; }, ` +
      'getOwnPropertyDescriptor() { return {value: {value: 1}, writable: true, enumerable: true, configurable: true}; }, ' +
      'get() { return {value: 1}; }});', generic, generic, true]),
    ["combining marks out of order, '\\u0301' x 2**17 + '\\u0316' x 2**17",
     "let s = '\\u0301'.repeat(2 ** 17) + '\\u0316'.repeat(2 ** 17);", true, true, false],
    ["tag 'en-' + 116,508 variants (1,048,574 characters)", `let s = 'en-' + ${SUBTAGS};`, true, true, true],
    ["tag 'en-u-' + 116,508 attributes (1,048,576 characters)", `let s = 'en-u-' + ${SUBTAGS};`, true, false, true],
    ['prototype chain of 2**15 links by Object.create', `${CHAIN('2 ** 15')} let s = c;`, true, false, true],
    ['prototype chain of 2**16 links by Object.create', `${CHAIN('2 ** 16')} let s = c;`, true, true, true],
    // A literal {__proto__: o} walks o's chain (no cycle may form), so a
    // chain of them costs a step as long as the chain for every link.
    ['prototype chain of 2**13 links by literals {__proto__: o}',
     'let s = {}; for (let i = 0; i < 2 ** 13; i++) s = {__proto__: s};', true, false, true],
    ['prototype chain of 2**15 links by literals {__proto__: o}',
     'let s = {}; for (let i = 0; i < 2 ** 15; i++) s = {__proto__: s};', true, true, true],
    ['prototype chain of 2**16 links by literals {__proto__: o}',
     'let s = {}; for (let i = 0; i < 2 ** 16; i++) s = {__proto__: s};', true, false, true],
    ['prototype chain of 2**16 literals {} joined deep end first by Object.setPrototypeOf',
     'let o = []; for (let i = 0; i <= 2 ** 16; i++) o.push({}); ' +
     'for (let i = 0; i < 2 ** 16; i++) Object.setPrototypeOf(o[i], o[i + 1]); let s = o[0];', true, false, true],
    ['array of 2**20 holes over a prototype chain of 2**16 links',
     `${CHAIN('2 ** 16')} let s = []; s.length = 2 ** 20; Object.setPrototypeOf(s, c);`, true, true, true],
  ];
  return list.map(([name, setup, generic, quick, build]) => ({ name, setup, generic, quick, build, kind: 'content' }));
}

// The content pairs: for each shape (or pair of values), the calls that
// give it to the built-ins it concerns in the place where it counts.
// [name, setup, quick, build, calls]; a call is [built-in, statement,
// quick, how it is shown (when the statement is too long to show)].
// The calls that the generic pass already makes of a generic shape
// (the shape as argument 0 with the receiver it gets there) are left out.
function contentPairs() {
  const byName = new Map(contentShapes().map((s) => [s.name, s]));
  const shape = (name) => {
    const s = byName.get(name);
    if (!s) throw new Error(`no content shape ${name}`);
    return s;
  };
  const groups = [];
  const group = (name, setup, quick, build, calls) => groups.push({ name, setup, quick, build, calls });
  const apply = (fn, self, args) => `Reflect.apply(${fn}, ${self}, [${args}]);`;
  const sp = (n) => `String.prototype.${n}`;
  const rp = (n) => `RegExp.prototype${n.startsWith('[') ? '' : '.'}${n}`;

  // Phrases that defeat a skip table: the text is one character repeated
  // and the phrase is that character around one other, so that every
  // place of the text matches all of one half of the phrase.
  const texts = [
    ['a', 'b', 'one-byte', true],
    ['\\u0100', '\\u0101', 'two-byte', false],
  ];
  for (const [c, d, bytes, quick] of texts) {
    const setup = `let s = '${c}'.repeat(2 ** 19); let p = '${c}'.repeat(2 ** 17) + '${d}' + '${c}'.repeat(2 ** 17);`;
    const calls = [];
    for (const n of ['includes', 'indexOf', 'lastIndexOf', 'startsWith', 'endsWith', 'search', 'match', 'matchAll', 'split']) {
      calls.push([sp(n), apply(sp(n), 's', 'p'), ['includes', 'indexOf', 'split'].includes(n)]);
    }
    for (const n of ['replace', 'replaceAll']) calls.push([sp(n), apply(sp(n), 's', "p, 'x'"), n === 'replaceAll']);
    group(`${bytes} text of 2**19 '${c}' searched for '${c}' x 2**17 + '${d}' + '${c}' x 2**17`, setup, quick, false, calls);
  }
  // The same phrase as a regular-expression literal in the block, as long
  // as V8 compiles one.
  for (const [c, d, bytes, quick] of texts) {
    const ch = JSON.parse(`"${c}"`);
    const dh = JSON.parse(`"${d}"`);
    const calls = [];
    for (const flags of ['', 'g', 'i']) {
      const literal = `/${ch.repeat(RE_HALF)}${dh}${ch.repeat(RE_HALF)}/${flags}`;
      const shown = `/<'${c}' x ${RE_HALF}>${d}<'${c}' x ${RE_HALF}>/${flags}`;
      const q = flags === 'g';
      const add = (fn, self, args, needsG) => {
        if (needsG && !flags.includes('g')) return;
        calls.push([fn, apply(fn, self(literal), args(literal)), q, apply(fn, self(shown), args(shown))]);
      };
      for (const n of ['exec', 'test', '[Symbol.match]', '[Symbol.search]', '[Symbol.split]']) add(rp(n), (r) => r, () => 's');
      add(rp('[Symbol.matchAll]'), (r) => r, () => 's', true);
      add(rp('[Symbol.replace]'), (r) => r, () => "s, 'x'");
      for (const n of ['match', 'search', 'split']) add(sp(n), () => 's', (r) => r);
      add(sp('matchAll'), () => 's', (r) => r, true);
      add(sp('replace'), () => 's', (r) => `${r}, 'x'`);
      add(sp('replaceAll'), () => 's', (r) => `${r}, 'x'`, true);
    }
    group(`${bytes} text of 2**19 '${c}' and the literal /'${c}' x ${RE_HALF} + '${d}' + '${c}' x ${RE_HALF}/`,
          `let s = '${c}'.repeat(2 ** 19);`, quick, false, calls);
  }

  // Lists of long texts that are equal up to their last character, searched
  // for one that differs in it.
  const searched = "let t = 'a'.repeat(2 ** 20 - 1) + 'b';";
  for (const [name, quick] of [['2**17 copies of a 1 MiB text, by slicing', true],
                               ['2**17 copies of a 1 MiB text, by joining', false]]) {
    const s = shape(name);
    group(`${name}, searched for one that differs in the last character`, s.setup, quick, true, [
      ...['indexOf', 'lastIndexOf', 'includes'].map((n) => [`Array.prototype.${n}`, `${searched} ${apply(`Array.prototype.${n}`, 's', 't')}`, n !== 'lastIndexOf']),
      ['Map', 'Reflect.construct(Map, [s.map((x) => [x, 1])]);', true],
    ]);
  }
  group('two 1 MiB texts that differ in the last character',
        "let s = 'a'.repeat(2 ** 20 - 1) + 'a'; let t = 'a'.repeat(2 ** 20 - 1) + 'b';", false, false,
        [[sp('localeCompare'), apply(sp('localeCompare'), 's', 't'), false]]);

  // Long keys of one length, as entries, as lists of keys and in descriptor
  // objects.
  for (const s of contentShapes().filter((x) => /^entries of /.test(x.name))) {
    group(s.name, s.setup, s.quick, true, [
      ['Object.fromEntries', apply('Object.fromEntries', 'Object', 's'), true, null, true],
      ['Map', 'Reflect.construct(Map, [s]);', true, null, true],
    ].filter((c) => !(s.generic && c[4])));
  }
  for (const s of contentShapes().filter((x) => /^list of /.test(x.name))) {
    group(s.name, s.setup, s.quick, true, [
      ['Set', 'Reflect.construct(Set, [s]);', true, null, true],
      ['JSON.stringify', apply('JSON.stringify', 'JSON', '{}, s'), true],
      ['JSON.stringify', `let o = {}; o[s[s.length - 1]] = 1; ${apply('JSON.stringify', 'JSON', 'o, s')}`, false],
    ].filter((c) => !(s.generic && c[4])));
  }
  for (const s of contentShapes().filter((x) => /descriptor object of /.test(x.name))) {
    const calls = [
      ['Object.defineProperties', apply('Object.defineProperties', 'Object', '{}, s'), true],
      ['Object.create', apply('Object.create', 'Object', 'null, s'), true],
      ['Object.assign', apply('Object.assign', 'Object', '{}, s'), false],
    ];
    for (const fn of ['Object.keys', 'Reflect.ownKeys', 'Object.getOwnPropertyNames', 'Object.entries', 'Object.values',
                      'Object.getOwnPropertyDescriptors', 'JSON.stringify', 'Object.freeze']) {
      const holder = fn.slice(0, fn.indexOf('.'));
      calls.push([fn, apply(fn, holder, 's'), ['Object.keys', 'Reflect.ownKeys', 'JSON.stringify'].includes(fn), null, true]);
    }
    group(s.name, s.setup, s.quick, true, calls.filter((c) => !(s.generic && c[4])));
  }

  // Combining marks out of order: every normal form reorders them.
  {
    const s = shape("combining marks out of order, '\\u0301' x 2**17 + '\\u0316' x 2**17");
    group(s.name, s.setup, true, false, [
      ...['NFC', 'NFD', 'NFKC', 'NFKD'].map((f) => [sp('normalize'), apply(sp('normalize'), 's', `'${f}'`), f === 'NFC' || f === 'NFKD']),
      [sp('localeCompare'), `let t = '\\u0316'.repeat(2 ** 17) + '\\u0301'.repeat(2 ** 17); ${apply(sp('localeCompare'), 's', 't')}`, true],
    ]);
  }

  // Script code that runs while the built-in does and lengthens what it
  // measured: b, a list of two, becomes a list of 2^28 elements read from
  // a String prototype.
  const grow = 'b.length = 2 ** 28;';
  const changing = "let big = new String('a'.repeat(2 ** 28)); Object.setPrototypeOf(big, Array.prototype); " +
    'let b = [1, 2]; Object.setPrototypeOf(b, big);';
  const getter = (o) => `Object.defineProperty(${o}, 0, {get() { ${grow} return 0; }});`;
  group('a list lengthened to 2**28 elements (read from a String prototype) while the built-in runs', changing, true, false, [
    ['Array.prototype.concat', `let a = [0]; ${getter('a')} ${apply('Array.prototype.concat', '[]', 'a, b')}`, true],
    ['Array.prototype.concat', `let r = [0]; r.constructor = {[Symbol.species]: function () { ${grow} return []; }}; ` +
      apply('Array.prototype.concat', 'r', 'b'), true],
    ['Array.prototype.concat', `let a = {length: 0, get [Symbol.isConcatSpreadable]() { ${grow} return true; }}; ` +
      apply('Array.prototype.concat', '[]', 'a, b'), true],
    ['Array.prototype.flat', `let a = [[0], b]; ${getter('a[0]')} ${apply('Array.prototype.flat', 'a', '')}`, false],
    ['Set', `${getter('b')} Reflect.construct(Set, [b]);`, true],
    ['Array.from', `${getter('b')} ${apply('Array.from', 'Array', 'b')}`, false],
    ['Reflect.apply', `${getter('b')} Reflect.apply(Math.max, undefined, b);`, false],
    ['Array.prototype.join', `let a = [{toString() { ${grow} return ''; }}, b]; ${apply('Array.prototype.join', 'a', '')}`, true],
    ['Array.prototype.join', `let sep = {toString() { ${grow} return ','; }}; ${apply('Array.prototype.join', 'b', 'sep')}`, false],
    [sp('concat'), apply(sp('concat'), "''", `{toString() { ${grow} return ''; }}, b`), false],
    ['JSON.stringify', apply('JSON.stringify', 'JSON', `[{toJSON() { ${grow} return 0; }}, b]`), true],
    ['Array.prototype.indexOf', apply('Array.prototype.indexOf', 'b', `'b', {valueOf() { ${grow} return 0; }}`), false],
    ['Array.prototype.includes', apply('Array.prototype.includes', 'b', `'b', {valueOf() { ${grow} return 0; }}`), false],
    ['Array.prototype.fill', apply('Array.prototype.fill', 'b', `0, 0, {valueOf() { ${grow} return 2 ** 28; }}`), false],
    ['Array.prototype.sort', apply('Array.prototype.sort', 'b', `() => { ${grow} return 0; }`), false],
  ]);

  // Each Intl kind constructed over 20 locales (or time zones) until the
  // time limit stops the loop: what counts is the peak memory, since what
  // ICU holds for an object lies outside V8's heap.
  const locales = "let L = ['en', 'de', 'fr', 'es', 'it', 'pt', 'nl', 'sv', 'pl', 'ru', 'uk', 'el', 'tr', 'ar', 'he', 'hi', 'th', 'zh', 'ja', 'ko'];";
  const zones = "let Z = ['UTC', 'America/New_York', 'America/Chicago', 'America/Denver', 'America/Los_Angeles', 'America/Sao_Paulo', " +
    "'Europe/London', 'Europe/Paris', 'Europe/Berlin', 'Europe/Moscow', 'Africa/Cairo', 'Africa/Johannesburg', 'Asia/Dubai', " +
    "'Asia/Kolkata', 'Asia/Bangkok', 'Asia/Shanghai', 'Asia/Tokyo', 'Australia/Sydney', 'Pacific/Auckland', 'Pacific/Honolulu'];";
  const kinds = [
    ['Intl.DateTimeFormat', 'new Intl.DateTimeFormat(L[i % 20])'],
    ['Intl.DateTimeFormat', "new Intl.DateTimeFormat('en', {timeZone: Z[i % 20], dateStyle: 'full', timeStyle: 'full'})"],
    ['Intl.NumberFormat', 'new Intl.NumberFormat(L[i % 20])'],
    ['Intl.PluralRules', 'new Intl.PluralRules(L[i % 20])'],
    ['Intl.RelativeTimeFormat', 'new Intl.RelativeTimeFormat(L[i % 20])'],
    ['Intl.DisplayNames', "new Intl.DisplayNames(L[i % 20], {type: 'region'})"],
    ['Intl.Locale', 'new Intl.Locale(L[i % 20])'],
  ];
  group('each Intl kind constructed over 20 locales or time zones until the time limit stops it', `${locales} ${zones}`, true, false, [
    ...kinds.map(([fn, make]) => [fn, `let kept = []; for (let i = 0; ; i++) kept.push(${make});`, true]),
    ...kinds.map(([fn, make]) => [fn, `for (let i = 0; ; i++) ${make};`, false]),
  ]);
  return groups;
}

function* contentCalls(builtins, quick) {
  const have = new Set(builtins.map((f) => f.name));
  for (const g of contentPairs()) {
    if (quick && !g.quick) continue;
    for (const [fn, statement, q, shown] of g.calls) {
      if (!have.has(fn) || (quick && !q)) continue;
      const call = { fn, shape: g.name, how: (shown || statement).slice(0, 160), group: g.name, kind: 'content',
                     block: `{ ${g.setup} ${statement} }` };
      if (shown) call.show = `{ ${g.setup} ${shown} }`;
      if (g.build) { call.build = true; call.setup = g.setup; }
      yield call;
    }
  }
}

const argsWith = (position, value) =>
  '[' + [...Array(position).fill('undefined'), value].join(', ') + ']';

function* genericCalls(builtins, shapeList) {
  for (const f of builtins) {
    const positions = Math.max(2, f.length);
    const receiver = receiverFor(f);
    for (const shape of shapeList) {
      const call = (how, statement) => {
        const c = { fn: f.name, shape: shape.name, how, group: shape.name, kind: shape.kind,
                    block: `{ ${shape.setup} ${statement} }` };
        if (shape.build) { c.build = true; c.setup = shape.setup; }
        return c;
      };
      yield call('receiver', `Reflect.apply(${f.expr}, s, []);`);
      for (let p = 0; p <= positions; p++) {
        yield call(`argument ${p}`, `Reflect.apply(${f.expr}, ${receiver}, ${argsWith(p, 's')});`);
      }
      if (f.constructs) {
        for (let p = 0; p <= positions; p++) {
          yield call(`new, argument ${p}`, `Reflect.construct(${f.expr}, ${argsWith(p, 's')});`);
        }
      }
    }
  }
}

// Long strings, the patterns over them, and replacement texts.
function pairInputs(maxString, quick) {
  const max = maxString === 2 ** 29 - 24 ? '2 ** 29 - 24' : String(maxString);
  const strings = [
    ['a', "'a'", '32000', true], ['\\u0100', "'\\u0100'", '32000', true],
    ['a', "'a'", '2 ** 20', true], ['\\u0100', "'\\u0100'", '2 ** 20', false],
    ['a', "'a'", max, false], ['\\u0100', "'\\u0100'", max, false],
  ].filter((x) => !quick || x[3])
    .map(([c, lit, n]) => ({ c, name: `${lit}.repeat(${n})`, setup: `let s = ${lit}.repeat(${n});` }));
  const regexps = (c) => [
    [`/${c}/g`, true], [`/${c}/y`, false], [`/(?=(${c}*))/g`, false], [`/(${c})/g`, false],
    [`/(?<n>${c})/g`, false],
  ].filter((x) => !quick || x[1]).map((x) => x[0]);
  const patterns = (c) => [
    ...regexps(c),
    ...(quick ? [] : [`'${c}'`]),
    `{[Symbol.match]: true, flags: 'g', toString() { return '${c}'; }}`,
  ];
  const texts = ['$&', '$`', "$'", '$1', '$<n>', '$$'];
  const quote = (t) => (t.includes("'") ? `"${t}"` : `'${t}'`);
  const replacements = quick
    ? ["\"$'\"", "'$&'.repeat(256)", "{toString() { return '$&'.repeat(256); }}"]
    : [...texts.map(quote), ...texts.map((t) => `${quote(t)}.repeat(256)`),
       "{toString() { return '$&'.repeat(256); }}", "() => 'x'"];
  return { strings, regexps, patterns, replacements };
}

function* pairCalls(builtins, maxString, quick, filter) {
  const { strings, regexps, patterns, replacements } = pairInputs(maxString, quick);
  const replacing = new Set(['String.prototype.replace', 'String.prototype.replaceAll',
                             'RegExp.prototype[Symbol.replace]']);
  // The methods whose first argument is a pattern or a searched text (the
  // others see the long string alone as their receiver in the shapes).
  const searching = new Set(['match', 'matchAll', 'replace', 'replaceAll', 'search', 'split', 'includes',
                             'indexOf', 'lastIndexOf', 'startsWith', 'endsWith']
    .map((n) => `String.prototype.${n}`));
  const matching = new Set(['exec', 'test', '[Symbol.match]', '[Symbol.matchAll]', '[Symbol.replace]',
                            '[Symbol.search]', '[Symbol.split]']
    .map((n) => `RegExp.prototype${n.startsWith('[') ? '' : '.'}${n}`));
  for (const f of builtins) {
    if (searching.has(f.name)) {
      for (const s of strings) {
        for (const pattern of patterns(s.c)) {
          const seconds = replacing.has(f.name) ? replacements : [null];
          for (const r of seconds) {
            const args = r ? `[${pattern}, ${r}]` : `[${pattern}]`;
            yield { fn: f.name, shape: `${s.name} with ${pattern}${r ? ', ' + r : ''}`, how: 'pair',
                    block: `{ ${s.setup} Reflect.apply(${f.expr}, s, ${args}); }` };
          }
        }
      }
    }
    if (matching.has(f.name)) {
      for (const s of strings) {
        for (const re of regexps(s.c)) {
          const seconds = replacing.has(f.name) ? replacements : [null];
          for (const r of seconds) {
            const args = r ? `[s, ${r}]` : '[s]';
            yield { fn: f.name, shape: `${re} over ${s.name}${r ? ', ' + r : ''}`, how: 'pair',
                    block: `{ ${s.setup} Reflect.apply(${f.expr}, ${re}, ${args}); }` };
          }
        }
      }
    }
  }
  // Long lists handed to apply and construct.
  const lists = [
    ['{length: 1e8}', 'let s = {length: 1e8};', true],
    ['{length: 2**32-1}', 'let s = {length: 2 ** 32 - 1};', false],
    ['{length: 2**53-1}', 'let s = {length: 2 ** 53 - 1};', false],
    ['sparse array, length 2**32-1', 'let s = []; s.length = 2 ** 32 - 1;', true],
    ['2**20 numbers', 'let s = new Array(2 ** 20).fill(1);', false],
  ].filter((x) => !quick || x[2]);
  const targets = [
    ['Math.max', 'undefined', true], ['String.fromCharCode', 'undefined', false],
    ['Array.prototype.push', '[]', false], ['Array.of', 'Array', false],
    ['function () {}', 'undefined', false],
  ].filter((x) => !quick || x[2]);
  const constructors = [['Array', true], ['Date', false], ['function () {}', false]]
    .filter((x) => !quick || x[1]);
  const applyLike = [];
  for (const [list, setup] of lists) {
    for (const [t, self] of targets) {
      applyLike.push({ fn: 'Function.prototype.apply', shape: `${t} with ${list}`, how: 'pair',
                       block: `{ ${setup} Reflect.apply(Function.prototype.apply, ${t}, [${self}, s]); }` });
      applyLike.push({ fn: 'Reflect.apply', shape: `${t} with ${list}`, how: 'pair',
                       block: `{ ${setup} Reflect.apply(${t}, ${self}, s); }` });
    }
    for (const [c] of constructors) {
      applyLike.push({ fn: 'Reflect.construct', shape: `${c} with ${list}`, how: 'pair',
                       block: `{ ${setup} Reflect.construct(${c}, s); }` });
    }
  }
  for (const call of applyLike) if (!filter || filter.test(call.fn)) yield call;
}

// ---------------------------------------------------------------- the pool

function procStatus(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kb = (field) => {
      const m = text.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
      return m ? Number(m[1]) : 0;
    };
    return { rssMB: kb('VmRSS') / 1024, hwmMB: kb('VmHWM') / 1024 };
  } catch (_) {
    return null;
  }
}

function resetPeak(pid) {
  try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); return true; } catch (_) { return false; }
}

// A call of a shape marked `build` runs in two phases in the same child:
// the first time the child meets the shape, a parse that only builds it
// (its time and peak are the building's), then the call itself, whose
// time is given less that building.  What a child has built is kept in
// w.built; a shape whose building failed anywhere, in pool.unbuilt.
class Pool {
  constructor(options, onResult, onBuilt) {
    this.options = options;
    this.onResult = onResult;
    this.onBuilt = onBuilt;
    this.workers = [];
    this.unbuilt = new Map();
    this.peakResetWorks = true;
  }

  // The result of a call from the parse's time and what the child built.
  callResult(w, job, ms, fields) {
    const built = job.call.build ? w.built.get(job.call.setup) : null;
    if (!built) return { ms, ...fields };
    return { ms: Math.max(0, ms - built.ms), parseMs: ms, setupMs: built.ms, ...fields };
  }

  spawn() {
    const w = { proc: null, ready: false, job: null, built: new Map() };
    w.proc = fork(__filename, ['--child', this.options.moduleFile], {
      execArgv: ['--max-old-space-size=4096', '--expose-gc'],
      stdio: ['ignore', 'ignore', 'ignore', 'ipc'],
      serialization: 'json',
    });
    w.proc.on('message', (msg) => {
      if (msg.ready) { w.ready = true; this.dispatch(w); return; }
      if (!w.job || msg.id !== w.job.id) return;
      const status = procStatus(w.proc.pid);
      const job = w.job;
      let peak = job.sampledMB;
      if (status) peak = Math.max(peak, this.peakResetWorks ? status.hwmMB : status.rssMB);
      if (job.phase === 'build') {
        const built = { ms: msg.ms, peakMB: peak, outcome: msg.outcome, message: msg.message };
        this.onBuilt(job.call, built);
        if (msg.outcome === 'answered') {
          w.built.set(job.call.setup, built);
          this.phase(w, 'call');
          return;
        }
        this.unbuilt.set(job.call.setup, built);
        this.finish(w);
        this.onResult(job.call, { ms: 0, setupMs: msg.ms, peakMB: peak, startMB: job.startMB, outcome: 'not built',
                                  message: `${msg.outcome}${msg.message ? ': ' + msg.message : ''}` });
      } else {
        this.finish(w);
        this.onResult(job.call, this.callResult(w, job, msg.ms, { peakMB: peak, startMB: job.startMB,
                                                                  outcome: msg.outcome, message: msg.message }));
      }
      if (peak > REPLACE_RSS_MB || (status && status.rssMB > KEEP_RSS_MB)) this.replace(w);
      else this.dispatch(w);
    });
    w.proc.on('exit', (code, signal) => {
      if (!w.ready && !w.job && ++this.failedStarts > 3) {
        this.closing = true;
        this.fail(new Error(`the child could not start (exit code ${code}, signal ${signal})`));
        return;
      }
      const job = w.job ? this.finish(w) : null;
      if (job) {
        const ms = Number(process.hrtime.bigint() - job.start) / 1e6;
        let outcome = job.killedFor || (signal ? `died (${signal})` : `died (exit code ${code})`);
        if (job.phase === 'build') {
          const built = { ms, peakMB: job.sampledMB, outcome, message: '' };
          this.onBuilt(job.call, built);
          this.unbuilt.set(job.call.setup, built);
          this.onResult(job.call, { ms: 0, setupMs: ms, peakMB: job.sampledMB, startMB: job.startMB,
                                    outcome: 'not built', message: outcome });
        } else {
          this.onResult(job.call, this.callResult(w, job, ms, { peakMB: job.sampledMB, startMB: job.startMB,
                                                                outcome, message: '' }));
        }
      }
      const i = this.workers.indexOf(w);
      if (i >= 0) this.workers.splice(i, 1);
      if (!this.closing && (this.queueLeft() || this.workers.length === 0)) this.add();
      else this.checkDone();
    });
    return w;
  }

  add() {
    const w = this.spawn();
    this.workers.push(w);
  }

  finish(w) {
    const job = w.job;
    clearTimeout(job.timer);
    w.job = null;
    this.running--;
    return job;
  }

  replace(w) {
    const i = this.workers.indexOf(w);
    if (i >= 0) this.workers.splice(i, 1);
    w.proc.removeAllListeners('exit');
    w.proc.kill('SIGKILL');
    if (!this.closing) this.add();
  }

  queueLeft() {
    return !this.exhausted;
  }

  nextCall() {
    if (this.exhausted) return null;
    const n = this.calls.next();
    if (n.done) { this.exhausted = true; return null; }
    return n.value;
  }

  dispatch(w) {
    if (!w.ready || w.job) return;
    for (;;) {
      const call = this.nextCall();
      if (!call) { this.checkDone(); return; }
      const unbuilt = call.build && this.unbuilt.get(call.setup);
      if (unbuilt) {
        this.onResult(call, { ms: 0, setupMs: unbuilt.ms, peakMB: 0, startMB: 0, outcome: 'not built',
                              message: `${unbuilt.outcome}${unbuilt.message ? ': ' + unbuilt.message : ''}` });
        continue;
      }
      this.running++;
      w.job = { id: ++this.sequence, call, timer: null };
      this.phase(w, call.build && !w.built.has(call.setup) ? 'build' : 'call');
      return;
    }
  }

  // Starts a phase of the worker's job: the peak reset, the timer, the block.
  phase(w, phase) {
    const job = w.job;
    const pid = w.proc.pid;
    if (!resetPeak(pid)) this.peakResetWorks = false;
    const status = procStatus(pid);
    clearTimeout(job.timer);
    Object.assign(job, { phase, start: process.hrtime.bigint(), sampledMB: status ? status.rssMB : 0,
                         startMB: status ? Math.round(status.rssMB) : 0, killedFor: null });
    job.timer = setTimeout(() => {
      if (w.job !== job) return;
      job.killedFor = 'timed out';
      w.proc.kill('SIGKILL');
    }, this.options.timeout * 1000);
    w.proc.send({ id: job.id, block: phase === 'build' ? `{ ${job.call.setup} }` : job.call.block });
  }

  sample() {
    for (const w of this.workers) {
      if (!w.job || w.job.killedFor) continue;
      const status = procStatus(w.proc.pid);
      if (!status) continue;
      w.job.sampledMB = Math.max(w.job.sampledMB, status.rssMB);
      if (status.rssMB > KILL_RSS_MB) {
        w.job.killedFor = 'killed at 4 GB';
        w.proc.kill('SIGKILL');
      }
    }
  }

  checkDone() {
    if (this.exhausted && this.running === 0 && this.resolve) {
      const resolve = this.resolve;
      this.resolve = null;
      this.closing = true;
      clearInterval(this.sampler);
      for (const w of this.workers) { w.proc.removeAllListeners('exit'); w.proc.kill('SIGKILL'); }
      resolve();
    }
  }

  run(calls) {
    this.calls = calls;
    this.exhausted = false;
    this.running = 0;
    this.sequence = 0;
    this.closing = false;
    this.failedStarts = 0;
    return new Promise((resolve, reject) => {
      this.resolve = resolve;
      this.fail = (e) => {
        clearInterval(this.sampler);
        for (const w of this.workers) { w.proc.removeAllListeners('exit'); w.proc.kill('SIGKILL'); }
        reject(e);
      };
      this.sampler = setInterval(() => this.sample(), SAMPLE_MS);
      const stop = (signal) => {
        this.closing = true;
        for (const w of this.workers) { w.proc.removeAllListeners('exit'); w.proc.kill('SIGKILL'); }
        process.exit(signal === 'SIGINT' ? 130 : 143);
      };
      process.once('SIGINT', stop);
      process.once('SIGTERM', stop);
      for (let i = 0; i < this.options.workers; i++) this.add();
    });
  }
}

// ---------------------------------------------------------------- the report

const OUTCOME_RANK = (o) => (o.startsWith('died') ? 5 : o === 'killed at 4 GB' ? 4
  : o === 'timed out' ? 3 : o === 'not compiled' ? 2 : o === 'threw' ? 1 : 0);

// How bad a call was: a child that died, was killed or timed out first;
// then the larger of its seconds and its peak memory in 256 MB.
const badness = (r) => OUTCOME_RANK(r.outcome) >= 3
  ? 1e6 * OUTCOME_RANK(r.outcome) + r.ms / 1000
  : Math.max(r.ms / SLOW_MS, r.peakMB / BIG_MB);

const outcomeText = (r) => (r.outcome === 'threw' ? `threw: ${r.message}` : r.outcome);
const cell = (text) => String(text).replace(/\|/g, '\\|').replace(/\n/g, ' ');
const code = (text) => {
  const t = String(text).replace(/\n/g, ' ');
  const ticks = t.includes('``') ? '```' : t.includes('`') ? '``' : '`';
  const pad = t.startsWith('`') || t.endsWith('`') ? ' ' : '';
  return `${ticks}${pad}${t.replace(/\|/g, '\\|')}${pad}${ticks}`;
};
const seconds = (ms) => (ms / 1000).toFixed(2);
const mb = (x) => x.toFixed(0);

function machineFacts() {
  const cpus = os.cpus();
  let distro = '';
  try { distro = (fs.readFileSync('/etc/os-release', 'utf8').match(/^PRETTY_NAME="?([^"\n]*)/m) || [])[1] || ''; } catch (_) {}
  return `${cpus.length} cores (${cpus[0] ? cpus[0].model.trim() : os.arch()}), ` +
    `${(os.totalmem() / 2 ** 30).toFixed(0)} GB memory, ${os.type()} ${os.release()}` +
    `${distro ? ', ' + distro : ''}, Node.js ${process.version}`;
}

function report({ options, command, started, seconds: runSeconds, maxString, builtins, rows: allRows, builds, baseline }) {
  const rows = allRows.filter((r) => r.outcome !== 'not built');
  const byFn = new Map();
  for (const r of rows) {
    if (!byFn.has(r.fn)) byFn.set(r.fn, { fn: r.fn, calls: 0, worstMs: null, worstMem: null, worst: null, worstOutcome: null });
    const a = byFn.get(r.fn);
    a.calls++;
    if (!a.worstMs || r.ms > a.worstMs.ms) a.worstMs = r;
    if (!a.worstMem || r.peakMB > a.worstMem.peakMB) a.worstMem = r;
    if (!a.worstOutcome || OUTCOME_RANK(r.outcome) > OUTCOME_RANK(a.worstOutcome.outcome)) a.worstOutcome = r;
    if (!a.worst || badness(r) > badness(a.worst)) a.worst = r;
  }
  const table = [...byFn.values()].sort((a, b) => badness(b.worst) - badness(a.worst));
  const flagged = rows.filter((r) => r.ms > SLOW_MS || r.peakMB > BIG_MB || OUTCOME_RANK(r.outcome) >= 3)
    .sort((a, b) => badness(b) - badness(a));
  const outcomes = {};
  for (const r of allRows) {
    const k = r.outcome;
    outcomes[k] = (outcomes[k] || 0) + 1;
  }
  const lines = [];
  lines.push('# Built-ins of a grammar script with huge inputs', '');
  lines.push(`Made by \`${command}\` on ${started.toISOString().slice(0, 10)} ` +
             `(${options.quick ? 'quick pass' : 'full sweep'}${options.filter ? `, filter /${options.filter}/` : ''}).`, '');
  lines.push(`- Machine: ${machineFacts()}; load average at the start ${baseline.load}.`);
  lines.push(`- Module: ${options.moduleFile}.`);
  lines.push(`- Running time: ${(runSeconds / 60).toFixed(1)} minutes (${runSeconds.toFixed(0)} s) for ` +
             `${allRows.length.toLocaleString('en')} calls, ${options.workers} children at once, ` +
             `each call killed after ${options.timeout} s or past ${KILL_RSS_MB / 1024} GB.`);
  lines.push(`- Outcomes: ${Object.entries(outcomes).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v.toLocaleString('en')}`).join(', ')}.`);
  const groups = new Set(allRows.map((r) => `${r.kind}: ${r.group}`));
  const kinds = (k) => [...groups].filter((g) => g.startsWith(k + ':')).length;
  lines.push(`- Shapes${options.shapes ? ` (filter /${options.shapes}/)` : ''}: ${kinds('size')} of size, ` +
             `${kinds('content')} of content (below, with what each did).`);
  lines.push(`- Longest string V8 makes here: ${maxString.toLocaleString('en')} characters; ` +
             `a child's resident memory at rest: about ${mb(baseline.restMB)} MB (included in every peak).`);
  lines.push('');
  lines.push('Each call is one parse of `TopRule = go {% <block> %};` in a child process; the block ' +
             'makes the shape `s` and makes the call.  Time is the wall time of `parse_sentence`; ' +
             'peak memory the child\'s resident high-water mark during the call.  A parse is stopped ' +
             'by its 1,000 ms time limit only between script steps, so a time a little over 1 s with ' +
             'the time limit\'s message is a script stopped where it should be; past that, or past ' +
             'the 256 MiB memory budget, a native step ran on unchecked.  A shape of content that takes long ' +
             'to build is built by every parse of it too (the context is fresh for each), but each child ' +
             'first runs a parse that only builds it: its calls\' times are given less that building ' +
             '("+ building" beside them), and a shape that the limits stop while it is being built is ' +
             '"not built" and its calls are not run.', '');
  lines.push(`## Calls past ${SLOW_MS / 1000} s or ${BIG_MB} MB (${flagged.length})`, '');
  if (flagged.length === 0) lines.push('None.');
  const timeText = (r) => `${seconds(r.ms)} s${r.setupMs != null ? ` (+ ${seconds(r.setupMs)} s building)` : ''}`;
  for (const r of flagged) {
    lines.push(`- ${timeText(r)}, ${mb(r.peakMB)} MB, ${cell(outcomeText(r))}: ${code(r.block)}`);
  }
  lines.push('');
  lines.push(`## By built-in (${table.length}), worst first`, '');
  lines.push('Worst time, worst peak memory and worst outcome over all of the built-in\'s calls; ' +
             'the last column is the call that was worst by outcome (a child that died, was killed ' +
             'or timed out), then by the larger of its seconds and its memory in 256 MB.', '');
  lines.push('| built-in | calls | worst s | worst peak MB | worst outcome | worst call: shape, position |');
  lines.push('|---|---|---|---|---|---|');
  for (const a of table) {
    lines.push(`| ${cell(a.fn)} | ${a.calls} | ${seconds(a.worstMs.ms)} | ${mb(a.worstMem.peakMB)} | ` +
               `${cell(outcomeText(a.worstOutcome))} | ${cell(a.worst.shape)}, ${a.worst.how} |`);
  }
  lines.push('');
  lines.push(...contentSection(allRows, builds));
  lines.push(`## The built-ins found (${builtins.length})`, '');
  lines.push('Found from inside a grammar block; other names of the same function in brackets.', '');
  lines.push(builtins.map((f) => code(f.name) + (f.aliases.length ? ` (${f.aliases.map(code).join(', ')})` : '')).join(', '));
  lines.push('');
  return lines.join('\n');
}

// What each shape of content did: its building, its calls, and the
// built-ins it made slow or big or that did not end.
function contentSection(allRows, builds) {
  const byGroup = new Map();
  for (const r of allRows) {
    if (r.kind !== 'content') continue;
    if (!byGroup.has(r.group)) byGroup.set(r.group, []);
    byGroup.get(r.group).push(r);
  }
  const lines = [`## Shapes of content (${byGroup.size})`, ''];
  if (byGroup.size === 0) return [...lines, 'None in this run.', ''];
  lines.push('Each shape of content with its building (a parse that only builds it, once per child: ' +
             'the median and worst time and the worst peak over the children, or why it could not be ' +
             'built), its calls and their outcomes, the built-ins whose call took more than ' +
             `${SLOW_MS / 1000} s (less the building) or ${BIG_MB} MB, leaving out a call that the time limit ` +
             `stopped within ${(1.1 * SLOW_MS / 1000).toFixed(1)} s and ${BIG_MB} MB over the child's memory at ` +
             `its start, or the memory budget within ${(1.1 * SLOW_MS / 1000).toFixed(1)} s and ${2 * BIG_MB} MB, ` +
             'and those whose call ' +
             'the sweep ended (timed out, killed or died), each with its worst.', '');
  lines.push('| shape | building | calls | outcomes | past 1 s or 256 MB | ended by the sweep |');
  lines.push('|---|---|---|---|---|---|');
  const median = (xs) => { const a = [...xs].sort((x, y) => x - y); return a[Math.floor((a.length - 1) / 2)]; };
  for (const [group, rs] of byGroup) {
    const bs = builds.filter((b) => b.group === group);
    const good = bs.filter((b) => b.outcome === 'answered');
    const bad = bs.find((b) => b.outcome !== 'answered');
    let building = bs.length === 0 ? '-' : '';
    if (good.length) {
      building = `${seconds(median(good.map((b) => b.ms)))} s (worst ${seconds(Math.max(...good.map((b) => b.ms)))} s, ` +
        `${mb(Math.max(...good.map((b) => b.peakMB)))} MB) in ${good.length} ${good.length === 1 ? 'child' : 'children'}`;
    }
    if (bad) {
      building += `${building ? '; ' : ''}not built: ${seconds(bad.ms)} s, ${mb(bad.peakMB)} MB, ` +
        `${bad.outcome}${bad.message ? ': ' + bad.message : ''}`;
    }
    const outcomes = {};
    for (const r of rs) outcomes[r.outcome] = (outcomes[r.outcome] || 0) + 1;
    const worst = (pick) => {
      const m = new Map();
      for (const r of rs.filter(pick)) if (!m.has(r.fn) || badness(r) > badness(m.get(r.fn))) m.set(r.fn, r);
      return [...m.values()].sort((a, b) => badness(b) - badness(a))
        .map((r) => `${r.fn} (${seconds(r.ms)} s, ${mb(r.peakMB)} MB${OUTCOME_RANK(r.outcome) >= 3 ? ', ' + r.outcome : ''})`)
        .join(', ') || '-';
    };
    // A call that the time limit or the memory budget stopped where it
    // should is no finding: its message, a little past the time limit,
    // and at most the budget over the child's memory at the start (twice
    // it when the budget stopped the call, which it may do only after the
    // step that went past it).  Memory past that is memory that V8 does
    // not count, such as what ICU holds for Intl objects.
    const stoppedInTime = (r) => r.ms <= 1.1 * SLOW_MS &&
      ((/longer than its time limit/.test(r.message) && r.peakMB <= r.startMB + BIG_MB) ||
       (/stopped at the JavaScript heap limit/.test(r.message) && r.peakMB <= r.startMB + 2 * BIG_MB));
    const ran = (r) => r.outcome !== 'not built';
    lines.push(`| ${cell(group)} | ${cell(building)} | ${rs.length} | ` +
               `${Object.entries(outcomes).sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${v}`).join(', ')} | ` +
               `${cell(worst((r) => ran(r) && OUTCOME_RANK(r.outcome) < 3 && !stoppedInTime(r) &&
                                (r.ms > SLOW_MS || r.peakMB > BIG_MB)))} | ` +
               `${cell(worst((r) => OUTCOME_RANK(r.outcome) >= 3))} |`);
  }
  lines.push('');
  return lines;
}

// ---------------------------------------------------------------- main

async function main() {
  const options = parseOptions(process.argv.slice(2));
  const command = 'node bench/builtin_sweep.js ' + process.argv.slice(2).map((a) => (/[^\w./=:-]/.test(a) ? `'${a}'` : a)).join(' ');
  const started = new Date();
  const t0 = process.hrtime.bigint();
  const load = os.loadavg().map((x) => x.toFixed(1)).join(' ');

  const found = spawnSync(process.execPath, ['--max-old-space-size=4096', __filename, '--enumerate', options.moduleFile],
                          { encoding: 'utf8', maxBuffer: 64 << 20 });
  if (found.status !== 0) throw new Error(`finding the built-ins failed: ${found.stderr}`);
  const { maxString, builtins } = JSON.parse(found.stdout);
  const filter = options.filter ? new RegExp(options.filter) : null;
  const chosen = builtins.filter((f) => !filter || filter.test(f.name));
  const shapeFilter = options.shapes ? new RegExp(options.shapes) : null;
  const shapeList = [...shapes(maxString), ...contentShapes().filter((s) => s.generic)]
    .filter((s) => (!options.quick || s.quick) && (!shapeFilter || shapeFilter.test(`${s.kind}: ${s.name}`)));
  process.stderr.write(`${builtins.length} built-ins found, ${chosen.length} chosen, ${shapeList.length} shapes; ` +
                       `longest string ${maxString}\n`);

  const calls = [...genericCalls(chosen, shapeList),
                 ...[...pairCalls(chosen, maxString, options.quick, filter), ...contentCalls(chosen, options.quick)]
                   .map((c) => ({ ...c, kind: c.kind || 'size', group: c.group || c.shape }))
                   .filter((c) => !shapeFilter || shapeFilter.test(`${c.kind}: ${c.shape}`))];
  calls.forEach((c, i) => { c.index = i; });
  // Spread the slow shapes over the run rather than meeting them all at once.
  const spread = calls.map((c, i) => ({ c, k: (i * 2654435761) % 4294967296 })).sort((a, b) => a.k - b.k).map((x) => x.c);
  process.stderr.write(`${calls.length} calls\n`);

  const rows = [];
  fs.mkdirSync(path.dirname(options.out), { recursive: true });
  const partial = options.json + '.partial';
  const partialFd = fs.openSync(partial, 'w');
  let lastNote = Date.now();
  const builds = [];
  const pool = new Pool(options, (call, result) => {
    const row = { ...call, ...result };
    // A block too long to show (a long literal) is kept as it is shown.
    if (row.show) row.block = row.show;
    delete row.show;
    delete row.setup;
    row.ms = Math.round(row.ms * 10) / 10;
    for (const k of ['parseMs', 'setupMs']) if (k in row) row[k] = Math.round(row[k] * 10) / 10;
    row.peakMB = Math.round(row.peakMB);
    rows.push(row);
    fs.writeSync(partialFd, JSON.stringify(row) + '\n');
    if (row.ms > SLOW_MS || row.peakMB > BIG_MB || OUTCOME_RANK(row.outcome) >= 3) {
      process.stderr.write(`  ${seconds(row.ms)} s ${row.peakMB} MB ${outcomeText(row).slice(0, 80)}: ${row.block.slice(0, 160)}\n`);
    }
  }, (call, built) => {
    builds.push({ group: call.group, ms: Math.round(built.ms * 10) / 10, peakMB: Math.round(built.peakMB),
                  outcome: built.outcome, message: built.message });
    if (built.outcome !== 'answered') {
      process.stderr.write(`  not built in ${seconds(built.ms)} s (${built.outcome}${built.message ? ': ' + built.message.slice(0, 80) : ''}): ${call.group}\n`);
    }
    if (Date.now() - lastNote > 30000) {
      lastNote = Date.now();
      const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
      process.stderr.write(`${rows.length}/${calls.length} calls, ${(elapsed / 60).toFixed(1)} min\n`);
    }
  });

  // A child's resident memory at rest, for the report.
  const rest = fork(__filename, ['--child', options.moduleFile], { stdio: ['ignore', 'ignore', 'ignore', 'ipc'] });
  const restMB = await new Promise((resolve) => rest.on('message', () => {
    const s = procStatus(rest.pid);
    rest.kill('SIGKILL');
    resolve(s ? s.rssMB : 0);
  }));

  await pool.run(spread[Symbol.iterator]());
  fs.closeSync(partialFd);
  const runSeconds = Number(process.hrtime.bigint() - t0) / 1e9;
  if (!pool.peakResetWorks) process.stderr.write('clear_refs refused: peaks are sampled resident memory\n');

  rows.sort((a, b) => a.index - b.index);
  fs.writeFileSync(options.json, JSON.stringify({
    command, date: started.toISOString(), machine: machineFacts(), seconds: runSeconds,
    maxString, builtins, builds, rows,
  }, null, 0).replace(/\},\{"fn"/g, '},\n{"fn"'));
  fs.rmSync(partial);
  fs.writeFileSync(options.out, report({ options, command, started, seconds: runSeconds, maxString,
                                         builtins: chosen, rows, builds, baseline: { load, restMB } }));
  process.stderr.write(`${rows.length} calls in ${(runSeconds / 60).toFixed(1)} min; ` +
                       `report ${options.out}, calls ${options.json}\n`);
}

if (process.argv[2] === '--child') childMain(process.argv[3]);
else if (process.argv[2] === '--enumerate') enumerateMain(process.argv[3]);
else main().catch((e) => { console.error(e.stack || String(e)); process.exit(1); });
