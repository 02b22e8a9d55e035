// Shared by the module's JavaScript tests.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const repoRoot = path.resolve(__dirname, '..', '..');
const buildDir = path.join(repoRoot, 'build');

// The module as a user loads it: through the package's "main".
function loadModule() {
  return require(repoRoot);
}

const tempDirs = [];
process.on('exit', () => {
  for (const dir of tempDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// A new folder, removed when the test process exits.
function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `wexanlu-${prefix}-`));
  tempDirs.push(dir);
  return dir;
}

// Writes a data directory for `locales` (folder name to {factories:
// {name: compiled js_fst}, stopWords: [...]}): the layout that set_data_dir
// reads.  Factory rules are saved with the module's own save_fst.
function writeDataDir(dir, locales) {
  for (const [locale, { factories = {}, stopWords = [] }] of Object.entries(locales)) {
    const factoryDir = path.join(dir, locale, 'factory_rules');
    const wordDir = path.join(dir, locale, 'word_lists');
    fs.mkdirSync(factoryDir, { recursive: true });
    fs.mkdirSync(wordDir, { recursive: true });
    for (const [name, grammar] of Object.entries(factories))
      grammar.save_fst(path.join(factoryDir, `${name}.fst`));
    fs.writeFileSync(path.join(factoryDir, 'factory_list.txt'),
                     Object.keys(factories).map((n) => `factory:${n}\n`).join(''));
    fs.writeFileSync(path.join(wordDir, 'stop_words'),
                     stopWords.map((w) => `${w}\n`).join(''));
  }
  return dir;
}

// Points the module at an empty data directory of its own and empties the
// store, so that a test file does not depend on what ran before it.
function freshStore(m) {
  m.set_data_dir(writeDataDir(tempDir('empty'), { 'en-us': {} }));
  m.reset_memory();
  assert.equal(m.num_fsts_in_mem(), 0);
}

// Runs `script` in a new node process (with `nodeArgs` before it, and
// `env` added to the environment).  The script finds the repository in
// process.env.WEXANLU_REPO.  With `timeout` (ms), a child still running
// then is killed: its `signal` is set and its `status` is null.
function runNode(script, { nodeArgs = [], cwd = repoRoot, env: extra = {}, timeout } = {}) {
  const env = { ...process.env, ...extra, WEXANLU_REPO: repoRoot };
  delete env.NODE_TEST_CONTEXT;  // the child is a plain program, not a test
  return spawnSync(process.execPath, [...nodeArgs, '-e', script], {
    cwd,
    env,
    encoding: 'utf8',
    timeout,
    killSignal: 'SIGKILL',
  });
}

// The same without blocking, so that several children run at once: runs
// `script` with `args` after it, resolves to { status, signal, stdout,
// stderr } when the child ends (killed after `timeout` ms, 30 s unless
// given).
function runNodeAsync(script, args = [], { nodeArgs = [], timeout = 30000 } = {}) {
  const env = { ...process.env, WEXANLU_REPO: repoRoot };
  delete env.NODE_TEST_CONTEXT;
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [...nodeArgs, '-e', script, ...args],
                        { cwd: repoRoot, env, timeout });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

// The parse result of a sentence, as a JavaScript value.
function parse(parser, sentence) {
  const text = parser.parse_sentence(sentence);
  assert.equal(typeof text, 'string');
  return JSON.parse(text);
}

// The meaning of the best match (its "NLParse"), or undefined without one.
function meaning(parser, sentence) {
  const result = parse(parser, sentence);
  return result.length === 0 ? undefined : result[0].NLParse;
}

// Runs fn, which must throw a TypeError; returns its message.
function typeErrorOf(fn) {
  try {
    fn();
  } catch (e) {
    assert.ok(e instanceof TypeError, `expected a TypeError, got ${e}`);
    return e.message;
  }
  assert.fail('expected a TypeError, nothing was thrown');
}

// The error document of the library's input/output errors.
const ioError = (msg) => ({ exception: 'Exception. Input/output error', info: { msg } });

// Runs fn, which must throw a TypeError carrying a library error document;
// returns the document.
function errorDocumentOf(fn) {
  const message = typeErrorOf(fn);
  let document;
  assert.doesNotThrow(() => { document = JSON.parse(message); },
                      `not a JSON error document: ${message}`);
  assert.equal(typeof document.exception, 'string');
  assert.equal(typeof document.info, 'object');
  return document;
}

module.exports = {
  ioError,
  repoRoot,
  buildDir,
  loadModule,
  tempDir,
  writeDataDir,
  freshStore,
  runNode,
  runNodeAsync,
  parse,
  meaning,
  typeErrorOf,
  errorDocumentOf,
};
