// A grammar's JavaScript that would hang, fill the heap, or leave work for
// the host's event loop: each case runs in a child process of its own (with
// a time-out, so a hang fails the test instead of stalling it), plainly and
// under --expose-gc.  The parse fails with a TypeError naming the limit (or
// gives its answer), the host's next timer fires, the next parse of a sound
// grammar works, the heap limit is what it was, and the child exits 0.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runNodeAsync } = require('../helpers');

const TIME = 'the script was stopped after running longer than its time limit of 1000 ms';
const MEMORY = 'the script was stopped at the JavaScript heap limit';
const stopped = (step, why) => `js non recoverable error: Exception thrown by JS while trying ${step}: ${why}`;
const RUN = 'to run js script';
const TRIM = 'to run recursive trim';
const JSON_STEP = 'retrieve json result';

// The child: one parse of the grammar around `block`, then, from a timer
// (which never fires if the block left the host's queue busy), a parse of a
// sound grammar; it prints what it saw as one JSON line.
const CHILD = `
  const v8 = require('v8');
  const m = require(process.env.WEXANLU_REPO);
  const block = process.argv[1];
  const bad = m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = go {% ' + block + ' %};', 'handle:bad'));
  const sound = m.build_sentence_parser(
    m.compile_fst_from_text("TopRule = go {r = 'fine'};", 'handle:sound'));
  const limit = v8.getHeapStatistics().heap_size_limit;
  const seen = {};
  try {
    seen.answer = JSON.parse(bad.parse_sentence('go'))[0].NLParse;
  } catch (e) {
    seen.error = { type: e.constructor.name, message: e.message };
  }
  setTimeout(() => {
    if (typeof gc === 'function') {
      gc();
      seen.heapUsedMB = process.memoryUsage().heapUsed / 1e6;
    }
    seen.next = JSON.parse(sound.parse_sentence('go'))[0].NLParse;
    seen.limitKept = v8.getHeapStatistics().heap_size_limit === limit;
    console.log(JSON.stringify(seen));
  }, 10);`;

function runChild(block, nodeArgs) {
  return runNodeAsync(CHILD, [block], { nodeArgs });
}

// A heap small enough to fill well within the time limit.
const SMALL_HEAP = ['--max-old-space-size=16'];
const cases = [
  // [name, block, expected error message or { answer }, node arguments]
  ['an endless loop', 'while (true) {}', stopped(RUN, TIME)],
  // Atomics and the array buffers are not in the context at all.
  ['Atomics.wait that nobody ends', 'Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);',
   'js recoverable error: Exception thrown by JS while trying to run js script: ' +
   'Uncaught ReferenceError: Atomics is not defined'],
  ['a looping getter on a global, reached by the trimming',
   "Object.defineProperty(globalThis, 'x', {get() { while (1) {} }, enumerable: true});",
   stopped(TRIM, TIME)],
  ['a looping toJSON of the global object, reached by the JSON step',
   'toJSON = function () { while (true) {} };', stopped(JSON_STEP, TIME)],
  ['a block that closes the wrapper early', '}; while (true) {}; function z() {', stopped(RUN, TIME)],
  ['a promise job that loops', 'Promise.resolve().then(function () { while (true) {} }); r = 1;',
   stopped(RUN, TIME)],
  ['endless allocation', 'var a = []; for (;;) a.push(new Array(1e5).fill(1.5));',
   stopped(RUN, MEMORY), SMALL_HEAP],
  ['a throw after queuing a looping job',
   "Promise.resolve().then(function () { while (true) {} }); throw new Error('x');",
   'js recoverable error: Exception thrown by JS while trying to run js script: Uncaught Error: x'],
  ['a getter that queues a looping job while the globals are read',
   "Object.defineProperty(globalThis, 'g', {enumerable: true, get() { " +
     'Promise.resolve().then(function () { while (true) {} }); return 1; }});',
   { answer: { g: 1 } }],
  // The clean-up of the globals comes after the JSON: a program stopped
  // there has given its answer.
  ['a prototype of the global object that loops while the globals are cleared',
   'r = 1; var n = 0; Object.setPrototypeOf(globalThis, new Proxy({}, ' +
     '{ownKeys: function () { if (++n > 1) while (true) {} return []; }}));',
   { answer: { r: 1 } }],
];

for (const [name, block, expected, nodeArgs = []] of cases) {
  test(`${name}: the host lives on`, { concurrency: 2 }, async (t) => {
    await Promise.all([[], ['--expose-gc']].map((extra) =>
      t.test(extra.length ? 'under --expose-gc' : 'plain', async () => {
        const child = await runChild(block, [...nodeArgs, ...extra]);
        assert.equal(child.signal, null, `child killed: ${child.stderr}`);
        assert.equal(child.stderr, '');
        assert.equal(child.status, 0);
        const seen = JSON.parse(child.stdout);
        if (typeof expected === 'string') {
          assert.equal(seen.error.type, 'TypeError');
          const doc = JSON.parse(seen.error.message);
          assert.equal(doc.exception, 'Exception. Rule Syntax Error');
          assert.equal(doc.info.msg, expected);
        } else {
          assert.equal(seen.error, undefined);
          assert.deepEqual(seen.answer, expected.answer);
        }
        assert.deepEqual(seen.next, { r: 'fine' });
        assert.equal(seen.limitKept, true);
        // The program's garbage is gone (the small heap holds 16 MB).
        if (extra.length) assert.ok(seen.heapUsedMB < 8, `${seen.heapUsedMB} MB in use`);
      })));
  });
}
