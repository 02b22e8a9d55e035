// Files that are not what they should be, by every road that reads a file:
// a FIFO, /dev/zero (named, or through a link), a folder and a sparse file
// of 2 GiB, given to load_fst_from_fst_file and read_fst_from_uri('file:'),
// or found in a data directory as a factory transducer, the factory list or
// the stop words.  Each is refused with its reader's error, at once and
// without filling memory.  Every case runs in a child process with a
// time-out, so a reader that blocks on a FIFO fails its case instead of
// hanging the run.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { loadModule, tempDir, writeDataDir, runNode } = require('../helpers');

const m = loadModule();

const TWO_GIB = 2 * 1024 ** 3;
const TIME_OUT_MS = 10000;        // for the child process as a whole
const CALL_LIMIT_MS = 1000;       // for the refused call itself
const MEMORY_LIMIT = 64 * 1024 ** 2;

const KINDS = [
  { name: 'a FIFO', make: (p) => execFileSync('mkfifo', [p]) },
  { name: '/dev/zero', device: '/dev/zero' },
  { name: 'a link to /dev/zero', make: (p) => fs.symlinkSync('/dev/zero', p) },
  { name: 'a folder', make: (p) => fs.mkdirSync(p) },
  {
    name: 'a sparse file of 2 GiB',
    large: true,
    make: (p) => { fs.writeFileSync(p, ''); fs.truncateSync(p, TWO_GIB); },
  },
];

// `place`: where the file goes in the case's folder.  `call`: the child's
// code, with DIR (the folder) and FILE (what is named) in its environment.
// `named`: the path as the reader's error gives it.  `open` and `content`:
// the reader's errors for a file it cannot open and one it cannot use
// (list files have a size cap instead, and answer a large file with `open`).
const ROADS = [
  {
    name: 'load_fst_from_fst_file',
    place: 'g.fst',
    call: "m.load_fst_from_fst_file(process.env.FILE, 'handle:g')",
    open: (p) => `Could not open: ${p} for reading`,
    content: () => 'fst error in reading fst from stream',
  },
  {
    name: "read_fst_from_uri('file:...')",
    place: 'g.fst',
    call: "m.read_fst_from_uri('file:' + process.env.FILE)",
    open: (p) => `Could not open file for reading:${p}`,
    content: (p) => `fst error in reading fst file: ${p}`,
  },
  {
    name: 'set_data_dir, a listed factory transducer',
    place: 'en-us/factory_rules/g.fst',
    call: 'm.set_data_dir(process.env.DIR)',
    named: (dir) => `${dir}/en-us/factory_rules//g.fst`,
    open: (p) => `Could not open file for reading:${p}`,
    content: (p) => `fst error in reading fst file: ${p}`,
  },
  {
    name: 'set_data_dir, factory_list.txt',
    place: 'en-us/factory_rules/factory_list.txt',
    call: 'm.set_data_dir(process.env.DIR)',
    named: (dir) => `${dir}/en-us/factory_rules//factory_list.txt`,
    open: (p) => 'Attempting to load all factory rules in memory, but could not open ' +
                 `for reading factory_list:${p}`,
  },
  {
    name: 'set_data_dir, stop_words',
    place: 'en-us/word_lists/stop_words',
    call: 'm.set_data_dir(process.env.DIR)',
    named: (dir) => `${dir}/en-us/word_lists//stop_words`,
    open: (p) => `Could not open file for reading:${p}`,
  },
];

// The call, timed, with the growth of the child's peak memory over the
// call; the error message of the library's document, or null.
const CHILD = `
  const m = require(process.env.WEXANLU_REPO);
  const before = process.resourceUsage().maxRSS * 1024;
  const start = process.hrtime.bigint();
  let msg = null;
  try { CALL; } catch (e) { msg = JSON.parse(e.message).info.msg; }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  const grown = process.resourceUsage().maxRSS * 1024 - before;
  console.log(JSON.stringify({ msg, ms, grown }));`;

const grammar = m.compile_fst_from_text("TopRule = a {x = 'y'};", 'handle:special_files');

for (const road of ROADS) {
  for (const kind of KINDS) {
    // The data directory's files have fixed names: a device is reached
    // there only through a link.
    if (kind.device && road.named) continue;
    test(`${road.name} refuses ${kind.name} at once`, () => {
      const dir = tempDir('special');
      writeDataDir(dir, { 'en-us': { factories: { g: grammar }, stopWords: ['the'] } });
      const place = path.join(dir, road.place);
      fs.rmSync(place, { force: true });
      let file = place;
      if (kind.device) file = kind.device;
      else kind.make(place);
      const named = road.named ? road.named(dir) : file;
      const expected = kind.large && road.content ? road.content(named) : road.open(named);

      const child = runNode(CHILD.replace('CALL', road.call),
                            { env: { DIR: dir, FILE: file }, timeout: TIME_OUT_MS });
      assert.equal(child.signal, null, `no answer within ${TIME_OUT_MS} ms`);
      assert.equal(child.status, 0, child.stderr);
      const { msg, ms, grown } = JSON.parse(child.stdout);
      assert.equal(msg, expected);
      assert.ok(ms < CALL_LIMIT_MS, `took ${ms} ms`);
      assert.ok(grown < MEMORY_LIMIT, `memory grew by ${grown} bytes`);
    });
  }
}
