'use strict';
// A matching parse against its floor: every matching parse runs its program
// in a fresh V8 context, so it can never be cheaper than making one.  Loaded
// into one process: the module, and context_new.node, whose new_context()
// makes one bare context (v8::Context::New, nothing else).  They take turns
// in short batches, so a change of the machine's load hits both alike, once
// with the event loop turning before every batch (a host that parses one
// request at a time; V8 runs its tasks in between) and once in one
// synchronous loop.  Reported per grammar and way: parses and bare contexts
// per second over all turns, the median of the per-turn ratios of their
// times (the figure least moved by a busy machine), and per operation the
// page faults of the process and V8's mark-compact collections, each counted
// for the turn that ran last before it began.
//
// With --memory N it instead runs N matching parses in one synchronous loop
// and reports, for each tenth of the way, the lowest and highest resident
// memory and V8 heap, and the most native contexts alive at once.
//
// Usage: node bench/context_bench.js <jswexanlu.node> <context_new.node>
//        [--memory N]
const os = require('os');
const path = require('path');
const { grammarText, matchingSentences } = require('./bench_grammar');
const v8 = require('v8');
const { PerformanceObserver, performance, constants } = require('perf_hooks');

const ROUNDS = 500;
const BATCH = 10;  // operations per turn

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const pageFaults = () => process.resourceUsage().minorPageFault;
const yieldToLoop = () => new Promise((resolve) => setImmediate(resolve));

// Start times of V8's mark-compact collections, on performance.now()'s clock.
const markCompacts = [];
new PerformanceObserver((list) => {
  for (const entry of list.getEntries())
    if (entry.detail && entry.detail.kind === constants.NODE_PERFORMANCE_GC_MAJOR)
      markCompacts.push(entry.startTime);
}).observe({ entryTypes: ['gc'] });

// Mark-compact collections, each counted for the turn that ran last before
// its pause began (with the event loop turning, V8 finishes a collection in
// a task between turns).
function collectionsPerTurnKind(turns) {
  const spans = turns.flatMap((list, kind) => list.map(([s]) => [s, kind]))
    .sort((a, b) => a[0] - b[0]);
  const counts = turns.map(() => 0);
  for (const t of markCompacts) {
    let last = -1;
    for (const [s, kind] of spans) {
      if (s > t) break;
      last = kind;
    }
    if (last >= 0) counts[last] += 1;
  }
  return counts;
}

// Turns of BATCH parses and BATCH bare contexts, in alternating order; with
// `yielding`, the event loop turns before each, as in a host that parses
// one request at a time, so V8's tasks run between them.
async function compareTurns(nlu, bare, rules, yielding) {
  const uri = `handle:context_bench${rules}`;
  const parser = nlu.build_sentence_parser(nlu.compile_fst_from_text(grammarText(rules), uri));
  const sentences = matchingSentences(rules);
  if (!parser.parse_sentence(sentences[0]).includes('"NLParse"')) {
    throw new Error(`the ${rules}-rule grammar did not match ${sentences[0]}`);
  }
  let n = 0;
  const ops = [() => parser.parse_sentence(sentences[n++ % sentences.length]),
               () => bare.new_context()];
  const wall = [0, 0];
  const faults = [0, 0];
  const turns = [[], []];  // [start, end] of each turn, per operation
  const ratios = [];
  markCompacts.length = 0;
  for (let round = -10; round < ROUNDS; ++round) {  // 10 rounds of warm-up
    const order = round % 2 === 0 ? [0, 1] : [1, 0];
    const times = [];
    for (const i of order) {
      if (yielding) await yieldToLoop();
      const faultsBefore = pageFaults();
      const start = performance.now();
      for (let k = 0; k < BATCH; ++k) ops[i]();
      const end = performance.now();
      times[i] = end - start;
      if (round < 0) continue;
      faults[i] += pageFaults() - faultsBefore;
      wall[i] += times[i];
      turns[i].push([start, end]);
    }
    if (round >= 0) ratios.push(times[0] / times[1]);
  }
  // Node.js hands over the collections' entries from its event loop.
  await new Promise((resolve) => setTimeout(resolve, 100));
  const collections = collectionsPerTurnKind(turns);
  nlu.remove_from_memory(uri);
  const count = ROUNDS * BATCH;
  return {
    rates: wall.map((ms) => count / (ms / 1000)),
    ratio: median(ratios),
    low: Math.min(...ratios),
    high: Math.max(...ratios),
    faults: faults.map((f) => f / count),
    collections: collections.map((c) => (c * 1000) / count),
  };
}

