'use strict';
// The full module path: sentences per second of parse_sentence from
// Node.js (search plus the script engine), on the same generated grammars
// and sentences as the C++ benchmark, set against that run's OpenFst
// baseline, with the sentences' mean length in bytes and the module's bytes
// per second.  Usage: node bench/parse_bench.js <C++ benchmark output>
const fs = require('fs');
const path = require('path');
const { word, grammarText } = require('./bench_grammar');
const nlu = require(path.join(__dirname, '..'));

function sentencesFor(rules) {
  const match = [];
  const miss = [];
  const longer = [];
  for (let k = 0; k < 20; ++k) {
    const i = (k * 7919) % rules;
    match.push(`${word(i)} ${word(i + 1)}`);
    miss.push(`${word(i)} zzz`);
    const words = [];
    for (let w = 0; w < 100; ++w) {
      const j = (i + w * 31) % rules;
      words.push(word(j), word(j + 1));
    }
    longer.push(words.join(' '));
  }
  return [['match', match], ['no match', miss], ['200 words', longer]];
}

function throughput(sentences, parse, budget = 0.5) {
  let count = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0;
  do {
    for (const s of sentences) parse(s);
    count += sentences.length;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  } while (elapsed < budget);
  return count / elapsed;
}

// rules -> sentences -> { engine, openfst } from the C++ run.
let cppSummary = '';
function readCppResults(file) {
  const table = {};
  if (!file || !fs.existsSync(file)) return table;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('ratios engine/openfst')) cppSummary = line;
    const m = line.match(/^(\d+)\s+(match|no match|200 words)\s+\S+\s+(\d+)\s+(\d+)/);
    if (m) table[`${m[1]}/${m[2]}`] = { engine: Number(m[3]), openfst: Number(m[4]) };
  }
  return table;
}

const cpp = readCppResults(process.argv[2]);
console.log('module path (parse_sentence from Node.js, script engine)');
console.log('rules   sentences   module sent/s   search sent/s  openfst sent/s  module/openfst' +
            '  bytes/sent  module kB/s');
const ratios = [];
for (const rules of [10, 100, 1000, 10000]) {
  const grammar = nlu.compile_fst_from_text(grammarText(rules), `handle:bench${rules}`);
  const parser = nlu.build_sentence_parser(grammar);
  for (const [name, sentences] of sentencesFor(rules)) {
    const ours = throughput(sentences, (s) => parser.parse_sentence(s));
    const other = cpp[`${rules}/${name}`] || { engine: NaN, openfst: NaN };
    const ratio = ours / other.openfst;
    ratios.push(ratio);
    const bytes = sentences.reduce((sum, s) => sum + Buffer.byteLength(s), 0) / sentences.length;
    console.log(
      `${String(rules).padEnd(7)} ${name.padEnd(11)} ${ours.toFixed(0).padStart(14)} ` +
        `${String(other.engine).padStart(15)} ${String(other.openfst).padStart(15)} ` +
        `${ratio.toFixed(2).padStart(15)} ${bytes.toFixed(1).padStart(11)} ` +
        `${((ours * bytes) / 1000).toFixed(0).padStart(12)}`);
  }
  nlu.remove_from_memory(`handle:bench${rules}`);
}
const finite = ratios.filter(Number.isFinite);
const moduleRatios =
  `module/openfst ${Math.min(...finite).toFixed(2)} to ${Math.max(...finite).toFixed(2)}`;
console.log(cppSummary ? `${cppSummary}; ${moduleRatios}` : `ratios ${moduleRatios}`);
