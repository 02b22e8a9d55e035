// Transducer files and saving, as a careless or hostile user meets them:
// a huge sparse transducer file whose header gives the state count -1
// (OpenFst's "read until the data ends"), through every road that reads
// one; save_fst given a device, a FIFO, a folder or a link; and a compile
// that runs out of memory.  Each case runs in a child process that must
// answer within 10 s with a peak resident memory under 1 GB, and then load
// or parse the next grammar right.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { ioError, loadModule, repoRoot, tempDir } = require('../helpers');

const m = loadModule();

const TIME_OUT_MS = 10000;
const MEMORY_LIMIT_MB = 1024;
// Where the state count sits in a stored transducer: after the magic
// number, the type names "vector" and "standard", version, flags,
// properties and start state.
const STATES_AT = 4 + (4 + 6) + (4 + 8) + 4 + 4 + 8 + 8;

const RULES = "TopRule = a {x = 'y'};";
const good = m.compile_fst_from_text(RULES, 'handle:fst_files_good');

// Runs `body` in a child with the module as `m`, `fs`, the helpers
// `errorOf` (the error document a call throws, or null) and `parseA` (the
// meaning of "a" through a grammar), and `E`, its environment with `env`
// added; `body` fills `out`, which comes back with the child's peak memory.
// With `addressSpaceKb`, the child's address space is capped at that.
function runChild(body, env, { addressSpaceKb } = {}) {
  const script = `
    const m = require(process.env.WEXANLU_REPO);
    const fs = require('node:fs');
    const E = process.env;
    const errorOf = (f) => { try { f(); return null; } catch (e) { return JSON.parse(e.message); } };
    const parseA = (g) => JSON.parse(m.build_sentence_parser(g).parse_sentence('a'))[0].NLParse;
    const out = {};
    ${body}
    out.megabytes = process.resourceUsage().maxRSS / 1024;
    console.log(JSON.stringify(out));`;
  const childEnv = { ...process.env, ...env, WEXANLU_REPO: repoRoot };
  delete childEnv.NODE_TEST_CONTEXT;
  const [file, args] = addressSpaceKb === undefined
    ? [process.execPath, ['-e', script]]
    : ['/bin/sh', ['-c', `ulimit -v ${addressSpaceKb} && exec "$0" -e "$1"`,
                   process.execPath, script]];
  const child = spawnSync(file, args, {
    env: childEnv, encoding: 'utf8', timeout: TIME_OUT_MS, killSignal: 'SIGKILL',
  });
  assert.equal(child.signal, null, `no answer within ${TIME_OUT_MS} ms`);
  assert.equal(child.status, 0, child.stderr);
  const out = JSON.parse(child.stdout.trim().split('\n').pop());
  assert.ok(out.megabytes < MEMORY_LIMIT_MB, `peak memory ${out.megabytes} MB`);
  return out;
}

// The good grammar's bytes with the state count -1, at the head of a
// sparse file of `size` bytes.
function writeMinusOneStates(file, size) {
  const bytes = m.compile_fst_from_text(RULES, 'handle:fst_files_bytes').to_buffer();
  bytes.writeBigInt64LE(-1n, STATES_AT);
  fs.writeFileSync(file, bytes);
  fs.truncateSync(file, size);
}

// 20 GB is far past the transducer size cap and refused unread; 512 MiB is
// within it, and its header is refused before the states are read.
const SIZES = [
  { name: 'a sparse file of 20 GB', size: 20e9 },
  { name: 'a sparse file of 512 MiB', size: 512 * 1024 ** 2 },
];

