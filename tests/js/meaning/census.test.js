// The census of a grammar script's context (src/v8_census.cpp): a walker
// written here, not the module's, lists every function a grammar's block can
// reach, and each must have a class in builtin_census(); a V8 started with
// flags that add built-ins the census does not know has them taken out of
// every context.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { meaning, runNodeAsync, buildDir } = require('../helpers');

// The census is exported by the test build of the module only.
const TEST_MODULE = path.join(buildDir, 'jswexanlu_with_generator.node');

// The block: every function reachable from the same roots as the module's
// walk, level by level through own properties (values, getters, setters),
// then through prototypes not yet reached.  Each function comes with every
// name it is held by (the holder's shortest name and the key) and whether
// its source text is V8's "[native code]".  The wrapper program's own
// globals are not built-ins and are left out.
const WALK_BLOCK = `
  var roots = {};
  var gen = function* () {}, agen = async function* () {}, afn = async function () {};
  var P = Object.getPrototypeOf;
  var own = function (p, h) { var got = []; p.then = function (a, b) { got.push(a, b); }; h(p); return got; };
  var thunks = function () {
    var q = Promise.resolve(), got = [];
    q.then = function (f) { got.push(f); };
    var fs = own(Promise.resolve(), function (p) { p.finally(function () { return q; }); });
    fs[0](0); fs[1](0);
    return got;
  };
  var settle = [];
  new Promise(function (a, b) { settle = [a, b]; });
  var list = [
    ['globalThis', function () { return globalThis; }],
    ['%ThrowTypeError%', function () { 'use strict'; return Object.getOwnPropertyDescriptor(arguments, 'callee').get; }],
    ['%IteratorPrototype%', function () { return P(P([].keys())); }],
    ['%AsyncIteratorPrototype%', function () { return P(P(agen.prototype)); }],
    ['%ArrayIteratorPrototype%', function () { return P([].keys()); }],
    ['%StringIteratorPrototype%', function () { return P('x'[Symbol.iterator]()); }],
    ['%MapIteratorPrototype%', function () { return P(new Map().keys()); }],
    ['%SetIteratorPrototype%', function () { return P(new Set().keys()); }],
    ['%RegExpStringIteratorPrototype%', function () { return P('x'.matchAll(/x/g)); }],
    ['%GeneratorFunction%', function () { return P(gen).constructor; }],
    ['%GeneratorFunction.prototype%', function () { return P(gen); }],
    ['%GeneratorFunction.prototype.prototype%', function () { return P(gen.prototype); }],
    ['%AsyncGeneratorFunction%', function () { return P(agen).constructor; }],
    ['%AsyncGeneratorFunction.prototype%', function () { return P(agen); }],
    ['%AsyncGeneratorFunction.prototype.prototype%', function () { return P(agen.prototype); }],
    ['%AsyncFunction%', function () { return P(afn).constructor; }],
    ['%AsyncFunction.prototype%', function () { return P(afn); }],
    ['%BoundFunction%', function () { return Math.max.bind(null); }],
    ['%ProxyRevocationFunction%', function () { return Proxy.revocable({}, {}).revoke; }],
    ['%PromiseResolveFunction%', function () { return settle[0]; }],
    ['%PromiseRejectFunction%', function () { return settle[1]; }],
    ['%GetCapabilitiesExecutor%', function () {
      var got; Promise.reject.call(function (f) { got = f; f(function () {}, function () {}); }, 0); return got; }],
    ['%PromiseAllResolveElementFunction%', function () { return own(Promise.resolve(), function (p) { Promise.all([p]); })[0]; }],
    ['%PromiseAllSettledResolveElementFunction%', function () { return own(Promise.resolve(), function (p) { Promise.allSettled([p]); })[0]; }],
    ['%PromiseAllSettledRejectElementFunction%', function () { return own(Promise.resolve(), function (p) { Promise.allSettled([p]); })[1]; }],
    ['%PromiseAnyRejectElementFunction%', function () { return own(Promise.resolve(), function (p) { Promise.any([p]); })[1]; }],
    ['%ThenFinallyFunction%', function () { return own(Promise.resolve(), function (p) { p.finally(function () {}); })[0]; }],
    ['%CatchFinallyFunction%', function () { return own(Promise.resolve(), function (p) { p.finally(function () {}); })[1]; }],
    ['%PromiseFinallyValueThunk%', function () { return thunks()[0]; }],
    ['%PromiseFinallyThrower%', function () { return thunks()[1]; }],
    ['%DateTimeFormatFunction%', function () { return new Intl.DateTimeFormat('en').format; }],
    ['%NumberFormatFunction%', function () { return new Intl.NumberFormat('en').format; }],
  ];
  var names = new Map(), order = [], seen = new Map(), level = [];
  var add = function (v, name, next) {
    if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return;
    if (typeof v === 'function') {
      if (!names.has(v)) { names.set(v, []); order.push(v); }
      names.get(v).push(name);
    }
    if (!seen.has(v)) { seen.set(v, name); next.push(v); }
  };
  list.forEach(function (r) { var v; try { v = r[1](); } catch (e) { return; } add(v, r[0], level); });
  while (level.length > 0) {
    var next = [];
    level.forEach(function (o) {
      var holder = seen.get(o);
      Object.getOwnPropertyNames(o).concat(Object.getOwnPropertySymbols(o)).forEach(function (k) {
        if (o === globalThis && (k === 'RecursiveTrimFunction' || k === 'WrapperObject')) return;
        var d = Object.getOwnPropertyDescriptor(o, k);
        var key = typeof k === 'symbol' ? '[' + k.description + ']' : (holder === 'globalThis' ? '' : '.') + k;
        var base = holder === 'globalThis' && typeof k === 'string' ? key : holder + key;
        add(d.value, base, next);
        add(d.get, 'get ' + base, next);
        add(d.set, 'set ' + base, next);
      });
    });
    if (next.length === 0) {
      seen.forEach(function (name, o) {
        var p = P(o);
        if (p !== null && !seen.has(p)) add(p, name + '.[[Prototype]]', next);
      });
    }
    level = next;
  }
  found = order.map(function (f) {
    return { names: names.get(f), native: /\\{\\s*\\[native code\\]\\s*\\}$/.test(Function.prototype.toString.call(f)) };
  });`;

