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
