// Within their bounds, the bounded built-ins of a grammar's script answer
// exactly as V8's own do: random calls of concat, the key lists of Object
// and Reflect, Object.assign, lastIndexOf and the list built-ins on
// array-likes, run in a grammar's block and in a fresh context of the
// host's V8 (the oracle), give the same JSON text, errors included; so do
// random calls of the string, list and RegExp built-ins on every kind of
// receiver (the global object, absent ones, primitives and their wrapper
// objects), with first arguments that carry their own Symbol.split,
// replace, match, matchAll or search, with replacement patterns, and on
// lists behind proxies without a get trap, and a few calls of the size a
// grammar's script meets.  What the bounds refuse by design (a length or
// protocol method read through a getter or a proxy's get trap) is refused
// with its own RangeError.
'use strict';
const { test, describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { isDeepStrictEqual } = require('node:util');
const vm = require('node:vm');
const { loadModule, freshStore, meaning } = require('../helpers');

const m = loadModule();
freshStore(m);

// A small seeded generator, so that a failure can be replayed.
function generator(seed) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  const text = (max, letters = 'aab') =>
    Array.from({ length: Math.floor(next() * (max + 1)) }, () => pick(letters)).join('');
  return { next, pick, text };
}

// Values a program passes: arrays (holey too), array-likes whose length is
// their own or inherited, objects that ask concat to spread them (by an
// own, inherited or getter Symbol.isConcatSpreadable), strings and String
// objects, arguments objects, functions, primitives.
const VALUES = [
  '[1, 2]', '[ , 5, , ]', '[]', "'ab'", "''", '7', 'true', 'null', 'undefined',
  "({length: 2, 0: 'x', 1: 'y'})",
  "({length: 2, 0: 'x', 1: 'y', [Symbol.isConcatSpreadable]: true})",
  "Object.create({[Symbol.isConcatSpreadable]: true, length: 1, 0: 'p'})",
  "Object.create({length: 3, 1: 'q'})",
  "({get [Symbol.isConcatSpreadable]() { return false; }, length: 2})",
  "({length: '2', 0: 'z', [Symbol.isConcatSpreadable]: 1})",
  "({a: 1, 2: 'b', [Symbol('s')]: 3, c: [4]})",
  "Object.defineProperty({v: 1}, 'hidden', {value: 2, enumerable: false})",
  "Object.assign(Object.create({inherited: 1}), {own: 2})",
  "new String('st')", '(function () { return arguments; })(1, 2)', 'function f(a, b) {}',
  '({length: -3, 0: 1})', '({length: 2.7, 0: 1, 1: 2, 2: 3})',
];

const KEY_FUNCTIONS = ['Object.keys', 'Object.values', 'Object.entries',
                       'Object.getOwnPropertyNames', 'Reflect.ownKeys'];
const LIST_METHODS = ['join', 'indexOf', 'includes', 'slice', 'reverse', 'toString'];
const POSITIONS = ['', ', undefined', ', -1', ', 0', ', 3', ', 40', ', NaN', ", '2'",
                   ", {valueOf() { log.push('position'); return 2; }}"];

function randomCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const kind = g.next();
    if (kind < 0.25) {
      const args = Array.from({ length: Math.floor(g.next() * 4) }, () => g.pick(VALUES));
      calls.push(`Array.prototype.concat.call(${[g.pick(VALUES), ...args].join(', ')})`);
    } else if (kind < 0.45) {
      calls.push(`${g.pick(KEY_FUNCTIONS)}(${g.pick(VALUES)})`);
    } else if (kind < 0.55) {
      const sources = Array.from({ length: Math.floor(g.next() * 4) }, () => g.pick(VALUES));
      calls.push(`Object.assign(${['{}', ...sources].join(', ')})`);
    } else if (kind < 0.85) {
      const receiver = g.pick([`'${g.text(14)}'`, `'${g.text(3)}'`, '12121', 'null',
                               `({toString() { log.push('this'); return '${g.text(8)}'; }})`]);
      const searched = g.pick([`'${g.text(4)}'`, `'${g.text(1)}'`, '1', 'undefined',
                               `({toString() { log.push('text'); return '${g.text(2)}'; }})`]);
      calls.push(`String.prototype.lastIndexOf.call(${receiver}, ${searched}${g.pick(POSITIONS)})`);
    } else {
      calls.push(`Array.prototype.${g.pick(LIST_METHODS)}.call(${g.pick(VALUES)})`);
    }
  }
  return calls;
}

// Receivers handed to a built-in through call: the global object (by name
// and as a sloppy function's this), absent ones, primitives and their
// wrapper objects, array-likes, an arguments object, a holey array, objects
// that convert themselves (and log it).
const RECEIVERS = [
  'globalThis', 'sloppyThis()', 'undefined', 'null', "'aab'", "'b a ab'", "''", "'A\\u030a'",
  '12.5', '-0', 'true', "Symbol('s')", "new String('ab a')", 'Object(5)', 'Object(true)',
  "({length: 2, 0: 'a', 1: 'b'})", "(function () { return arguments; })('b', 'a')", "['a', , 'b']",
  "({toString() { log.push('this'); return 'abba'; }})",
  "({toString: null, valueOf() { log.push('this as number'); return 12; }})",
];

// What a string is searched for: texts, values that become texts (one by
// its own toString), and regular expressions: non-global, global, sticky,
// with plain and named groups, some matching the empty string.
const TEXT_SEARCHES = ["'a'", "'ab'", "''", "'$'", "' '", 'null', 'undefined', '1', "Symbol('q')",
                       "({toString() { log.push('search'); return 'a'; }})"];
const PATTERNS = ['/a/', '/a/g', '/(a)(b)?/', '/(a)(b)?/g', '/(?<x>a)(?<y>b)?/g', '/(?<x>a)|b/',
                  '/b/y', '/a/gy', '/(?:)/g', '/a*/g', '/A/gi', '/(?<x>b)/gu', '/ /', '/\\$/g'];

// Replacements: texts with and without the $ patterns (known and unknown
// groups, two-digit references, a lone $), values that become texts, and
// functions that log what they are given (and their this).
const REPLACEMENTS = [
  "'x'", "''", "'[$&]'", "'$1-$2'", "'$`'", '"$\'"', "'$$'", "'$<x>'", "'$<nope>'", "'$<x'",
  "'$0$3$10$01'", "'$'", "'$$1'", "'<$>'", 'undefined', '12', 'null',
  "({toString() { log.push('replacement'); return '$&!'; }})",
  "(...a) => { log.push(show(a)); return '<' + a[0] + '>'; }",
  "function (m) { 'use strict'; log.push(typeof this); return m.toUpperCase(); }",
  "function () { log.push(typeof this); return ({toString() { log.push('result'); return '$&'; }}); }",
];

const searched = (g) => g.pick([g.pick(TEXT_SEARCHES), g.pick(PATTERNS)]);
const LIMITS = ['', ', 1', ', 0', ', undefined', ", {valueOf() { log.push('limit'); return 2; }}"];

const stringArguments = {
  replace: (g) => [searched(g), g.pick(REPLACEMENTS)],
  replaceAll: (g) => [searched(g), g.pick(REPLACEMENTS)],
  split: (g) => [searched(g) + g.pick(LIMITS)],
  match: (g) => [searched(g)],
  matchAll: (g) => [searched(g)],
  search: (g) => [searched(g)],
  normalize: (g) => g.pick([[], ["'NFD'"], ["'NFKC'"], ['undefined'], ["'nope'"]]),
  toUpperCase: () => [],
  toLowerCase: () => [],
  localeCompare: (g) => [g.pick(["'ab'", "'B'", "'\\u00c5'", 'undefined',
                                 "({toString() { log.push('that'); return 'b'; }})"])],
  lastIndexOf: (g) => [g.pick(TEXT_SEARCHES) + g.pick(POSITIONS)],
};

// A call of a string method on `receiver` (with none at all when it is
// null), with its match results (and the matches an iterator gives)
// written out with their index and groups.
function stringCall(name, receiver, args) {
  const call = receiver === null ? `(0, String.prototype.${name})(${args.join(', ')})`
                                 : `String.prototype.${name}.call(${[receiver, ...args].join(', ')})`;
  return name === 'matchAll' ? `spread(${call})` : name === 'match' ? `matchOf(${call})` : call;
}

const CALLBACKS = [
  'function (v, i, o) { log.push(typeof this, show(v), i, o === rv, typeof o); return typeof v; }',
  '(v, i) => { log.push(show(v), i); return i % 2 === 0; }',
  "function (v) { 'use strict'; log.push(typeof this, show(this)); return v; }",
];
const THIS_ARGS = ['', ", 't'", ', undefined', ', globalThis', ', 7'];
const ELEMENTS = ["'a'", "'b'", 'undefined', '1'];
const arrayArguments = {
  join: (g) => [g.pick(['', "'-'", 'undefined', "{toString() { log.push('separator'); return '+'; }}"])],
  map: (g) => [g.pick(CALLBACKS) + g.pick(THIS_ARGS)],
  filter: (g) => [g.pick(CALLBACKS) + g.pick(THIS_ARGS)],
  forEach: (g) => [g.pick(CALLBACKS) + g.pick(THIS_ARGS)],
  reduce: (g) => ['(acc, v, i, o) => { log.push(show(acc), show(v), i, o === rv); return acc + v; }' +
                  g.pick(['', ", ''"])],
  slice: (g) => [g.pick(['', '1', '-1, 5', "0, {valueOf() { log.push('end'); return 1; }}"])],
  concat: (g) => Array.from({ length: Math.floor(g.next() * 3) }, () => g.pick(
    ["'c'", '[1, , 2]', "({length: 1, 0: 'z', [Symbol.isConcatSpreadable]: true})", 'globalThis', 'rv'])),
  indexOf: (g) => [g.pick(ELEMENTS) + g.pick(POSITIONS)],
  includes: (g) => [g.pick(ELEMENTS) + g.pick(POSITIONS)],
};
const listCall = (name, receiver, args) => `Array.prototype.${name}.call(${[receiver, ...args].join(', ')})`;

// What Array.from is given: iterables (one of them a class whose length is
// a getter, which Array.from never reads), array-likes and other values.
const FROM_ITEMS = [
  "'ab'", '[1, , 3]', "({length: 2, 0: 'x'})", "(function () { return arguments; })('p', 'q')",
  "new String('st')", "new Set(['s', 't'])", 'new Map([[1, 2]])', 'globalThis', 'undefined',
  'null', '5',
  "({get length() { log.push('length'); return 2; }, [Symbol.iterator]: function* () { yield 'it'; }})",
  "({length: 1, 0: 'z', [Symbol.iterator]() { log.push('iterator'); return ['w'].values(); }})",
  "new (class { get length() { log.push('length'); return 1; } *[Symbol.iterator]() { yield 'c'; } })()",
];
const FROM_MAPS = ['', ', (v, i) => show(v) + i',
                   ", function (v) { 'use strict'; log.push(typeof this); return v; }, 'ctx'"];
const FROM_RECEIVERS = ['undefined', 'null', 'globalThis', 'sloppyThis()', '5', "'ab'", 'Object', 'Array'];

// Receivers of the RegExp methods: primitives, the global object, regular
// expressions and objects with an exec of their own (one matching once).
const REGEXP_RECEIVERS = [
  '1', "'a'", 'undefined', 'null', 'globalThis', 'sloppyThis()', 'true', '/a/g', '/(b)/', '/(?<x>a)/y',
  "({exec(s) { log.push('exec', typeof s, s); return null; }, flags: '', global: false, lastIndex: 0})",
  "(function () { var n = 0; return {exec(s) { log.push('exec', s); return n++ ? null : " +
    "{0: 'b', 1: undefined, length: 2, index: 1}; }, flags: 'g', global: true, lastIndex: 0}; })()",
];
const REGEXP_TEXTS = ["'aba'", "'bb'", "''", 'undefined', 'globalThis',
                      "({toString() { log.push('text'); return 'ab'; }})"];

function receiverCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const kind = g.next();
    if (kind < 0.45) {
      const name = g.pick(Object.keys(stringArguments));
      const args = stringArguments[name](g);
      // Now and then the method is called without any receiver at all.
      calls.push(g.next() < 0.06 ? stringCall(name, null, args)
                                 : `(rv = ${g.pick(RECEIVERS)}, ${stringCall(name, 'rv', args)})`);
    } else if (kind < 0.75) {
      const name = g.pick(Object.keys(arrayArguments));
      calls.push(`(rv = ${g.pick(RECEIVERS)}, ${listCall(name, 'rv', arrayArguments[name](g))})`);
    } else if (kind < 0.85) {
      calls.push(`(rv = ${g.pick(FROM_RECEIVERS)}, Array.from.call(rv, ${g.pick(FROM_ITEMS)}${g.pick(FROM_MAPS)}))`);
    } else {
      const symbol = g.pick(['replace', 'split', 'match', 'matchAll', 'search']);
      const more = symbol === 'replace' ? `, ${g.pick(REPLACEMENTS)}` : symbol === 'split' ? g.pick(LIMITS) : '';
      const call =
        `RegExp.prototype[Symbol.${symbol}].call(${g.pick(REGEXP_RECEIVERS)}, ${g.pick(REGEXP_TEXTS)}${more})`;
      calls.push(symbol === 'matchAll' ? `spread(${call})` : symbol === 'match' ? `matchOf(${call})` : call);
    }
  }
  return calls;
}

// The string methods that hand the call to their first argument's
// Symbol.replace, split, match, matchAll or search method, and which one.
const PROTOCOLS = { replace: 'replace', replaceAll: 'replace', split: 'split', match: 'match',
                    matchAll: 'matchAll', search: 'search' };

// A first argument that carries the method (own, inherited, behind proxies
// without a get trap, next to a Symbol.match that makes it count as a
// regular expression), or a method slot that is not callable, empty or
// another protocol's.  The method logs what it is given: the type of the
// string argument, whether it is the receiver itself and whether its this
// is the argument.
function protocolObject(g, symbol, stringReceiver) {
  const method = `[Symbol.${symbol}](s, x) { ` +
                 `log.push('${symbol}', typeof s, s === rv, this === sv, typeof x); return '${symbol} of ' + typeof s; }`;
  const searchText = "toString() { log.push('search'); return 'a'; }";
  const other = g.pick(Object.values(PROTOCOLS).filter((p) => p !== symbol));
  const objects = [
    `({${method}})`,
    `Object.create({${method}})`,
    `({${method}, ${searchText}})`,
    `new Proxy({${method}}, {})`,
    `new Proxy(new Proxy({${method}}, {}), {has(t, k) { log.push('has'); return k in t; }})`,
    `({[Symbol.${symbol}]: 5})`,
    `({[Symbol.${symbol}]: null, ${searchText}})`,
    `({[Symbol.${other}](s) { log.push('${other}'); return 'no'; }, ${searchText}})`,
    `({[Symbol.match]: true, ${method}, flags: 'g'})`,
    `({[Symbol.match]: 1, ${method}, flags: ''})`,
  ];
  // A string receiver is its own text: reading the method through a getter
  // or a proxy's get trap cannot change what the built-in converts.
  if (stringReceiver) {
    objects.push(`({get [Symbol.${symbol}]() { log.push('getter'); return (s) => typeof s; }})`,
                 `new Proxy({${method}}, {get(t, k) { log.push('get', String(k)); return t[k]; }})`);
  }
  return g.pick(objects);
}

const PROTOCOL_RECEIVERS = [
  "'ab a'", "''", '7', '-0', 'true', "Symbol('s')", "new String('ab a')", 'Object(7)', 'Object(true)',
  'globalThis', 'sloppyThis()', 'null', 'undefined', "({length: 1, 0: 'a'})",
  "(function () { return arguments; })('a')", "({toString() { log.push('this'); return 'ab'; }})",
  "new Proxy(['a', 'b'], {})",
];

function protocolCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const name = g.pick(Object.keys(PROTOCOLS));
    const receiver = g.pick(PROTOCOL_RECEIVERS);
    const first = g.next() < 0.75 ? protocolObject(g, PROTOCOLS[name], receiver.startsWith("'"))
                                  : g.pick([...TEXT_SEARCHES, ...PATTERNS]);
    // A replacement that converts by script code is refused beside a
    // method read through a getter or a trap (see the refusals below).
    const readByCode = /get \[Symbol|get\(t, k\)/.test(first);
    const replacements = readByCode ? REPLACEMENTS.filter((r) => !r.startsWith('({toString')) : REPLACEMENTS;
    const more = name.startsWith('replace') ? `, ${g.pick(replacements)}`
                                            : name === 'split' ? g.pick(LIMITS) : '';
    calls.push(`(rv = ${receiver}, sv = ${first}, ${stringCall(name, 'rv', [`sv${more}`])})`);
  }
  return calls;
}

// Replacements of small texts with $ in them: by replace and replaceAll on
// strings and String objects, and by RegExp's Symbol.replace directly.
function replacementCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const text = `'${g.text(12, 'aab$ ')}'`;
    const receiver = g.next() < 0.8 ? text : `new String(${text})`;
    const search = g.next() < 0.6 ? g.pick(PATTERNS) : g.pick(["'a'", "'ab'", "''", "'$'", "'b '", "'x'"]);
    const replacement = g.pick(REPLACEMENTS);
    const form = g.next();
    if (form < 0.8) calls.push(stringCall(form < 0.45 ? 'replace' : 'replaceAll', receiver, [search, replacement]));
    else calls.push(`RegExp.prototype[Symbol.replace].call(${g.pick(PATTERNS)}, ${receiver}, ${replacement})`);
  }
  return calls;
}