// The grammar around the block, and the block's "found".
function walk(m) {
  const parser = m.build_sentence_parser(
    m.compile_fst_from_text(`TopRule = go {% ${WALK_BLOCK} %};`, 'handle:census_walk'));
  return meaning(parser, 'go').found;
}

// Each function the walk found with its census entry (by any of its names),
// or without one.
function classify(found, census) {
  const byName = new Map(census.functions.map((f) => [f.name, f]));
  return found.map((f) => ({ ...f, entry: f.names.map((n) => byName.get(n)).find(Boolean) }));
}

describe('the census of a grammar\'s context', () => {
  const m = require(TEST_MODULE);
  const census = m.builtin_census();
  const found = classify(walk(m), census);

  it('gives every reachable function one class, and takes nothing out of this Node.js', () => {
    const unclassed = found.filter((f) => f.entry === undefined).map((f) => f.names.join(' = '));
    assert.deepEqual(unclassed, [], `functions without a class: ${unclassed.join(', ')}`);
    assert.deepEqual(census.taken_out, []);
    // The census lists each function of the context once, and no other.
    assert.equal(new Set(census.functions.map((f) => f.name)).size, census.functions.length);
    assert.equal(census.functions.length, found.length);
    for (const f of census.functions) {
      assert.ok(['bounded', 'per step', 'small', 'listed'].includes(f.class), `${f.name}: ${f.class}`);
      assert.equal(typeof f.reason, 'string');
      if (f.class !== 'bounded') assert.notEqual(f.reason, '', `${f.name} has no reason`);
    }
  });

  it('classes bounded exactly the bounded wrappers, and every other function is native', () => {
    const wrong = found.filter((f) => f.entry !== undefined &&
      (f.entry.class === 'bounded') === f.native);
    assert.deepEqual(wrong.map((f) => `${f.entry.name} (${f.entry.class}, ` +
                                    `${f.native ? 'native' : 'script'})`), []);
  });

  it('answers the same census again, and a parse after it', () => {
    assert.deepEqual(m.builtin_census(), census);
    const sound = m.build_sentence_parser(
      m.compile_fst_from_text("TopRule = go {r = 'fine'};", 'handle:census_sound'));
    assert.deepEqual(meaning(sound, 'go'), { r: 'fine' });
  });
});

