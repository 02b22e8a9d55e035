// Runs every example of docs/rule-language.md, so that the guide cannot say
// something the engine does not do.  The guide marks its examples with the
// info string of fenced code blocks:
//
//   ```rule            a grammar; several in a row are the grammars of one
//                      parser (index 0, 1, ...)
//   ```rule FILE       a rule file written next to the grammar, for
//                      $include (FILE is a name such as colors.rule)
//   ```rule factory:N  compiled and saved as the factory rule N of a fresh
//                      data directory
//   ```rule handle:N   compiled into the store under the URI handle:N
//   ```parse           "> sentence" lines, each followed by the exact text
//                      that parse_sentence returns, or "TypeError: " and the
//                      message it throws
//   ```error           the message of the TypeError that compiling the last
//                      grammar throws
//   ```js + ```output  a program run by node in the repository's folder,
//                      as a reader runs it from a clone (require('.')
//                      loads the module), and what it prints
//
// A "rule" block that follows a parse or error block begins a new example.
// Grammars are compiled as /rules/main.rule: the example's folder stands as
// /rules in the texts compared.  A table after the line
// "<!-- checked: mistakes -->" lists mistakes: the last two cells of each
// row hold a rule text and the message that syntax_check gives for it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { repoRoot, loadModule, freshStore, tempDir, writeDataDir } = require('../helpers');

const m = loadModule();
const GUIDE = path.join(repoRoot, 'docs', 'rule-language.md');
const guideText = fs.readFileSync(GUIDE, 'utf8');

// The fenced code blocks of a markdown text: {info, body, line}, line being
// the 1-based line of the opening fence.
function fencedBlocks(text) {
  const lines = text.split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    const open = /^```(.*)$/.exec(lines[i]);
    if (!open) continue;
    const start = i;
    const body = [];
    for (i++; i < lines.length && lines[i] !== '```'; i++) body.push(lines[i]);
    assert.ok(i < lines.length, `the block at line ${start + 1} is not closed`);
    blocks.push({ info: open[1].trim(), body: body.join('\n'), line: start + 1 });
  }
  return blocks;
}

// Groups the marked blocks into examples and the runnable programs.
function examplesOf(blocks) {
  const examples = [];
  const programs = [];
  let current = null;
  for (let i = 0; i < blocks.length; i++) {
    const { info, body, line } = blocks[i];
    const [kind, arg] = info.split(/\s+/);
    if (kind === 'rule') {
      if (!current || current.checks.length > 0) {
        current = { line, grammars: [], files: [], factories: [], handles: [], checks: [] };
        examples.push(current);
      }
      if (arg === undefined) current.grammars.push({ text: `${body}\n`, line });
      else if (arg.startsWith('factory:')) current.factories.push({ name: arg.slice(8), text: body });
      else if (arg.startsWith('handle:')) current.handles.push({ uri: arg, text: body });
      else current.files.push({ name: arg, text: `${body}\n` });
    } else if (kind === 'parse' || kind === 'error') {
      assert.ok(current && current.grammars.length > 0,
                `the ${kind} block at line ${line} has no grammar before it`);
      current.checks.push({ kind, body, line });
    } else if (kind === 'js') {
      const next = blocks[i + 1];
      assert.ok(next && next.info === 'output',
                `the js block at line ${line} is not followed by an output block`);
      programs.push({ code: body, output: next.body, line });
      i++;
    } else {
      assert.ok(kind !== 'output', `the output block at line ${line} follows no js block`);
    }
  }
  return { examples, programs };
}

// "> sentence" lines, each with the answer line after it.
function sentencesOf(check) {
  const lines = check.body.split('\n');
  const pairs = [];
  for (let i = 0; i < lines.length; i += 2) {
    assert.ok(lines[i].startsWith('> ') || lines[i] === '>',
              `line ${check.line + 1 + i}: expected "> sentence", got ${JSON.stringify(lines[i])}`);
    assert.ok(i + 1 < lines.length, `line ${check.line + 1 + i}: the answer is missing`);
    pairs.push({ sentence: lines[i].slice(2), answer: lines[i + 1], line: check.line + 2 + i });
  }
  return pairs;
}

