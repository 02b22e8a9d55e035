// The data directory: factory rules preloaded from the locale's folder and
// used by a grammar, stop words loaded, the locale changed, the store reset
// to the preloaded rules, and the failures that leave part of the work done.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  loadModule, freshStore, tempDir, writeDataDir, runNode, meaning, errorDocumentOf, ioError,
} = require('../helpers');

const m = loadModule();

// A factory rule per locale, compiled by the module and saved into the
// locale's factory folder.
function buildDataDir() {
  freshStore(m);
  const dir = tempDir('data');
  const days = (words) => m.compile_fst_from_text(
    `TopRule = ${words[0]} {value = 'd1'} | ${words[1]} {value = 'd2'};`, 'handle:factory_source');
  writeDataDir(dir, {
    'en-us': { factories: { days: days(['monday', 'tuesday']) }, stopWords: ['the', 'a'] },
    'fr-fr': { factories: { days: days(['lundi', 'mardi']), months: m.compile_fst_from_text('TopRule = mai;', 'handle:factory_source') } },
  });
  m.reset_memory();
  return dir;
}

const ON_DAY = 'TopRule = on $factory:days {when = days.value};';

test('set_data_dir preloads the factory rules that a grammar then uses', () => {
  const dir = buildDataDir();
  assert.equal(m.num_fsts_in_mem(), 0);
  assert.equal(m.set_data_dir(dir), undefined);  // locale en-us
  assert.equal(m.num_fsts_in_mem(), 1);
  const p = m.build_sentence_parser(m.compile_fst_from_text(ON_DAY, 'handle:on_day'));
  assert.deepEqual(meaning(p, 'on tuesday'), { when: 'd2' });
  assert.equal(meaning(p, 'on mardi'), undefined);
  // The factory rule can be read by its URI as a grammar of its own.
  const days = m.read_fst_from_uri('factory:days');
  assert.equal(meaning(m.build_sentence_parser(days), 'monday').value, 'd1');
  assert.equal(m.num_fsts_in_mem(), 2);
});

test('change_locale drops the listed rules and loads the new locale', () => {
  const dir = buildDataDir();
  m.set_data_dir(dir, 'en-us');
  const english = m.build_sentence_parser(m.compile_fst_from_text(ON_DAY, 'handle:on_day'));
  assert.equal(meaning(english, 'on monday').when, 'd1');
  assert.equal(m.num_fsts_in_mem(), 2);

  assert.equal(m.change_locale('fr-fr'), undefined);
  // en-us's factory:days left; fr-fr's factory:days and factory:months came.
  assert.equal(m.num_fsts_in_mem(), 3);
  const french = m.build_sentence_parser(m.compile_fst_from_text(ON_DAY, 'handle:on_day_fr'));
  assert.deepEqual(meaning(french, 'on lundi'), { when: 'd1' });
  assert.equal(meaning(french, 'on monday'), undefined);
  // A grammar linked to the English rule keeps it.
  assert.equal(meaning(english, 'on monday').when, 'd1');

  // reset_memory empties the store and preloads the current locale's rules.
  m.reset_memory();
  assert.equal(m.num_fsts_in_mem(), 2);
  m.change_locale('en-us');
  assert.equal(m.num_fsts_in_mem(), 1);
});

test('a data directory ending in "/" works (the separator is doubled)', () => {
  const dir = buildDataDir();
  m.set_data_dir(`${dir}/`, 'fr-fr');
  assert.equal(m.num_fsts_in_mem(), 2);
});

test('a second set_data_dir keeps the rules that the store already holds', () => {
  const first = buildDataDir();
  const second = tempDir('data2');
  writeDataDir(second, {
    'en-us': { factories: { days: m.compile_fst_from_text("TopRule = sunday {value = 'd7'};", 'handle:factory_source') } },
  });
  m.reset_memory();
  m.set_data_dir(first);
  m.set_data_dir(second);
  assert.equal(m.num_fsts_in_mem(), 1);  // factory:days, read from the first
  const p = m.build_sentence_parser(m.compile_fst_from_text(ON_DAY, 'handle:on_day'));
  assert.deepEqual(meaning(p, 'on monday'), { when: 'd1' });
  assert.equal(meaning(p, 'on sunday'), undefined);
  // change_locale drops the listed rules first, so the second folder's rule
  // comes in.
  m.change_locale('en-us');
  const q = m.build_sentence_parser(m.compile_fst_from_text(ON_DAY, 'handle:on_day2'));
  assert.deepEqual(meaning(q, 'on sunday'), { when: 'd7' });
});

