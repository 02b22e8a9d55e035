// Rule texts that once cost minutes and gigabytes to compile, through the
// module: millions of rules the top rule never reaches, hundreds of
// megabytes of text, groups nested a hundred thousand deep, an included
// file of 2 GiB.  Each case makes its input and compiles it in a child
// process of its own (one after the other); the compile must end in
// its answer or its refusal within the processor seconds of the call that
// the case states, the child's peak resident memory (its input counted)
// must stay under the case's bound, and the next compile and parse in the
// same child must work.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { runNodeAsync } = require('../helpers');

// Runs `setup` (which defines `text`, and may define `cleanUp`) and times
// the compile of `text` in a child; resolves to what the child reports.
async function runCase({ setup, after = '' }, timeoutSeconds) {
  const script = `
    const m = require(process.env.WEXANLU_REPO);
    const answers = {};
    ${setup}
    let error = null, grammar = null;
    const started = process.cpuUsage();
    try { grammar = m.compile_fst_from_text(text, 'handle:big'); } catch (e) { error = e.message; }
    const used = process.cpuUsage(started);
    const seconds = (used.user + used.system) / 1e6;
    const parse = (g, sentence) => JSON.parse(m.build_sentence_parser(g).parse_sentence(sentence));
    ${after}
    if (typeof cleanUp === 'function') cleanUp();
    const next = parse(m.compile_fst_from_text("TopRule = hello {v = 'w'};", 'handle:next'), 'hello');
    const megabytes = process.resourceUsage().maxRSS / 1024;
    console.log(JSON.stringify({ error, seconds, megabytes, answers, next: next[0].NLParse }));`;
  const child = await runNodeAsync(script, [], { timeout: timeoutSeconds * 1000 });
  assert.equal(child.signal, null, `the child was stopped (${child.signal}) after ${timeoutSeconds} s`);
  assert.equal(child.status, 0, `the child failed: ${child.stderr}`);
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

const tooLarge = (bytes) =>
  `Rule text too large: ${bytes} bytes, more than the limit of 67108864 bytes of rule text in one compile`;

const cases = [
  {
    name: '5,000,000 rules that the top rule never reaches (54 MB) compile',
    // Written into a buffer: an array of five million strings would cost
    // the child more than the compile.
    setup: `
      const n = 5000000;
      const buffer = Buffer.allocUnsafe(12 + n * 13);
      let at = buffer.write('TopRule = a;', 0, 'latin1');
      for (let i = 0; i < n; i++) at += buffer.write('r' + i + '=a;', at, 'latin1');
      const text = buffer.latin1Slice(0, at);`,
    after: "answers.a = parse(grammar, 'a').length; answers.b = parse(grammar, 'b').length;",
    // About 4.5 s and 680 MB on a quiet machine; this compile once took minutes.
    seconds: 20, megabytes: 1024,
    expect: (r) => {
      assert.equal(r.error, null);
      assert.deepEqual(r.answers, { a: 1, b: 0 });
    },
  },
  {
    name: '500 rules of 400,000 words (400 MB of text) are refused by their length',
    setup: `
      const body = 'a '.repeat(400000);
      const parts = ['TopRule = a;\\n'];
      for (let i = 0; i < 500; i++) parts.push('r' + i + ' = ' + body + ';\\n');
      const text = parts.join('');
      answers.bytes = text.length;`,
    seconds: 10, megabytes: 1536,
    expect: (r) => {
      assert.equal(r.answers.bytes, 400004403);
      assert.deepEqual(JSON.parse(r.error), {
        exception: 'Exception. Rule Syntax Error',
        info: { msg: tooLarge(400004403) },
      });
    },
  },
  {
    name: 'groups nested 100,000 deep compile',
    setup: "const text = 'TopRule = ' + '(a | '.repeat(100000) + 'b' + ')'.repeat(100000) + ';\\n';",
    after: `for (const s of ['a', 'b', 'c']) answers[s] = parse(grammar, s).length;`,
    seconds: 10, megabytes: 1024,
    expect: (r) => {
      assert.equal(r.error, null);
      assert.deepEqual(r.answers, { a: 1, b: 1, c: 0 });
    },
  },
  {
    name: 'an included rule file of 2 GiB (sparse) is refused by its size, unread',
    setup: `
      const fs = require('node:fs'), os = require('node:os'), path = require('node:path');
      // Only letters, digits, "_", "." and "/" may stand in an include path.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wexanlu_rule_text_'));
      const big = path.join(dir, 'big.rule');
      fs.writeFileSync(big, 'R = a;');
      fs.truncateSync(big, 2 ** 31);
      const text = 'TopRule = $include:' + big + ':R;';
      const cleanUp = () => fs.rmSync(dir, { recursive: true, force: true });
      answers.file = big;`,
    seconds: 10, megabytes: 1024,
    expect: (r) => {
      const bytes = 2 ** 31;
      const total = bytes + `TopRule = $include:${r.answers.file}:R;`.length;
      assert.deepEqual(JSON.parse(r.error), {
        exception: 'Exception. Rule Syntax Error',
        info: {
          msg: `Rule text too large: the included rule file ${r.answers.file} holds ${bytes} bytes, ` +
               `which brings the rule text of this compile to ${total} bytes, more than the limit ` +
               'of 67108864 bytes of rule text in one compile',
          file: '/dummypath/dummyfile.rule', line: 1, column: 11,
        },
      });
    },
  },
];

// One child at a time: children run at once on a machine of two cores
// share their caches and memory bandwidth, and each one's processor time
// then counts the others' load.
cases.forEach((c) => {
  test(c.name, async () => {
    const r = await runCase(c, 120);
    c.expect(r);
    assert.ok(r.seconds < c.seconds, `the compile took ${r.seconds.toFixed(2)} s of processor time`);
    assert.ok(r.megabytes < c.megabytes, `the child peaked at ${Math.round(r.megabytes)} MB`);
    assert.deepEqual(r.next, { v: 'w' });
  });
});
