'use strict';
// Two parsers taking turns in short batches of parses, the order swapped
// every round, so that a change of the machine's load hits both alike
// (guard_bench.js, bounds_bench.js).

// Seconds that `count` parses (of `sentences` in turn) take: [wall time,
// CPU time of the process].
function timeBatch(parser, sentences, count) {
  const start = process.hrtime.bigint();
  const cpu = process.cpuUsage();
  for (let n = 0; n < count; ++n) parser.parse_sentence(sentences[n % sentences.length]);
  const used = process.cpuUsage(cpu);
  return [Number(process.hrtime.bigint() - start) / 1e9, (used.user + used.system) / 1e6];
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// `rounds` turns of `batch` parses by each of the two parsers: the wall and
// CPU seconds of each over all turns, and the ratio of the second's time to
// the first's in every turn.
function takeTurns(parsers, sentences, rounds, batch) {
  const wall = [0, 0];
  const cpu = [0, 0];
  const turnRatios = [];
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 === 0 ? [0, 1] : [1, 0];
    const times = [];
    for (const i of order) times[i] = timeBatch(parsers[i], sentences, batch);
    for (const i of [0, 1]) {
      wall[i] += times[i][0];
      cpu[i] += times[i][1];
    }
    turnRatios.push(times[1][0] / times[0][0]);
  }
  return { wall, cpu, turnRatios };
}

module.exports = { timeBatch, median, takeTurns };