// Lists behind proxies without a get trap (with a has or set trap that
// logs, nested, a revoked one), given to the list built-ins, Array.from,
// concat, the key lists and the string methods.
const PROXIES = [
  'new Proxy([1, 2], {})',
  "new Proxy(['a', , 'c'], {has(t, k) { log.push('has', String(k)); return k in t; }})",
  "new Proxy({length: 2, 0: 'x', 1: 'y'}, {})",
  "new Proxy(new Proxy(['n', 'm'], {}), {})",
  "new Proxy(new Proxy([1, , 3], {has(t, k) { log.push('has', String(k)); return k in t; }}), {})",
  "new Proxy([3, 1, 2], {set(t, k, v) { log.push('set', String(k)); t[k] = v; return true; }})",
  'revoked()',
  "new Proxy(new String('pq'), {})",
  "new Proxy((function () { return arguments; })('u', 'v'), {})",
  "new Proxy(Object.create({length: 2, 1: 'i'}), {})",
];
const PROXY_LIST_METHODS = {
  ...arrayArguments,
  lastIndexOf: (g) => [g.pick(ELEMENTS) + g.pick(POSITIONS)],
  reverse: () => [], sort: () => [], toString: () => [], flat: () => [],
  fill: (g) => [`'f'${g.pick(['', ', 1', ', 0, 1'])}`],
  every: (g) => [g.pick(CALLBACKS)],
  some: (g) => [g.pick(CALLBACKS)],
  find: (g) => [g.pick(CALLBACKS)],
};

function proxyCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const proxy = g.pick(PROXIES);
    const kind = g.next();
    if (kind < 0.5) {
      const name = g.pick(Object.keys(PROXY_LIST_METHODS));
      calls.push(`(rv = ${proxy}, ${listCall(name, 'rv', PROXY_LIST_METHODS[name](g))})`);
    } else if (kind < 0.6) {
      calls.push(`Array.from(${proxy}${g.pick(FROM_MAPS)})`);
    } else if (kind < 0.7) {
      calls.push(g.pick([`[0].concat(${proxy})`, `Array.prototype.concat.call(${proxy}, 1)`,
                         `[].concat(${proxy}, ${proxy})`]));
    } else if (kind < 0.85) {
      calls.push(g.next() < 0.8 ? `${g.pick(KEY_FUNCTIONS)}(${proxy})`
                                : `Object.assign(${g.pick(['{}', proxy])}, ${proxy})`);
    } else {
      const name = g.pick(['toUpperCase', 'split', 'replace', 'search', 'lastIndexOf']);
      const args = { toUpperCase: [], split: ["','"], replace: ['/[ac]/g', "'$&$&'"], search: ["'c'"],
                     lastIndexOf: ["'2'"] }[name];
      calls.push(stringCall(name, proxy, args));
    }
  }
  return calls;
}

// Lists that flat, flatMap, shift and unshift walk and that apply,
// Reflect.apply and Reflect.construct make argument lists of: nested arrays
// (holey, behind proxies without traps, one that holds itself), array-likes,
// depths that convert themselves, callbacks that return lists, callees that
// are no functions or no constructors, and arrays that refuse spreading.
const NESTED = [
  '[1, [2, [3, [4]]]]', '[[], [[]], , [5, , 6]]', "['a', new Proxy([7, [8]], {})]",
  "({length: 2, 0: [1], 1: 'x'})", 'Object.create([9, [10]])', '[1, 2, 3]', "'ab'",
  '(function () { return arguments; })([1], 2)', 'new Proxy([[11], 12], {})', 'null',
  '(function () { var a = [1]; a.push(a); return a; })()',
];
const DEPTHS = ['', ', 0', ', 1', ', 2', ', Infinity', ', -1', ', NaN', ", '2'", ', undefined',
                ", {valueOf() { log.push('depth'); return 1; }}", ", Symbol('d')", ', 1n'];
const MAPPERS = [
  '(v) => [v, v]', '(v, i) => i % 2 ? v : [[v]]', '(v) => v', 'function () { return arguments.length; }',
  "function (v) { 'use strict'; log.push(typeof this); return new Proxy([v], {}); }", '5', 'undefined',
];
const ARGUMENT_LISTS = [
  '[1, 5, 3]', '({length: 2, 0: 4, 1: 9})', '[]', 'null', 'undefined', "'12'", '[ , 1]',
  '(function () { return arguments; })(3, 8)', 'new Proxy([6, 2], {})', '({length: -1})', '7',
];
const CALLEES = [
  'Math.max', 'Array', 'String.prototype.concat', '5', '(() => 1)', 'Math.max.bind(null, 10)',
  'function (...a) { log.push(typeof this, a.length); return a; }',
  'class { constructor(...a) { this.a = a; } }',
];

function listCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const kind = g.next();
    if (kind < 0.2) {
      calls.push(`(rv = ${g.pick(NESTED)}, Array.prototype.flat.call(rv${g.pick(DEPTHS)}))`);
    } else if (kind < 0.35) {
      calls.push(`Array.prototype.flatMap.call(${g.pick(NESTED)}, ${g.pick(MAPPERS)}${g.pick(THIS_ARGS)})`);
    } else if (kind < 0.45) {
      const name = g.pick(['shift', 'unshift']);
      const args = name === 'unshift' ? g.pick(['', ", 'u'", ", 'u', ['w']"]) : '';
      calls.push(`(rv = ${g.pick(NESTED)}, [Array.prototype.${name}.call(rv${args}), rv])`);
    } else if (kind < 0.6) {
      // (V8 names the call site in the TypeError of a receiver that is no
      // function: the bounded apply's call site is its own.)
      const callee = g.pick(CALLEES.filter((c) => c !== '5'));
      calls.push(`Function.prototype.apply.call(${callee}, 't', ${g.pick(ARGUMENT_LISTS)})`);
    } else if (kind < 0.75) {
      calls.push(`Reflect.apply(${g.pick(CALLEES)}, 't', ${g.pick(ARGUMENT_LISTS)})`);
    } else if (kind < 0.9) {
      const target = g.pick(['', ', Array', ', Math.max', ', class {}']);
      calls.push(`Reflect.construct(${g.pick(CALLEES)}, ${g.pick(ARGUMENT_LISTS)}${target})`);
    } else if (kind < 0.95) {
      const refusing = `(function () { var a = ${g.pick(['[1, 2]', '[]', '[[3]]'])}; ` +
                       `a[Symbol.isConcatSpreadable] = ${g.pick(['false', '0', "''", 'true', 'undefined'])}; return a; })()`;
      calls.push(g.pick([`[0].concat(${refusing}, [4])`, `Array.prototype.concat.call(${refusing}, 5)`]));
    } else {
      const bound = g.pick(['function* () { yield this.k; }.bind({k: 1})',
                            'function* (x) { yield x; }.bind(null, 2).bind(null)']);
      calls.push(`Array.from({[Symbol.iterator]: ${bound}, get length() { log.push('length'); return 2; }})`);
    }
  }
  return calls;
}

// Locale lists (texts, lists with holes, repeats, Intl.Locale objects and
// objects that convert themselves, array-likes, wrong values) given to the
// Intl constructors (with new, without, and as a base class), their
// supportedLocalesOf, the locale methods of numbers, dates, BigInts and
// strings, and receivers of the wrong kind; and the texts of String.raw,
// JSON.stringify with a list of keys, the URI coders and toWellFormed.
const LOCALES = [
  'undefined', "'de'", "'en-US'", "['fr', 'de', 'fr']", "['en', , 'tr']", '[]', "new Intl.Locale('ja')",
  "({length: 2, 0: 'es', 1: 'it'})", "[{toString() { log.push('tag'); return 'nl'; }}]", "'not a tag!'",
  'null', '5', "new String('sv')", "['x-private']", "Object.create(['pt'])",
];
const INTL_CONSTRUCTORS = ['DateTimeFormat', 'NumberFormat', 'PluralRules', 'RelativeTimeFormat', 'DisplayNames'];
const INTL_OPTIONS = { DisplayNames: "{type: 'region'}", DateTimeFormat: "{timeZone: 'UTC'}" };
const LOCALE_METHODS = [
  ['(1234.5)', 'Number.prototype.toLocaleString'], ['(12n)', 'BigInt.prototype.toLocaleString'],
  ['new Date(0)', 'Date.prototype.toLocaleString'], ['new Date(0)', 'Date.prototype.toLocaleDateString'],
  ['new Date(0)', 'Date.prototype.toLocaleTimeString'], ["'x'", 'Number.prototype.toLocaleString'],
  ['5', 'Date.prototype.toLocaleDateString'], ["'istanbul'", 'String.prototype.toLocaleUpperCase'],
  ["'İ'", 'String.prototype.toLocaleLowerCase'],
];
const TEXTS = ["'a b&c'", "'%41%zz'", "'\\ud800x'", "'ä€'", 'undefined', '42',
               "({toString() { log.push('text'); return '%E4 ö'; }})"];

function localeCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const kind = g.next();
    const locales = g.pick(LOCALES);
    if (kind < 0.3) {
      const name = g.pick(INTL_CONSTRUCTORS);
      const options = INTL_OPTIONS[name] || 'undefined';
      const form = g.pick([`new Intl.${name}(${locales}, ${options})`, `Intl.${name}(${locales}, ${options})`,
                           `new (class extends Intl.${name} {})(${locales}, ${options})`]);
      calls.push(`(rv = ${form}, [rv.resolvedOptions().locale, rv instanceof Intl.${name}, ` +
                 `Object.getPrototypeOf(rv) === Intl.${name}.prototype])`);
    } else if (kind < 0.45) {
      calls.push(`Intl.${g.pick(INTL_CONSTRUCTORS)}.supportedLocalesOf(${locales})`);
    } else if (kind < 0.55) {
      calls.push(`Intl.getCanonicalLocales(${locales})`);
    } else if (kind < 0.75) {
      const [receiver, method] = g.pick(LOCALE_METHODS);
      const options = method.startsWith('Date') ? ", {timeZone: 'UTC'}" : '';
      calls.push(`${method}.call(${receiver}, ${locales}${options})`);
    } else if (kind < 0.8) {
      calls.push(`'a'.localeCompare(${g.pick(["'b'", "'A'", "'ä'"])}, ${locales})`);
    } else if (kind < 0.85) {
      calls.push(`new Intl.Locale(${g.pick(["'en-Latn-US'", "'de'", "new Intl.Locale('fr')", '5', "''",
                                            "{toString() { log.push('tag'); return 'it'; }}"])}).toString()`);
    } else {
      calls.push(g.pick([
        `String.raw(${g.pick(["{raw: 'xyz'}", "{raw: ['a', 'b']}", '{raw: {length: 2, 0: 1}}', '{}', "{raw: ['q']}"])}, 1, 2)`,
        `JSON.stringify({a: 1, b: [2], c: 'x'}, ${g.pick(["['a', 'c']", "['b', 'b', 3]", '[]', 'null',
                                                         "new Proxy(['a'], {})"])}${g.pick(['', ', 2', ", '--'"])})`,
        `${g.pick(['encodeURI', 'encodeURIComponent', 'decodeURI', 'decodeURIComponent', 'escape', 'unescape'])}(${g.pick(TEXTS)})`,
        `String.prototype.toWellFormed.call(${g.pick(TEXTS)})`,
        `new Intl.DisplayNames('en', {type: 'region'}).of(${g.pick(["'DE'", "'419'", "'zz'", "'bad code'"])})`,
      ]));
    }
  }
  return calls;
}

// One program that makes every call and writes what each gave (or threw)
// as one JSON text, with the conversions that the call made, in their
// order; symbols are written as their description, the global object as
// its name.  `prelude` runs first.
function program(calls, prelude = '') {
  return `var out = [], log = [];
    function show(v) {
      return JSON.stringify(v, function (k, x) {
        return typeof x === 'symbol' ? String(x) : x === undefined ? 'undefined' :
               x === globalThis ? 'the global object' : x;
      });
    }
    ${prelude}
    ${calls.map((c) => `try { out.push(show(${c})); } catch (e) { out.push(e.constructor.name + ': ' + e.message); }
      out.push(log.splice(0).join());`).join('\n')}
    r = JSON.stringify(out);`;
}

// What the calls of the kinds below use: the receiver and first argument of
// the call being made (so that a callback can tell whether it was given
// them), the global object as a sloppy function's this, a revoked proxy,
// match results with their index and groups, and a global object whose
// conversion to a string is logged (both contexts then also name it
// alike in their messages).
const PRELUDE = `var rv, sv;
    function sloppyThis() { return this; }
    function revoked() { var p = Proxy.revocable([1], {}); p.revoke(); return p.proxy; }
    function matchOf(m) {
      if (!Array.isArray(m)) return m;
      var a = [];
      for (var i = 0; i < m.length; ++i) a.push(m[i]);
      a.push(m.index, m.groups);
      return a;
    }
    function spread(it) {
      if (it === null || typeof it !== 'object' || typeof it.next !== 'function') return it;
      var a = [];
      for (var m of it) a.push(matchOf(m));
      return a;
    }
    globalThis.toString = function () { log.push('global'); return 'the global'; };`;

// The calls that answer otherwise in the grammar's block than in a fresh
// context of the host's V8, with both answers.
function differencesFromV8(handle, calls, prelude) {
  const code = program(calls, prelude);
  const expected = JSON.parse(vm.runInNewContext(`${code}; r`));
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, handle));
  const actual = JSON.parse(meaning(p, 'go').r);
  m.remove_from_memory(handle);
  const differences = [];
  calls.forEach((call, i) => {
    const grammar = actual.slice(2 * i, 2 * i + 2);
    const v8 = expected.slice(2 * i, 2 * i + 2);
    if (!isDeepStrictEqual(grammar, v8)) differences.push({ call, grammar, v8 });
  });
  return differences;
}

test('bounded built-ins within their bounds answer as V8 does', () => {
  for (const seed of [1, 2, 3, 4, 5, 6, 7, 8])
    assert.deepEqual(differencesFromV8(`handle:answers${seed}`, randomCalls(seed, 150)), [], `seed ${seed}`);
});

describe('calls of every kind of receiver and argument answer as V8 does', () => {
  const kinds = [
    ['receivers given through call', receiverCalls, 100],
    ['first arguments that carry a protocol method', protocolCalls, 200],
    ['replacements with $ patterns, regular expressions and functions', replacementCalls, 300],
    ['lists behind proxies without a get trap', proxyCalls, 400],
    ['lists flattened, shifted, spread or made into argument lists', listCalls, 500],
    ['locale lists, the Intl constructors and the text coders', localeCalls, 600],
  ];
  for (const [name, calls, seeds] of kinds) {
    it(name, () => {
      for (let seed = seeds + 1; seed <= seeds + 8; ++seed)
        assert.deepEqual(differencesFromV8(`handle:answers${seed}`, calls(seed, 150), PRELUDE), [], `seed ${seed}`);
    });
  }
});

// Calls that measure or convert much, of the size a grammar's script
// meets, and receivers that the bounds must hand on as they are.
const ORDINARY = [
  ['a placeholder given a long text by replace',
   "var t = 'x'.repeat(6000) + '{{body}}'; r = t.replace('{{body}}', 'y'.repeat(4000)).length;"],
  ['every placeholder of a long page given a long text by replaceAll',
   "var page = ('Dear {{name}}, ' + 'n'.repeat(4980) + '. ').repeat(4); " +
     "var s = page.replaceAll('{{name}}', 'k'.repeat(900)); " +
     "r = [page.length, s.length, s.indexOf('k'), s.lastIndexOf('k'), s.slice(890, 920)];"],
  ['a long captured sentence given one long replacement by a text and by a regular expression',
   "var sentence = 'put the ' + 'red '.repeat(4090) + 'box in the hall'; " +
     "var a = sentence.replace('hall', 'z'.repeat(1100)), b = sentence.replace(/h(al)l/, 'z'.repeat(1100)); " +
     'r = [sentence.length, a.length, a.slice(-1106, -1096), b.length, b.slice(-4)];'],
  ['a list behind a proxy without traps', "r = new Proxy(['kitchen', 'hall'], {}).map(s => s.toUpperCase());"],
  ['an iterable class whose length is a getter, given to Array.from',
   "class Rooms { constructor() { this.names = ['hall', 'attic']; } get length() { return this.names.length; } " +
     '[Symbol.iterator]() { return this.names.values(); } } r = Array.from(new Rooms(), (s, i) => i + s);'],
  ['a sloppy helper that upper-cases its this (the global object)',
   'function shout() { return String.prototype.toUpperCase.call(this); } ' +
     'r = [typeof shout(), shout() === String(globalThis).toUpperCase()];'],
  ['split of a String object by a splitter',
   "r = String.prototype.split.call(new String('a b'), {[Symbol.split](s) { return [typeof s]; }});"],
  // A regular expression whose flags are read without script code hands
  // an object receiver on untouched to its own method.
  ['replaceAll and matchAll of an object by a global expression with its own method',
   "var q = /X/g; q[Symbol.replace] = function (s) { return 'P:' + typeof s; }; " +
     "q[Symbol.matchAll] = function (s) { return 'M:' + typeof s; }; " +
     "var w = /X/g; Object.defineProperty(w, 'flags', {value: 'g'}); w[Symbol.replace] = q[Symbol.replace]; " +
     "r = [String.prototype.replaceAll.call(Object.create(null), q, 'Y'), " +
     "String.prototype.matchAll.call(Object.create(null), q), " +
     "String.prototype.replaceAll.call({toString() { return 'aXbX'; }}, w, 'Y')];"],
  ['a replacement object converted once, and keys through a proxy without traps',
   "var n = 0, text = {toString() { n++; return '<$&>'; }}; " +
     "r = ['abab'.replace(/a/g, text), 'abab'.replaceAll('b', text), n, Object.keys(new Proxy(['a', 'b'], {}))];"],
];

describe('ordinary calls answer as plain V8', () => {
  ORDINARY.forEach(([name, code], i) => {
    it(name, () => {
      const expected = vm.runInNewContext(`var r; ${code}; r`);
      const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, `handle:ordinary${i}`));
      assert.deepEqual(meaning(p, 'go').r, JSON.parse(JSON.stringify(expected)));
      m.remove_from_memory(`handle:ordinary${i}`);
    });
  });
});