for (const { name, size } of SIZES) {
  test(`${name} with the state count -1: load_fst_from_fst_file and file: refuse it at once`, () => {
    const dir = tempDir('fst-files');
    const big = path.join(dir, 'big.fst');
    const ok = path.join(dir, 'ok.fst');
    try {
      writeMinusOneStates(big, size);
      good.save_fst(ok);
      const out = runChild(`
        out.load = errorOf(() => m.load_fst_from_fst_file(E.BIG, 'handle:big'));
        out.file = errorOf(() => m.read_fst_from_uri('file:' + E.BIG));
        out.count = m.num_fsts_in_mem();
        out.loaded = parseA(m.load_fst_from_fst_file(E.OK, 'handle:ok'));
        out.fromUri = parseA(m.read_fst_from_uri('file:' + E.OK));`,
      { BIG: big, OK: ok });
      assert.deepEqual(out.load, ioError('fst error in reading fst from stream'));
      assert.deepEqual(out.file, ioError(`fst error in reading fst file: ${big}`));
      assert.equal(out.count, 0);
      assert.deepEqual(out.loaded, { x: 'y' });
      assert.deepEqual(out.fromUri, { x: 'y' });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test(`${name} with the state count -1 as a factory rule: refused, not read again while unchanged, used once replaced`, () => {
    const dir = tempDir('fst-files');
    const factories = path.join(dir, 'en-us', 'factory_rules');
    const words = path.join(dir, 'en-us', 'word_lists');
    fs.mkdirSync(factories, { recursive: true });
    fs.mkdirSync(words, { recursive: true });
    fs.writeFileSync(path.join(factories, 'factory_list.txt'), '');
    fs.writeFileSync(path.join(words, 'stop_words'), '');
    const big = path.join(factories, 'big.fst');
    const mended = path.join(dir, 'mended.fst');
    try {
      writeMinusOneStates(big, size);
      good.save_fst(mended);
      // Every parse of "x a" reaches the factory rule.  While the file
      // stays as it is, the parses give the first error; once a good
      // transducer is renamed over it, the next parse reads and uses it.
      const out = runChild(`
        m.set_data_dir(E.DIR);
        const p = m.build_sentence_parser(
          m.compile_fst_from_text("TopRule = (x $factory:big {r = big.x}) | (y {y = 'z'});", 'handle:top'));
        const parseError = () => errorOf(() => p.parse_sentence('x a'));
        out.first = parseError();
        const started = process.hrtime.bigint();
        out.later = [parseError(), parseError(), parseError()];
        out.laterMs = Number(process.hrtime.bigint() - started) / 1e6;
        out.other = JSON.parse(p.parse_sentence('y'))[0].NLParse;
        fs.renameSync(E.MENDED, E.BIG);
        out.mended = JSON.parse(p.parse_sentence('x a'))[0].NLParse;`,
      { DIR: dir, BIG: big, MENDED: mended });
      const refused = ioError(`fst error in reading fst file: ${factories}//big.fst`);
      assert.deepEqual(out.first, refused);
      assert.deepEqual(out.later, [refused, refused, refused]);
      assert.deepEqual(out.other, { y: 'z' });
      assert.deepEqual(out.mended, { r: 'y' });
      console.log(`# ${name}: three parses of the unchanged file took ${out.laterMs.toFixed(1)} ms`);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// save_fst writes only to a path that names nothing or a regular file, and
// through a link to the file the link leads to.  /dev/null is only looked
// at: saving to it must be refused, and it must still be the same device.
const SAVE_CASES = [
  {
    name: '/dev/null',
    make: () => '/dev/null',
    refused: true,
    after: (p, before) => {
      const now = fs.lstatSync(p);
      assert.ok(now.isCharacterDevice());
      assert.equal(now.rdev, before.rdev);
      assert.equal(now.ino, before.ino);
    },
  },
  {
    name: 'a FIFO',
    make: (dir) => {
      const p = path.join(dir, 'pipe.fst');
      execFileSync('mkfifo', [p]);
      return p;
    },
    refused: true,
    after: (p) => assert.ok(fs.lstatSync(p).isFIFO()),
  },
  {
    name: 'a folder',
    make: (dir) => {
      const p = path.join(dir, 'folder.fst');
      fs.mkdirSync(p);
      return p;
    },
    refused: true,
    after: (p) => {
      assert.ok(fs.lstatSync(p).isDirectory());
      assert.deepEqual(fs.readdirSync(p), []);
    },
  },
  {
    name: 'a symbolic link to a regular file',
    make: (dir) => {
      fs.writeFileSync(path.join(dir, 'target.fst'), 'old');
      const p = path.join(dir, 'link.fst');
      fs.symlinkSync('target.fst', p);
      return p;
    },
    refused: false,
    after: (p) => {
      assert.ok(fs.lstatSync(p).isSymbolicLink());
      assert.equal(fs.readlinkSync(p), 'target.fst');
      assert.ok(fs.lstatSync(path.join(path.dirname(p), 'target.fst')).isFile());
    },
  },
];

for (const c of SAVE_CASES) {
  test(`save_fst to ${c.name} ${c.refused ? 'is refused and leaves it as it was' : 'writes through the link'}`, () => {
    const dir = tempDir('fst-save');
    const target = c.make(dir);
    const before = fs.lstatSync(target);
    const out = runChild(`
      const g = m.compile_fst_from_text(${JSON.stringify(RULES)}, 'handle:g');
      out.error = errorOf(() => g.save_fst(E.TARGET));
      if (out.error === null) out.saved = parseA(m.load_fst_from_fst_file(E.TARGET, 'handle:saved'));
      g.save_fst(E.NEXT);
      out.next = parseA(m.load_fst_from_fst_file(E.NEXT, 'handle:next'));`,
    { TARGET: target, NEXT: path.join(dir, 'next.fst') });
    if (c.refused) {
      assert.deepEqual(out.error, ioError(`Could not open for writing:${target}`));
    } else {
      assert.equal(out.error, null);
      assert.deepEqual(out.saved, { x: 'y' });
    }
    c.after(target, before);
    assert.deepEqual(out.next, { x: 'y' });
    // Nothing was left beside the target.
    if (target.startsWith(dir)) {
      const left = fs.readdirSync(dir).filter((n) => n.includes('.tmp.'));
      assert.deepEqual(left, []);
    }
  });
}

// A compile that needs more memory than the process may have (here a cap
// on its address space) ends in the engine's out-of-memory error, not in
// "std::bad_alloc", and the process goes on working.
test('a compile that runs out of memory is reported as a Value Error, and the next compile works', () => {
  const out = runChild(`
    const text = 'TopRule = $A $A $A $A;\\nA = ' + 'a '.repeat(100000) + ';\\n';
    out.error = errorOf(() => m.compile_fst_from_text(text, 'handle:big'));
    out.next = parseA(m.compile_fst_from_text(${JSON.stringify(RULES)}, 'handle:small'));`,
  {}, { addressSpaceKb: 1000000 });
  assert.deepEqual(out.error, {
    exception: 'Exception. Value Error',
    info: { msg: 'Out of memory: the call needed more memory than the process could get, and was abandoned' },
  });
  assert.deepEqual(out.next, { x: 'y' });
});
