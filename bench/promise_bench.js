'use strict';
// Whether parsing slows the host's own promises: a Node.js process times
// 2,000,000 `await Promise.resolve(i)` of its own, parses a sentence of a
// grammar with a JavaScript block ten times, and times the same awaits
// again.  V8 keeps process-wide state that a parse could change for good
// (a promise hook set on any context turns off the fast paths of every
// await in the isolate), so each measurement runs in a fresh child process;
// a control child does everything but the parses.
//
// The awaits first run eight times untimed, so that they are compiled and
// the heap has grown.  A whole process can run a half slower than the next
// one on a shared machine, and change speed while it runs, so each timing
// of the awaits is followed by one of a synchronous loop of about the same
// length that makes no promise (the reference), and each side's figure is
// the median of seven timings: of the awaits alone (raw), and of the
// awaits over the reference that follows them (relative).  Reported per
// child: after/before of both; then their medians over the children of
// each kind, and the parses' median over the control's.
// Usage: node bench/promise_bench.js [jswexanlu.node] [children per kind]
const path = require('path');
const { spawnSync } = require('child_process');

const AWAITS = 2000000;
const REFERENCE = 20000000;  // iterations of the reference loop
const TIMINGS = 7;  // per side, the median taken
const WARM_UP = 8;  // untimed rounds of both loops first
const PARSES = 10;
const GRAMMAR = 'TopRule = hello {% x = 1; %};';

const CHILD = `
  const m = require(process.argv[1]);
  const parse = process.argv[2] === 'parse';
  const [AWAITS, REFERENCE, TIMINGS, WARM_UP, PARSES, GRAMMAR] = JSON.parse(process.argv[3]);
  async function awaits(n) {
    let sum = 0;
    for (let i = 0; i < n; i++) sum += await Promise.resolve(i);
    return sum;
  }
  // Young objects and a loop, as the awaits have, but no promise.
  function reference(n) {
    const keep = new Array(64).fill(null);
    let sum = 0;
    for (let i = 0; i < n; i++) {
      keep[i & 63] = { i, j: sum };
      const o = keep[(i * 7) & 63];
      if (o !== null) sum = (sum + o.i) | 0;
    }
    return sum;
  }
  const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  async function timed() {
    const raw = [];
    const relative = [];
    for (let t = 0; t < TIMINGS; t++) {
      let start = process.hrtime.bigint();
      await awaits(AWAITS);
      const a = seconds(start);
      start = process.hrtime.bigint();
      reference(REFERENCE);
      raw.push(a);
      relative.push(a / seconds(start));
    }
    return { raw: median(raw), relative: median(relative) };
  }
  (async () => {
    const parser = m.build_sentence_parser(m.compile_fst_from_text(GRAMMAR, 'handle:promise'));
    for (let w = 0; w < WARM_UP; w++) {
      await awaits(AWAITS);
      reference(REFERENCE);
    }
    const before = await timed();
    let answer = null;
    if (parse) {
      for (let n = 0; n < PARSES; n++) answer = JSON.parse(parser.parse_sentence('hello'))[0].NLParse;
    }
    const after = await timed();
    console.log(JSON.stringify({ before, after, answer }));
  })();`;

function runChild(modulePath, kind) {
  const child = spawnSync(
    process.execPath,
    ['-e', CHILD, modulePath, kind, JSON.stringify([AWAITS, REFERENCE, TIMINGS, WARM_UP, PARSES, GRAMMAR])],
    { encoding: 'utf8' });
  if (child.status !== 0) throw new Error(`${kind} child failed: ${child.stderr}`);
  const seen = JSON.parse(child.stdout.trim().split('\n').pop());
  if (kind === 'parse' && JSON.stringify(seen.answer) !== '{"x":1}')
    throw new Error(`unexpected answer ${JSON.stringify(seen.answer)}`);
  return seen;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

function main([modulePath = path.join(__dirname, '..', 'build', 'jswexanlu.node'),
               children = '9']) {
  const resolved = path.resolve(modulePath);
  const ratios = { parse: { raw: [], relative: [] }, control: { raw: [], relative: [] } };
  console.log(`host awaits before and after ${PARSES} parses of \`${GRAMMAR}\` ` +
              `(${AWAITS.toLocaleString('en')} awaits, median of ${TIMINGS} timings a side, ` +
              'each child a fresh process)');
  console.log('child     awaits before s   after s   after/before   relative after/before');
  // The kinds alternate, so that a change of the machine's load hits both.
  for (let c = 0; c < Number(children); c++) {
    for (const kind of ['parse', 'control']) {
      const { before, after } = runChild(resolved, kind);
      const raw = after.raw / before.raw;
      const relative = after.relative / before.relative;
      ratios[kind].raw.push(raw);
      ratios[kind].relative.push(relative);
      console.log(`${kind.padEnd(8)}  ${before.raw.toFixed(3).padStart(15)}  ` +
                  `${after.raw.toFixed(3).padStart(8)}   ${raw.toFixed(3).padStart(12)}   ` +
                  `${relative.toFixed(3).padStart(21)}`);
    }
  }
  const range = (r) => `${Math.min(...r).toFixed(3)} to ${Math.max(...r).toFixed(3)}`;
  for (const measure of ['raw', 'relative']) {
    const parse = median(ratios.parse[measure]);
    const control = median(ratios.control[measure]);
    console.log(`host awaits after/before, ${measure} (median of children): with parses ` +
                `${parse.toFixed(3)} (${range(ratios.parse[measure])}), control ` +
                `${control.toFixed(3)} (${range(ratios.control[measure])}), ` +
                `parses/control ${(parse / control).toFixed(3)}`);
  }
}

main(process.argv.slice(2));
