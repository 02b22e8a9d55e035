'use strict';
// What the script engine's limits (time limit, heap guard and memory budget,
// microtask queue of its own, context without the unsafe built-ins, bounded
// native built-ins) cost a sentence that matches: parse_sentence of the module against the same module built
// without them, both loaded in this process, on the generated grammars of
// parse_bench.js.  The two take turns in short batches, so a change of the
// machine's load hits both alike.  Reported: sentences per second over all
// turns, their ratio, the median and range of the per-turn ratios (the
// median is the figure least moved by a busy machine), and the ratio of the
// CPU time the process used.
// Usage: node bench/guard_bench.js <jswexanlu.node> <jswexanlu_unguarded.node>
const path = require('path');
const { grammarText, matchingSentences } = require('./bench_grammar');
const { timeBatch, median, takeTurns } = require('./turns');

const ROUNDS = 1000;
const BATCH = 10;  // parses per turn

function main([guarded, unguarded]) {
  const modules = [require(path.resolve(guarded)), require(path.resolve(unguarded))];
  console.log(`script limits (matching sentences, parse_sentence from Node.js, ` +
              `${ROUNDS} turns of ${BATCH} parses each)`);
  console.log('rules   with limits sent/s   without sent/s   with/without   ' +
              'turns: median, range   CPU with/without');
  const ratios = [];
  for (const rules of [10, 1000]) {
    const text = grammarText(rules);
    const sentences = matchingSentences(rules);
    const parsers = modules.map((m, i) =>
      m.build_sentence_parser(m.compile_fst_from_text(text, `handle:guard${rules}_${i}`)));
    for (const p of parsers) timeBatch(p, sentences, BATCH);  // warm-up
    const { wall, cpu, turnRatios } = takeTurns(parsers, sentences, ROUNDS, BATCH);
    const rates = wall.map((t) => (ROUNDS * BATCH) / t);
    const ratio = rates[0] / rates[1];
    const cpuRatio = cpu[0] / cpu[1];
    ratios.push(median(turnRatios).toFixed(3));
    const turns = `${median(turnRatios).toFixed(3)}, ${Math.min(...turnRatios).toFixed(2)} to ` +
                  `${Math.max(...turnRatios).toFixed(2)}`;
    console.log(`${String(rules).padEnd(7)} ${rates[0].toFixed(0).padStart(18)} ` +
                `${rates[1].toFixed(0).padStart(16)} ${ratio.toFixed(3).padStart(14)}   ` +
                `${turns.padEnd(24)}${cpuRatio.toFixed(3).padStart(16)}`);
    modules.forEach((m, i) => m.remove_from_memory(`handle:guard${rules}_${i}`));
  }
  console.log(`ratio with/without script limits, sentences per second (median of turns): ` +
              `${ratios.join(', ')}`);
}

main(process.argv.slice(2));
