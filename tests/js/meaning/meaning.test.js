// The meaning of a sentence, computed by the script engine: captures and
// JavaScript blocks, trimming, captured text that stays text, the same
// parse under --expose-gc, programs that break the engine's globals, and
// promise jobs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const {
  loadModule, freshStore, tempDir, runNode, meaning, parse, errorDocumentOf,
} = require('../helpers');

const m = loadModule();
freshStore(m);

function parserFor(text, name = 'handle:meaning') {
  return m.build_sentence_parser(m.compile_fst_from_text(text, name));
}

const ORDER = "size @= small | large;\n" +
  "drink = coffee {kind = 'coffee'} | tea {kind = 'tea'};\n" +
  "TopRule = a $size $drink {size = size._parsed} {item = drink.kind} " +
  "{% order = item + ' ' + size; count = (typeof count == 'undefined' ? 0 : count) + 1; %};";

test('a capture and a JavaScript block give the meaning', () => {
  const p = parserFor(ORDER);
  assert.deepEqual(meaning(p, 'a large tea'),
                   { size: 'large', item: 'tea', order: 'tea large', count: 1 });
  // Globals of one parse are gone in the next.
  assert.deepEqual(meaning(p, 'a small coffee'),
                   { size: 'small', item: 'coffee', order: 'coffee small', count: 1 });
});

test('a grammar without NL returns means the empty object', () => {
  assert.deepEqual(meaning(parserFor('TopRule = just words;'), 'just words'), {});
});

test('strings reachable from the globals are trimmed; functions are left out', () => {
  const p = parserFor("TopRule = go {% s = '  a  '; o = {t: ' b ', deep: {u: '\\tc\\n'}}; " +
                      "arr = [' d ']; f = function() {}; n = 3; %};");
  assert.deepEqual(meaning(p, 'go'), { s: 'a', o: { t: 'b', deep: { u: 'c' } }, arr: ['d'], n: 3 });
});

test('captured quotes and backslashes stay text', () => {
  const p = parserFor('said @= $w;\nTopRule = say $said {text = said._parsed};');
  const words = [
    "it's", 'back\\slash', '\\', "'", '"', "a\\'b", "x'+(pwned='yes')+'",
    "');pwned=1;('", '${pwned}', '\\u0041', "l'eau\\\\",
  ];
  for (const word of words) {
    const result = parse(p, `say ${word}`);
    assert.equal(result.length, 1, word);
    assert.deepEqual(result[0].NLParse, { text: word }, word);
    assert.equal(result[0].Input, `say ${word}`, word);
  }
});

test('the same parse under node --expose-gc', () => {
  const script = `
    const m = require(process.env.WEXANLU_REPO);
    if (typeof gc !== 'function') throw new Error('gc is not exposed');
    const g = m.compile_fst_from_text(${JSON.stringify(ORDER)}, 'handle:gc');
    const p = m.build_sentence_parser(g);
    console.log(p.parse_sentence('a large tea'));
    gc();
    console.log(p.parse_sentence('a small coffee'));`;
  const expected = [parserFor(ORDER).parse_sentence('a large tea'),
                    parserFor(ORDER).parse_sentence('a small coffee')];
  const child = runNode(script, { nodeArgs: ['--expose-gc'] });
  assert.equal(child.stderr, '');
  assert.equal(child.status, 0);
  assert.equal(child.stdout, `${expected[0]}\n${expected[1]}\n`);
});

