// Within their bounds, the bounded built-ins of a grammar's script answer
// exactly as V8's own do: random calls of concat, the key lists of Object
// and Reflect, Object.assign, lastIndexOf and the list built-ins on
// array-likes, run in a grammar's block and in a fresh context of the
// host's V8 (the oracle), give the same JSON text, errors included.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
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
  const text = (max) => Array.from({ length: Math.floor(next() * (max + 1)) }, () => pick('aab')).join('');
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

// One program that makes every call and writes what each gave (or threw)
// as one JSON text, with the conversions that the call made, in their
// order; symbols are written as their description.
function program(calls) {
  return `var out = [], log = [];
    function show(v) {
      return JSON.stringify(v, function (k, x) {
        return typeof x === 'symbol' ? String(x) : x === undefined ? 'undefined' : x;
      });
    }
    ${calls.map((c) => `try { out.push(show(${c})); } catch (e) { out.push(e.constructor.name + ': ' + e.message); }
      out.push(log.splice(0).join());`).join('\n')}
    r = JSON.stringify(out);`;
}

test('bounded built-ins within their bounds answer as V8 does', () => {
  for (const seed of [1, 2, 3, 4, 5, 6, 7, 8]) {
    const calls = randomCalls(seed, 150);
    const code = program(calls);
    const expected = JSON.parse(vm.runInNewContext(`${code}; r`));
    const p = m.build_sentence_parser(
      m.compile_fst_from_text(`TopRule = go {% ${code} %};`, `handle:answers${seed}`));
    const actual = JSON.parse(meaning(p, 'go').r);
    calls.forEach((call, i) => assert.deepEqual(actual.slice(2 * i, 2 * i + 2),
                                                expected.slice(2 * i, 2 * i + 2), `seed ${seed}: ${call}`));
    m.remove_from_memory(`handle:answers${seed}`);
  }
});
