// Inputs that once cost unbounded time or memory, through the module: each
// case runs in a child process under a time-out and must end in its answer
// within the processor seconds (of the call, so that a busy machine does not
// count) and the peak resident memory (of the whole child process) that the
// case states.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const { repoRoot } = require('../helpers');

// Rule text builders, sent to the child as source.
const builders = `
  // Each rule refers to the next and has an NL return.
  function chain(rules) {
    const lines = ['TopRule = $R1;'];
    for (let i = 1; i < rules; i++) lines.push('R' + i + ' = a {v = b} $R' + (i + 1) + ';');
    lines.push('R' + rules + ' = a {v = b};');
    return lines.join('\\n') + '\\n';
  }
  // One rule of many alternatives.
  function wide(alternatives) {
    const parts = ['TopRule = w0'];
    for (let i = 1; i < alternatives; i++) parts.push(' | w' + i);
    return parts.join('') + ';\\n';
  }
  // A sentence of exactly n bytes for the grammar below.
  function sentence(n) {
    return ('say' + ' a'.repeat(n)).slice(0, n);
  }
  const say = "TopRule = say $msg {m = msg._parsed};\\nmsg @= $*;\\n";
`;

// Runs `setup`, then times `call` in a child; returns what the child
// reports: the error message (null when none), the processor seconds of the
// call, the child's peak resident memory in megabytes and the value of
// `note`.
function runCase({ setup = '', call, note = 'null' }, timeoutSeconds) {
  const script = `
    const m = require(process.env.WEXANLU_REPO);
    ${builders}
    ${setup}
    const started = process.cpuUsage();
    let error = null;
    try { ${call}; } catch (e) { error = e.message; }
    const used = process.cpuUsage(started);
    const seconds = (used.user + used.system) / 1e6;
    const megabytes = process.resourceUsage().maxRSS / 1024;
    console.log(JSON.stringify({ error, seconds, megabytes, note: ${note} }));`;
  const env = { ...process.env, WEXANLU_REPO: repoRoot };
  delete env.NODE_TEST_CONTEXT;
  const child = spawnSync(process.execPath, ['-e', script], {
    env, encoding: 'utf8', timeout: timeoutSeconds * 1000, killSignal: 'SIGKILL',
  });
  assert.equal(child.signal, null, `the child was stopped (${child.signal}) after ${timeoutSeconds} s`);
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

// The error document of a message, or null.
const documentOf = (message) => (message === null ? null : JSON.parse(message));

const tooLarge = 'The rule set is too large once rule references are inlined: more than ';

const cases = [
  {
    name: 'a chain of 50,000 rules with NL returns (1.4 MB) is refused at the inlining cap',
    setup: 'const text = chain(50000);',
    call: "m.compile_fst_from_text(text, 'handle:chain')",
    seconds: 20, megabytes: 768,
    expect: (doc) => assert.deepEqual(doc, {
      exception: 'Exception. Rule Syntax Error',
      info: { msg: tooLarge + '134217728 bytes of words, NL returns and their local contexts reached from the top rule' },
    }),
  },
  {
    // Within the inlining cap, but minimising its 15,000 outputs in a row
    // would push some 225 million labels.
    name: 'a chain of 5,000 rules with NL returns is refused before minimisation',
    setup: 'const text = chain(5000);',
    call: "m.compile_fst_from_text(text, 'handle:chain')",
    seconds: 20, megabytes: 768,
    expect: (doc) => {
      assert.equal(doc.exception, 'Exception. unknown fst exception');
      assert.match(doc.info.msg, /^Exception after trying to do Minimize in optimize: minimising would move up to \d+ output labels, more than the limit of 33554432 \(the grammar has too long stretches of output without a choice\)$/);
    },
  },
  {
    name: 'a chain of 1,000 rules with NL returns compiles',
    setup: 'const text = chain(1000);',
    call: "m.compile_fst_from_text(text, 'handle:chain')",
    seconds: 60, megabytes: 768,
    expect: (doc) => assert.equal(doc, null),
  },
  {
    // The parser's stack (500,000 entries) runs full at the 249,999th
    // alternative, whose word is w249998.
    name: 'one rule of a million alternatives (10 MB) gets the stack message at its place',
    setup: 'const text = wide(1000000);',
    call: 'm.syntax_check(text)',
    note: 'text.indexOf(" w249998 ") + 2',  // the column of that word
    seconds: 30, megabytes: 1536,
    expect: (doc, column) => assert.deepEqual(doc, {
      exception: 'Exception. Rule Syntax Error',
      info: {
        msg: 'Too many alternatives or items, or too deep a nesting, in one rule: the rule parser ' +
             'holds at most 500000 pending symbols; split the rule into smaller rules',
        file: '/dummypath/dummyfile.rule', line: 1, column,
      },
    }),
  },
  {
    name: 'a sentence one byte over the limit is refused',
    setup: "const p = m.build_sentence_parser(m.compile_fst_from_text(say, 'handle:say'));",
    call: 'p.parse_sentence(sentence(16385))',
    seconds: 1, megabytes: 256,
    expect: (doc) => assert.deepEqual(doc, {
      exception: 'Exception. Value Error',
      info: { msg: 'Sentence longer than the limit of 16384 bytes:16385' },
    }),
  },
  {
    name: 'a 20 MB sentence is refused as quickly',
    setup: "const p = m.build_sentence_parser(m.compile_fst_from_text(say, 'handle:say'));" +
           'const s = sentence(20 * 1024 * 1024);',
    call: 'p.parse_sentence(s)',
    seconds: 1, megabytes: 256,
    expect: (doc) => assert.equal(doc.info.msg, 'Sentence longer than the limit of 16384 bytes:20971520'),
  },
  {
    // Every byte after "say" is captured: the longest program a sentence
    // can make with this grammar.
    name: 'a sentence at the limit is parsed within a second and 256 MB',
    setup: "const p = m.build_sentence_parser(m.compile_fst_from_text(say, 'handle:say'));",
    call: 'if (JSON.parse(p.parse_sentence(sentence(16384))).length !== 1) throw new Error("no match")',
    seconds: 1, megabytes: 256,
    expect: (doc) => assert.equal(doc, null),
  },
];

for (const c of cases) {
  test(c.name, () => {
    const outcome = runCase(c, 4 * c.seconds + 10);
    c.expect(documentOf(outcome.error), outcome.note);
    assert.ok(outcome.seconds <= c.seconds, `took ${outcome.seconds} s, more than ${c.seconds} s`);
    assert.ok(outcome.megabytes <= c.megabytes,
              `peaked at ${outcome.megabytes} MB, more than ${c.megabytes} MB`);
  });
}