test('programs that break the engine\'s globals are errors of the parse', async (t) => {
  const RUN = 'js recoverable error: Exception thrown by JS while trying to run js script: ';
  const JSON_STEP = 'js recoverable error: Exception thrown by JS while trying retrieve json result: ';
  const TRIM = 'js recoverable error: Exception thrown by JS while trying to run recursive trim: ';
  const BROKEN = 'js recoverable error: ';
  // name, JavaScript block, message of the error, the engine's line on
  // standard error (after "Assertion error: ") when it writes one
  const cases = [
    ['JSON replaced by a number', 'JSON = 5;', `${BROKEN}json object does not have stringify function`, 'json object does not have stringify function'],
    ['JSON deleted', 'delete JSON;', `${BROKEN}global object does not have JSON field`, 'global object does not have JSON field'],
    ['JSON a proxy whose has-trap throws', 'JSON = new Proxy({}, {has: function() { throw new Error(\'trap\'); }});', `${JSON_STEP}Uncaught Error: trap`],
    ['stringify gives undefined', 'JSON.stringify = function() { return undefined; };', `${JSON_STEP}JSON.stringify of the globals did not give a string`],
    ['stringify gives a number', 'JSON.stringify = function() { return 7; };', `${JSON_STEP}JSON.stringify of the globals did not give a string`],
    ['global toJSON gives undefined', 'toJSON = function() { return undefined; };', `${JSON_STEP}JSON.stringify of the globals did not give a string`],
    ['a BigInt global', 'big = 1n;', `${JSON_STEP}Uncaught TypeError: Do not know how to serialize a BigInt`],
    ['trim function deleted', 'delete RecursiveTrimFunction;', `${BROKEN}global object does not have RecursiveTrimFunctionfunction`, 'global object does not have RecursiveTrimFunctionfunction'],
    ['trim function replaced by a string', "RecursiveTrimFunction = 'no';", `${BROKEN}global object does not have RecursiveTrimFunctionfunction`, 'global object does not have RecursiveTrimFunctionfunction'],
    ['a throwing getter on a global', "Object.defineProperty(globalThis, 'x', {enumerable: true, get: function() { throw new Error('getter'); }});", `${TRIM}Uncaught Error: getter`],
    ['a cyclic global', 'c = {}; c.self = c;', `${TRIM}Uncaught RangeError: Maximum call stack size exceeded`],
    ['WrapperObject made undeletable', "Object.defineProperty(globalThis, 'WrapperObject', {value: 1, configurable: false});", `${BROKEN}Deleting wrapper object returned false`, 'Deleting wrapper object returned false'],
    ['a throw', "throw new Error('bad');", `${RUN}Uncaught Error: bad`],
    ['a throw of undefined', 'throw undefined;', `${RUN}Uncaught undefined`],
    ['endless recursion', 'function f() { return f() + 1; } f();', `${RUN}Uncaught RangeError: Maximum call stack size exceeded`],
    ['a syntax error', 'x = ;', "js recoverable error: Exception thrown by JS while trying to compile script: Uncaught SyntaxError: Unexpected token ';'"],
  ];
  // The parses run in a child process: the engine's lines on standard error
  // are checked there instead of showing in the test output.
  const child = runNode(`
    const m = require(process.env.WEXANLU_REPO);
    const blocks = ${JSON.stringify(cases.map((c) => c[1]))};
    const outcomes = blocks.map((block) => {
      const p = m.build_sentence_parser(
        m.compile_fst_from_text('TopRule = go {% ' + block + ' %};', 'handle:broken'));
      try { return ['parsed', p.parse_sentence('go')]; }
      catch (e) { return [e.constructor.name, e.message]; }
    });
    // The engine still serves the next parse.
    const next = m.build_sentence_parser(m.compile_fst_from_text(${JSON.stringify(ORDER)}, 'handle:next'));
    console.log(JSON.stringify({ outcomes, next: next.parse_sentence('a large tea') }));`);
  assert.equal(child.status, 0, child.stderr);
  const { outcomes, next } = JSON.parse(child.stdout);
  for (const [i, [name, , message]] of cases.entries()) {
    await t.test(name, () => {
      const [kind, text] = outcomes[i];
      assert.equal(kind, 'TypeError', text);
      const doc = JSON.parse(text);
      assert.equal(doc.exception, 'Exception. Rule Syntax Error');
      assert.equal(doc.info.msg, message);
    });
  }
  assert.equal(child.stderr, cases.filter((c) => c[3]).map((c) => `Assertion error: ${c[3]}\n`).join(''));
  assert.equal(JSON.parse(next)[0].NLParse.order, 'tea large');
});

test('promise jobs of the program run before the globals are read', async (t) => {
  const cases = [
    ['a job that sets a global', 'Promise.resolve().then(function () { r = 2; }); r = 1;', { r: 2 }],
    ['jobs that queue jobs', 'async function f() { await null; await null; r = 3; } f();', { r: 3 }],
    ['a rejection nobody handles', "Promise.reject(new Error('no')); r = 4;", { r: 4 }],
  ];
  for (const [name, block, expected] of cases) {
    await t.test(name, async () => {
      const p = parserFor(`TopRule = go {% ${block} %};`, 'handle:jobs');
      assert.deepEqual(meaning(p, 'go'), expected);
      // Also when the host itself calls from a promise job.
      assert.deepEqual(await Promise.resolve().then(() => meaning(p, 'go')), expected);
    });
  }
});

