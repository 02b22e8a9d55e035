'use strict';
// What the bounded built-ins of a grammar's script cost on the small inputs
// a grammar's code works with: a matching parse whose block makes 10,000
// calls of bounded built-ins (string replace, split, case change and
// search, a regular expression's replace and match, the Array methods,
// Object.keys, JSON.parse, Array.from) in a loop, with one build of the
// module against another (the build before a change of the bounds), both
// loaded in this process.  The two take turns in short batches, so a change
// of the machine's load hits both alike.  Both must answer the checksum
// that the same block gives in plain Node.js.  Reported: parses per second
// of each over all turns, their ratio, and the median and range of the
// per-turn ratios (the median is the figure least moved by a busy machine).
// Usage: node bench/bounds_bench.js <jswexanlu.node> <jswexanlu.node before> [rounds]
const path = require('path');
const { timeBatch, median, takeTurns } = require('./turns');

const ROUNDS = 200;
const BATCH = 5;  // parses per turn
const CALLS = 10000;

// Thirteen kinds of call, taken in turn; each adds a small number to the
// checksum so that none of them can be left out.
const BLOCK = `
  var s = 'abc def', a = [1, 2, 3, 4, 5], b = [6, 7], o = {p: 1, q: 2, u: 3}, sum = 0;
  var twice = function (v) { return v * 2; };
  for (var i = 0; i < ${CALLS}; i++) {
    switch (i % 13) {
      case 0: sum += 'abc def'.replace('def', 'x').length; break;
      case 1: sum += s.split(' ').length; break;
      case 2: sum += s.toUpperCase().charCodeAt(i % 7); break;
      case 3: sum += s.replace(/b/g, 'B').charCodeAt(1); break;
      case 4: sum += a.map(twice)[i % 5]; break;
      case 5: sum += a.join(',').length; break;
      case 6: sum += a.indexOf(3); break;
      case 7: sum += [].concat(a, b).length; break;
      case 8: sum += Object.keys(o).length; break;
      case 9: sum += JSON.parse('[1,2]')[1]; break;
      case 10: sum += Array.from(a).length; break;
      case 11: sum += s.lastIndexOf('a'); break;
      case 12: sum += s.match(/a/).index; break;
    }
  }
  r = sum;`;

// The checksum of BLOCK as plain JavaScript runs it.
const expected = new Function(`var r; ${BLOCK} return r;`)();

function main([after, before, rounds = ROUNDS]) {
  if (!after || !before) {
    console.error('usage: node bench/bounds_bench.js <jswexanlu.node> <jswexanlu.node before> [rounds]');
    process.exit(2);
  }
  rounds = Number(rounds);
  const modules = [require(path.resolve(after)), require(path.resolve(before))];
  const parsers = modules.map((m, i) =>
    m.build_sentence_parser(m.compile_fst_from_text(`TopRule = go {% ${BLOCK} %};`,
                                                    `handle:bounds_${i}`)));
  for (const [i, p] of parsers.entries()) {
    const answer = JSON.parse(p.parse_sentence('go'))[0].NLParse;
    if (answer.r !== expected) {
      throw new Error(`${i ? 'before' : 'after'}: checksum ${JSON.stringify(answer)}, ` +
                      `plain JavaScript ${expected}`);
    }
    timeBatch(p, ['go'], BATCH);  // warm-up
  }
  console.log(`bounded built-ins (a matching parse whose block makes ${CALLS} calls on small ` +
              `inputs, checksum ${expected}; ${rounds} turns of ${BATCH} parses each)`);
  console.log('after parses/s   before parses/s   after/before   turns: median, range   ' +
              'CPU before/after');
  const { wall, cpu, turnRatios } = takeTurns(parsers, ['go'], rounds, BATCH);
  const rates = wall.map((t) => (rounds * BATCH) / t);
  const turns = `${median(turnRatios).toFixed(3)}, ${Math.min(...turnRatios).toFixed(2)} to ` +
                `${Math.max(...turnRatios).toFixed(2)}`;
  console.log(`${rates[0].toFixed(1).padStart(15)} ${rates[1].toFixed(1).padStart(17)} ` +
              `${(rates[0] / rates[1]).toFixed(3).padStart(14)}   ${turns.padEnd(24)}` +
              `${(cpu[1] / cpu[0]).toFixed(3).padStart(14)}`);
  modules.forEach((m, i) => m.remove_from_memory(`handle:bounds_${i}`));
  console.log(`ratio after/before bounded built-ins, parses per second (median of turns; ` +
              `higher is faster after): ${median(turnRatios).toFixed(3)}`);
}

main(process.argv.slice(2));