async function compare(nlu, bare) {
  console.log(`matching parse against a bare v8::Context::New in the same process ` +
              `(${ROUNDS} turns of ${BATCH} each; Node.js ${process.version}, V8 ` +
              `${process.versions.v8}, ${os.cpus().length} cores)`);
  console.log('rules   event loop   parses/s   Context::New/s   parse/Context::New   ' +
              'turns: median, range   faults/op: parse, new   mark-compacts/1000: parse, new');
  const figures = [];
  for (const rules of [10, 1000]) {
    for (const yielding of [true, false]) {
      const r = await compareTurns(nlu, bare, rules, yielding);
      figures.push(r.ratio.toFixed(2));
      const range = `${r.ratio.toFixed(2)}, ${r.low.toFixed(2)} to ${r.high.toFixed(2)}`;
      console.log(`${String(rules).padEnd(7)} ${(yielding ? 'turns' : 'never').padEnd(10)} ` +
                  `${r.rates[0].toFixed(0).padStart(10)} ${r.rates[1].toFixed(0).padStart(16)} ` +
                  `${r.ratio.toFixed(2).padStart(20)}   ${range.padEnd(22)} ` +
                  `${r.faults[0].toFixed(1).padStart(13)}, ${r.faults[1].toFixed(1).padEnd(10)}` +
                  `${r.collections[0].toFixed(1).padStart(22)}, ${r.collections[1].toFixed(1)}`);
    }
  }
  console.log(`ratio matching parse / bare Context::New, time per operation ` +
              `(median of turns; event loop turning, then not): ${figures.join(', ')}`);
}

// The figures swing with V8's collections (a context is garbage as soon as
// its parse returns, and a mark-compact frees a hundred of them at once), so
// each tenth of the run reports the lowest and highest of samples taken
// every SAMPLE_EVERY parses; a leak shows as lows that keep rising.
const SAMPLE_EVERY = 1000;

function memory(nlu, parses) {
  const rules = 10;
  const uri = 'handle:context_bench_memory';
  const parser = nlu.build_sentence_parser(nlu.compile_fst_from_text(grammarText(rules), uri));
  const sentences = matchingSentences(rules);
  const mb = (bytes) => (bytes / (1 << 20)).toFixed(1);
  console.log(`memory over ${parses} matching parses (one synchronous loop, ${rules}-rule ` +
              `grammar; low and high of samples every ${SAMPLE_EVERY} parses)`);
  console.log('parses        seconds   resident MB: low, high   V8 heap used MB: low, high   ' +
              'native contexts: high');
  const tenth = Math.max(SAMPLE_EVERY, Math.ceil(parses / 10 / SAMPLE_EVERY) * SAMPLE_EVERY);
  const start = process.hrtime.bigint();
  const tenths = [];
  let span = null;
  for (let i = 1; i <= parses; ++i) {
    parser.parse_sentence(sentences[i % sentences.length]);
    if (i % SAMPLE_EVERY !== 0 && i !== parses) continue;
    const rss = process.memoryUsage.rss();
    const heap = v8.getHeapStatistics();
    if (span === null) {
      span = { rssLow: rss, rssHigh: rss, usedLow: heap.used_heap_size,
               usedHigh: heap.used_heap_size, contexts: 0 };
    }
    span.rssLow = Math.min(span.rssLow, rss);
    span.rssHigh = Math.max(span.rssHigh, rss);
    span.usedLow = Math.min(span.usedLow, heap.used_heap_size);
    span.usedHigh = Math.max(span.usedHigh, heap.used_heap_size);
    span.contexts = Math.max(span.contexts, heap.number_of_native_contexts);
    if (i % tenth === 0 || i === parses) {
      tenths.push(span);
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      console.log(`${String(i).padEnd(12)} ${seconds.toFixed(0).padStart(8)} ` +
                  `${(mb(span.rssLow) + ', ' + mb(span.rssHigh)).padStart(24)} ` +
                  `${(mb(span.usedLow) + ', ' + mb(span.usedHigh)).padStart(28)} ` +
                  `${String(span.contexts).padStart(24)}`);
      span = null;
    }
  }
  nlu.remove_from_memory(uri);
  // The first tenth is the warm-up.
  const settled = tenths.length > 1 ? tenths.slice(1) : tenths;
  const first = settled[0];
  const last = settled[settled.length - 1];
  console.log(`memory over ${parses} parses, from the second tenth to the last: resident ` +
              `low ${mb(first.rssLow)} -> ${mb(last.rssLow)} MB, high ${mb(first.rssHigh)} -> ` +
              `${mb(last.rssHigh)} MB; V8 heap used low ${mb(first.usedLow)} -> ` +
              `${mb(last.usedLow)} MB; at most ` +
              `${Math.max(...settled.map((t) => t.contexts))} native contexts alive`);
}

async function main(argv) {
  const [modulePath, barePath] = argv;
  const nlu = require(path.resolve(modulePath));
  const memoryAt = argv.indexOf('--memory');
  if (memoryAt >= 0) {
    memory(nlu, Number(argv[memoryAt + 1]));
  } else {
    await compare(nlu, require(path.resolve(barePath)));
  }
}

main(process.argv.slice(2)).catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