test('promise jobs a program leaves do not keep its context alive', () => {
  // Queued jobs are held by the collector: unless they are dropped, each
  // parse's context stays in memory for good.  V8's own count of native
  // contexts, after a full collection, tells.
  const blocks = [
    "Promise.resolve().then(function () { r = 2; }); throw new Error('x');",
    "Object.defineProperty(globalThis, 'g', {enumerable: true, get() { " +
      'Promise.resolve().then(function () { r = 2; }); return 1; }});',
    'async function f() { await null; r = 3; } f(); Promise.resolve().then(function () { throw 1; });',
  ];
  const child = runNode(`
    const v8 = require('v8');
    const m = require(process.env.WEXANLU_REPO);
    const contexts = () => { gc(); return v8.getHeapStatistics().number_of_native_contexts; };
    const before = contexts();
    const after = ${JSON.stringify(blocks)}.map((block) => {
      const p = m.build_sentence_parser(
        m.compile_fst_from_text('TopRule = go {% ' + block + ' %};', 'handle:left'));
      for (let i = 0; i < 200; ++i) try { p.parse_sentence('go'); } catch (e) {}
      return contexts();
    });
    console.log(JSON.stringify({ before, after }));`, { nodeArgs: ['--expose-gc'] });
  assert.equal(child.status, 0, child.stderr);
  const { before, after } = JSON.parse(child.stdout);
  assert.deepEqual(after, blocks.map(() => before));
});

test('the context lacks the built-ins that would act on the host', () => {
  // FinalizationRegistry's clean-up callbacks run from the host's event
  // loop; a timer settles the promise of Atomics.waitAsync; compiling
  // WebAssembly consults Node.js about a context it did not make; array
  // buffers hold memory outside the heap; the symbol registry and the
  // console's labels outlive the context; ListFormat, Collator and
  // Segmenter copy a whole list or text into ICU in one step.
  const p = parserFor('TopRule = go {% r = [typeof FinalizationRegistry, typeof Atomics, ' +
                      'typeof WebAssembly, typeof ArrayBuffer, typeof SharedArrayBuffer, ' +
                      'typeof Uint8Array, typeof DataView, typeof Symbol.for, typeof Symbol.keyFor, ' +
                      'typeof console.count, typeof console.time, typeof console.context, ' +
                      'typeof Intl.ListFormat, typeof Intl.Collator, typeof Intl.Segmenter, ' +
                      'typeof WeakRef, typeof Symbol.iterator, typeof console.log, ' +
                      'typeof Intl.NumberFormat]; %};',
                      'handle:builtins');
  assert.deepEqual(meaning(p, 'go'),
                   { r: [...Array(15).fill('undefined'), 'function', 'symbol', 'function', 'function'] });
});

test('Intl and console lack their members however the program first reaches them', () => {
  // Both are put in order on their first read; each way in below is the
  // first one of a fresh context, and the global keeps the attributes that
  // plain V8 gives it.
  const ways = [
    (g) => g,
    (g) => `globalThis.${g}`,
    (g) => `Reflect.get(globalThis, '${g}')`,
    (g) => `Object.getOwnPropertyDescriptor(globalThis, '${g}').value`,
    (g) => `Object.getOwnPropertyDescriptors(globalThis).${g}.value`,
    (g) => `(function () { with (globalThis) return ${g}; })()`,
  ];
  // Proxy too is made on its first read (it has nothing taken out).
  const cases = [['Intl', 'ListFormat', 'NumberFormat'], ['console', 'count', 'log'],
                 ['Proxy', 'nope', 'revocable']];
  for (const [global, gone, kept] of cases) {
    ways.forEach((way, i) => {
      const reached = way(global);
      const p = parserFor(
        `TopRule = go {% var o = ${reached}, d = Object.getOwnPropertyDescriptor(globalThis, '${global}'); ` +
        `r = [typeof o.${gone}, typeof o.${kept}, d.value === o, d.writable, d.enumerable, ` +
        `d.configurable]; %};`,
        `handle:lazy_${global}_${i}`);
      assert.deepEqual(meaning(p, 'go'), { r: ['undefined', 'function', true, true, false, true] },
                       reached);
    });
  }
});

