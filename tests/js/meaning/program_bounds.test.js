// The program written for a parse stays within bounds: one that would be
// longer than its limit is refused before it is built, and a deep chain of
// rules gives a program that V8 compiles.  Each case runs in a child
// process of its own (with a time-out, so a hang fails the test instead of
// stalling it): the parse ends within 5 s with its answer or a short error
// naming the limit, the child's peak memory stays under 1 GB, the host's
// next timer fires, the next parse of a sound grammar works, and the child
// exits 0.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runNodeAsync, tempDir } = require('../helpers');

// The child: builds the grammar of the rules in the file named by its
// first argument, parses the sentence in the second once, then from a timer
// parses with a sound grammar; prints what it saw as one JSON line.
const CHILD = `
  const fs = require('fs');
  const m = require(process.env.WEXANLU_REPO);
  const rules = fs.readFileSync(process.argv[1], 'utf8');
  const sentence = fs.readFileSync(process.argv[2], 'utf8');
  const grammar = m.compile_fst_from_text(rules, 'handle:bounds');
  const parser = m.build_sentence_parser(grammar);
  const sound = m.build_sentence_parser(
    m.compile_fst_from_text("TopRule = go {r = 'fine'};", 'handle:sound'));
  const seen = {};
  const start = Date.now();
  try {
    seen.answer = JSON.parse(parser.parse_sentence(sentence))[0].NLParse;
  } catch (e) {
    seen.error = { type: e.constructor.name, message: e.message };
  }
  seen.parseMs = Date.now() - start;
  setTimeout(() => {
    seen.next = JSON.parse(sound.parse_sentence('go'))[0].NLParse;
    seen.peakMB = process.resourceUsage().maxRSS / 1024;
    console.log(JSON.stringify(seen));
  }, 10);`;

function runChild(rules, sentence) {
  const dir = tempDir('bounds');
  fs.writeFileSync(path.join(dir, 'rules'), rules);
  fs.writeFileSync(path.join(dir, 'sentence'), sentence);
  return runNodeAsync(CHILD, [path.join(dir, 'rules'), path.join(dir, 'sentence')]);
}

// A chain of rules `depth` deep below the top rule, seen from the top: the
// top rule walks the objects of the chain and reports their shape.  The
// first and last rules of the chain set x to their level (every rule would
// make the compiled grammar grow with the square of the depth, through the
// local contexts); the last but one also copies the capture of the last,
// and runs two blocks that share a name of their own and read one declared
// by a block of the top rule.  With a shallow chain every object of the
// program is a function, the layout that the deep chains must match.
const SETS_X = (depth, level) => level < 3 || level >= depth - 3;
function chainRules(depth) {
  const walker = `
    var o = this.R0, level = 0, patterns = {}, xs = 0, runs = 0, last, v, y;
    while (o) {
      var p = Object.keys(o).join(',').replace(/R[0-9]+/g, 'R#');
      patterns[p] = (patterns[p] || 0) + 1;
      if (typeof o.RunFunction === 'function') runs++;
      if (o.x === String(level)) xs++;
      if (level === depth - 1) { v = o.v; y = o.y; }
      last = o;
      o = o['R' + (++level)];
    }
    chain = { levels: level, patterns: patterns, runs: runs, xs: xs,
              parsed: last._parsed, v: v, y: y };`.replace(/\n/g, ' ');
  let rules = `TopRule = go {% var topv = 'T'; var depth = ${depth}; %} $R0 {% ${walker} %};\n`;
  for (let i = 0; i < depth - 1; i++)
    rules += `R${i} = $R${i + 1}${SETS_X(depth, i) ? ` {x = '${i}'}` : ''};\n`;
  rules += `R${depth - 1} = $R${depth} {x = '${depth - 1}'} {v = R${depth}._parsed} ` +
           `{% var t = 'b'; %} {% this.y = topv + t; %};\n`;
  rules += `R${depth} @= deep;\n`;
  return rules;
}

function chainAnswer(depth) {
  let withX = 0;
  for (let i = 0; i < depth - 1; i++) if (SETS_X(depth, i)) withX++;
  const patterns = {
    'RunFunction,R#,x': withX,
    'RunFunction,R#': depth - 1 - withX,
    'RunFunction,R#,x,v,y': 1,
    'RunFunction,_parsed': 1,
  };
  for (const p of Object.keys(patterns)) if (patterns[p] === 0) delete patterns[p];
  return {
    chain: {
      levels: depth + 1,
      patterns,
      runs: depth + 1,
      xs: withX + 1,
      parsed: 'deep',
      v: 'deep',
      y: 'Tb',
    },
  };
}

// Rules `depth` deep, each holding a JavaScript block.
function blockChainRules(depth) {
  let rules = 'TopRule = $R0;\n';
  for (let i = 0; i < depth; i++) rules += `R${i} = $R${i + 1} {% var v${i} = 1; %};\n`;
  return rules + `R${depth} = go;\n`;
}

const MiB = 1 << 20;
const cases = [
  // [name, grammar, sentence, expected {answer} or {exception, msg}]
  ['a loop whose program would be 8 GB: 8,192 words through a 1 MiB block',
   `TopRule = +(a {% /*${'c'.repeat(MiB)}*/ %});`, Array(8192).fill('a').join(' '),
   { exception: 'Exception. Value Error',
     msg: 'JavaScript program of the parse longer than the limit of 16777216 bytes' }],
  // A block of code within the rule-text cap but past the program's:
  // refused before V8 would spend seconds and gigabytes compiling it.
  ['a block of 17 MiB of code', `TopRule = go {% ${'x=1;'.repeat(17 * MiB / 4)} %};`, 'go',
   { exception: 'Exception. Value Error',
     msg: 'JavaScript program of the parse longer than the limit of 16777216 bytes' }],
  ['a chain of 10 rules (all objects functions)', chainRules(10), 'go deep',
   { answer: chainAnswer(10) }],
  ['a chain of 1,000 rules', chainRules(1000), 'go deep', { answer: chainAnswer(1000) }],
  ['a chain of 5,000 rules', chainRules(5000), 'go deep', { answer: chainAnswer(5000) }],
  ['256 rules holding blocks inside one another', blockChainRules(256), 'go', { answer: {} }],
  ['257 rules holding blocks inside one another', blockChainRules(257), 'go',
   { exception: 'Exception. Value Error',
     msg: 'JavaScript program of the parse would nest functions deeper than the limit of 256: ' +
          'too many rules holding JavaScript blocks inside one another' }],
];

for (const [name, rules, sentence, expected] of cases) {
  test(`${name}: the host lives on`, { concurrency: 2 }, async () => {
    const child = await runChild(rules, sentence);
    assert.equal(child.signal, null, `child killed: ${child.stderr}`);
    assert.equal(child.stderr, '');
    assert.equal(child.status, 0);
    const seen = JSON.parse(child.stdout);
    if (expected.exception) {
      assert.equal(seen.error.type, 'TypeError');
      assert.ok(seen.error.message.length < 300, seen.error.message);
      const doc = JSON.parse(seen.error.message);
      assert.equal(doc.exception, expected.exception);
      assert.equal(doc.info.msg, expected.msg);
    } else {
      assert.equal(seen.error, undefined);
      assert.deepEqual(seen.answer, expected.answer);
    }
    assert.ok(seen.parseMs < 5000, `the parse took ${seen.parseMs} ms`);
    assert.ok(seen.peakMB < 1024, `peak memory ${seen.peakMB} MB`);
    assert.deepEqual(seen.next, { r: 'fine' });
  });
}
