// Seconds and peak memory of the largest inputs that the engine's limits
// still accept, through the module, each in a process of its own: a
// sentence at MAX_SENTENCE_BYTES, rule files at the inlining caps
// (MAX_INLINED_TEXT_BYTES, MAX_INLINED_ELEMENTS), one rule just within the
// parser's stack, and a grammar at the minimisation bound
// (MAX_LABEL_PUSH_COST); beside them, for contrast, inputs just past the
// limits, which are refused.
//
//   node bench/limits_bench.js
//
// Peak memory is the child process's maximum resident set size as
// getrusage reports it (what /usr/bin/time -v shows), Node.js's own
// baseline of some 45 MB included; seconds are wall-clock seconds of the
// one call.  Nothing is asserted.
'use strict';
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repo = path.resolve(__dirname, '..');

const builders = `
  function chainOfRules(rules) {  // each refers to the next, with an NL return
    const lines = ['TopRule = $R1;'];
    for (let i = 1; i < rules; i++) lines.push('R' + i + ' = a {v = b} $R' + (i + 1) + ';');
    lines.push('R' + rules + ' = a {v = b};');
    return lines.join('\\n') + '\\n';
  }
  function chainOfAlternatives(rules) {  // the same, each reference an alternative
    const lines = ['TopRule = $R1;'];
    for (let i = 1; i < rules; i++) lines.push('R' + i + ' = (a {v = b}) | $R' + (i + 1) + ';');
    lines.push('R' + rules + ' = a {v = b};');
    return lines.join('\\n') + '\\n';
  }
  function wide(alternatives) {
    const parts = ['TopRule = w0 {v = b}'];
    for (let i = 1; i < alternatives; i++) parts.push(' | w' + i);
    return parts.join('') + ';\\n';
  }
  function words(copies, perCopy) {  // a rule of words used several times
    return 'TopRule = ' + '$A '.repeat(copies) + ';\\nA = ' + 'a '.repeat(perCopy) + ';\\n';
  }
  const say = "TopRule = say $msg {m = msg._parsed};\\nmsg @= $*;\\n";
  function sentence(n) { return ('say' + ' a'.repeat(n)).slice(0, n); }
`;

const cases = [
  ['sentence at the limit (16,384 bytes, all captured)',
   "const p = m.build_sentence_parser(m.compile_fst_from_text(say, 'handle:s')); const input = sentence(16384);",
   'p.parse_sentence(input)'],
  ['sentence of 20 MB',
   "const p = m.build_sentence_parser(m.compile_fst_from_text(say, 'handle:s')); const input = sentence(20 << 20);",
   'p.parse_sentence(input)'],
  ['local contexts at the text cap: 6,800 nested alternatives',
   'const input = chainOfAlternatives(6800);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['local contexts past the text cap: 7,000 nested alternatives',
   'const input = chainOfAlternatives(7000);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['elements at the cap: 4 copies of a rule of 166,000 words',
   'const input = words(4, 166000);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['one rule of 150,000 alternatives',
   'const input = wide(150000);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['one rule of 1,000,000 alternatives (parser stack)',
   'const input = wide(1000000);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['chain of 1,900 rules with NL returns (minimisation bound)',
   'const input = chainOfRules(1900);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['chain of 5,000 rules with NL returns',
   'const input = chainOfRules(5000);', "m.compile_fst_from_text(input, 'handle:x')"],
  ['chain of 50,000 rules with NL returns',
   'const input = chainOfRules(50000);', "m.compile_fst_from_text(input, 'handle:x')"],
];

function run(setup, call) {
  const script = `
    const m = require(${JSON.stringify(repo)});
    ${builders}
    ${setup}
    const started = process.hrtime.bigint();
    let outcome = 'accepted';
    try { ${call}; } catch (e) {
      const info = JSON.parse(e.message).info;
      outcome = 'refused: ' + info.msg.slice(0, 60) + '...';
    }
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(JSON.stringify({ bytes: input.length, outcome, seconds,
                                 megabytes: process.resourceUsage().maxRSS / 1024 }));`;
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  if (child.status !== 0) return { bytes: 0, outcome: `failed: ${child.stderr.trim()}`, seconds: 0, megabytes: 0 };
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

console.log('| input | bytes | outcome | seconds | peak MB |');
console.log('|---|---|---|---|---|');
let worst = { seconds: 0, megabytes: 0 };
for (const [name, setup, call] of cases) {
  const r = run(setup, call);
  console.log(`| ${name} | ${r.bytes.toLocaleString('en')} | ${r.outcome} | ${r.seconds.toFixed(2)} | ${Math.round(r.megabytes)} |`);
  if (r.outcome === 'accepted') {
    worst = { seconds: Math.max(worst.seconds, r.seconds), megabytes: Math.max(worst.megabytes, r.megabytes) };
  }
}
console.log(`limits: largest accepted inputs took at most ${worst.seconds.toFixed(1)} s and ${Math.round(worst.megabytes)} MB`);