// The built-in reads again what the bound measured: a getter or a proxy's
// get trap could answer the two reads differently, so a call that would
// read a list's length or Symbol.iterator through one is refused (concat
// takes an object whose Symbol.isConcatSpreadable is a getter as spread,
// and so measures its length); so is a protocol method read through one
// for a receiver that is not a string, read before the receiver is
// converted.
const GETTER = 'read by a getter';
const TRAP = "read through a proxy's get trap";
const trapped = (target) => `new Proxy(${target}, {get(t, k) { return t[k]; }})`;
const REFUSED = [
  ['join', "Array.prototype.join.call({get length() { return 1; }, 0: 'a'})", 'a length', GETTER],
  ['map', 'Array.prototype.map.call(Object.create({get length() { return 1; }}), (v) => v)', 'a length', GETTER],
  ['indexOf', `Array.prototype.indexOf.call(${trapped('[1]')}, 1)`, 'a length', TRAP],
  ['forEach', `Array.prototype.forEach.call(new Proxy(${trapped("['a']")}, {}), (v) => v)`, 'a length', TRAP],
  ['from', "Array.from({get length() { return 1; }, 0: 'a'})", 'a length', GETTER],
  ['from', 'Array.from({get [Symbol.iterator]() { return function* () {}; }})', 'a Symbol.iterator', GETTER],
  ['from', `Array.from(${trapped('[1, 2]')})`, 'a Symbol.iterator', TRAP],
  ['concat', "[1].concat({get [Symbol.isConcatSpreadable]() { return true; }, get length() { return 1; }})",
   'a length', GETTER],
  ['concat', `[].concat(${trapped('[1]')})`, 'a length', TRAP],
  ['replace', "'ab'.replace({get [Symbol.replace]() { return undefined; }}, {toString() { return 'x'; }})",
   'with a replacement that is not a string, a Symbol.replace', GETTER],
  ...Object.entries(PROTOCOLS).flatMap(([name, symbol], i) => {
    const receiver = ["new String('ab')", "({toString() { return 'ab'; }})", "['a', 'b']"][i % 3];
    const more = name.startsWith('replace') ? ", 'x'" : '';
    // replaceAll and matchAll first ask whether the argument is a regular
    // expression, by its Symbol.match.
    const trapRead = name === 'replaceAll' || name === 'matchAll' ? 'Symbol.match' : `Symbol.${symbol}`;
    return [
      [name, `String.prototype.${name}.call(${receiver}, {get [Symbol.${symbol}]() { return undefined; }}${more})`,
       `with a receiver that is not a string, a Symbol.${symbol}`, GETTER],
      [name, `String.prototype.${name}.call(${receiver}, ${trapped('{}')}${more})`,
       `with a receiver that is not a string, a ${trapRead}`, TRAP],
    ];
  }),
  // Beside a string long enough for a search to pass kScriptSearchLimit,
  // the way to the search (and so the text searched for) is not left to
  // script code.
  ['split', "'a'.repeat(2 ** 16).split({get [Symbol.split]() { return undefined; }, toString() { return 'a'; }})",
   "beside a string of 65536 characters, a search value's Symbol.split", GETTER],
  ['replaceAll', `'a'.repeat(2 ** 16).replaceAll(${trapped('{}')}, 'x')`,
   "beside a string of 65536 characters, a search value's Symbol.match", TRAP],
  ['includes', "'a'.repeat(2 ** 16).includes({get [Symbol.match]() { return false; }, toString() { return 'a'; }})",
   "beside a string of 65536 characters, a search value's Symbol.match", GETTER],
  ['replaceAll', "'a'.repeat(2 ** 16).replaceAll({[Symbol.match]: true, get flags() { return 'g'; }, " +
     "toString() { return 'a'; }}, 'x')",
   "beside a string of 65536 characters, a search value's flags", 'read by script code'],
];

test('lengths and protocol methods read through getters or get traps are refused', () => {
  const code = `var out = []; ${REFUSED.map(([, call]) =>
    `try { ${call}; out.push('answered'); } catch (e) { out.push(e.constructor.name + ': ' + e.message); }`).join('\n')}
    r = out;`;
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, 'handle:refused'));
  const answers = meaning(p, 'go').r;
  m.remove_from_memory('handle:refused');
  assert.deepEqual(answers.map((answer, i) => [REFUSED[i][1], answer]),
                   REFUSED.map(([name, call, what, how]) =>
                     [call, `RangeError: ${name}: ${what} ${how} is refused in a grammar's script`]));
});

// A receiver whose conversion gives the search value a method it had not
// when the call began would make the built-in take another way than V8's
// own (which chose before converting): refused, never answered otherwise.
test('a conversion that gives the search value a method midway is refused', () => {
  const code = "var out = []; for (var name of ['replace', 'split']) { try { " +
    "out.push(String.prototype[name].call({toString() { String.prototype[Symbol[name]] = () => 'other'; " +
    "return 'aXb'; }}, 'X', 'Y')); } catch (e) { out.push(e.message); } } r = out;";
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, 'handle:midway'));
  assert.deepEqual(meaning(p, 'go').r, ['replace', 'split'].map((name) =>
    `${name}: a conversion to a string gave the search value a Symbol.${name} that it had not ` +
    "when the call began; refused in a grammar's script"));
  m.remove_from_memory('handle:midway');
});

// A search value that is an object is made a text before the search is
// measured beside a long string; a text that would then take a protocol
// method's way (one on String.prototype, which V8 did not look up for the
// object) is refused, never searched otherwise.
test('a search value made a text that has a protocol method of its own is refused', () => {
  const code = "var out = [], long = 'aXb'.repeat(2 ** 15); for (var name of ['replace', 'split']) { try { " +
    "String.prototype[Symbol[name]] = () => 'other'; " +
    "out.push(String.prototype[name].call(long, {[Symbol[name]]: undefined, toString() { return 'X'; }}, 'Y')); " +
    "} catch (e) { out.push(e.message); } finally { delete String.prototype[Symbol[name]]; } } r = out;";
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, 'handle:madetext'));
  assert.deepEqual(meaning(p, 'go').r, ['replace', 'split'].map((name) =>
    `${name}: a search value that is an object, made a text that has a Symbol.${name}, is refused ` +
    "in a grammar's script"));
  m.remove_from_memory('handle:madetext');
});

// A replacement text is read a few thousand characters at a time: a $
// pattern that straddles two reads is still a pattern, and "$$" before the
// straddle still takes its second $.
test('a $ pattern across the reads of a long replacement text', () => {
  const code = "var s = 'a'.repeat(4096), out = []; " +
    "for (var t of ['x'.repeat(4095) + '$&', 'x'.repeat(4094) + '$$&']) " +
    '{ try { out.push(s.replace(\'a\', t).length); } catch (e) { out.push(e.message); } } r = out;';
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, 'handle:straddle'));
  assert.deepEqual(meaning(p, 'go').r, [
    "replace: the string's length times the replacement's is over the limit of 16777216 in a grammar's script",
    4095 + 4094 + 2]);  // the string less one a, the x's, "$&"
  m.remove_from_memory('handle:straddle');
});

// Replacing: the built-in converts the receiver, the search value and a
// replacement that is no function in V8's order, after it has looked up
// the search value's Symbol.replace (and, for replaceAll, asked whether it
// is a regular expression and read its flags); a conversion that gives a
// Symbol.replace to String.prototype, Object.prototype or Number.prototype
// comes too late to change the way.  `restoring` takes those methods away
// again after each call, so that the calls do not change one another.
const RESTORING = `${PRELUDE}
    function restoring(call) {
      try { return call(); } finally {
        for (var proto of [String.prototype, Object.prototype, Number.prototype]) delete proto[Symbol.replace];
      }
    }`;
const LATE = (proto) => `${proto}[Symbol.replace] = function () { log.push('late'); return 'late'; }`;
const CONVERSIONS = [
  // The replacement's conversion gives the searched text a method.
  `'abc'.replace('b', {toString() { ${LATE('String.prototype')}; return 'Q'; }})`,
  `'a1b1'.replaceAll(1, {toString() { ${LATE('Number.prototype')}; return '<$&>'; }})`,
  `String.prototype.replace.call(12321, '2', {toString() { ${LATE('Object.prototype')}; return "$'|$\`"; }})`,
  `'abcbc'.replaceAll('', {toString() { ${LATE('String.prototype')}; return "<$\`|$'|$&|$$|$1|$<x>>"; }})`,
  `'abcbc'.replaceAll('bc', {toString() { ${LATE('String.prototype')}; return "[$&$'$0$01$<]"; }})`,
  `'aaaa'.replaceAll('aa', {toString() { ${LATE('String.prototype')}; return '$'; }})`,
  `'abc'.replace('x', {toString() { ${LATE('String.prototype')}; return 'Q'; }})`,
  // Texts of one byte a unit (beyond ASCII too) and of two.
  `'\\u00e9a\\u00ffa'.replaceAll('a', {toString() { ${LATE('String.prototype')}; return "$'\\u00e8$\`"; }})`,
  `'\\u0100ab\\u0100'.replaceAll('\\u0100', {toString() { ${LATE('String.prototype')}; return '[$&]'; }})`,
  `'ab'.replace('b', {toString() { ${LATE('String.prototype')}; return '\\u{1f600}$\`'; }})`,
  `''.replaceAll('', {toString() { ${LATE('String.prototype')}; return '<$&>'; }})`,
  `'anullb'.replace(null, {toString() { ${LATE('String.prototype')}; return '#'; }})`,
  `'abc'.replace('b', {toString() { Object.defineProperty(String.prototype, Symbol.replace, ` +
    "{get() { log.push('get'); return () => 'late'; }, configurable: true}); return 'Q'; }})",
  // So does the search value's, made a text before the replacement.
  `'abcb'.replace({toString() { ${LATE('String.prototype')}; return 'b'; }}, {toString() { log.push('r'); return '#'; }})`,
  // A method there before the call that the search object does not show
  // (its own is undefined, or it has no prototype): V8 works on the text.
  `(${LATE('String.prototype')}, 'abc'.replace({[Symbol.replace]: undefined, toString() { return 'b'; }}, {toString() { return 'Q'; }}))`,
  `(${LATE('String.prototype')}, 'abcb'.replaceAll(Object.assign(Object.create(null), {toString() { return 'b'; }}), ` +
    "{toString() { return '$&$&'; }}))",
  `(${LATE('String.prototype')}, String.prototype.replaceAll.call({toString() { log.push('this'); return 'abcb'; }}, ` +
    "{[Symbol.replace]: null, toString() { log.push('search'); return 'b'; }}, {toString() { log.push('r'); return '#'; }}))",
  `(${LATE('String.prototype')}, 'abcb'.replaceAll({[Symbol.match]: true, flags: 'g', toString() { return 'b'; }}, ` +
    "{toString() { return \"[$&$`$'$$$1$<]\"; }}))",
  `(${LATE('Object.prototype')}, 'abcb'.replace({[Symbol.replace]: undefined, toString() { return 'b'; }}, 'x'))`,
  // replaceAll of an object that says it is a regular expression but has
  // no Symbol.replace: the flags first (a TypeError without the g), then
  // the receiver, the search text and the replacement.
  "'abcb'.replaceAll({[Symbol.match]: true, flags: 'g', toString() { log.push('search'); return 'b'; }}, " +
    "{toString() { log.push('r'); return '<$&>'; }})",
  "'abcb'.replaceAll({[Symbol.match]: 1, flags: 'gi', toString() { log.push('search'); return ''; }}, " +
    "{toString() { log.push('r'); return \"$'\"; }})",
  "'abcb'.replaceAll({[Symbol.match]: true, flags: '', toString() { log.push('search'); return 'b'; }}, " +
    "{toString() { log.push('r'); return 'x'; }})",
  "'abcb'.replaceAll({[Symbol.match]: true, toString() { log.push('search'); return 'b'; }}, " +
    "{toString() { log.push('r'); return 'x'; }})",
  "'abcb'.replaceAll({[Symbol.match]: true, flags: null, toString() { return 'b'; }}, {toString() { log.push('r'); return 'x'; }})",
  "'abcb'.replaceAll({[Symbol.match]: false, flags: '', toString() { return 'b'; }}, {toString() { return 'Q'; }})",
  "String.prototype.replaceAll.call({toString() { log.push('this'); return 'abcb'; }}, " +
    "{[Symbol.match]: true, flags: 'g', toString() { log.push('search'); return 'b'; }}, {toString() { log.push('r'); return 'x'; }})",
  "String.prototype.replaceAll.call(new String('ab/b/gcb'), Object.assign(/b/g, {[Symbol.replace]: undefined}), " +
    "{toString() { log.push('r'); return '#'; }})",
  "'abcb'.replaceAll(Object.assign(/b/, {[Symbol.replace]: undefined}), {toString() { log.push('r'); return '#'; }})",
  "'abcb'.replaceAll({[Symbol.match]: true, flags: 'g', toString() { log.push('search'); return 'b'; }}, " +
    'function (m, p, s) { log.push(m, p, s); return "#"; })',
  // Flags read by script code beside a replacement that is a text.
  "'abcb'.replaceAll({[Symbol.match]: true, flags: {toString() { log.push('flags'); return 'g'; }}, toString() { return 'b'; }}, 'Q')",
  "'abcb'.replaceAll({[Symbol.match]: true, get flags() { log.push('flags'); return 'g'; }, toString() { return 'b'; }}, '<$&>')",
  // A search value that is a symbol throws when it is made a text, before
  // the replacement is.
  "'ab'.replace(Symbol('s'), {toString() { log.push('r'); return 'x'; }})",
  "'ab'.replaceAll(Symbol('s'), {toString() { log.push('r'); return 'x'; }})",
  "RegExp.prototype[Symbol.replace].call(/a/, Symbol('s'), {toString() { log.push('r'); return 'x'; }})",
];

test('replacing converts in V8\'s order and keeps the way V8 chose first', () => {
  assert.deepEqual(differencesFromV8('handle:conversions', CONVERSIONS.map((c) => `restoring(() => ${c})`),
                                     RESTORING), []);
});

// Random calls of replace and replaceAll whose search values and
// replacements convert themselves (and log it), some of them giving
// String.prototype, Object.prototype or Number.prototype a Symbol.replace
// as they do, some made when such a method was there before the call.
const CONVERTING_RECEIVERS = ["'ab ab'", "'b'", "''", '12121', "new String('abba')",
                              "({toString() { log.push('this'); return 'a b ab'; }})"];
const searchText = (text) => `toString() { log.push('search'); return '${text}'; }`;
const CONVERTING_SEARCHES = [
  "'b'", "''", "'ab'", '1', 'null', "new String('b')", `({${searchText('a')}})`,
  `({[Symbol.replace]: undefined, ${searchText('b')}})`, `({[Symbol.replace]: null, ${searchText('')}})`,
  `Object.assign(Object.create(null), {${searchText('ab')}})`,
  `({[Symbol.match]: true, flags: 'g', ${searchText('b')}})`, `({[Symbol.match]: 1, flags: 'yg', ${searchText('')}})`,
  `({[Symbol.match]: true, flags: 'i', ${searchText('b')}})`, `({[Symbol.match]: 'yes', ${searchText('b')}})`,
  `({[Symbol.match]: 0, flags: '', ${searchText('a')}})`, "Object.assign(/a/g, {[Symbol.replace]: undefined})",
  '/b/g', '/(a)|b/',
];
const INSTALLS = ['', `${LATE('String.prototype')}; `, `${LATE('Object.prototype')}; `, `${LATE('Number.prototype')}; `];
function convertingReplacement(g) {
  const text = g.text(6, "ab$&`'<1$");
  return g.pick([
    `'${text.replace(/'/g, "\\'")}'`, '12', 'undefined',
    `({toString() { ${g.pick(INSTALLS)}log.push('replacement'); return '${text.replace(/'/g, "\\'")}'; }})`,
    `new String('<$&>')`,
    "function (m, p) { log.push('fn', m, p); return '#'; }",
  ]);
}

function convertingCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const before = g.next() < 0.25 ? g.pick(INSTALLS.slice(1)).replace(/; $/, ', ') : '';
    const name = g.pick(['replace', 'replaceAll']);
    const call = stringCall(name, g.pick(CONVERTING_RECEIVERS), [g.pick(CONVERTING_SEARCHES), convertingReplacement(g)]);
    calls.push(`restoring(() => (${before}${call}))`);
  }
  return calls;
}

test('random replacements that convert themselves answer as V8 does', () => {
  for (let seed = 501; seed <= 508; ++seed)
    assert.deepEqual(differencesFromV8(`handle:converting${seed}`, convertingCalls(seed, 150), RESTORING), [],
                     `seed ${seed}`);
});

// $` and $', and the captures of a group inside a lookahead or lookbehind,
// copy up to the whole string at each place replaced: random calls on
// sentences of up to 1,000 characters, with regular expressions that hold
// such groups (beside escapes and character classes that only look like
// them) and replacements of up to 12 characters full of $ patterns, all
// answer, and as V8 does.  A result is compared by its length and a
// sample of its characters.
const LOOK_PARTS = ['(?=(a+))', '(?<=(b*))', '(?!(ab))', '(?<!(a))', '(?=(?<ahead>b|a))', '(?<=(?<behind>a))',
                    '(a)', '(?<own>b)', '(?:a|b)', '[(?=]', '\\(?=', 'b*', 'a', '.', '[\\]](?=(b))'];
const LOOK_REPLACEMENTS = ["$'", '$`', '$1', '$2', '$&', '$$', '$<ahead>', '$<behind>', '$<own>', '$<', '$0', 'x', '-'];
const DIGEST = `
    function digest(v) {
      if (typeof v !== 'string') return v;
      var step = 1 + Math.floor(v.length / 300), sample = '';
      for (var i = 0; i < v.length; i += step) sample += v[i];
      return [v.length, sample];
    }`;

function lookaroundCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const parts = Array.from({ length: 1 + Math.floor(g.next() * 3) }, () => g.pick(LOOK_PARTS));
    // A group name stands once in an expression.
    const source = parts.filter((p, j) => !/\?<[a-z]/.test(p) || parts.indexOf(p) === j).join('') || 'a';
    const flags = g.pick(['g', 'g', 'gi', '', 'y']);
    const sentence = `'${g.text(2, 'ab ')}'.repeat(${Math.floor(g.next() * 500)})`;
    let replacement = '';
    while (replacement.length < 10 && g.next() < 0.85) replacement += g.pick(LOOK_REPLACEMENTS);
    const rx = `/${source}/${flags}`;
    const form = g.next();
    const call = form < 0.5 ? `(${sentence}).replace(${rx}, ${JSON.stringify(replacement)})`
      : form < 0.7 ? `RegExp.prototype[Symbol.replace].call(${rx}, ${sentence}, ${JSON.stringify(replacement)})`
      : form < 0.85 ? `(${sentence}).replaceAll(${flags.includes('g') ? rx : `'${g.text(2, 'ab ')}'`}, ${JSON.stringify(replacement)})`
      : `(${sentence}).replace('${g.text(2, 'ab ')}', ${JSON.stringify(replacement)})`;
    calls.push(`digest(${call})`);
  }
  return calls;
}

test('$ patterns and captures in lookarounds on sentences of up to 1,000 characters answer as V8 does', () => {
  for (let seed = 601; seed <= 606; ++seed)
    assert.deepEqual(differencesFromV8(`handle:lookaround${seed}`, lookaroundCalls(seed, 40), DIGEST), [],
                     `seed ${seed}`);
});

// What replacing refuses by design, each with its reason: a receiver or a
// replacement that would have to be made a text before script code reads
// the flags of the regular expression searched for (that code could
// change the way the built-in then takes), and a conversion of the
// receiver that changes the search value's way since the call began (V8
// chose before converting).
const FLAGS_BY_CODE = "that is not a string, a search value's flags read by script code is refused";
const REPLACING_REFUSED = [
  ['replaceAll', "'abcb'.replaceAll({[Symbol.match]: true, get flags() { return 'g'; }, toString() { return 'b'; }}, " +
    "{toString() { return 'x'; }})", `with a replacement ${FLAGS_BY_CODE}`],
  ['replaceAll', "'abcb'.replaceAll({[Symbol.match]: true, flags: {toString() { return 'g'; }}, toString() { return 'b'; }}, " +
    "{toString() { return 'x'; }})", `with a replacement ${FLAGS_BY_CODE}`],
  ['replaceAll', "'abcb'.replaceAll(Object.defineProperty(/b/g, 'global', {get() { return true; }}), " +
    "{toString() { return 'x'; }})", `with a replacement ${FLAGS_BY_CODE}`],
  ['replaceAll', "String.prototype.replaceAll.call({toString() { return 'abcb'; }}, " +
    "{[Symbol.match]: true, get flags() { return 'g'; }, toString() { return 'b'; }}, 'x')", `with a receiver ${FLAGS_BY_CODE}`],
  ['matchAll', "String.prototype.matchAll.call(new String('abcb'), " +
    "{[Symbol.match]: true, flags: {toString() { return 'g'; }}, toString() { return 'b'; }})", `with a receiver ${FLAGS_BY_CODE}`],
  ['replaceAll', "String.prototype.replaceAll.call({toString() { sv[Symbol.replace] = () => 'late'; return 'abcb'; }}, " +
    "sv = {[Symbol.match]: true, flags: 'g', toString() { return 'b'; }}, 'x')",
   'a conversion to a string gave the search value a Symbol.replace that it had not when the call began; refused'],
  ['replaceAll', "String.prototype.replaceAll.call({toString() { sv.flags = 'y'; return 'abcb'; }}, " +
    "sv = {[Symbol.match]: true, flags: 'g', toString() { return 'b'; }}, 'x')",
   'a conversion to a string changed whether the search value is a regular expression, or its flags, since the call began; refused'],
  ['matchAll', "String.prototype.matchAll.call({toString() { sv[Symbol.match] = true; return 'abcb'; }}, " +
    "sv = {toString() { return 'b'; }})",
   'a conversion to a string changed whether the search value is a regular expression, or its flags, since the call began; refused'],
];

test('replacing refuses, with its reason, what script code could turn another way', () => {
  const code = `var out = [], sv; ${REPLACING_REFUSED.map(([, call]) =>
    `try { ${call}; out.push('answered'); } catch (e) { out.push(e.constructor.name + ': ' + e.message); }`).join('\n')}
    r = out;`;
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, 'handle:replacing'));
  const answers = meaning(p, 'go').r;
  m.remove_from_memory('handle:replacing');
  assert.deepEqual(answers.map((answer, i) => [REPLACING_REFUSED[i][1], answer]),
                   REPLACING_REFUSED.map(([name, call, why]) =>
                     [call, `RangeError: ${name}: ${why} in a grammar's script`]));
});

// Proxies with traps: the context's Proxy puts a forwarding handler in
// place of the grammar's, which reads each trap from the grammar's handler
// at its use and measures the list an ownKeys trap returns.  Within the
// bound every reader of that list, a trap set after the proxy was made or
// taken away, the this of every trap, proxies of arrays and functions,
// revoked proxies, handlers that are proxies or hold their traps by
// getters or on their prototypes, and Proxy and Proxy.revocable
// themselves answer as V8 does, the traps called (and logged) as V8 calls
// them.  `keyed(list)` makes a handler whose ownKeys trap returns `list`
// and whose traps log what they are asked, with whether their this is the
// handler.
const TRAPS_PRELUDE = `
    function keyed(list) {
      var h = {
        ownKeys(t) { log.push('ownKeys', String(this === h), String(t === target)); return list; },
        getOwnPropertyDescriptor(t, k) {
          log.push('gopd', String(k), String(this === h));
          return k === 'hidden' ? undefined : {value: 'v' + String(k), enumerable: k !== 'quiet', configurable: true};
        },
        get(t, k, r) { log.push('get', String(k), String(this === h), String(r === proxy)); return 'g' + String(k); },
      };
      var target = {}, proxy = new Proxy(target, h);
      return proxy;
    }
    function every(target) {
      var h = {};
      var names = ['get', 'set', 'has', 'deleteProperty', 'defineProperty', 'getOwnPropertyDescriptor',
                   'ownKeys', 'getPrototypeOf', 'setPrototypeOf', 'isExtensible', 'preventExtensions',
                   'apply', 'construct'];
      names.forEach(function (n) {
        h[n] = function () {
          log.push(n + ':' + String(this === h) + ':' + arguments.length);
          return Reflect[n].apply(null, arguments);
        };
      });
      return new Proxy(target, h);
    }
    function forIn(o) { var keys = []; for (var k in o) keys.push(k); return keys; }`;
const SHORT_LISTS = ["['a', 'b', 'quiet', 'hidden']", "{length: 2, 0: 'x', 1: 'y'}", "new String('ab')",
                     "Object.create({length: 1, 0: 'p'})", "['s', Symbol.iterator]", "new Proxy(['n', 'm'], {})",
                     "[]", "['d', 'd']", "['a', 1]", "'ab'", 'null', "{length: -1}", "{length: '2', 0: 'q', 1: 'r'}"];
const KEY_READERS = ['Object.keys(@)', 'Object.values(@)', 'Object.entries(@)', 'Object.getOwnPropertyNames(@)',
                     'Object.getOwnPropertySymbols(@)', 'Object.getOwnPropertyDescriptors(@)', 'Reflect.ownKeys(@)',
                     'forIn(@)', '({...@})', 'Object.assign({}, @)', 'JSON.stringify(@)', 'JSON.stringify({o: @}, null, 1)',
                     'Object.isFrozen(@)', 'Object.freeze(@)', 'Object.defineProperties({}, @)',
                     'Object.create(null, @)', 'Object.keys(Object.create(@))', 'forIn(Object.create(@))',
                     'Object.assign(@, {z: 1})'];
const TRAP_CALLS = [
  ...SHORT_LISTS.flatMap((list) => KEY_READERS.map((reader) => reader.replace(/@/g, `keyed(${list})`))),
  // A trap set on the handler after the proxy was made, taken away again,
  // set to null, or to a value that is no function.
  "(function () { var h = {}, p = new Proxy({a: 1}, h), out = [Object.keys(p)]; h.ownKeys = function () { " +
    "log.push(String(this === h)); return ['a', 'b']; }; out.push(Object.keys(p), Reflect.ownKeys(p), forIn(p)); " +
    'delete h.ownKeys; out.push(Object.keys(p)); h.ownKeys = null; out.push(Reflect.ownKeys(p)); return out; })()',
  "(function () { var h = {}, p = new Proxy({}, h); h.ownKeys = 1; return Object.keys(p); })()",
  "(function () { var h = {}, p = new Proxy({}, h); h.ownKeys = {}; return [...Object.keys(p)]; })()",
  "(function () { var h = {}, p = new Proxy({}, h); h.get = function (t, k) { return String(this === h) + String(k); }; " +
    'return [p.x, p[1], JSON.stringify({p: p})]; })()',
  "(function () { var h = {}, p = new Proxy([], h); h.has = function (t, k) { log.push(String(k)); return k === 'x'; }; " +
    "return ['x' in p, 0 in p, Reflect.has(p, 'y')]; })()",
  // Every trap with its this and the number of its arguments.
  "(function () { var p = every({a: 1}); p.b = 2; delete p.b; Object.defineProperty(p, 'c', {value: 3, configurable: true}); " +
    "return ['a' in p, p.a, Object.keys(p), Object.getPrototypeOf(p) === Object.prototype, Object.setPrototypeOf(p, null) === p, " +
    'Object.isExtensible(p), Object.preventExtensions(p) === p, Object.isExtensible(p)]; })()',
  "(function () { var f = every(function (a, b) { return [typeof this, a, b]; }); return [f(1, 2), f.call('t', 3), " +
    'new f(4).constructor === Object, typeof f, Reflect.ownKeys(f).length]; })()',
  "(function () { var C = every(class { constructor(x) { this.x = x; } }); return [new C(5).x, typeof C]; })()",
  // Proxies of arrays: IsArray, concat, JSON, keys and the list built-ins.
  "(function () { var p = new Proxy(['a', 'b'], {ownKeys(t) { log.push('ownKeys'); return Reflect.ownKeys(t); }}); " +
    "return [Array.isArray(p), Object.prototype.toString.call(p), JSON.stringify(p), Object.keys(p), [0].concat(p), " +
    'p.map(function (x) { return x + x; }), Array.from(p), [...p], forIn(p), Object.entries(p)]; })()',
  "(function () { var p = new Proxy(['a', 'b'], {ownKeys(t) { return ['length', '1', '0']; }}); " +
    'return [Reflect.ownKeys(p), Object.keys(p), Object.getOwnPropertyNames(p), JSON.stringify(p)]; })()',
  "(function () { var p = new Proxy([], {ownKeys() { return ['0']; }}); return Object.keys(p); })()",
  "(function () { var p = new Proxy(Object.preventExtensions({a: 1}), {ownKeys() { return ['a', 'b']; }}); return Object.keys(p); })()",
  // Revoked proxies, from Proxy.revocable.
  "(function () { var r = Proxy.revocable(['a'], {ownKeys(t) { log.push('ownKeys'); return ['0', 'length']; }}); " +
    'var out = [Object.keys(r.proxy), Array.isArray(r.proxy), Object.keys(r).join(), typeof r.revoke, r.revoke.length, ' +
    'r.revoke.name, r.revoke()]; r.revoke(); try { Object.keys(r.proxy); } catch (e) { out.push(e.message); } ' +
    'try { Array.isArray(r.proxy); } catch (e) { out.push(e.message); } out.push(typeof r.proxy); return out; })()',
  "(function () { var r = Proxy.revocable(function () { return 'called'; }, {}); var out = [r.proxy(), typeof r.proxy]; " +
    'r.revoke(); try { r.proxy(); } catch (e) { out.push(e.message); } out.push(typeof r.proxy); return out; })()',
  "(function () { var r = Proxy.revocable({}, {}); r.revoke(); var p = new Proxy({}, r.proxy); try { Object.keys(p); } " +
    'catch (e) { return e.message; } })()',
  "(function () { var h = {}, r = Proxy.revocable({}, h); h.ownKeys = function () { return ['late', String(this === h)]; }; " +
    'return Reflect.ownKeys(r.proxy); })()',
  "(function () { try { Proxy.revocable(1, {}); } catch (e) { return e.message; } })()",
  "(function () { try { Proxy.revocable({}, null); } catch (e) { return e.message; } })()",
  // Handlers that are proxies, hold a trap by a getter or on their
  // prototype, or are functions.
  "(function () { var hh, p = new Proxy({a: 1}, hh = new Proxy({}, {get(t, k, r) { log.push('trap read', String(k), " +
    "String(r === hh)); return undefined; }})); return [Object.keys(p), p.a, 'a' in p, delete p.a, forIn(p)]; })()",
  "(function () { var inner = {ownKeys() { log.push('inner', String(this === inner)); return ['q']; }}, " +
    'p = new Proxy({}, new Proxy(inner, {})); return [Object.keys(p), Reflect.ownKeys(p)]; })()',
  "(function () { var hp = new Proxy({}, {get(t, k, r) { log.push('read', String(k), String(r === hp)); " +
    "return k === 'ownKeys' ? function () { log.push(String(this === hp)); return ['w']; } : undefined; }}); " +
    'return [Reflect.ownKeys(new Proxy({}, hp)), Object.keys(new Proxy({w: 1}, hp))]; })()',
  "(function () { var hg = {get ownKeys() { log.push('getter', String(this === hg)); return function () { " +
    "log.push(String(this === hg)); return ['k']; }; }}; return Object.keys(new Proxy({}, hg)); })()",
  "(function () { var base = {ownKeys() { log.push(String(this === hp)); return ['j']; }}, hp = Object.create(base); " +
    'return Object.keys(new Proxy({}, hp)); })()',
  "(function () { var hf = function () {}; hf.ownKeys = function () { log.push(String(this === hf)); return ['f']; }; " +
    'return Reflect.ownKeys(new Proxy({}, hf)); })()',
  // Lists at the bound's length are V8's to read (here V8 throws at their
  // second element, which is no key).
  "(function () { var a = ['k']; a.length = 2 ** 20; return Reflect.ownKeys(new Proxy({}, {ownKeys() { return a; }})); })()",
  "Object.keys(new Proxy({}, {ownKeys() { return {length: 2 ** 20, 0: 'a', 1: 2}; }}))",
  // Proxy and Proxy.revocable themselves.
  "[typeof Proxy, Proxy.name, Proxy.length, 'prototype' in Proxy, Reflect.ownKeys(Proxy), Object.getPrototypeOf(Proxy) === Function.prototype, " +
    "Object.getOwnPropertyDescriptor(Proxy, 'revocable'), Object.getOwnPropertyDescriptor(Proxy, 'name'), " +
    "Proxy.revocable.name, Proxy.revocable.length, 'prototype' in Proxy.revocable, Reflect.ownKeys(Proxy.revocable)]",
  "(function () { try { Proxy({}, {}); } catch (e) { return [e.constructor === TypeError, e.message]; } })()",
  "(function () { try { new Proxy({}, 1); } catch (e) { return [e.constructor === TypeError, e.message]; } })()",
  "(function () { try { new Proxy(null, {}); } catch (e) { return e.message; } })()",
  "(function () { try { new Proxy({}); } catch (e) { return e.message; } })()",
  "(function () { try { new Proxy.revocable({}, {}); } catch (e) { return e.message; } })()",
  "(function () { try { class X extends Proxy {} } catch (e) { return e.message; } })()",
  "Object.keys(Reflect.construct(Proxy, [{a: 1}, {}], function () {}))",
  "Object.keys(new Proxy({b: 2}, {}, 'extra'))",
  "Object.keys(Reflect.apply(Proxy.revocable, null, [{c: 3}, {}]).proxy)",
];

test('proxies with traps answer as V8 does, their traps called as V8 calls them', () => {
  for (let start = 0; start < TRAP_CALLS.length; start += 150) {
    const calls = TRAP_CALLS.slice(start, start + 150);
    assert.deepEqual(differencesFromV8(`handle:traps${start}`, calls, TRAPS_PRELUDE), []);
  }
});

// The list an ownKeys trap returns is refused, before V8 reads any of it,
// when its length is read by a getter, a proxy's get trap or a conversion
// of an object (which could show V8 another length than the one measured),
// or passes kScriptBuiltinLimit; whichever reader asked, and whenever the
// trap was set.
const OWN_KEYS_LIST = "the length of the list a proxy's trap returned";
const OWN_KEYS_LONG = "the list a proxy's trap returned is longer than the limit of 1048576 elements";
const OWN_KEYS_REFUSED = [
  ["Object.keys(new Proxy({}, {ownKeys() { return {get length() { n++; return 1; }, 0: 'a'}; }}))",
   `${OWN_KEYS_LIST} ${GETTER} is refused`],
  ["Reflect.ownKeys(new Proxy({}, {ownKeys() { return Object.create({get length() { n++; return 0; }}); }}))",
   `${OWN_KEYS_LIST} ${GETTER} is refused`],
  ["for (var k in new Proxy({}, {ownKeys() { return new Proxy(['a'], {get(t, k) { n++; return t[k]; }}); }})) ;",
   `${OWN_KEYS_LIST} ${TRAP} is refused`],
  ["({...new Proxy({}, {ownKeys() { return {length: {valueOf() { n++; return 1; }}, 0: 'a'}; }})})",
   `${OWN_KEYS_LIST} that is an object (converted by script code) is refused`],
  ["Object.assign({}, new Proxy({}, {ownKeys() { var a = ['k']; a.length = 2 ** 20 + 1; return a; }}))", OWN_KEYS_LONG],
  ["JSON.stringify(new Proxy({}, {ownKeys() { return {length: 2 ** 32 - 1, get 0() { n++; return 'a'; }}; }}))",
   OWN_KEYS_LONG],
  ["Object.getOwnPropertyNames(Proxy.revocable({}, {ownKeys() { return {length: 2 ** 20 + 1}; }}).proxy)", OWN_KEYS_LONG],
  ["var h = {}, p = new Proxy({}, h); h.ownKeys = function () { return new String('x'.repeat(2 ** 20 + 1)); }; " +
   'Object.entries(p);', OWN_KEYS_LONG],
  ["Object.keys(new Proxy({}, new Proxy({}, {get(t, k) { return k === 'ownKeys' ? () => ({length: 2 ** 21}) : undefined; }})));",
   OWN_KEYS_LONG],
];