// Children whose V8 has functions the census does not know.  With the flags
// of built-ins that a newer V8 ships: Iterator and its helpers (reachable
// both as Iterator.prototype.map and through the prototype chain of
// [].values()), Array.prototype.group and groupToMap, JSON.rawJSON and
// isRawJSON.  Under --expose-gc, the "gc" V8 puts in every context, which
// cannot be deleted: it is left holding undefined.
// [name, node flags, a probe whose r is all 'undefined' in a grammar's
//  context, the host's typeof of the same, what is taken out]
const UNKNOWN = [
  ['built-ins of a newer V8',
   ['--harmony-iterator-helpers', '--harmony-array-grouping', '--harmony-json-parse-with-source'],
   '[typeof Iterator, typeof [].group, typeof [].groupToMap, typeof JSON.rawJSON, ' +
     'typeof JSON.isRawJSON, typeof Object.getPrototypeOf(Object.getPrototypeOf([].values())).map]',
   ['Iterator', 'Iterator.from', '%IteratorPrototype%.map', '%IteratorPrototype%.filter',
    '%IteratorPrototype%.take', '%IteratorPrototype%.drop', 'Array.prototype.group',
    'Array.prototype.groupToMap', 'JSON.rawJSON', 'JSON.isRawJSON']],
  ['the gc of --expose-gc', ['--expose-gc'], '[typeof gc]', ['gc']],
];

const CHILD = `
  const m = require(${JSON.stringify(TEST_MODULE)});
  const [walkBlock, probe] = JSON.parse(process.argv[1]);
  const run = (block, name) => JSON.parse(m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = go {% ' + block + ' %};', 'handle:' + name))
    .parse_sentence('go'))[0].NLParse;
  const seen = { host: eval(probe) };
  seen.first = run('r = ' + probe + ';', 'probe').r;
  seen.census = m.builtin_census();
  seen.again = run('r = ' + probe + ';', 'probe').r;
  seen.found = run(walkBlock, 'walk').found;
  seen.next = run("r = 'fine';", 'sound');
  console.log(JSON.stringify(seen));`;

describe('functions the census does not know', () => {
  for (const [name, flags, probe, takenOut] of UNKNOWN) {
    it(`are taken out of every context: ${name}`, async () => {
      const child = await runNodeAsync(CHILD, [JSON.stringify([WALK_BLOCK, probe])],
                                       { nodeArgs: flags });
      assert.equal(child.status, 0, child.stderr);
      const seen = JSON.parse(child.stdout);
      // The flags did add them to the host's own context.
      assert.ok(seen.host.every((t) => t === 'function'), JSON.stringify(seen.host));
      const gone = seen.host.map(() => 'undefined');
      assert.deepEqual(seen.first, gone);
      assert.deepEqual(seen.again, gone);
      for (const taken of takenOut)
        assert.ok(seen.census.taken_out.includes(taken), `${taken} not taken out: ${seen.census.taken_out}`);
      // What is left has a class, as in a plain process.
      const unclassed = classify(seen.found, seen.census).filter((f) => f.entry === undefined);
      assert.deepEqual(unclassed.map((f) => f.names.join(' = ')), []);
      assert.equal(seen.found.length, seen.census.functions.length);
      assert.deepEqual(seen.next, { r: 'fine' });
    });
  }
});