test('failures leave the steps before them done', () => {
  const dir = buildDataDir();
  // No stop-word file: the folders are set, nothing is preloaded.
  fs.rmSync(path.join(dir, 'fr-fr', 'word_lists', 'stop_words'));
  let doc = errorDocumentOf(() => m.set_data_dir(dir, 'fr-fr'));
  assert.equal(doc.exception, 'Exception. Input/output error');
  assert.equal(doc.info.msg, `Could not open file for reading:${dir}/fr-fr/word_lists//stop_words`);
  assert.equal(m.num_fsts_in_mem(), 0);
  // The factory folder was set all the same.
  m.reset_memory();
  assert.equal(m.num_fsts_in_mem(), 2);

  // No factory list: the stop words are loaded, nothing is preloaded.
  m.reset_memory();
  fs.rmSync(path.join(dir, 'en-us', 'factory_rules', 'factory_list.txt'));
  doc = errorDocumentOf(() => m.set_data_dir(dir, 'en-us'));
  assert.equal(doc.info.msg,
               'Attempting to load all factory rules in memory, but could not open for reading ' +
               `factory_list:${dir}/en-us/factory_rules//factory_list.txt`);
  assert.equal(m.num_fsts_in_mem(), 2);

  // change_locale whose current folder has no list changes nothing.
  errorDocumentOf(() => m.change_locale('fr-fr'));
  assert.equal(m.num_fsts_in_mem(), 2);
});

test('before any set_data_dir, change_locale and reset_memory fail on "/factory_list.txt"', () => {
  const child = runNode(`
    const m = require(process.env.WEXANLU_REPO);
    for (const call of [() => m.change_locale('en-us'), () => m.reset_memory()]) {
      try { call(); console.log('no error'); }
      catch (e) { console.log(e.constructor.name, JSON.parse(e.message).info.msg); }
    }
    console.log(m.num_fsts_in_mem());`);
  assert.equal(child.status, 0, child.stderr);
  const msg = 'Attempting to load all factory rules in memory, but could not open for reading ' +
              'factory_list:/factory_list.txt';
  assert.equal(child.stdout, `TypeError ${msg}\nTypeError ${msg}\n0\n`);
});

// A factory rule that failed is remembered only while its file stays as it
// was: saved into the data directory after a failed parse, it is used by
// the next parse, through the parser that failed and through a new one.
test('a factory rule saved after a failed parse is used by the next parse', () => {
  freshStore(m);
  const dir = writeDataDir(tempDir('late'), { 'en-us': {} });
  m.set_data_dir(dir);
  const factories = path.join(dir, 'en-us', 'factory_rules');
  const p = m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = paint $factory:color {c = color.c};', 'handle:paint'));
  const missing = ioError(`Could not open file for reading:${factories}//color.fst`);
  assert.deepEqual(errorDocumentOf(() => p.parse_sentence('paint red')), missing);
  assert.deepEqual(errorDocumentOf(() => p.parse_sentence('paint red')), missing);
  m.compile_fst_from_text("TopRule = red {c = 'red'};", 'handle:colsrc')
    .save_fst(path.join(factories, 'color.fst'));
  assert.deepEqual(meaning(p, 'paint red'), { c: 'red' });
  const fresh = m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = paint $factory:color now {c = color.c};', 'handle:paint_now'));
  assert.deepEqual(meaning(fresh, 'paint red now'), { c: 'red' });

  // Saved damaged: the damage is reported while the file stays as it is,
  // and the file mended in place is used.
  const shade = path.join(factories, 'shade.fst');
  fs.writeFileSync(shade, 'not a transducer');
  const q = m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = tint $factory:shade {s = shade.s};', 'handle:tint'));
  const damaged = ioError(`fst error in reading fst file: ${factories}//shade.fst`);
  assert.deepEqual(errorDocumentOf(() => q.parse_sentence('tint dark')), damaged);
  assert.deepEqual(errorDocumentOf(() => q.parse_sentence('tint dark')), damaged);
  m.compile_fst_from_text("TopRule = dark {s = 'dark'};", 'handle:shadesrc').save_fst(shade);
  assert.deepEqual(meaning(q, 'tint dark'), { s: 'dark' });
});