test("Intl answers as plain V8 after a stack overflow stopped its first reads", () => {
  // Intl is read at every depth as a deep recursion unwinds, so some reads
  // run out of stack partway through putting its members in order, and a
  // later read does it again.
  const reads = "var tries = 0, fails = 0; function f(d) { try { f(d + 1); } catch (e) {} " +
    "if (tries < 100000) { tries++; try { Intl.NumberFormat; } catch (e) { fails++; } } } f(0);";
  const uses = "var out = []; [() => Intl.getCanonicalLocales('EN-us')[0], " +
    "() => new Intl.NumberFormat('en').format(1234.5), " +
    "() => Intl.NumberFormat.supportedLocalesOf(['en', 'fr']).length, " +
    "() => Intl.DateTimeFormat.supportedLocalesOf('en')[0], " +
    "() => new Intl.Locale('en-US').language, " +
    "() => new Intl.PluralRules('en').select(1), " +
    "() => Intl.NumberFormat.prototype.constructor === Intl.NumberFormat]" +
    ".forEach((use) => { try { out.push(use()); } catch (e) { out.push(String(e)); } });";
  const expected = JSON.parse(vm.runInNewContext(`${uses} JSON.stringify(out)`));
  const p = parserFor(`TopRule = go {% ${reads} ${uses} r = out; stopped = fails > 0; %};`,
                      'handle:intl_retry');
  assert.deepEqual(meaning(p, 'go'), { r: expected, stopped: true });
});

test('a global that the program makes undeletable does not fail the parse', () => {
  const p = parserFor("TopRule = go {% Object.defineProperty(globalThis, 'kept', " +
                      "{enumerable: true, value: 'v', configurable: false}); %};");
  assert.deepEqual(meaning(p, 'go'), { kept: 'v' });
});

test('a program holding a NUL byte is run whole', () => {
  // The rule text cannot carry a NUL from JavaScript, so the stored grammar
  // is patched: "Q7Q" in the block's text becomes "Q", NUL, "Q".
  const g = m.compile_fst_from_text("TopRule = go {% x = 'Q7Q'; %};", 'handle:nul');
  const bytes = g.to_buffer();
  const at = bytes.indexOf('Q7Q');
  assert.ok(at > 0);
  assert.equal(bytes.indexOf('Q7Q', at + 1), -1);
  bytes[at + 1] = 0;
  const file = path.join(tempDir('nul'), 'nul.fst');
  fs.writeFileSync(file, bytes);
  const p = m.build_sentence_parser(m.load_fst_from_fst_file(file, 'handle:nul2'));
  assert.deepEqual(meaning(p, 'go'), { x: 'Q\u0000Q' });
});

test('the JSON text of the globals ends at its first NUL', () => {
  // Only a replaced stringify can answer with a NUL; what follows it is not
  // part of the meaning.
  const p = parserFor("TopRule = go {% JSON.stringify = function() { " +
                      "return '{\"a\":\"b\"}\\u0000junk'; }; %};", 'handle:nul_json');
  assert.deepEqual(meaning(p, 'go'), { a: 'b' });
});

test('Proxy answers as plain V8 after a stack overflow stopped its first reads', () => {
  // Proxy is read at every depth as a deep recursion unwinds, so some reads
  // run out of stack partway through making it, and a later read makes it
  // again, around the originals (a trap's this is still its handler).
  const reads = "var tries = 0, fails = 0; function f(d) { try { f(d + 1); } catch (e) {} " +
    "if (tries < 100000) { tries++; try { Proxy.revocable; } catch (e) { fails++; } } } f(0);";
  const uses = "var out = [], h = {ownKeys() { return ['k', String(this === h)]; }}; " +
    '[() => Reflect.ownKeys(Proxy.revocable({}, h).proxy), () => Reflect.ownKeys(new Proxy({}, h)), ' +
    '() => [Proxy.name, Proxy.length, Proxy.revocable.name, Reflect.ownKeys(Proxy)], ' +
    "() => Object.keys(new Proxy({}, {ownKeys() { return {length: 2 ** 21}; }}))]" +
    '.forEach((use) => { try { out.push(use()); } catch (e) { out.push(String(e)); } });';
  const expected = JSON.parse(vm.runInNewContext(`${uses} JSON.stringify(out)`));
  expected[3] = "RangeError: ownKeys: the list a proxy's trap returned is longer than the limit of " +
    "1048576 elements in a grammar's script";
  const p = parserFor(`TopRule = go {% ${reads} ${uses} r = out; stopped = fails > 0; %};`,
                      'handle:proxy_retry');
  assert.deepEqual(meaning(p, 'go'), { r: expected, stopped: true });
});