test('the list an ownKeys trap returns is refused, with its reason, past its bound', () => {
  const code = `var out = [], n = 0; ${OWN_KEYS_REFUSED.map(([call]) =>
    `try { ${call}; out.push('answered'); } catch (e) { out.push(e.constructor.name + ': ' + e.message); }`).join('\n')}
    r = [out, n];`;
  const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, 'handle:ownkeys'));
  const [answers, reads] = meaning(p, 'go').r;
  m.remove_from_memory('handle:ownkeys');
  assert.deepEqual(answers.map((answer, i) => [OWN_KEYS_REFUSED[i][0], answer]),
                   OWN_KEYS_REFUSED.map(([call, why]) =>
                     [call, `RangeError: ownKeys: ${why} in a grammar's script`]));
  // Nothing of a refused list was read by script code.
  assert.equal(reads, 0);
});

// Intl's objects are charged to the memory budget for as long as they live
// (v8_bounds.cpp, kIntlCharges): a few dozen formatters of every kind, with
// the options that make them heavier (time zones, calendars, numbering
// systems, compact notation, dateTimeField names), made by new, by a call
// without new (on a fresh object too), as a base class, and by Locale's
// maximize and minimize, kept in one list and used over and over, answer
// as in plain V8.
const KEPT_INTL = `var rv, sv;
  var LOCS = ['en', 'de', 'fr', 'es', 'it', 'ja', 'zh', 'ru', 'ar', 'pt', 'nl', 'sv', 'pl', 'tr', 'ko', 'he',
              'hi', 'fi', 'da', 'cs'];
  var ZONES = ['UTC', 'Europe/Berlin', 'Asia/Tokyo', 'America/New_York', 'Australia/Sydney'];
  var CALENDARS = ['gregory', 'japanese', 'buddhist', 'islamic', 'hebrew'];
  var SYSTEMS = ['latn', 'arab', 'deva', 'thai', 'hanidec'];
  var NUMBER_OPTIONS = [undefined, {notation: 'compact', compactDisplay: 'long'}, {style: 'currency', currency: 'EUR'},
                        {style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long'}, {notation: 'scientific'}];
  var NAME_TYPES = ['region', 'language', 'currency', 'script', 'dateTimeField'];
  var kept = [];
  for (var i = 0; i < 10; i++) {
    var l = LOCS[i], k = i % 5;
    kept.push(new Intl.DateTimeFormat(l, {timeZone: ZONES[k], calendar: CALENDARS[k], numberingSystem: SYSTEMS[k],
                                          dateStyle: 'full', timeStyle: 'long'}));
    kept.push(i % 2 ? Intl.NumberFormat(LOCS[i + 10], NUMBER_OPTIONS[k]) : new Intl.NumberFormat(l, NUMBER_OPTIONS[k]));
    kept.push(new Intl.PluralRules(l, {type: i % 2 ? 'ordinal' : 'cardinal'}));
    kept.push(new Intl.RelativeTimeFormat(LOCS[i + 10], {numeric: i % 2 ? 'auto' : 'always', numberingSystem: SYSTEMS[k]}));
    kept.push(new Intl.DisplayNames(l, {type: NAME_TYPES[k]}));
    kept.push(new Intl.Locale(l, {calendar: CALENDARS[k], numberingSystem: SYSTEMS[k]}));
  }
  kept.push(new (class extends Intl.DateTimeFormat {})('de', {timeZone: 'Asia/Tokyo'}));
  kept.push(Intl.DateTimeFormat.call(Object.create(Intl.DateTimeFormat.prototype), 'fr', {timeZone: 'UTC'}));
  kept.push(new Intl.Locale('zh').maximize(), new Intl.Locale('en-Latn-US').minimize());
  var NAME_CODES = {region: 'DE', language: 'pt-BR', currency: 'JPY', script: 'Cyrl', dateTimeField: 'weekday'};
  function use(o, n) {
    if (Object.getOwnPropertySymbols(o).length > 0)  // made by a call without new on an object
      return [Object.prototype.toString.call(o), Object.getPrototypeOf(o) === Intl.DateTimeFormat.prototype,
              o.format(n * 1e9), o.resolvedOptions().timeZone];
    if (o instanceof Intl.DateTimeFormat)
      return [o.format(n * 1e9), o.formatToParts(n * 1e10).length, o.formatRange(0, (n + 1) * 1e9),
              o.resolvedOptions()];
    if (o instanceof Intl.NumberFormat)
      return [o.format(n * 12345.678), o.format(-n), o.formatToParts(n * 1e6).length, o.formatRange(n, n + 1e4),
              o.resolvedOptions()];
    if (o instanceof Intl.PluralRules) return [o.select(n), o.select(n + 0.5), o.selectRange(n, n + 2), o.resolvedOptions()];
    if (o instanceof Intl.RelativeTimeFormat)
      return [o.format(-n, 'day'), o.format(n, 'year'), o.formatToParts(n, 'hour').length, o.resolvedOptions()];
    if (o instanceof Intl.DisplayNames) return [o.of(NAME_CODES[o.resolvedOptions().type]), o.resolvedOptions()];
    return [o.toString(), o.maximize().toString(), o.minimize().toString(), o.calendar];
  }`;

test('Intl objects of every kind kept in one parse and used answer as V8 does', () => {
  const count = 64;
  const calls = ['kept.length'];
  for (let round = 0; round < 3; ++round)
    for (let i = 0; i < count; ++i) calls.push(`use(kept[${i}], ${round + i % 7})`);
  assert.deepEqual(differencesFromV8('handle:kept_intl', calls, KEPT_INTL), []);
  const kept = JSON.parse(vm.runInNewContext(`${program(['kept.length'], KEPT_INTL)}; r`));
  assert.deepEqual(kept, [String(count), '']);
});

// Keys of 16,384 characters or more, which V8 hashes by their length alone,
// are counted by fromEntries and JSON.stringify's list of keys: within the
// limit, objects made from entries, lists of keys, descriptor objects,
// Maps and Sets answer as V8 does, and the reads the count makes (of a
// list's elements, an entry's key, a String or Number object's method)
// run no code of the script's: an element or key read by a getter or a
// proxy's trap, a key turned into a string by script code, is read once,
// by the built-in.  LONG[i] has 16,384 + i characters, LONG16[i] 16,384
// (ending in i), UNDER[i] 16,383 (hashed by their characters); `keysOf`
// and `textOf` write a long key or text as its length and its end.
const KEY_PRELUDE = `${PRELUDE}
    var LONG = [], LONG16 = [], UNDER = [];
    for (var n = 0; n < 6; n++) {
      LONG.push('k'.repeat(16384 + n));
      LONG16.push('k'.repeat(16380) + String(1000 + n));
      UNDER.push('u'.repeat(16379) + String(1000 + n));
    }
    function cut(k) { return typeof k === 'string' && k.length > 40 ? k.length + ':' + k.slice(-6) : k; }
    function keysOf(o) {
      return Reflect.ownKeys(o).map(function (k) {
        var d = Object.getOwnPropertyDescriptor(o, k);
        return [cut(typeof k === 'symbol' ? String(k) : k), 'value' in d ? cut(d.value) : 'accessor', d.enumerable];
      });
    }
    function textOf(s) { return typeof s === 'string' ? cut(s) : s; }
    function cutAll(x) {
      if (!Array.isArray(x)) return cut(x);
      var a = [];
      for (var i = 0; i < x.length; i++) a.push(cut(x[i]));
      return a;
    }
    function pairsOf(c) { var a = []; c.forEach(function (v, k) { a.push([cutAll(k), cutAll(v)]); }); return a; }
    var SK = new String(LONG[2]);`;

// Entries: arrays of every shape (holes, a key read by a getter or a
// proxy's trap, object, symbol, BigInt, number and long keys), objects
// and values that are no entry.
const ENTRIES = [
  "['a', 1]", "['b']", '[]', '[ , 2]', '[1.5, 3]', '[null, 4]', '[true, 5]', '[-0, 6]', '[10n, 7]',
  "[Symbol.iterator, 8]", "[{toString() { log.push('key'); return 'o'; }}, 9]", "[new String('s'), 10]",
  "[['x', 'y'], 11]", "[new Date(0), 12]", "({0: 'plain', 1: 13})",
  "Object.defineProperty(['g', 14], 0, {get() { log.push('get 0'); return 'g'; }})",
  "new Proxy(['p', 15], {get(t, k) { log.push('trap ' + String(k)); return t[k]; }})",
  "new Proxy(['q', 16], {})", '1', "'ab'", 'null', 'undefined',
  '[LONG[0], 20]', '[LONG[1], 21]', '[LONG[3]]', '[LONG16[0], 22]', '[LONG16[1], 23]', '[UNDER[0], 24]',
  '[UNDER[1], 25]', '[SK, 26]',
];

// A list of entries: an array (with a hole, or an element read by a
// getter), an array-like, a Set, a Map, an array's iterator, a generator.
function entryList(g) {
  const items = Array.from({ length: Math.floor(g.next() * 5) }, () => g.pick(ENTRIES));
  const list = `[${items.join(', ')}]`;
  return g.pick([
    list, list, list, `[${items.join(', ')}, , ['after', 1]]`,
    `Object.defineProperty(${list}, 0, {get() { log.push('element'); return ['e', 0]; }, enumerable: true})`,
    `${list}.values()`, `new Set(${list})`, `new Map([['m', 1], [LONG[4], 2], [LONG16[2], 3]])`,
    `(function* () { yield* ${list}; })()`, `({length: ${items.length}, __proto__: ${list}})`,
    `new Proxy(${list}, {})`,
  ]);
}

// What JSON.stringify is given as its list of keys: texts long and short,
// numbers, String and Number objects (one turned into a text by script
// code, one by its own methods), objects it ignores, a key read by a
// getter, duplicates.
const LIST_KEYS = [
  "'a'", "'b'", '5', '1.5', 'LONG[0]', 'LONG[1]', 'LONG16[0]', 'LONG16[3]', 'UNDER[2]', 'SK',
  "new String('a')", 'new Number(5)', 'new String(LONG[5])',
  "Object.assign(new String('z'), {toString() { log.push('toString'); return 'a'; }})",
  "Object.assign(new Number(7), {valueOf() { log.push('valueOf'); return 5; }})",
  '({})', 'null', 'true', "Symbol('s')",
];
const STRINGIFIED = [
  "({a: 1, b: [1, {a: 2}], 5: 'five', 1.5: 'x', z: 0})",
  "({[LONG[0]]: 1, [LONG16[0]]: {[LONG16[3]]: 2, a: 3}, [UNDER[2]]: 4, b: 5})",
  '[1, {a: 2}]', "({get a() { log.push('a'); return 1; }, [LONG[1]]: 2})",
];

// Descriptor objects for Object.create and defineProperties.
const DESCRIPTORS = [
  '({})', "({a: {value: 1, enumerable: true}, b: {get() { return 2; }}})",
  "({[LONG[0]]: {value: 1, enumerable: true}, [LONG16[1]]: {value: 2, writable: true}, [UNDER[0]]: {value: 3}})",
  "({[LONG[1]]: {value: 4, enumerable: true}, [Symbol.iterator]: {value: 5}})",
  "Object.defineProperty({}, LONG[2], {get() { log.push('descriptor'); return {value: 6, enumerable: true}; }, enumerable: true})",
  "({a: {value: 1, get() {}}})", '({a: 1})',
];

function keyCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const kind = g.next();
    if (kind < 0.4) {
      calls.push(`keysOf(Object.fromEntries(${entryList(g)}))`);
    } else if (kind < 0.65) {
      const keys = Array.from({ length: Math.floor(g.next() * 5) }, () => g.pick(LIST_KEYS));
      const list = g.pick([`[${keys.join(', ')}]`, `new Proxy([${keys.join(', ')}], {})`,
                           `Object.defineProperty([${keys.join(', ')}, 'b'], 0, {get() { log.push('key 0'); return 'a'; }})`]);
      calls.push(`textOf(JSON.stringify(${g.pick(STRINGIFIED)}, ${list}${g.pick(['', ', 1', ", '--'"])}))`);
    } else if (kind < 0.72) {
      // The same lists returned by a proxy's ownKeys trap (duplicates and
      // keys that are no names make V8 throw its TypeError).
      const keys = Array.from({ length: Math.floor(g.next() * 5) }, () => g.pick(LIST_KEYS));
      calls.push(`cutAll(Reflect.ownKeys(new Proxy({}, {ownKeys() { return [${keys.join(', ')}]; }})))`);
    } else if (kind < 0.85) {
      const descriptors = g.pick(DESCRIPTORS);
      calls.push(g.pick([`keysOf(Object.create(null, ${descriptors}))`,
                         `keysOf(Object.defineProperties({}, ${descriptors}))`,
                         `keysOf(Object.getPrototypeOf(Object.create({p: 1}, ${descriptors})))`]));
    } else {
      calls.push(g.pick([`pairsOf(new Map(${entryList(g)}))`,
                         `pairsOf(new Set(${entryList(g)}))`]));
    }
  }
  return calls;
}

test('objects made from entries and lists of keys, long keys among them, answer as V8 does', () => {
  for (let seed = 901; seed <= 908; ++seed)
    assert.deepEqual(differencesFromV8(`handle:answers${seed}`, keyCalls(seed, 150), KEY_PRELUDE), [], `seed ${seed}`);
});

// Calls of the size a grammar's script meets, and near the limit: many
// keys of 16,383 characters (V8 hashes them by their characters), keys of
// 16,384 characters up to the limit of 4,194,304 characters together.
const KEY_SIZES = [
  ['an object made from 10,000 ordinary entries and a list of 2,000 keys',
   "var e = []; for (var i = 0; i < 10000; i++) e.push(['key' + i, i]); var o = Object.fromEntries(e); " +
     "var k = []; for (var i = 0; i < 4000; i += 2) k.push('key' + i); var s = JSON.stringify(o, k); " +
     'r = [Object.keys(o).length, o.key9999, s.length, s.slice(0, 40)];'],
  ['2,000 keys of 16,383 characters, made into an object, a list of keys, a Map and a Set',
   "var P = 'a'.repeat(16383) + 'b'.repeat(2000), e = [], k = []; " +
     'for (var i = 0; i < 2000; i++) { e.push([P.slice(i, i + 16383), i]); k.push(P.slice(i, i + 16383)); } ' +
     'var o = Object.fromEntries(e); var s = JSON.stringify(o, k); ' +
     'r = [Object.keys(o).length, o[k[1999]], s.length, new Map(e).size, new Set(k).size, ' +
     'Object.keys(Object.create(null, Object.fromEntries(e.map(function (p) { return [p[0], {value: p[1], enumerable: true}]; })))).length];'],
  ['256 keys of 16,384 characters, at the limit, and 128 of 32,768',
   "var out = []; for (var L of [16384, 32768]) { var n = 2 ** 22 / L, P = 'a'.repeat(L) + 'b'.repeat(n), e = [], k = []; " +
     'for (var i = 0; i < n; i++) { e.push([P.slice(i, i + L), i]); k.push(P.slice(i, i + L)); } ' +
     'var o = Object.fromEntries(e); out.push(Object.keys(o).length, o[k[n - 1]], JSON.stringify(o, k).length); } r = out;'],
];

describe('long keys within the limit answer as plain V8', () => {
  KEY_SIZES.forEach(([name, code], i) => {
    it(name, () => {
      const expected = vm.runInNewContext(`var r; ${code}; r`);
      const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, `handle:keysize${i}`));
      assert.deepEqual(meaning(p, 'go').r, JSON.parse(JSON.stringify(expected)));
      m.remove_from_memory(`handle:keysize${i}`);
    });
  });
});

// Searches of texts, bounded by the characters they can compare: random
// calls of indexOf, includes, lastIndexOf, startsWith, endsWith, split,
// replace and replaceAll on texts of up to 1 MiB (one- and two-byte) with
// phrases of every length a grammar uses (empty, a few characters, 300 of
// a 1 MiB text, 1,000 of a 64 K one, found or not), positions and limits,
// values converted to texts (objects that log it), regular expressions
// given to includes, and first arguments that carry their own
// Symbol.split or Symbol.replace; regular expressions that are one literal
// of a few hundred characters; lists of strings searched (strings of the
// same length among them) and sorted.  A text result is compared by its
// length and a sample of its characters, a list by its length and its ends.
const SEARCH_PRELUDE = `${PRELUDE}${DIGEST}
    var seed = 7;
    function rnd() { seed = (seed * 48271) % 2147483647; return seed / 2147483647; }
    var unit = '';
    for (var i = 0; i < 4096; i++) unit += 'abcdefgh '[Math.floor(rnd() * 9)];
    var mid = '';
    for (var j = 0; j < 16; j++) mid += unit.slice(j * 7) + unit.slice(0, j * 7);
    var big = mid.repeat(16), wide = mid.replace(/a/g, '\\u0101');
    var p300 = big.slice(300000, 300300), p1000 = mid.slice(20000, 21000), miss300 = p300.slice(0, 299) + 'Z';
    var w300 = wide.slice(40000, 40300), words = mid.split(' ');
    var same = [p300, miss300, mid.slice(7, 307), p300.toUpperCase(), p1000, 'ab', p300.slice(0)];
    function brief(v) {
      if (!Array.isArray(v)) return digest(v);
      return [v.length].concat(v.slice(0, 3).map(digest), v.slice(-2).map(digest));
    }`;
