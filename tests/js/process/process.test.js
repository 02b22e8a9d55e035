// The module in whole processes: a program that uses every part of it exits
// cleanly (status 0, nothing on standard error), whether it ends by itself
// or by process.exit; a worker thread cannot take the module while the main
// thread holds it, and can once it is free; the demo runs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadModule, freshStore, runNode, tempDir, repoRoot } = require('../helpers');

freshStore(loadModule());

// Every export and method once, with grammars, parsers, a union, a file, a
// data directory and a factory rule alive at the end.
function everythingScript(dir, ending) {
  return `
    const fs = require('fs'), path = require('path');
    const m = require(process.env.WEXANLU_REPO);
    const dir = ${JSON.stringify(dir)};
    for (const d of ['en-us/factory_rules', 'en-us/word_lists'])
      fs.mkdirSync(path.join(dir, d), { recursive: true });
    m.compile_fst_from_text("TopRule = monday {d = '1'};", 'handle:f')
      .save_fst(path.join(dir, 'en-us/factory_rules/days.fst'));
    fs.writeFileSync(path.join(dir, 'en-us/factory_rules/factory_list.txt'), 'factory:days\\n');
    fs.writeFileSync(path.join(dir, 'en-us/word_lists/stop_words'), 'the\\n');
    m.set_fst_error_behavior();
    m.set_data_dir(dir);
    m.change_locale('en-us');
    m.syntax_check('TopRule = a;');
    const g = m.compile_fst_from_text(
      "who @= $w; TopRule = on $factory:days $who {% x = this.days.d + this.who._parsed; %};", 'handle:g');
    const h = m.compile_fst_from_text("TopRule = bye {y = 'z'};", 'handle:h');
    const u = m.union_fst(['handle:g', 'handle:h'], 'handle:u');
    u.save_fst(path.join(dir, 'u.fst'));
    const l = m.load_fst_from_fst_file(path.join(dir, 'u.fst'), 'handle:l');
    m.read_fst_from_uri('handle:l').to_buffer();
    const p = m.build_sentence_parser([g, h, l]);
    const answers = [p.parse_sentence('on monday ann'), p.parse_sentence('bye')];
    try { p.parse_sentence(5); } catch (e) {}
    try { m.compile_fst_from_text('TopRule = (+(a ~1) b) | (+(a ~2) c);', 'handle:bad'); } catch (e) {}
    m.remove_from_memory('handle:h');
    const n = m.num_fsts_in_mem();
    m.reset_memory();
    console.log(JSON.stringify({ n, after: m.num_fsts_in_mem(), answers: answers.map(JSON.parse) }));
    global.keep = [g, h, u, l, p, new m.js_fst(), m.js_sentence_parser()];
    ${ending}`;
}

for (const [name, ending] of [
  ['ending by itself', ''],
  ['ending with process.exit(0)', 'process.exit(0);'],
  ['ending after a garbage collection', 'global.keep = null; gc();'],
]) {
  test(`a program using the whole module exits cleanly, ${name}`, () => {
    const child = runNode(everythingScript(tempDir('process'), ending),
                          { nodeArgs: ['--expose-gc'] });
    // OpenFst logs the refused grammar's steps; nothing else may show.
    const otherLines = child.stderr.split('\n').filter((l) => l !== '' && !l.startsWith('ERROR: '));
    assert.deepEqual(otherLines, []);
    assert.equal(child.signal, null);
    assert.equal(child.status, 0);
    const out = JSON.parse(child.stdout);
    assert.equal(out.n, 5);  // factory:days, handle:f, g, u, l
    assert.equal(out.after, 1);  // the preloaded factory rule
    assert.deepEqual(out.answers[0][0].NLParse, { x: '1ann' });
    assert.deepEqual(out.answers[1].map((a) => a.index), [1, 2]);
    assert.deepEqual(out.answers[1][1].NLParse, { y: 'z', union_original_fst_name: 'handle:h' });
  });
}

test('one thread at a time holds the module', () => {
  const child = runNode(`
    const { Worker } = require('worker_threads');
    const worker = () => new Promise((resolve) => {
      const w = new Worker(\`
        const { parentPort } = require('worker_threads');
        try {
          const m = require(process.env.WEXANLU_REPO);
          const g = m.compile_fst_from_text("TopRule = hi {by = 'worker'};", 'handle:w');
          parentPort.postMessage(m.build_sentence_parser(g).parse_sentence('hi'));
        } catch (e) { parentPort.postMessage(e.constructor.name + ': ' + e.message); }\`,
        { eval: true });
      w.on('message', (msg) => console.log(msg));
      w.on('exit', resolve);
    });
    (async () => {
      await worker();                     // alone: the worker may load it
      const m = require(process.env.WEXANLU_REPO);
      await worker();                     // the main thread holds it now
      const g = m.compile_fst_from_text("TopRule = hi {by = 'main'};", 'handle:m');
      console.log(m.build_sentence_parser(g).parse_sentence('hi'));
    })();`);
  assert.equal(child.stderr, '');
  assert.equal(child.status, 0);
  const lines = child.stdout.trim().split('\n');
  assert.equal(lines.length, 3);
  assert.deepEqual(JSON.parse(lines[0])[0].NLParse, { by: 'worker' });
  assert.equal(lines[1], 'Error: jswexanlu is loaded by another thread of this process; ' +
                         'it can serve one thread at a time');
  assert.deepEqual(JSON.parse(lines[2])[0].NLParse, { by: 'main' });
});

test('the demo prints the meaning of its sentences', () => {
  const child = spawnSync(process.execPath, [path.join(repoRoot, 'examples', 'demo.js')],
                          { encoding: 'utf8', cwd: tempDir('demo') });
  assert.equal(child.stderr, '');
  assert.equal(child.status, 0);
  const lines = child.stdout.trim().split('\n');
  assert.ok(lines.length >= 3);
  const answers = Object.fromEntries(lines.map((line) => {
    const [sentence, json] = line.split(' -> ');
    return [JSON.parse(sentence), JSON.parse(json)];
  }));
  assert.deepEqual(answers['hi i am alice'][0].NLParse,
                   { salutation: 'hi', person: 'alice', reply: 'Nice to meet you, alice.' });
  assert.deepEqual(answers.goodbye, []);
  // The factory rule saved into the demo's own data directory.
  assert.deepEqual(answers['paint the fence light blue'][0].NLParse,
                   { what: 'fence', shade: 'light blue', code: '#add8e6' });
  assert.deepEqual(answers['paint the wall purple'], []);
});