// Sets up an example: its folder with the rule files, a data directory
// with its factory rules, its handles; returns the compile of its grammars
// (a function, as a grammar may be one that fails to compile).
function prepare(example) {
  freshStore(m);
  const folder = tempDir('guide');
  for (const file of example.files) fs.writeFileSync(path.join(folder, file.name), file.text);
  if (example.factories.length > 0) {
    const factories = {};
    for (const f of example.factories)
      factories[f.name] = m.compile_fst_from_text(f.text, `handle:factory_source_${f.name}`);
    m.set_data_dir(writeDataDir(tempDir('guide-data'), { 'en-us': { factories } }));
    m.reset_memory();
  }
  for (const h of example.handles) m.compile_fst_from_text(h.text, h.uri);
  const mainPath = path.join(folder, 'main.rule');
  const compile = (grammar) =>
    m.compile_fst_from_text(grammar.text, `handle:guide_${grammar.line}`, mainPath);
  return { folder, compile };
}

function messageOf(fn) {
  try {
    fn();
  } catch (e) {
    assert.ok(e instanceof TypeError, `expected a TypeError, got ${e}`);
    return e.message;
  }
  return undefined;
}

const { examples, programs } = examplesOf(fencedBlocks(guideText));

test('the guide holds examples of every kind', () => {
  const checks = examples.flatMap((e) => e.checks);
  assert.ok(checks.filter((c) => c.kind === 'parse').length >= 20);
  assert.ok(checks.some((c) => c.kind === 'error'));
  assert.ok(examples.some((e) => e.files.length > 0));
  assert.ok(examples.some((e) => e.factories.length > 0));
  assert.ok(examples.some((e) => e.grammars.length > 1));
  assert.ok(programs.length > 0);
  for (const e of examples)
    assert.ok(e.checks.length > 0, `the grammar at line ${e.line} is not checked`);
});

for (const example of examples) {
  for (const check of example.checks) {
    test(`${path.basename(GUIDE)}:${check.line}: ${check.kind}`, () => {
      const { folder, compile } = prepare(example);
      const local = (text) => text.split(folder).join('/rules');
      if (check.kind === 'error') {
        const grammar = example.grammars[example.grammars.length - 1];
        const message = messageOf(() => compile(grammar));
        assert.notEqual(message, undefined, `the grammar at line ${grammar.line} compiles`);
        assert.equal(local(message), check.body);
        return;
      }
      const parser = m.build_sentence_parser(example.grammars.map(compile));
      for (const { sentence, answer, line } of sentencesOf(check)) {
        let actual;
        const message = messageOf(() => { actual = parser.parse_sentence(sentence); });
        if (message !== undefined) actual = `TypeError: ${local(message)}`;
        assert.equal(actual, answer, `line ${line}: ${JSON.stringify(sentence)}`);
      }
    });
  }
}

// The tables of mistakes: a rule text and its message in the last two cells
// of a row, each as one code span ("\|" stands for the bar inside a cell).
function checkedRows(text) {
  const lines = text.split('\n');
  const rows = [];
  lines.forEach((line, i) => {
    if (line.trim() !== '<!-- checked: mistakes -->') return;
    for (let j = i + 3; j < lines.length && lines[j].startsWith('|'); j++) {
      const cells = lines[j].replace(/\\\|/g, '\u0000').split('|').slice(1, -1)
        .map((c) => c.replace(/\u0000/g, '|').trim());
      const code = (cell) => {
        const match = /^`` (.*) ``$|^`([^`]*)`$/.exec(cell);
        assert.ok(match, `line ${j + 1}: not one code span: ${cell}`);
        return match[1] !== undefined ? match[1] : match[2];
      };
      rows.push({ rule: code(cells[cells.length - 2]), message: code(cells[cells.length - 1]),
                  line: j + 1 });
    }
  });
  return rows;
}

test('every row of the tables of mistakes gives its message', () => {
  const rows = checkedRows(guideText);
  assert.ok(rows.length >= 10, `only ${rows.length} rows`);
  for (const row of rows) {
    const message = messageOf(() => m.syntax_check(row.rule, '/rules/main.rule'));
    assert.notEqual(message, undefined, `line ${row.line}: ${row.rule} is accepted`);
    assert.equal(JSON.parse(message).info.msg, row.message, `line ${row.line}: ${row.rule}`);
  }
});

for (const program of programs) {
  test(`${path.basename(GUIDE)}:${program.line}: js`, () => {
    const env = { ...process.env };
    delete env.NODE_TEST_CONTEXT;
    delete env.NODE_PATH;
    const child = spawnSync(process.execPath, ['-e', program.code],
                            { cwd: repoRoot, env, encoding: 'utf8' });
    assert.equal(child.stderr, '');
    assert.equal(child.status, 0);
    assert.equal(child.stdout, `${program.output}\n`);
  });
}