const SEARCH_RECEIVERS = ['big', 'mid', 'wide', 'p300', "'ab abba'", "new String(mid)", '12121', "''",
                          "({toString() { log.push('this'); return mid; }})"];
const SEARCH_METHODS = ['indexOf', 'includes', 'lastIndexOf', 'startsWith', 'endsWith', 'split', 'replace', 'replaceAll'];
const SEARCH_REPLACEMENTS = ["'x'", "''", "'[$&]'", "'$$'", "(m, p) => { log.push(p); return '#'; }"];

function searchPhrase(g, method) {
  const start = Math.floor(g.next() * 60000);
  const phrases = [
    'p300', 'p1000', 'miss300', 'w300', "''", `'${g.text(3, 'abh ')}'`, `mid.slice(${start}, ${start + Math.floor(g.next() * 600)})`,
    `wide.slice(${start}, ${start + Math.floor(g.next() * 400)})`, '1', 'null', 'undefined', "' '",
    "({toString() { log.push('text'); return p300; }})",
  ];
  if (method === 'includes' || method === 'startsWith' || method === 'endsWith')
    phrases.push('/ab/g', "({[Symbol.match]: false, toString() { log.push('text'); return 'ab'; }})");
  const protocol = { split: 'split', replace: 'replace', replaceAll: 'replace' }[method];
  // (One whose method a getter or a get trap gives is refused beside a
  // string long enough for a search to pass the bound: see below.)
  if (protocol) phrases.push(protocolObject(g, protocol, false));
  return g.pick(phrases);
}

function searchCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const kind = g.next();
    if (kind < 0.75) {
      const method = g.pick(SEARCH_METHODS);
      const phrase = searchPhrase(g, method);
      const more = method === 'split' ? g.pick(LIMITS)
        : method.startsWith('replace') ? `, ${g.pick(SEARCH_REPLACEMENTS)}` : g.pick(POSITIONS);
      calls.push(`(rv = ${g.pick(SEARCH_RECEIVERS)}, sv = ${phrase}, brief(String.prototype.${method}.call(rv, sv${more})))`);
    } else if (kind < 0.85) {
      // A literal of a few hundred characters, and what a text makes of it.
      const literal = g.pick(['p300', 'miss300', 'w300', 'mid.slice(100, 400)']);
      const flags = g.pick(["''", "'g'", "'gu'", "'m'"]);
      const use = g.pick(['rx.test(t)', 'matchOf(rx.exec(t))', 'matchOf(t.match(rx))', 'brief(t.replace(rx, "<$&>"))',
                          'brief(t.split(rx))', 't.search(rx)', 't.search(rx.source)']);
      calls.push(`(rx = new RegExp(${literal}, ${flags}), t = ${g.pick(['big', 'mid', 'wide'])}, ${use})`);
    } else {
      const list = g.pick(['same', 'words', 'words.slice(0, 50)', '[p300, , undefined, 1, p300.slice(1) + "a"]',
                           'Object.create(same)', "({length: 3, 0: p300, 2: miss300})"]);
      const method = g.pick(['indexOf', 'includes', 'lastIndexOf', 'sort', 'toSorted']);
      const args = method === 'sort' || method === 'toSorted' ? ''
        : `${g.pick(['p300', 'miss300', "'ab'", 'p1000', 'same[2]', "'abba'", 'words[3]'])}${g.pick(POSITIONS)}`;
      const receiver = method === 'sort' ? `${list}.slice ? ${list}.slice() : ${list}` : list;
      calls.push(`brief(Array.prototype.${method}.call(${receiver}${args ? `, ${args}` : ''}))`);
    }
  }
  return calls;
}

test('searches of short and long phrases in texts of up to 1 MiB, and of lists of strings, answer as V8 does', () => {
  for (let seed = 701; seed <= 706; ++seed)
    assert.deepEqual(differencesFromV8(`handle:search${seed}`, searchCalls(seed, 60),
                                       `${SEARCH_PRELUDE}\n    var rx, t;`), [], `seed ${seed}`);
});

// The searches at the sizes the bound lets through, and a little past what
// V8's skip tables cover, where V8 compares at every place.
const SEARCHED = [
  ['a 1,000-character phrase compared at every place of a 64 K text',
   "var s = 'a'.repeat(2 ** 16 - 1), t = 'a'.repeat(999) + 'b'; " +
     "r = [s.indexOf(t), s.includes(t), s.split(t).length, s.replace(t, 'x').length, s.replaceAll(t, 'x').length];"],
  ['a phrase of 400 characters compared at every place of a 1 MiB text',
   "var s = 'a'.repeat(2 ** 20), t = 'ab' + 'a'.repeat(398); r = [s.indexOf(t), s.indexOf('a'.repeat(400), 9)];"],
  ['phrases of 251 to 400 characters compared at every place of a 512 Ki text',
   "var s = 'a'.repeat(2 ** 19); r = []; for (var k of [251, 252, 400]) " +
     "{ var t = 'ab' + 'a'.repeat(k - 2); r.push(s.includes(t), s.split(t).length); }"],
  ['a two-byte phrase of 1,000 characters in a 64 K text, with positions',
   "var s = '\\u0101'.repeat(2 ** 16 - 1000) + '\\u0101b'.repeat(500), t = '\\u0101'.repeat(998) + '\\u0101b'; " +
     'r = [s.indexOf(t), s.indexOf(t, 64000), s.includes(t, 2 ** 16), s.lastIndexOf(t), s.replaceAll(t, "").length];'],
  ['a regular expression of one literal of 300 characters over 1 MiB',
   "var Y = 'abcdefgh', s = Y.repeat(2 ** 17), rx = new RegExp(Y.repeat(37) + 'abcZ', 'g'); " +
     "r = [rx.test(s), s.search(rx), s.split(rx).length, s.replace(rx, '').length, (s.slice(400) + Y.repeat(37) + 'abcZ').match(rx)];"],
  ['lists of 1,000 strings of 1,000 characters searched and sorted',
   "var s = 'a'.repeat(2000), list = []; for (var i = 0; i < 1000; i++) list.push(s.slice(i, i + 1000)); " +
     "list[500] = 'a'.repeat(999) + 'b'; r = [list.indexOf('a'.repeat(999) + 'b'), list.includes('b'.repeat(1000)), " +
     "list.lastIndexOf(s.slice(0, 1000)), list.toSorted().indexOf(list[500]), list.sort().length];"],
  // sort without a compare function compares texts by a function of the
  // wrapper: the same order, the same conversions in the same order, the
  // same errors.
  ['sorts without a compare function of every kind of element',
   "var log = [], o = (t) => ({toString() { log.push(t); return t; }}); r = [" +
     "[3, 1, undefined, , 10, 2, 'b', 'a', -0, 0, NaN, 1e21, 25, 100].sort(), " +
     "[o('z'), 'y', o('x'), undefined, o('w')].toSorted(), log.splice(0).join(), " +
     "Array.prototype.sort.call({length: 4, 0: 'd', 2: o('b'), 3: 'c'}), log.splice(0).join(), " +
     "[1, 2].sort(undefined), ['\u00e9', 'e', 'E', '\u0101', 'z', ''].sort(), [[2, 1], [1, 2], 'x'].sort(), " +
     "[{valueOf() { return 1; }, toString() { return 'b'; }}, 'a'].sort().map(String), " +
     "(function () { try { [Symbol('s'), 1].sort(); } catch (e) { return e.constructor.name + ': ' + e.message; } })(), " +
     "(function () { try { [1, 2].toSorted(5); } catch (e) { return e.constructor.name; } })(), " +
     "(function () { var a = [3, 2, 1]; return [a.sort() === a, a]; })()];"],
];

describe('searches at the sizes the bounds let through answer as plain V8', () => {
  SEARCHED.forEach(([name, code], i) => {
    it(name, () => {
      const expected = vm.runInNewContext(`var r; ${code}; r`);
      const p = m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${code} %};`, `handle:searched${i}`));
      assert.deepEqual(meaning(p, 'go').r, JSON.parse(JSON.stringify(expected)));
      m.remove_from_memory(`handle:searched${i}`);
    });
  });
});

// Beside a string long enough for a search to pass the bound, a search
// value (and split's limit, and test's text) that converts itself is made
// a text by the measure, in V8's order, and the built-in answers as V8's:
// the conversions logged, the errors of a symbol, a BigInt limit, a
// regular expression given to includes, replaceAll's flags.
const LONG_CONVERSIONS = [
  "big.split({toString() { log.push('sep'); return 'ab'; }}, {valueOf() { log.push('limit'); return 3; }})",
  "big.split({toString() { log.push('sep'); return 'ab'; }}, {valueOf() { log.push('limit'); return 0; }})",
  "big.split({toString() { log.push('sep'); return 'ab'; }}, {valueOf() { log.push('limit'); return 1n; }})",
  'big.split(undefined, 2)', 'big.split(null, 2)', "big.split(Symbol('x'))", "big.indexOf(Symbol('x'))",
  "big.replaceAll({[Symbol.match]: true, flags: 'g', toString() { log.push('s'); return 'ab'; }}, 'x').length",
  "big.replaceAll({[Symbol.match]: true, flags: 'i', toString() { log.push('s'); return 'ab'; }}, 'x').length",
  "big.replaceAll(Object.assign(/ab/g, {[Symbol.replace]: undefined}), {toString() { log.push('r'); return '<$&>'; }}).length",
  'big.includes(/a/)',
  "big.includes({[Symbol.match]: false, toString() { log.push('s'); return 'ab'; }})",
  "big.includes({[Symbol.match]: 0, toString() { log.push('s'); return 'a'.repeat(300) + 'b'; }})",
  "big.indexOf({toString() { log.push('s'); return 'cab'; }}, {valueOf() { log.push('pos'); return 5; }})",
  "String.prototype.indexOf.call({toString() { log.push('this'); return big; }}, {toString() { log.push('s'); return 'zz'; }})",
  "big.replace({toString() { log.push('s'); return 'ab'; }}, {toString() { log.push('r'); return '[$&]'; }}).length",
  "big.replace({toString() { log.push('s'); return 'ab'; }}, function (m) { log.push('fn', m); return '#'; }).length",
  "rx300.test({toString() { log.push('t'); return big; }})", 'rx300.test(big)', 'RegExp.prototype.test.call(5, big)',
];

test('search values converted beside a long string answer as V8 does', () => {
  assert.deepEqual(differencesFromV8('handle:longconversions', LONG_CONVERSIONS,
                                     "var big = 'xyab'.repeat(2 ** 16) + 'cab', rx300 = new RegExp('xyab'.repeat(75) + 'q');"),
                   []);
});

// concat when script code runs inside it (an element's getter, a hole read
// through a prototype with an indexed getter, a species constructor or
// getter, a getter of Symbol.isConcatSpreadable, a proxy's trap): V8's own
// concat would run that code between two of its native steps, so the call
// is made as steps of script code, which must answer as V8 does, the order
// of every getter, trap and constructor call included.  `holes` writes a
// result with its own keys and length (JSON writes a hole as null), and
// `restoring` takes back what a call put on the prototypes.  Rows after the
// first species assignment also meet V8 whose species lookups are no longer
// free of script code (a plain array is then retried on a receiver of the
// wrapper's own).
const CONCAT_PRELUDE = `${PRELUDE}
    function accessed(list, index, value) {
      return Object.defineProperty(list, index, {get() { log.push('get ' + index); return value; },
                                                 enumerable: true, configurable: true});
    }
    function holes(r) {
      return r !== null && typeof r === 'object' ? [show(r), Object.keys(r).join(), r.length] : r;
    }
    function revokedFunction() { var p = Proxy.revocable(function () {}, {}); p.revoke(); return p.proxy; }
    class MyArr extends Array {}
    class Logged extends Array {
      constructor(...a) { log.push('construct ' + a.length + ' ' + a[0]); super(...a); }
    }
    function restoring(call) {
      try { return call(); } finally {
        delete Array.prototype[1]; delete Array.prototype[2]; Array.prototype.length = 0;
        delete Object.prototype[1];
        delete String.prototype[Symbol.isConcatSpreadable];
      }
    }`;
const CONCAT_STEPS = [
  // Elements that getters give, in the receiver, the arguments, beyond holes.
  "holes([0].concat(accessed([1, 2, 3], 1, 'g'), [4]))",
  "holes(accessed([1, , 3], 0, 'g').concat([, 5], 'x'))",
  "holes(Array.prototype.concat.call('ab', accessed([7], 0, 'x'), 'c'))",
  "holes(Array.prototype.concat.call(5, accessed([], 2, 'far'), null))",
  "holes([, , 'c', , ].concat(accessed([, 'b'], 0, 'a'), [, ], undefined))",
  // Holes read through a prototype that holds indexed properties.
  "holes([].concat(Object.setPrototypeOf([, , 'own'], Object.defineProperty({1: 'p'}, 0, " +
    "{get() { log.push('proto 0'); return 'q'; }})), ['z']))",
  "restoring(() => (Object.defineProperty(Array.prototype, 1, {get() { log.push('AP 1'); return 'ap'; }, " +
    "configurable: true}), holes([1, , 3].concat([, 'b']))))",
  "restoring(() => (Object.prototype[1] = 'op', holes([1, , 3].concat(accessed([9], 0, 'x'), [, ]))))",
  // Array-likes that ask to be spread, by a data property or a getter.
  "holes([0].concat({length: 3, 0: 'a', 2: 'c', [Symbol.isConcatSpreadable]: true}, " +
    "{get [Symbol.isConcatSpreadable]() { log.push('spread?'); return true; }, length: 2, 1: 'y'}))",
  "holes([0].concat({get [Symbol.isConcatSpreadable]() { log.push('spread?'); return false; }, length: 2}))",
  "holes([].concat(Object.defineProperty({length: 2, [Symbol.isConcatSpreadable]: true}, 1, " +
    "{get() { log.push('get 1'); return 'v'; }})))",
  "holes([].concat((function () { return arguments; })(1, 2), accessed([3], 0, 'g')))",
  "restoring(() => (String.prototype[Symbol.isConcatSpreadable] = true, " +
    "holes(Array.prototype.concat.call('xy', accessed([1], 0, 'g'), new String('z')))))",
  // Proxies of lists, with traps other than get.
  "holes([0].concat(new Proxy([1, , 3], {has(t, k) { log.push('has ' + String(k)); return k in t; }}), [4]))",
  "holes(Array.prototype.concat.call(new Proxy(['r', , 't'], {has(t, k) { log.push('has ' + String(k)); " +
    "return k in t; }}), 'x'))",
  "holes([].concat(new Proxy({length: 2, 0: 'a', [Symbol.isConcatSpreadable]: true}, " +
    "{has(t, k) { log.push('has ' + String(k)); return k in t; }}), accessed([5], 0, 'f')))",
  // Species: subclasses, constructors that log, objects and proxies made
  // by a species, a constructor read by a getter.
  "(rv = MyArr.from([1, 2]).concat([3], 4), [holes(rv), rv instanceof MyArr, rv.constructor.name])",
  "(rv = Logged.from([1]).concat(accessed([2], 0, 'g'), [, 3]), [holes(rv), rv instanceof Logged])",
  "(rv = [1, 2], rv.constructor = {[Symbol.species]: function (n) { log.push('species ' + n + ' ' + " +
    "(new.target !== undefined)); return {}; }}, holes(rv.concat([3, , 5], 'x')))",
  "(rv = [1], rv.constructor = {[Symbol.species]: function () { return new Proxy([], {defineProperty(t, k, d) " +
    "{ log.push('define ' + String(k) + ' ' + show(d)); return Reflect.defineProperty(t, k, d); }, " +
    "set(t, k, v) { log.push('set ' + String(k) + ' ' + v); t[k] = v; return true; }}); }}, holes(rv.concat(['b'])))",
  "(rv = [1], Object.defineProperty(rv, 'constructor', {get() { log.push('constructor'); return Array; }}), " +
    "holes(rv.concat([2])))",
  "(rv = [1], rv.constructor = undefined, holes(rv.concat([2], accessed([3], 0, 'g'))))",
  "(rv = [1], rv.constructor = {[Symbol.species]: null}, holes(rv.concat([2])))",
  "(rv = [1], rv.constructor = MyArr, rv = rv.concat(accessed([2], 0, 'g')), [holes(rv), rv instanceof MyArr])",
  // The errors, after what ran before them.
  "(rv = [1], rv.constructor = {[Symbol.species]: 5}, rv.concat([2]))",
  "(rv = [1], rv.constructor = {[Symbol.species]: {}}, rv.concat([2]))",
  "(rv = [1], rv.constructor = {[Symbol.species]: revokedFunction()}, rv.concat([2]))",
  "(rv = [1], rv.constructor = revokedFunction(), rv.concat([2]))",
  "[1].concat(accessed([2], 0, 'x'), Object.defineProperty([0], 0, {get() { throw new RangeError('from a getter'); }}))",
  "(rv = [1], rv.constructor = {[Symbol.species]: function () { return Object.freeze([]); }}, rv.concat([2]))",
  "(rv = [1], rv.constructor = {[Symbol.species]: function () { return Object.defineProperty({}, 'length', " +
    "{value: 0, writable: false}); }}, rv.concat([2]))",
  "(rv = [1], rv.constructor = {[Symbol.species]: function () { return Object.defineProperty([], 0, " +
    "{value: 0, writable: false, configurable: false}); }}, rv.concat([2]))",
  "[1].concat(accessed([2], 0, 'x'), revoked())",
  "[].concat(accessed([2], 0, 'x'), {[Symbol.isConcatSpreadable]: true, length: 1n})",
  "[].concat({get [Symbol.isConcatSpreadable]() { log.push('spread?'); return true; }, length: Symbol('n')})",
  "Array.prototype.concat.call(undefined, accessed([1], 0, 'g'))",
  // Plain calls, which V8 (after the species assignments above) retries
  // on a receiver of the wrapper's own.
  "holes([1, , 3].concat([4], 'x', [[5]]))",
  "holes(Array.prototype.concat.call(new String('st'), [1], {length: 1, 0: 'n'}))",
  "holes([].concat())",
];

test('concat made as steps of script code answers as V8 does', () => {
  assert.deepEqual(differencesFromV8('handle:concatsteps', CONCAT_STEPS, CONCAT_PRELUDE), []);
});

// RegExp's [Symbol.replace] and [Symbol.split] with an exec of script code:
// V8 reads each match to its "length" in one native step, so a match of
// length 2^32 - 1 ended the process.  [Symbol.replace] then runs through a
// proxy of its receiver that measures each match (every read, write and
// exec call still goes to the receiver itself), and [Symbol.split] with its
// limit made at most 2^20 + 1 (converted where V8 converts it): both must
// answer as V8 does, with the same calls of getters, setters, execs,
// conversions and species constructors, in the same order.
const REGEXP_PRELUDE = `${PRELUDE}
    function matcher(matches, extra) {
      var n = 0, m = {lastIndex: 0, exec(s) {
        log.push('exec ' + s + ' ' + (this === m) + ' ' + m.lastIndex);
        return n < matches.length ? matches[n++] : null;
      }};
      return Object.assign(m, extra);
    }
    function logged(object, key, value) {
      return Object.defineProperty(object, key, {get() { log.push('get ' + key); return value; },
                                                 set(v) { log.push('set ' + key + ' ' + v); }, configurable: true});
    }`;
const REGEXP_STEPS = [
  "RegExp.prototype[Symbol.replace].call(matcher([{0: 'b', 1: 'c', length: 2, index: 1}]), 'abc', '[$1$&$2$$]')",
  "RegExp.prototype[Symbol.replace].call(matcher([{0: 'b', length: 1, index: 1, groups: {g: 'G'}}]), 'abc', '<$<g>$<h>$<>')",
  "RegExp.prototype[Symbol.replace].call(matcher([{0: 'a', length: 1, index: 0}, {0: '', length: 1, index: 2}], " +
    "{global: true, unicode: false}), 'abc', '-')",
  "RegExp.prototype[Symbol.replace].call(logged(logged(matcher([{0: 'a', length: 1, index: 0}]), 'global', true), " +
    "'lastIndex', 0), 'abc', 'x')",
  "RegExp.prototype[Symbol.replace].call(matcher([{0: 'ab', 1: undefined, 2: {toString() { log.push('capture'); " +
    "return 'C'; }}, length: 3, index: 0}]), 'abc', function () { log.push(show([...arguments])); return 'R'; })",
  "RegExp.prototype[Symbol.replace].call(matcher([{0: 'b', length: 1, index: {valueOf() { log.push('index'); " +
    "return 1; }}}]), 'abc', 'x')",
  "RegExp.prototype[Symbol.replace].call(matcher([5]), 'abc', 'x')",
  "RegExp.prototype[Symbol.replace].call({exec: null}, 'abc', 'x')",
  "(rv = /b/g, rv.exec = function (s) { log.push('own exec ' + (this === rv)); return RegExp.prototype.exec.call(this, s); }, " +
    "'abcb'.replace(rv, '[$&]'))",
  "(rv = /(?<l>b)/g, rv.exec = function (s) { return RegExp.prototype.exec.call(this, s); }, " +
    "'abcb'.replace(rv, (m, p1, i, s, g) => { log.push(show([m, p1, i, g])); return '#'; }))",
  "(rv = Object.defineProperty(/b/g, 'lastIndex', {writable: false}), 'abcb'.replace(rv, 'x'))",
  "(rv = /b/, rv.extra = 1, 'abcb'.replace(rv, (m) => m.toUpperCase()))",
  "(rv = new Proxy(/b/g, {get(t, k) { log.push('get ' + String(k)); return Reflect.get(t, k); }}), " +
    "RegExp.prototype[Symbol.replace].call(rv, 'abcb', 'x'))",
  // [Symbol.split]: limits of every kind, species that log, captures cut at the limit.
  ...['', ', undefined', ', 2', ", '1'", ', 0', ', -1', ', 2 ** 32 + 1', ', null', ', 1n', ", Symbol('l')",
      ", {valueOf() { log.push('limit'); return 2; }}", ', {valueOf() { return 2n; }}']
    .map((limit) => `'a-b--c'.split(/-/${limit})`),
  "RegExp.prototype[Symbol.split].call({constructor: {[Symbol.species]: function (rx, flags) { log.push('species ' + flags); " +
    "return matcher([{0: '', 1: 'p', 2: 'q', length: 3}, null], {set lastIndex(v) { log.push('li ' + v); }, " +
    "get lastIndex() { return 1; }}); }}, flags: 'g'}, 'ab', 2)",
  "RegExp.prototype[Symbol.split].call({constructor: {[Symbol.species]: function () { return matcher([{length: 4, 1: 'x'}]); }}, " +
    "flags: {toString() { log.push('flags'); return 'y'; }}}, 'abc', {valueOf() { log.push('limit'); return 3; }})",
  "(rv = /-/, rv.constructor = {[Symbol.species]: function (r, f) { log.push('species ' + f); return new RegExp(r, f); }}, " +
    "'a-b'.split(rv))",
];

test('RegExp methods with an exec of script code answer as V8 does', () => {
  assert.deepEqual(differencesFromV8('handle:regexpsteps', REGEXP_STEPS, REGEXP_PRELUDE), []);
});

// flat whose species runs script code (a subclass, a species constructor
// that logs, a constructor getter) or that walks a list behind a proxy's
// has trap: V8's own flat would run that code after the lists were
// measured, so the call is made as steps of script code, which must answer
// as V8 does.
const FLAT_STEPS = [
  "(rv = MyArr.from([[1, [2]], , 3]).flat(), [holes(rv), rv instanceof MyArr])",
  "(rv = Logged.from([[1], [2, [3]]]).flat(Infinity), [holes(rv), rv instanceof Logged])",
  "(rv = [[1, , 2], 3], rv.constructor = {[Symbol.species]: function (n) { log.push('species ' + n); return {}; }}, " +
    'holes(rv.flat()))',
  "(rv = [[1], [[2]]], Object.defineProperty(rv, 'constructor', {get() { log.push('constructor'); return Array; }}), " +
    'holes(rv.flat(2)))',
  "(rv = [[1], 2], rv.constructor = {[Symbol.species]: function () { return Object.freeze([]); }}, rv.flat())",
  "(rv = [[1], 2], rv.constructor = {[Symbol.species]: 5}, rv.flat())",
  "holes([new Proxy([1, , [2]], {has(t, k) { log.push('has ' + String(k)); return k in t; }}), 3].flat(2))",
  "holes(new Proxy([[1], , [2, [3]]], {has(t, k) { log.push('has ' + String(k)); return k in t; }}).flat(" +
    "{valueOf() { log.push('depth'); return 1; }}))",
  "holes([[1, accessed([2], 0, 'g')], new Proxy([4], {has(t, k) { log.push('has ' + String(k)); return k in t; }})].flat(0))",
  // An element that flat copies, read by a getter, at the last level.
  "holes([accessed([1, 2], 0, 'g'), [3, , 4]].flat())",
  "holes([[accessed([1, , 2], 1, 'h')], [[5]]].flat(2))",
  "(rv = [1, 2], Object.setPrototypeOf(rv, Object.defineProperty([], 5, {get() { log.push('proto 5'); return 'p'; }})), " +
    'rv.length = 7, holes([rv, [8]].flat()))',
];

test('flat made as steps of script code answers as V8 does', () => {
  assert.deepEqual(differencesFromV8('handle:flatsteps', FLAT_STEPS, CONCAT_PRELUDE), []);
});

// Locale lists with elements that are objects: Intl makes each a text by
// script code as it reads the list, and that code may change an element it
// reads later; Intl reads the list through a proxy of the wrapper's own
// that counts every text as it comes (a tag of 2**29 characters took 4 s
// and 2 GB), and must answer as V8 does, errors and their order included.
const LOCALE_STEPS = [
  "(rv = ['fr', {toString() { log.push('t'); rv[3] = 'it'; return 'nl'; }}, , 'de'], Intl.getCanonicalLocales(rv))",
  "(rv = [{toString() { log.push('a'); rv.length = 1; return 'es'; }}, 'pt'], Intl.getCanonicalLocales(rv))",
  "Intl.getCanonicalLocales([new String('sv'), new Intl.Locale('ja'), {toString() { log.push('o'); return 'ko'; }}, 'sv'])",
  "Intl.getCanonicalLocales(Object.create([{toString() { log.push('proto'); return 'pt'; }}]))",
  "Intl.getCanonicalLocales([{toString() { log.push('x'); return 'en'; }}, 5, {toString() { log.push('never'); return 'de'; }}])",
  "Intl.getCanonicalLocales([{toString() { log.push('y'); return 'not a tag!'; }}, {toString() { log.push('never'); return 'de'; }}])",
  "Intl.getCanonicalLocales([{toString() { return Symbol('s'); }}])",
  "Intl.getCanonicalLocales([{toString() { throw new SyntaxError('from toString'); }}])",
  "(1234.5).toLocaleString([{valueOf() { log.push('valueOf'); return 'de'; }, toString: null}])",
  "new Intl.NumberFormat([{toString() { log.push('nf'); return 'de-CH'; }}], {style: 'percent'}).format(0.5)",
  "'a'.localeCompare('B', [{toString() { log.push('lc'); return 'sv'; }}])",
  "Intl.DateTimeFormat.supportedLocalesOf({length: 2, 0: {toString() { log.push('dt'); return 'fr'; }}, 1: 'xx'})",
  "'I'.toLocaleLowerCase([{toString() { log.push('tr'); return 'tr'; }}])",
];

test('locale lists of objects converted by script code answer as V8 does', () => {
  assert.deepEqual(differencesFromV8('handle:localesteps', LOCALE_STEPS, PRELUDE), []);
});

// Texts with combining marks, normalized in the four forms and compared,
// answer as V8 does: accents precomposed and not, Vietnamese with two
// marks on a letter, Hangul syllables and their jamo, emoji sequences
// (skin tones, joiners, flags, keycaps), Zalgo text of a few dozen marks
// out of order, and runs just within kScriptCombiningRunLimit (256 marks,
// counted as the compatibility decomposition makes them: U+0F73 is two,
// U+1F82 a letter and three), of marks inside and outside the basic plane,
// alone and repeated through texts of some thousands of characters (which
// the bound reads, a chunk at a time, surrogate pairs across chunks).
const MARKED_TEXTS = [
  "'caf\\u00e9'", "'cafe\\u0301'", "'\\u00c5ngstr\\u00f6m'", "'A\\u030angstro\\u0308m'", "'\\ufb01 \\u2460 \\u00bd'",
  "'Ti\\u1ebfng Vi\\u1ec7t c\\u00f3 d\\u1ea5u'", "'Tie\\u0302\\u0301ng Vie\\u0323\\u0302t'", "'\\u1ec7\\u0323\\u0302'",
  "'\\ud55c\\uad6d\\uc5b4'", "'\\u1112\\u1161\\u11ab\\u1100\\u116e\\u11a8'", "'\\u1100\\u1161\\u11a8\\u0301'",
  "'\\ud83d\\udc69\\ud83c\\udffd\\u200d\\ud83d\\udcbb \\ud83c\\uddeb\\ud83c\\uddf7 1\\ufe0f\\u20e3 \\ud83d\\udc4d\\ud83c\\udffb'",
  "zalgo(40)", "zalgo(90)",
  "'a' + '\\u0301'.repeat(128) + '\\u0316'.repeat(128)",
  "'\\u1f82' + '\\u0f73'.repeat(126) + '\\u0301'",
  "'q' + '\\ud834\\udd65\\u0301'.repeat(128)",
  "('x' + '\\u0315\\u0300\\u0316\\u0334'.repeat(64)).repeat(40)",
  "('Vi\\u1ec7t ' + zalgo(60) + ' \\ud834\\udd65\\ud834\\udd6e\\u0301 ').repeat(300)",
  "'\\u0301'.repeat(255) + 'e\\u0301'",
];

function markedCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  for (let i = 0; i < count; ++i) {
    const text = g.pick(MARKED_TEXTS);
    if (g.next() < 0.6) {
      calls.push(`digest(String.prototype.normalize.call(${text}${g.pick(['', ", 'NFC'", ", 'NFD'", ", 'NFKC'", ", 'NFKD'"])}))`);
    } else {
      calls.push(`(${text}).localeCompare(${g.pick(MARKED_TEXTS)}${g.pick(['', ", 'vi'", ", 'ko'", ", ['de', 'sv']", ", undefined, {sensitivity: 'base'}"])})`);
    }
  }
  return calls;
}

// Real locale tags (variants, scripts, regions, Unicode extensions with
// keywords and attributes, private use of a handful of parts, and tags of
// exactly kScriptLocaleSubtagLimit subtags) through every reader of
// tags: Intl.Locale from a text and from an Intl.Locale, the constructors'
// resolved locale, supportedLocalesOf, getCanonicalLocales, the locale
// methods of numbers, BigInts, dates and strings, and localeCompare; as a
// text, in a list, as a String object or an object that converts itself
// (logged) in a list, and as an Intl.Locale.
const REAL_TAGS = [
  "'de-CH-1996'", "'en-u-ca-buddhist-nu-thai'", "'zh-Hant-TW'", "'sr-Latn-RS'", "'ja-JP-u-ca-japanese'",
  "'sl-rozaj-biske-1994'", "'en-x-private-use-of-a-few-parts'", "'de-DE-u-co-phonebk-ka-shifted'",
  "'en-US-u-ca-gregory-co-emoji-cu-usd-fw-mon-hc-h23-kf-upper-kn-true-ks-level2-ms-metric-nu-latn-rg-gbzzzz-sd-usca-tz-usnyc-va-posix-t-de-h0-hybrid-x-a-b-c'",
  "'en-u-' + Array.from({length: 126}, (_, i) => 'a' + (100 + i)).join('-')",
  "'en-x-' + 'ab-'.repeat(125) + 'b'",
  "'en-' + Array.from({length: 30}, (_, i) => 'v' + (1000 + i)).join('-')",
  "'en-' + Array.from({length: 127}, (_, i) => 'v' + (1000 + i)).join('-')",
];

function tagCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  const given = (tag) => g.pick([tag, `[${tag}]`, `['fr', ${tag}, 'fr']`, `[new String(${tag})]`,
                                 `[{toString() { log.push('tag'); return ${tag}; }}]`, `new Intl.Locale(${tag})`,
                                 `[new Intl.Locale(${tag}), ${tag}]`]);
  for (let i = 0; i < count; ++i) {
    const tag = g.pick(REAL_TAGS);
    const kind = g.next();
    if (kind < 0.15) {
      calls.push(`new Intl.Locale(${g.pick([tag, `new Intl.Locale(${tag})`])}${g.pick(['', ", {numeric: true}"])}).toString()`);
    } else if (kind < 0.35) {
      const name = g.pick(INTL_CONSTRUCTORS);
      calls.push(`new Intl.${name}(${given(tag)}, ${INTL_OPTIONS[name] || 'undefined'}).resolvedOptions().locale`);
    } else if (kind < 0.5) {
      calls.push(`Intl.${g.pick(INTL_CONSTRUCTORS)}.supportedLocalesOf(${given(tag)})`);
    } else if (kind < 0.65) {
      calls.push(`Intl.getCanonicalLocales(${given(tag)})`);
    } else if (kind < 0.9) {
      const [receiver, method] = g.pick(LOCALE_METHODS);
      const options = method.startsWith('Date') ? ", {timeZone: 'UTC'}" : '';
      calls.push(`${method}.call(${receiver}, ${given(tag)}${options})`);
    } else if (kind < 0.95) {
      calls.push(`'a\\u0301'.localeCompare('\\u00e1', ${given(tag)})`);
    } else {
      calls.push(`new Intl.DisplayNames('en', {type: 'language'}).of(${g.pick([tag, `new Intl.Locale(${tag})`])})`);
    }
  }
  return calls;
}

// Lists whose elements convert themselves as Intl reads them: the
// conversion runs when V8's would (after the tags before it are checked,
// not at all after an invalid one), and what it changes of the list
// is read as V8 reads it.
const CONVERTING_LISTS = [
  "(sv = [{toString() { log.push('first'); sv[1] = 'ja'; return 'en'; }}, 'fr'], sv)",
  "(sv = [{toString() { log.push('first'); delete sv[1]; return 'en'; }}, 'fr', 'de'], sv)",
  "(sv = [{toString() { log.push('first'); Object.defineProperty(sv, 1, {get() { log.push('got'); return 'it'; }}); return 'en'; }}, 'fr'], sv)",
  "['not a tag!', {toString() { log.push('never'); return 'en'; }}]",
  "[{toString() { log.push('bad'); return 'not a tag!'; }}, {toString() { log.push('never'); return 'en'; }}]",
  "Object.freeze([{toString() { log.push('frozen'); return 'de'; }}])",
  "[{toString() { return Symbol('s'); }}]",
  "[{toString() { throw new EvalError('thrown'); }}]",
  "[{[Symbol.toPrimitive](hint) { log.push(hint); return 42; }}]",
  "[{toString() { log.push('a'); return 'de-CH-1996'; }}, new String('sr-Latn-RS'), {toString() { log.push('b'); return 'de-ch-1996'; }}]",
  "Object.assign(Object.create([{toString() { log.push('inherited'); return 'nl'; }}]), {length: 1})",
];

test('texts with combining marks and real locale tags answer as V8 does', () => {
  const prelude = `${PRELUDE}
    function digest(s) {
      if (typeof s !== 'string') return s;
      var h = 0;
      for (var i = 0; i < s.length; i++) h = (Math.imul(h, 31) + s.charCodeAt(i)) | 0;
      return [s.length, h, s.slice(0, 12)];
    }
    function zalgo(n) {
      var marks = '\\u0300\\u0316\\u0334\\u0345\\u0315\\u031b\\u0327\\u0338\\u035c\\u0361\\u20d2\\u05b0';
      var s = 'Z';
      for (var i = 0; i < n; i++) s += marks[(i * 7) % marks.length];
      return s;
    }`;
  for (let seed = 701; seed <= 708; ++seed)
    assert.deepEqual(differencesFromV8(`handle:answers${seed}`, markedCalls(seed, 80), prelude), [], `seed ${seed}`);
  for (let seed = 801; seed <= 808; ++seed)
    assert.deepEqual(differencesFromV8(`handle:answers${seed}`, tagCalls(seed, 120), prelude), [], `seed ${seed}`);
  const converting = CONVERTING_LISTS.flatMap((list) => [
    `Intl.getCanonicalLocales(${list})`, `new Intl.NumberFormat(${list}).resolvedOptions().locale`,
    `(5).toLocaleString(${list})`, `'a'.localeCompare('b', ${list})`]);
  assert.deepEqual(differencesFromV8('handle:answers_converting', converting, prelude), []);
});

// The table of combining marks the bound reads (src/combining_marks.cpp) is
// the one this Node.js's own normalize gives: a mark it lacked would leave
// runs of it unmeasured.
test('the table of combining marks is that of the host\'s Unicode data', () => {
  const { execFileSync } = require('node:child_process');
  const path = require('node:path');
  const root = path.join(__dirname, '..', '..', '..');
  execFileSync(process.execPath, [path.join(root, 'scripts', 'combining_marks.js'), '--check',
                                   path.join(root, 'src', 'combining_marks.cpp')], { stdio: 'pipe' });
});

// Intl objects made with options of every kind answer as V8 does: short
// texts (numberingSystem, calendar, timeZone, unit, currency, style,
// notation, hourCycle, ...), numbers and booleans, invalid values that
// throw their RangeError or TypeError, and options that script code gives
// (getters, objects converted by toString or Symbol.toPrimitive, a proxy's
// get trap, a getter on a prototype, options read after a locale list that
// script code converts), which Intl reads through a stand-in that measures
// each text as it comes: the reads, conversions and their order are V8's.
const OPTION_CALLS = [
  "new Intl.NumberFormat('en', {numberingSystem: 'arab'}).format(1234.5)",
  "new Intl.NumberFormat('en', {style: 'unit', unit: 'kilometer-per-hour', unitDisplay: 'long'}).format(50)",
  "new Intl.NumberFormat('de', {style: 'currency', currency: 'EUR', currencyDisplay: 'name'}).format(3.5)",
  "new Intl.NumberFormat('en', {notation: 'compact', compactDisplay: 'long', minimumFractionDigits: 1}).format(123456)",
  "new Intl.NumberFormat('en', {useGrouping: 'min2', signDisplay: 'always', roundingMode: 'floor', maximumFractionDigits: 0}).format(12345.7)",
  "new Intl.NumberFormat('en', {numberingSystem: 'nope'}).resolvedOptions().numberingSystem",
  "new Intl.NumberFormat('en', {style: 'currency'})",
  "new Intl.NumberFormat('en', {style: 'unit', unit: 'parsec'})",
  "new Intl.NumberFormat('en', {currency: 'EURO', style: 'currency'})",
  "new Intl.NumberFormat('en', {notation: 'weird'})",
  "new Intl.NumberFormat('en', {minimumIntegerDigits: {valueOf() { log.push('digits'); return 3; }}, numberingSystem: {toString() { log.push('ns'); return 'thai'; }}}).format(7)",
  "new Intl.NumberFormat('en', {get style() { log.push('style'); return 'percent'; }, get numberingSystem() { log.push('ns'); return 'latn'; }}).format(0.25)",
  "new Intl.NumberFormat('en', {style: {[Symbol.toPrimitive](hint) { log.push(hint); return 'percent'; }}}).format(0.5)",
  "new Intl.NumberFormat('en', {unit: {toString() { return Symbol('u'); }}, style: 'unit'})",
  "new Intl.NumberFormat('en', {style: {toString() { throw new SyntaxError('from toString'); }}})",
  "new Intl.NumberFormat('en', new Proxy({style: 'percent'}, {get(t, k) { log.push(String(k)); return t[k]; }})).format(0.5)",
  "new Intl.NumberFormat('en', Object.create({get currency() { log.push('proto'); return 'JPY'; }, style: 'currency'})).format(5)",
  "new Intl.NumberFormat('en', 'percent').resolvedOptions().style",
  "new Intl.NumberFormat('en', null)",
  "(1234.5).toLocaleString('en', {style: 'currency', currency: 'USD'})",
  "(1234.5).toLocaleString('en', {style: 'currency', get currency() { log.push('c'); return 'CHF'; }})",
  "(12n).toLocaleString('hi', {numberingSystem: 'deva', minimumIntegerDigits: 4})",
  "(12n).toLocaleString('en', {style: 'unit', unit: {toString() { log.push('u'); return 'liter'; }}})",
  "new Intl.DateTimeFormat('en', {timeZone: 'Europe/Berlin', hourCycle: 'h11', hour: 'numeric'}).format(0)",
  "new Intl.DateTimeFormat('en', {calendar: 'islamic', dateStyle: 'full', timeZone: 'UTC'}).format(0)",
  "new Intl.DateTimeFormat('en', {timeZone: 'Mars/Olympus'})",
  "new Intl.DateTimeFormat('en', {hourCycle: 'h25'})",
  "new Intl.DateTimeFormat('en', {dateStyle: 'full', hour: 'numeric'})",
  "new Intl.DateTimeFormat('en', {get timeZone() { log.push('tz ' + (this === undefined)); return 'Asia/Tokyo'; }, get year() { log.push('y'); return 'numeric'; }}).format(0)",
  "(sv = {get weekday() { log.push('wd ' + Object.keys(this)); return 'long'; }, timeZone: 'UTC'}, new Intl.DateTimeFormat('en', sv).format(0))",
  "new Intl.DateTimeFormat('en', {timeZone: {toString() { log.push('tz'); return 'America/New_York'; }}, hour12: {valueOf() { log.push('never'); }}}).resolvedOptions().hour12",
  "new Intl.DateTimeFormat('en', {fractionalSecondDigits: {valueOf() { log.push('fsd'); return 2; }}, second: 'numeric', timeZone: 'UTC'}).format(1234)",
  "new Date(0).toLocaleString('en', {timeZone: 'Australia/Sydney', calendar: 'japanese'})",
  "new Date(0).toLocaleDateString('fa', {numberingSystem: 'latn', timeZone: {toString() { log.push('tz'); return 'UTC'; }}})",
  "new Date(0).toLocaleTimeString('en', {timeZone: 'No/Where'})",
  "new Intl.PluralRules('en', {type: 'ordinal'}).select(2)",
  "new Intl.PluralRules('en', {type: {toString() { log.push('t'); return 'cardinal'; }}, minimumFractionDigits: 1}).select(1)",
  "new Intl.PluralRules('en', {type: 'many'})",
  "new Intl.RelativeTimeFormat('en', {numeric: 'auto', style: 'short', numberingSystem: 'arab'}).format(-1, 'day')",
  "new Intl.RelativeTimeFormat('en', {get numeric() { log.push('n'); return 'always'; }}).format(1, 'day')",
  "new Intl.RelativeTimeFormat('en', {style: 'tiny'})",
  "new Intl.DisplayNames('en', {type: 'language', languageDisplay: 'standard', fallback: 'none'}).of('xx')",
  "new Intl.DisplayNames('en', {type: {toString() { log.push('dn'); return 'currency'; }}}).of('EUR')",
  "new Intl.DisplayNames('en', {})",
  "new Intl.DisplayNames('en', 'region')",
  "new Intl.Locale('en', {calendar: 'gregory', hourCycle: 'h23', numberingSystem: 'latn', numeric: true, caseFirst: 'upper', collation: 'emoji'}).toString()",
  "new Intl.Locale('en', {region: 'GB', script: 'Latn', language: 'fr'}).toString()",
  "new Intl.Locale('en', {calendar: 'not a type'})",
  "new Intl.Locale('en', {language: {toString() { log.push('l'); return 'de'; }}, get region() { log.push('r'); return 'AT'; }}).toString()",
  "new Intl.Locale('en', 'x')",
  "'a'.localeCompare('B', 'en', {sensitivity: 'base', caseFirst: 'upper', numeric: true})",
  "'a'.localeCompare('b', 'de', {collation: {toString() { log.push('co'); return 'phonebk'; }}, usage: 'search'})",
  "'a'.localeCompare('b', 'en', {sensitivity: 'loud'})",
  "Intl.NumberFormat.supportedLocalesOf(['de', 'xx'], {localeMatcher: 'lookup'})",
  "Intl.DateTimeFormat.supportedLocalesOf('de', {localeMatcher: 'nope'})",
  "Intl.PluralRules.supportedLocalesOf('de', {get localeMatcher() { log.push('lm'); return 'best fit'; }})",
  "new Intl.NumberFormat([{toString() { log.push('tag'); sv.numberingSystem = 'thai'; return 'en'; }}], (sv = {numberingSystem: 'arab'})).format(3)",
  "(sv = {numberingSystem: 'latn'}, new Intl.NumberFormat('en', {get style() { sv.x = 1; return 'decimal'; }}).format(1))",
];

test('Intl objects made with options of every kind answer as V8 does', () => {
  assert.deepEqual(differencesFromV8('handle:options', OPTION_CALLS, PRELUDE), []);
});

// Regular expressions whose exec is script code (own, a subclass's, on an
// object that is no RegExp, behind a species of split), giving results of
// every shape (captures, named groups, an index to convert, null, values
// read by getters, through proxies, converted by script code, changed
// after exec returned), met by replace, replaceAll, split and the other
// string and RegExp methods: RegExp's replace and split hand V8 a
// stand-in of such an expression, which measures each result where V8
// reads it; within the bounds they answer as V8 does, with exec, the
// getters and the species called as V8 calls them, with the same this
// and in the same order.
const EXEC_PRELUDE = `
    function results(list) {
      var n = 0;
      return function (s) {
        log.push('exec', typeof s, String(s), String(this === rv), String(this.lastIndex), arguments.length);
        return n < list.length ? list[n++] : null;
      };
    }
    function delegating(s) {
      log.push('delegated', String(this === rv), String(this.lastIndex));
      return RegExp.prototype.exec.call(this, s);
    }`;
const EXEC_RECEIVERS = [
  "(function () { var r = /a/g; r.exec = results([{0: 'a', 1: 'x', length: 2, index: 1}, {0: '', length: 1, index: 3}, " +
    "{0: 'b', length: 1, index: 0}]); return r; })()",
  "(function () { var r = /a/; r.exec = results([{0: 'ab', 1: undefined, 2: 'b', length: 3, index: 2, " +
    "groups: {x: 'X', y: undefined}}]); return r; })()",
  "(function () { var r = /a/y; r.exec = results([null]); return r; })()",
  "(function () { var r = /(a)(?<n>b)?/g; r.exec = delegating; return r; })()",
  "(function () { var r = /b/; r.exec = delegating; r.lastIndex = 1; return r; })()",
  "(function () { var r = /,/gu; r.exec = delegating; return r; })()",
  "new (class extends RegExp { exec(s) { log.push('sub', String(this === rv), String(this.lastIndex)); " +
    "return super.exec(s); } })('(b)|a', 'g')",
  "new (class extends RegExp { exec(s) { log.push('sub'); return super.exec(s); } " +
    "static get [Symbol.species]() { log.push('species'); return RegExp; } })(',', 'g')",
  "new (class Q extends RegExp { exec(s) { log.push('Q', String(this.lastIndex), this.flags); return super.exec(s); } })(',')",
  "({exec: results([{0: 'b', length: 1, index: 1}]), global: false, flags: '', lastIndex: 0})",
  "({get global() { log.push('global'); return true; }, get unicode() { log.push('unicode'); return false; }, " +
    "get flags() { log.push('flags'); return 'g'; }, lastIndex: 0, " +
    "exec: results([{0: 'a', length: 1, index: 0}, {0: 'b', length: 1, index: 4}])})",
  "({exec: 5, global: false})",
  "(function () { var r = /a/g; r.exec = 5; return r; })()",
  "(function () { var r = /a/; r.exec = function () { return 5; }; return r; })()",
  "(function () { var r = /a/; r.exec = results([{get length() { log.push('length'); return 3; }, " +
    "get 0() { log.push('0'); return 'a'; }, get 1() { log.push('1'); return {toString() { log.push('toString'); return 'T'; }}; }, " +
    "get index() { log.push('index'); return {valueOf() { log.push('valueOf'); return 1; }}; }, " +
    "get groups() { log.push('groups'); return {get x() { log.push('x'); return 7; }}; }}]); return r; })()",
  "(function () { var r = /a/g; r.exec = results([new Proxy({0: 'a', length: 2, 1: 'c', index: 0}, " +
    "{get(t, k) { log.push('get', String(k)); return t[k]; }})]); return r; })()",
  "(function () { var r = /a/; r.exec = results([{0: 'a', length: '2', 1: 'L', index: '1'}]); return r; })()",
  "(function () { var r = /a/; r.exec = results([{0: 'a', length: {valueOf() { log.push('length valueOf'); return 2; }}, " +
    "1: 'V', index: -5}]); return r; })()",
  "(function () { var r = /a/; r.exec = results([{0: 'a', length: -1, index: 2.7, groups: 'gs'}]); return r; })()",
  "(function () { var r = /a/; r.exec = results([{0: 'a', length: 2, 1: Symbol('c'), index: 0}]); return r; })()",
  "(function () { var r = /a/; r.exec = results([{0: 'a', length: 1, index: 0, groups: null}]); return r; })()",
  "(function () { var r = /a/g; r.exec = results([Object.freeze({0: 'a', length: 2, 1: 3, index: 1})]); return r; })()",
  "(function () { var r = /a/g; r.exec = results([['b', 'c'], {0: 7, length: 1, index: 5, groups: undefined}]); return r; })()",
  "(function () { var r = /a/g, o = {0: 'a', length: 2, 1: 'x', index: 0}, n = 0; " +
    "r.exec = function () { if (n++ === 0) return o; o.length = 3; o[2] = 'late'; return null; }; return r; })()",
  "(function () { var r = /,/; r.constructor = {get [Symbol.species]() { log.push('species'); " +
    "return function (src, fl) { log.push('made', String(src === rv), fl, String(new.target !== undefined)); " +
    "var q = new RegExp(src, fl); q.exec = function (s) { log.push('split exec', String(this === q), String(this.lastIndex)); " +
    "return RegExp.prototype.exec.call(this, s); }; return q; }; }}; return r; })()",
  "(function () { var r = /,/; r.constructor = {[Symbol.species]: function () { return {exec: results([{0: ',', length: 2, 1: 'c', " +
    "index: 1}]), lastIndex: 0}; }}; return r; })()",
  "(function () { var r = /,/; r.constructor = {[Symbol.species]: null}; return r; })()",
  "(function () { var r = /,/; r.constructor = {[Symbol.species]: 5}; return r; })()",
  "(function () { var r = /,/; r.constructor = 7; return r; })()",
  "(function () { var r = /,/g; r.constructor = undefined; r.exec = delegating; return r; })()",
  "(function () { var r = /a/g; r.exec = results([]); Object.defineProperty(r, 'lastIndex', {writable: false}); return r; })()",
];
const EXEC_USES = [
  "'xaybzab'.replace(rv, @)", "'xaybzab'.replaceAll(rv, @)", "RegExp.prototype[Symbol.replace].call(rv, 'ab,ba', @)",
  "'a,b,,c'.split(rv)", "'a,b,,c'.split(rv, 2)", "RegExp.prototype[Symbol.split].call(rv, 'ab', %)",
  "matchOf('xaybz'.match(rv))", "spread('xaybz'.matchAll(rv))", "'xaybz'.search(rv)", 'rv.test(\'xab\')',
];
const EXEC_REPLACEMENTS = [
  "'[$&|$1|$2|$<x>|$`|$\\'|$$|$<n>]'", "'-'", "'$<'", "(...a) => { log.push(show(a)); return '<' + a[0] + '>'; }",
  "function () { log.push(typeof this); return {toString() { log.push('result'); return 'R'; }}; }",
  "{toString() { log.push('replacement'); return '$1'; }}",
];
const EXEC_LIMITS = ['undefined', '1', "{valueOf() { log.push('limit'); return 3; }}"];

// A use with its replacement (@) and limit (%) picked (by functions: a
// replacement text's $ patterns are the call's, not this one's).
const filled = (g, use) =>
  use.replace('@', () => g.pick(EXEC_REPLACEMENTS)).replace('%', () => g.pick(EXEC_LIMITS));

function execCalls(seed, count) {
  const g = generator(seed);
  const calls = [];
  // Every receiver with every use, then random ones.
  for (const receiver of EXEC_RECEIVERS)
    for (const use of EXEC_USES)
      calls.push(`(rv = ${receiver}, ${filled(g, use)})`);
  while (calls.length < count) calls.push(`(rv = ${g.pick(EXEC_RECEIVERS)}, ${filled(g, g.pick(EXEC_USES))})`);
  return calls;
}

test('expressions whose exec is script code answer as V8 does', () => {
  for (const seed of [701, 702, 703]) {
    const calls = execCalls(seed, EXEC_RECEIVERS.length * EXEC_USES.length + 150);
    for (let start = 0; start < calls.length; start += 150) {
      assert.deepEqual(differencesFromV8(`handle:exec${seed}_${start}`, calls.slice(start, start + 150),
                                         PRELUDE + EXEC_PRELUDE), [], `seed ${seed}`);
    }
  }
});
