// A grammar's script written to get past the time limit: state kept by the
// isolate after the context is gone, memory outside the heap, native
// built-ins that a termination cannot cut short, V8 errors that end the
// process, an over-long or over-deep answer, and the host's own termination
// landing while a parse runs.  Each case runs in a child process of its own
// (killed after 30 s, so a hang fails the test instead of stalling it),
// under --expose-gc: the parse ends with a TypeError (or answers) within
// 5 s of its start, the child's peak memory stays under 1 GB, a host timer
// fires, the next parse of a sound grammar answers and the heap limit is
// what it was.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { runNodeAsync } = require('../helpers');

const RUN = 'js recoverable error: Exception thrown by JS while trying to run js script: ';
const refused = (name, units) =>
  `${RUN}Uncaught RangeError: ${name}: longer than the limit of 1048576 ${units} in a grammar's script`;
const absent = (name) => `${RUN}Uncaught ReferenceError: ${name} is not defined`;
const notFunction = (what) => `${RUN}Uncaught TypeError: ${what} is not a function`;
const overProduct = (name) =>
  `${RUN}Uncaught RangeError: ${name}: the string's length times the replacement's is over the ` +
  "limit of 16777216 in a grammar's script";
const overResult = (name, characters) =>
  `${RUN}Uncaught RangeError: ${name}: the replacements could make a result of ${characters} ` +
  "characters, over the limit of 33554432 (kScriptReplaceResultLimit) in a grammar's script";
const longKeys = (name) =>
  `${RUN}Uncaught RangeError: ${name}: keys of 16384 characters or more are longer together than the ` +
  "limit of 4194304 characters (kScriptLongKeyLimit) in a grammar's script";
const overRun = (name) =>
  `${RUN}Uncaught RangeError: ${name}: a run of combining marks longer than the limit of 256 marks ` +
  "(kScriptCombiningRunLimit) in a grammar's script";
const overSubtags = (name) =>
  `${RUN}Uncaught RangeError: ${name}: a locale tag longer than the limit of 128 subtags ` +
  "(kScriptLocaleSubtagLimit) in a grammar's script";
const byGetter = (name, what) =>
  `${RUN}Uncaught RangeError: ${name}: ${what} read by a getter is refused in a grammar's script`;
const longKeyList = `${RUN}Uncaught RangeError: ownKeys: the list a proxy's trap returned is longer than ` +
  "the limit of 1048576 elements in a grammar's script";
const overSearch = (name, what) =>
  `${RUN}Uncaught RangeError: ${name}: ${what} over the limit of 1073741824 (kScriptSearchLimit) ` +
  "in a grammar's script";
const overPhrase = (name) => overSearch(name, "the searched text's length times the places it can start at is");
const overAtom = (name) => overSearch(name, "the expression's literal length times the places it can start at is");
const overSameStrings = (name) =>
  overSearch(name, "the elements that are strings of the searched string's length, times that length, are");

// The child: `parses` parses of the grammar around `block`, then, from a
// timer, a parse of a sound grammar; it prints what it saw as one JSON line.
// Heap use and resident memory (after a full collection) are taken after
// the first parse and after the last, and the most resident memory right
// after a parse (before the child collects anything).
const CHILD = `
  const v8 = require('v8');
  const m = require(process.env.WEXANLU_REPO);
  const { block, parses } = JSON.parse(process.argv[1]);
  const bad = m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = go {% ' + block + ' %};', 'handle:bad'));
  const sound = m.build_sentence_parser(
    m.compile_fst_from_text("TopRule = go {r = 'fine'};", 'handle:sound'));
  const limit = v8.getHeapStatistics().heap_size_limit;
  const heapUsed = () => { gc(); return process.memoryUsage().heapUsed; };
  const seen = { errors: new Set(), answers: new Set() };
  let slowest = 0;
  for (let n = 0; n < parses; ++n) {
    const start = process.hrtime.bigint();
    try {
      seen.answers.add(JSON.stringify(JSON.parse(bad.parse_sentence('go'))[0].NLParse));
    } catch (e) {
      seen.errors.add(e.constructor.name + ' ' + e.message);
    }
    slowest = Math.max(slowest, Number(process.hrtime.bigint() - start) / 1e6);
    seen.rssAfterParse = Math.max(seen.rssAfterParse || 0, process.memoryUsage().rss);
    if (n === 0) {
      seen.heapAfterFirst = heapUsed();
      seen.rssAfterFirst = process.memoryUsage().rss;
    }
  }
  seen.heapAfterLast = heapUsed();
  seen.rssAfterLast = process.memoryUsage().rss;
  setTimeout(() => {
    seen.next = JSON.parse(sound.parse_sentence('go'))[0].NLParse;
    seen.limitKept = v8.getHeapStatistics().heap_size_limit === limit;
    seen.slowestMs = slowest;
    seen.peakMB = process.resourceUsage().maxRSS / 1024;
    seen.errors = [...seen.errors];
    seen.answers = [...seen.answers];
    console.log(JSON.stringify(seen));
  }, 10);`;

function runChild(args, script = CHILD, nodeArgs = ['--expose-gc']) {
  return runNodeAsync(script, [args], { nodeArgs });
}

const documentOf = (error) => {
  assert.match(error, /^TypeError /);
  const doc = JSON.parse(error.slice('TypeError '.length));
  assert.equal(doc.exception, 'Exception. Rule Syntax Error');
  return doc.info.msg;
};

// [name, block, parses, check of the one error message (or of the answer)]
const cases = [
  ['symbols put in the isolate-wide registry',
   "for (;;) Symbol.for(Math.random() + 'x'.repeat(1e6));", 40,
   (msg) => assert.equal(msg, notFunction('Symbol.for'))],
  ['labels kept by the console',
   "console.count('c' + Math.random() + 'y'.repeat(1e5)); " +
     "console.time('t' + Math.random() + 'z'.repeat(1e5));", 3000,
   (msg) => assert.equal(msg, notFunction('console.count'))],
  ['4 GB of typed array outside the heap', 'x = new Uint8Array(2 ** 32).fill(1).length;', 1,
   (msg) => assert.equal(msg, absent('Uint8Array'))],
  ['a global replace over 2**28 characters', "x = 'a'.repeat(2 ** 28).replace(/a/g, 'bb').length;", 1,
   (msg) => assert.equal(msg, refused('replace', 'characters'))],
  ['the same through the regular expression',
   "x = /a/g[Symbol.replace]('a'.repeat(2 ** 28), 'bb').length;", 1,
   (msg) => assert.equal(msg, refused('[Symbol.replace]', 'characters'))],
  ['a replacement copied for every match',
   "x = 'a'.repeat(2 ** 12).replace(/a/g, '$&'.repeat(2 ** 18)).length;", 1,
   (msg) => assert.equal(msg, overProduct('[Symbol.replace]'))],
  // A replacement text is also bounded by the longest result it could
  // make: the string kept whole, and the replacement at every place the
  // pattern could match (for a regular expression, every character and the
  // end of the string, where it may match the empty text; for a searched
  // text of one character, every character).  replace with a regular
  // expression hands over to the expression's own [Symbol.replace], which
  // is bounded in its own right.
  ['a global replace whose replacements could make 2**30 characters',
   "x = 'a'.repeat(2 ** 20).replace(/a/g, 'b'.repeat(1024)).length;", 1,
   (msg) => assert.equal(msg, overResult('[Symbol.replace]', 2 ** 20 + (2 ** 20 + 1) * 1024))],
  ['a $& replacement of 2,000 characters for each of 2**19 matches',
   "x = 'a'.repeat(2 ** 19).replace(/a/g, '$&'.repeat(1000)).length;", 1,
   (msg) => assert.equal(msg, overProduct('[Symbol.replace]'))],
  ['replaceAll of a character found 2**20 times by a text of 4 KiB',
   "x = 'a'.repeat(2 ** 20).replaceAll('a', 'b'.repeat(4096)).length;", 1,
   (msg) => assert.equal(msg, overResult('replaceAll', 2 ** 20 + 2 ** 20 * 4096))],
  // A replacement that is an object is turned into a string once, and
  // measured as one.
  ['a replacement object whose text copies every match',
   "x = 'a'.repeat(2 ** 20).replace(/a/g, {toString() { return '\u0101'.repeat(509) + '$&'; }}).length;", 1,
   (msg) => assert.equal(msg, overProduct('[Symbol.replace]'))],
  // ... and so is one beside an object that says it is a regular
  // expression (by its Symbol.match) but leaves the work to replaceAll.
  ['a replacement object copying every match, beside a regular expression without its own replace',
   "var s = 'a'.repeat(2 ** 20); x = s.replaceAll({[Symbol.match]: true, flags: 'g', toString() { return 'a'; }}, " +
     "{toString() { return '$&'.repeat(256); }}).length;", 1,
   (msg) => assert.equal(msg, overProduct('replaceAll'))],
  // $` and $' copy up to the whole string at every place replaced, and
  // so does a capture inside a lookahead or lookbehind (it may lie
  // outside the match): 32,000 characters replaced at each of 32,001
  // places would make 2**30 characters.
  ...[['a global replace copying what follows each match', "'\u0100'", '/\u0100/g', "$'"],
      ['a global replace copying what precedes each match', "'\u0100'", '/\u0100/g', '$`'],
      ['a capture in a lookahead, copied at every place', "'a'", '/(?=(a*))/g', '$1'],
      ['a named capture in a lookbehind, copied at every place', "'\u0100'", '/(?<=(?<p>\u0100*))/g', '$<p>']]
    .map(([name, unit, rx, text]) => [
      name, `x = ${unit}.repeat(32000).replace(${rx}, ${JSON.stringify(text)}).length;`, 1,
      (msg) => assert.equal(msg, overResult('[Symbol.replace]', 32000 + 32001 * (32000 + text.length)))]),
  ['replaceAll of a character with what precedes each occurrence',
   "x = 'a'.repeat(32000).replaceAll('a', '$`').length;", 1,
   (msg) => assert.equal(msg, overResult('replaceAll', 32000 + 32000 * 32002))],
  ['Object.keys of an array of 2**20 + 1 elements behind a proxy without traps',
   'var b = new Array(2 ** 20).fill(0); b.push(0); x = Object.keys(new Proxy(b, {})).length;', 1,
   (msg) => assert.equal(msg, refused('keys', 'elements'))],
  // A replacement text longer than any result allowed is refused unread:
  // looking for its $ patterns would copy it whole.
  ['a replacement text of 2**28 characters for one place',
   "x = 'abc'.replace('b', '$'.repeat(2 ** 28)).length;", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: replace: the replacement text of 268435456 ` +
                              "characters is longer than the limit of 33554432 (kScriptReplaceResultLimit) in a grammar's script")],
  ['normalize over 2**28 characters', "x = 'a\\u0301'.repeat(2 ** 27).normalize('NFC').length;", 1,
   (msg) => assert.equal(msg, refused('normalize', 'characters'))],
  ['JSON.parse of an array of 2**26 numbers', "x = JSON.parse('[' + '1,'.repeat(2 ** 26) + '1]').length;", 1,
   (msg) => assert.equal(msg, refused('parse', 'characters'))],
  ['a thrown string of 2**29 - 100 characters', "throw 'e'.repeat(2 ** 29 - 100);", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught (a text of 536870812 characters, longer than the ` +
                              '1048576 that are shown)')],
  ['a thrown error with a message of 2**29 - 100 characters', "throw new Error('e'.repeat(2 ** 29 - 100));", 1,
   (msg) => assert.match(msg, /^js recoverable error: .*: Uncaught \(a text of 5368708\d\d characters/)],
  ['a thrown string past the shown length', "throw 'e'.repeat(5000) + 'é'.repeat(5000);", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught ${'e'.repeat(4096 - 'Uncaught '.length)}` +
                              '... (cut at 4096 bytes of 10009 characters)')],
  ['a split into more elements than an array holds', "x = 'ab'.repeat(2 ** 27 + 10).split('').length;", 1,
   (msg) => assert.equal(msg, refused('split', 'characters'))],
  ['slice of a typed array into a plain array',
   'x = Array.prototype.slice.call(new Uint8Array(2 ** 28)).length;', 1,
   (msg) => assert.equal(msg, absent('Uint8Array'))],
  ['slice of a long string into a plain array',
   "x = Array.prototype.slice.call('a'.repeat(2 ** 28)).length;", 1,
   (msg) => assert.equal(msg, refused('slice', 'elements'))],
  ['Array.from of a long string', "x = Array.from('a'.repeat(2 ** 28)).length;", 1,
   (msg) => assert.equal(msg, refused('from', 'elements'))],
  ['Object.keys of a long string', "x = Object.keys('a'.repeat(2 ** 26)).length;", 1,
   (msg) => assert.equal(msg, refused('keys', 'characters'))],
  ['fill of a sparse array of 2**26 elements', 'x = new Array(2 ** 26).fill(0).length;', 1,
   (msg) => assert.equal(msg, refused('fill', 'elements'))],
  // shift and unshift move every element of the list; flat and flatMap
  // copy the lists they flatten, not only their receiver; apply and its
  // kin copy their argument list before they call.
  ['shift of a sparse array of 2**32 - 1 elements',
   'var a = []; a.length = 2 ** 32 - 1; a.shift();', 1,
   (msg) => assert.equal(msg, refused('shift', 'elements'))],
  ['unshift of a sparse array of 2**32 - 1 elements',
   'var a = []; a.length = 2 ** 32 - 1; a.unshift(1);', 1,
   (msg) => assert.equal(msg, refused('unshift', 'elements'))],
  ['flat of a list that holds a sparse array of 2**32 - 2 elements',
   'var big = []; big.length = 2 ** 32 - 2; [big].flat();', 1,
   (msg) => assert.equal(msg, refused('flat', 'elements'))],
  ['flat(Infinity) of a sparse array nested three deep',
   'var big = []; big.length = 2 ** 32 - 2; [1, [2, [[big]]]].flat(Infinity);', 1,
   (msg) => assert.equal(msg, refused('flat', 'elements'))],
  ['flatMap whose callback returns a sparse array of 2**32 - 2 elements',
   'var big = []; big.length = 2 ** 32 - 2; [1, 2].flatMap(() => big);', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: flatMap: the lists the callback returned are ` +
                              "longer than the limit of 1048576 elements in a grammar's script")],
  ['Math.max.apply of an array-like of 10**8 elements', 'x = Math.max.apply(null, {length: 1e8});', 1,
   (msg) => assert.equal(msg, refused('apply', 'arguments'))],
  ['Reflect.apply and Reflect.construct of an array-like of 10**8 elements',
   'try { Reflect.apply(Math.max, null, {length: 1e8}); } catch (e) { v = e.message; } ' +
     'x = Reflect.construct(Array, {length: 1e8}).length;', 1,
   (msg) => assert.equal(msg, refused('construct', 'arguments'))],
  ['bind given an argument list of 10**8 elements by apply',
   'x = Function.prototype.bind.apply(function () {}, {length: 1e8});', 1,
   (msg) => assert.equal(msg, refused('apply', 'arguments'))],
  // Intl walks a locale list to its length, comparing each tag with
  // those it kept; String.raw walks its raw list; JSON.stringify its list
  // of keys; the URI coders a whole text.
  ['a number formatted for a locale list of 2**32 - 1 holes',
   'var s = []; s.length = 2 ** 32 - 1; x = (1).toLocaleString(s);', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: toLocaleString: a locale list longer than ` +
                              "the limit of 4096 locales (kScriptLocaleListLimit) in a grammar's script")],
  ['Intl.DateTimeFormat made for a locale list of 10**8 elements',
   'x = new Intl.DateTimeFormat({length: 1e8}).format(0);', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: DateTimeFormat: a locale list longer than ` +
                              "the limit of 4096 locales (kScriptLocaleListLimit) in a grammar's script")],
  ['a locale tag of 2**28 characters', "x = new Intl.Locale('en-' + 'a'.repeat(2 ** 28)).language;", 1,
   (msg) => assert.equal(msg, refused('Locale', 'characters'))],
  ['String.raw of a raw list of 2**32 elements', 'x = String.raw({raw: {length: 2 ** 32}});', 1,
   (msg) => assert.equal(msg, refused('raw', 'elements'))],
  ['JSON.stringify with a list of 2**32 - 1 keys',
   'var s = []; s.length = 2 ** 32 - 1; x = JSON.stringify({}, s);', 1,
   (msg) => assert.equal(msg, refused('stringify', 'elements'))],
  ['encodeURIComponent of 2**29 - 24 characters',
   "x = encodeURIComponent('\u0101'.repeat(2 ** 29 - 24)).length;", 1,
   (msg) => assert.equal(msg, refused('encodeURIComponent', 'characters'))],
  // The built-in reads the length again after the bound: a getter or a
  // proxy's get trap could show a small length to one and a huge one to
  // the other, so a length read by either is refused.  A proxy without a
  // get trap shows its target's length to both.
  ['a list whose length getter grows after it is measured',
   'var n = 0; x = Array.prototype.join.call({get length() { return n++ ? 2 ** 32 - 1 : 0; }}).length;', 1,
   (msg) => assert.equal(msg, byGetter('join', 'a length'))],
  ['a list behind a proxy', 'x = Array.prototype.indexOf.call(new Proxy({length: 3}, {}), 1);', 1,
   null],
  ['a list behind a proxy whose get trap grows the length after it is measured',
   "var n = 0; x = Array.prototype.join.call(new Proxy({}, {get(t, k) { return k === 'length' ? " +
     "(n++ ? 2 ** 32 - 1 : 0) : 'x'; }})).length;", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: join: a length read through a proxy's get trap ` +
                              "is refused in a grammar's script")],
  ['a length inherited through a getter that grows after it is measured',
   'var n = 0; x = Array.prototype.join.call(Object.create({get length() { return n++ ? 2 ** 32 - 1 : 0; }})).length;', 1,
   (msg) => assert.equal(msg, byGetter('join', 'a length'))],
  ['a length whose conversion grows after it is measured',
   'var n = 0; x = Array.prototype.join.call({length: {valueOf() { return n++ ? 2 ** 32 - 1 : 0; }}}).length;', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: join: a length that is an object ` +
                              "(converted by script code) is refused in a grammar's script")],
  // split reads the separator's Symbol.split before it converts a receiver
  // that is not a string to its text: a getter there runs code between the
  // measuring and the built-in's own conversion.
  ['split of an object by a separator whose Symbol.split is a getter',
   "var big = {toString() { return 'a '.repeat(2 ** 26); }}; " +
     'x = String.prototype.split.call(big, {get [Symbol.split]() { return undefined; }}).length;', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: split: with a receiver that is not a string, ` +
                              "a Symbol.split read by a getter is refused in a grammar's script")],
  // Five strings of the longest length joined by ListFormat ended the
  // process (V8's heap out of memory after 8 GB); Collator and Segmenter
  // copy two or one such string into ICU, and v8BreakIterator each text it
  // is given (six such texts took 6 s and 2 GB).  All four are taken out.
  ['five strings of 2**29 - 24 characters joined by Intl.ListFormat',
   "var n = 2 ** 29 - 24, a = '\u0101'.repeat(n), b = '\u0102'.repeat(n), c = '\u0103'.repeat(n), " +
     "d = '\u0104'.repeat(n), e = '\u0105'.repeat(n); r = new Intl.ListFormat('en').format([a, b, c, d, e]).length;", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught TypeError: Intl.ListFormat is not a constructor`)],
  ['two strings of 2**28 characters compared by Intl.Collator',
   "x = new Intl.Collator('de').compare('\u0101'.repeat(2 ** 28), '\u0102'.repeat(2 ** 28));", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught TypeError: Intl.Collator is not a constructor`)],
  ['a text of 2**28 characters given to Intl.Segmenter',
   "x = [...new Intl.Segmenter('en').segment('a '.repeat(2 ** 27))].length;", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught TypeError: Intl.Segmenter is not a constructor`)],
  ['six texts of 2**29 - 24 characters given to Intl.v8BreakIterator',
   "var n = 2 ** 29 - 24; var it = new Intl.v8BreakIterator('en'); " +
     'for (var i = 0; i < 6; i++) it.adoptText(String.fromCharCode(0x101 + i).repeat(n));', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught TypeError: Intl.v8BreakIterator is not a constructor`)],
  // concat measures the arrays it is given, and the objects that ask to be
  // spread, not only its receiver.
  ['concat of 25 arrays of 2**20 elements through apply',
   'var b = new Array(2 ** 20).fill(1); var g = []; for (var i = 0; i < 25; i++) g.push(b); ' +
     'x = [].concat.apply([], g).length;', 1,
   (msg) => assert.equal(msg, refused('concat', 'elements'))],
  ['concat of an object that asks to be spread only once measured',
   'var n = 0; x = [].concat({get [Symbol.isConcatSpreadable]() { return n++ > 0; }, length: 2 ** 32 - 1}).length;', 1,
   (msg) => assert.equal(msg, refused('concat', 'elements'))],
  ['Object.entries of an array of 2**20 + 1 elements',
   'var b = new Array(2 ** 20).fill(0); b.push(0); x = Object.entries(b).length;', 1,
   (msg) => assert.equal(msg, refused('entries', 'elements'))],
  ['Object.keys and Object.values of an array of 2**20 + 1 elements',
   'var b = new Array(2 ** 20).fill(0); b.push(0); try { Object.values(b); } catch (e) { v = e.message; } ' +
     'x = Object.keys(b).length;', 1,
   (msg) => assert.equal(msg, refused('keys', 'elements'))],
  ['Object.assign from two arrays of 2**20 elements',
   'var b = new Array(2 ** 20).fill(0); x = Object.keys(Object.assign({}, b, b)).length;', 1,
   (msg) => assert.equal(msg, refused('assign', 'elements'))],
  // lastIndexOf compares the searched text at every place from the end.
  ['lastIndexOf of a text of 300,001 characters in one of 600,000',
   "x = 'a'.repeat(600000).lastIndexOf('a'.repeat(300000) + 'b');", 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: lastIndexOf: the string's length times the ` +
                              "searched text's is over the limit of 1073741824 in a grammar's script")],
  ['lastIndexOf of a 1 KiB text in a 1 MiB string, at the limit',
   "x = 'a'.repeat(2 ** 20).lastIndexOf('b' + 'a'.repeat(1023));", 1, null],
  // The answer would be longer than a JavaScript string: the JSON step
  // that copies the string whole meets a limit first.
  ['an answer longer than the longest string',
   "var f = 'x'.repeat(2 ** 20).toUpperCase(); for (var i = 0; i < 9; i++) f = f + f; x = f + f.slice(40);", 1,
   (msg) => assert.match(msg, /^js (non )?recoverable error: Exception thrown by JS while trying (retrieve json result: the script was stopped|to run js script: Uncaught RangeError: Invalid string length)/)],
  ['a meaning nested 130 levels deep', 'var o = 1; for (var i = 0; i < 129; i++) o = [o]; x = o;', 1,
   (msg) => assert.equal(msg, 'js recoverable error: Exception thrown by JS while trying retrieve json ' +
                              'result: the meaning is nested deeper than 128 levels')],
  ['a meaning nested 128 levels deep', 'var o = 1; for (var i = 0; i < 126; i++) o = [o]; x = o;', 1,
   null],
  // V8's forward search of a text skips ahead by tables made of the text's
  // last 250 units only: a longer text is compared at every place it can
  // start (11 to 51 s in plain Node.js for the first two, 37 s for the
  // three replacing or splitting ones), as is a regular expression that is
  // one such literal (V8 searches it as a text), and a string searched for
  // in a list is compared with every element of its length (7.4 s).
  ['indexOf of a text of 2**18 + 1 characters in one of 2**19',
   "var N = 2 ** 19, h = N / 4; var s = 'a'.repeat(N); var t = 'a'.repeat(h) + 'b' + 'a'.repeat(h); x = s.indexOf(t);", 1,
   (msg) => assert.equal(msg, overPhrase('indexOf'))],
  ['includes of a text of 2**19 + 1 characters in one of 2**20',
   "var N = 2 ** 20, h = N / 4; var s = 'a'.repeat(N); var t = 'a'.repeat(h) + 'b' + 'a'.repeat(h); x = s.includes(t);", 1,
   (msg) => assert.equal(msg, overPhrase('includes'))],
  ...['split(t).length', "replace(t, 'x').length", "replaceAll(t, '').length", 'indexOf(t, 5)']
    .map((call) => [`${call.replace(/\(.*/, '')} of a text of 2**17 + 1 two-byte characters in one of 2**20`,
      "var s = '\u0101'.repeat(2 ** 20), t = '\u0101'.repeat(2 ** 16) + 'b' + '\u0101'.repeat(2 ** 16); " +
        `x = s.${call};`, 1,
      (msg) => assert.equal(msg, overPhrase(call.replace(/\(.*/, '')))]),
  ['split of a long text by a separator object, made a text first',
   "var s = 'a'.repeat(2 ** 20); x = s.split({toString() { return 'a'.repeat(2 ** 11) + 'b'; }}).length;", 1,
   (msg) => assert.equal(msg, overPhrase('split'))],
  ['indexOf of a 1 KiB text in a 1 MiB string, at the limit',
   "x = 'a'.repeat(2 ** 20).indexOf('ab' + 'a'.repeat(1022));", 1, null],
  ...[['rx.test(s)', 'test'], ['s.match(rx)', '[Symbol.match]'], ["s.replace(rx, '').length", '[Symbol.replace]'],
      ['s.split(rx).length', '[Symbol.split]'], ['s.search(rx)', '[Symbol.search]'],
      ['s.search(rx.source)', '[Symbol.search]'],
      ["[...s.matchAll(new RegExp(rx.source, 'g'))].length", '[Symbol.matchAll]']]
    .map(([call, name]) => [`a regular expression of one literal of 2**17 + 1 characters: ${call}`,
      "var Y = 'abcdefgh', s = Y.repeat(2 ** 17), rx = new RegExp(Y.repeat(2 ** 13) + 'Z' + Y.repeat(2 ** 13)); " +
        `x = ${call};`, 1,
      (msg) => assert.equal(msg, overAtom(name))]),
  ...['indexOf', 'includes', 'lastIndexOf'].map((name) => [
    `Array.prototype.${name} of a string of 2**20 characters in a list of 2**17 strings as long`,
    `var L = 2 ** 20, s = 'a'.repeat(L), t = 'a'.repeat(L - 1) + 'b'; x = Array(2 ** 17).fill(s).${name}(t);`, 1,
    (msg) => assert.equal(msg, overSameStrings(name))]),
  ['Array.prototype.indexOf of a string of 2**20 characters in a list of 1,024 strings as long, at the limit',
   "var L = 2 ** 20, s = 'a'.repeat(L), t = 'a'.repeat(L - 1) + 'b'; var a = Array(2 ** 17).fill(1); " +
     'for (var i = 0; i < 1024; i++) a[i * 128] = s; x = a.indexOf(t);', 1, null],
  // Without a compare function sort compares two elements' texts in one
  // native step: 2^16 slices of one string that share 512 Ki characters
  // took 9.8 s.  The bounded sort compares them by a function of script
  // code, whose steps the time limit stops.
  ...['a.sort()', 'a.toSorted()', "a.map(String).concat('b').sort()"].map((call) => [
    `${call} of 2**16 slices of one string that share 512 Ki characters`,
    "var s = 'a'.repeat(2 ** 19 + 2 ** 16) + 'b'.repeat(2 ** 16), a = [], q = 7; " +
      'for (var i = 0; i < 2 ** 16; i++) a.push(s.slice(i, i + 2 ** 19 + 2 ** 16)); ' +
      'for (var i = a.length - 1; i > 0; i--) { q = (q * 48271) % 2147483647; var j = q % (i + 1), t = a[i]; a[i] = a[j]; a[j] = t; } ' +
      `x = ${call}.length;`, 1,
    (msg) => assert.match(msg, /^js non recoverable error: .*: the script was stopped after running longer than its time limit of 1000 ms$/)]),
  ['allocation that outgrows the budget or the time',
   "var f = 'x'.repeat(2 ** 20).toUpperCase(); var keep = []; for (;;) { f = JSON.stringify(f + f); keep.push(f); }", 1,
   (msg) => assert.match(msg, /^js non recoverable error: .*: the script was stopped (at the JavaScript heap limit|after running longer than its time limit of 1000 ms)$/)],
  // A proxy's ownKeys trap returns a list of 2**27 - 16 keys (the
  // characters of a String object, found through its prototype chain),
  // which V8 copied whole before it checked one key (11.6 s and 5.4 GB;
  // under a 4 GB address space the process ended), whichever reader asked:
  // syntax (for-in, spread) reaches it too.  The trap is measured where
  // V8 calls it, also when it was set on the handler after the proxy was
  // made, and for a proxy of Proxy.revocable.
  ...[['Object.keys', 'new Proxy({}, h)', 'x = Object.keys(p).length;'],
      ['Reflect.ownKeys', 'new Proxy({}, h)', 'x = Reflect.ownKeys(p).length;'],
      ['for-in', 'new Proxy({}, h)', 'for (var k in p) x = k;'],
      ['spread', 'new Proxy({}, h)', 'x = ({...p});'],
      ['JSON.stringify', 'new Proxy({}, h)', 'x = JSON.stringify(p);'],
      ['Object.assign', 'new Proxy({}, h)', 'x = Object.assign({}, p);'],
      ['a trap set after the proxy was made', 'new Proxy({}, h = {})', 'h.ownKeys = trap; x = Object.keys(p);'],
      ['Proxy.revocable', 'Proxy.revocable({}, h).proxy', 'x = Object.getOwnPropertyNames(p);'],
  ].map(([reader, made, use]) =>
    [`a key list of 2**27 - 16 elements returned by a proxy's ownKeys trap: ${reader}`,
     "var src = new String('a'.repeat(2 ** 27 - 16)); " +
       'var trap = function () { return {length: 2 ** 27 - 16, __proto__: src}; }, h = {ownKeys: trap}; ' +
       `var p = ${made}; ${use}`, 1,
     (msg) => assert.equal(msg, longKeyList)]),
  // V8 hashes a key of 16,384 characters or more by its length alone:
  // such keys of one length are compared with one another, character by
  // character, as each is made a property key.  fromEntries of an array
  // and JSON.stringify's list of keys do so in one native step; 4,096 such
  // keys took 13.6 s.
  ['Object.fromEntries of 4,096 keys of 16,384 characters',
   "var L = 16384, n = 4096; var P = 'a'.repeat(L) + 'b'.repeat(n); var e = []; " +
     'for (var i = 0; i < n; i++) e.push([P.slice(i, i + L), i]); x = Object.keys(Object.fromEntries(e)).length;', 1,
   (msg) => assert.equal(msg, longKeys('fromEntries'))],
  ['JSON.stringify with a list of 4,096 keys of 16,384 characters',
   "var L = 16384, n = 4096; var P = 'a'.repeat(L) + 'b'.repeat(n); var k = []; " +
     'for (var i = 0; i < n; i++) k.push(P.slice(i, i + L)); x = JSON.stringify({}, k);', 1,
   (msg) => assert.equal(msg, longKeys('stringify'))],
  ['JSON.stringify with a list of 4,096 String objects of 16,384 characters',
   "var L = 16384, n = 4096; var P = 'a'.repeat(L) + 'b'.repeat(n); var k = []; " +
     'for (var i = 0; i < n; i++) k.push(new String(P.slice(i, i + L))); x = JSON.stringify({}, k);', 1,
   (msg) => assert.equal(msg, longKeys('stringify'))],
  ['a proxy whose ownKeys trap returns 4,096 keys of 16,384 characters',
   "var L = 16384, n = 4096, P = 'a'.repeat(L) + 'b'.repeat(n), k = []; " +
     'for (var i = 0; i < n; i++) k.push(P.slice(i, i + L)); ' +
     'x = Object.keys(new Proxy({}, {ownKeys() { return k; }})).length;', 1,
   (msg) => assert.equal(msg, longKeys('ownKeys'))],
  ['JSON.stringify with String objects whose toString is another built-in bound to a long text',
   "var L = 16384, n = 4096; var P = 'a'.repeat(L) + 'b'.repeat(n); var k = []; " +
     "for (var i = 0; i < n; i++) { var w = new String(''); w.toString = String.prototype.toString.bind(P.slice(i, i + L)); k.push(w); } " +
     'x = JSON.stringify({}, k);', 1,
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: stringify: a key that is a String or Number object ` +
                              "turned into a string by another built-in than its own is refused in a grammar's script")],
  // Walked by the iterator protocol, these are steps that the time limit
  // stops: fromEntries of an array's iterator, and the Map and Set
  // constructors.
  ...[['Object.fromEntries of the iterator of an array of 8,192 such entries', 'Object.fromEntries(e.values())'],
      ['a Map made from 8,192 entries with keys of 16,384 characters', 'new Map(e)'],
      ['a Set made from 8,192 texts of 16,384 characters', 'new Set(e.map(function (p) { return p[0]; }))']]
    .map(([name, call]) => [
      name, "var L = 16384, n = 8192; var P = 'a'.repeat(L) + 'b'.repeat(n); var e = []; " +
        `for (var i = 0; i < n; i++) e.push([P.slice(i, i + L), i]); x = typeof ${call};`, 1,
      (msg) => assert.equal(msg, 'js non recoverable error: Exception thrown by JS while trying to run js script: ' +
                                 'the script was stopped after running longer than its time limit of 1000 ms')]),
  // Keys that a script's own steps have made: copying them into another
  // object (Object.create and defineProperties of a descriptor object) is
  // one native step, but its keys are made already, and each is compared
  // by identity only; the most that a script makes in its time take
  // milliseconds to copy.
  ['Object.create and defineProperties of a descriptor object of 2,048 keys of 16,384 characters',
   "var L = 16384, n = 2048, tail = 'a'.repeat(L - 2), d = {}; " +
     'for (var i = 0; i < n; i++) d[String.fromCharCode(65 + (i >> 6), 65 + (i & 63)) + tail] = {value: i, enumerable: true}; ' +
     'x = [Object.keys(Object.create(null, d)).length, Object.keys(Object.defineProperties({}, d)).length];', 1,
   null],
  // Script code that runs inside concat (an element's getter, a species
  // constructor, a Symbol.isConcatSpreadable getter) makes a later item,
  // measured as one element, a list of 2**28 read from a String prototype:
  // V8's own concat ran on with the measure of before and ended the process
  // (heap out of memory); the call is now made as steps of script code,
  // which read each length as they come to it.
  ['concat of a list lengthened to 2**28 by an element getter inside it',
   "var later = {length: 1, 0: 'z', [Symbol.isConcatSpreadable]: true}; var a = [1]; " +
     "Object.defineProperty(a, 0, {get: function () { later.length = 2 ** 28; " +
     "Object.setPrototypeOf(later, new String('x'.repeat(2 ** 28))); return 1; }}); [].concat(a, later);", 1,
   (msg) => assert.equal(msg, refused('concat', 'elements'))],
  ...[['a species constructor',
       "var a = [1]; a.constructor = {[Symbol.species]: function () { grow(); return []; }}; x = a.concat(later).length;"],
      ['a Symbol.isConcatSpreadable getter',
       "var first = {length: 1, 0: 'y', get [Symbol.isConcatSpreadable]() { grow(); return true; }}; " +
         'x = [].concat(first, later).length;'],
      ["the later item's own Symbol.isConcatSpreadable getter",
       "var b = {length: 1, 0: 'y', get [Symbol.isConcatSpreadable]() { later.length = 2 ** 32 - 1; " +
         "Object.setPrototypeOf(later, new String('x'.repeat(2 ** 28))); return true; }}; later = b; x = [].concat([1], b).length;"]]
    .map(([how, code]) => [
      `concat of a list lengthened to 2**28 by ${how} inside it`,
      "var later = {length: 1, 0: 'z', [Symbol.isConcatSpreadable]: true}; " +
        "function grow() { later.length = 2 ** 28; Object.setPrototypeOf(later, new String('x'.repeat(2 ** 28))); } " + code, 1,
      (msg) => assert.equal(msg, refused('concat', 'elements'))]),
  // An exec of script code gives RegExp's [Symbol.split] and
  // [Symbol.replace] a match of length 2**32 - 1, which V8 read to its
  // length in one native step and ended the process (heap out of memory;
  // std::bad_alloc): split now stops at its limit, made at most 2**20 + 1,
  // and replace measures each match.
  ['split by a species whose exec gives a match of 2**32 - 1 captures',
   "var rx = {constructor: {[Symbol.species]: function () { return {exec() { return {length: 2 ** 32 - 1, index: 0}; }, " +
     "lastIndex: 0}; }}, flags: ''}; x = RegExp.prototype[Symbol.split].call(rx, 'ab').length;", 1,
   (msg) => assert.equal(msg, refused('[Symbol.split]', 'elements'))],
  ...[["'x'", 'a replacement text'], ["function () { return 'y'; }", 'a replacement function']].map(([replacement, how]) => [
    `replace with ${how} of an exec that gives a match of 2**32 - 1 captures`,
    "var rx = /a/g; rx.exec = function () { if (this.done) return null; this.done = true; " +
      `return {length: 2 ** 32 - 1, index: 0, 0: 'a'}; }; x = 'ab'.replace(rx, ${replacement}).length;`, 1,
    (msg) => assert.equal(msg, refused('[Symbol.replace]', 'elements'))]),
  // flat measured its nested lists before its species constructor, a
  // proxy's has trap or the getter of an element it copies ran and
  // lengthened one (15 s and 2 GB before V8 refused its result); it is
  // now made as steps of script code.
  ...[['a species constructor',
       "var a = [[0], nested]; a.constructor = {[Symbol.species]: function () { grow(); return []; }}; x = a.flat().length;"],
      ["a proxy's has trap", 'x = [new Proxy([0], {has(t, k) { grow(); return k in t; }}), nested].flat().length;'],
      ['the getter of an element flat copies',
       "var a = [[0], nested]; Object.defineProperty(a[0], 0, {get() { grow(); return 0; }}); x = a.flat().length;"],
      ['the getter of an element two levels down',
       "var a = [[[0]], [nested]]; Object.defineProperty(a[0][0], 0, {get() { grow(); return 0; }}); x = a.flat(2).length;"]]
    .map(([how, code]) => [
      `flat of a list lengthened to 2**32 - 1 by ${how} inside it`,
      "var nested = [1]; function grow() { nested.length = 2 ** 32 - 1; " +
        `Object.setPrototypeOf(nested, new String('x'.repeat(2 ** 28))); } ${code}`, 1,
      (msg) => assert.equal(msg, refused('flat', 'elements'))]),
  // An element of a locale list that script code makes a text (of 2**29 -
  // 24 characters, or that lengthens a later text so) was not measured:
  // Intl parsed the tag for 4 s and 2 GB.
  ...[["[{toString() { return 'en-' + 'x'.repeat(2 ** 29 - 30); }}]", 'that is converted to a tag'],
      ["['en', {toString() { list[2] = 'x'.repeat(2 ** 29 - 24); return 'de'; }}, 'fr']", 'that lengthens a later text']]
    .map(([list, how]) => [
      `a locale list with an element of 2**29 characters ${how}`,
      `var list = ${list}; x = Intl.getCanonicalLocales(list);`, 1,
      (msg) => assert.equal(msg, refused('getCanonicalLocales', 'characters of locales'))]),
  // Normalizing and collating put each run of combining marks in order by
  // insertion: 2**17 acute accents before as many grave accents below
  // took 30 to 39 s to normalize, and 71 s to compare with a text that
  // differs in its last mark.  Marks outside the basic plane (U+1D165)
  // count as well.
  ['NFD of a run of 2**18 combining marks out of order',
   "var s = '\\u0301'.repeat(2 ** 17) + '\\u0316'.repeat(2 ** 17); x = s.normalize('NFD').length;", 1,
   (msg) => assert.equal(msg, overRun('normalize'))],
  ['NFC of a run of 2**18 combining marks out of order after a letter',
   "var s = 'a' + '\\u0301'.repeat(2 ** 17) + '\\u0316'.repeat(2 ** 17); x = s.normalize('NFC').length;", 1,
   (msg) => assert.equal(msg, overRun('normalize'))],
  ['NFKC of a run of 2**18 combining marks, half of them outside the basic plane',
   "var s = 'a' + '\\u0301'.repeat(2 ** 17) + '\\ud834\\udd65'.repeat(2 ** 17); x = s.normalize('NFKC').length;", 1,
   (msg) => assert.equal(msg, overRun('normalize'))],
  ['localeCompare of two runs of 2**18 combining marks that differ in the last',
   "var s = '\\u0301'.repeat(2 ** 17) + '\\u0316'.repeat(2 ** 17); x = s.localeCompare(s.slice(0, -1) + '\\u0317');", 1,
   (msg) => assert.equal(msg, overRun('localeCompare'))],
  // Canonicalizing a tag compares each variant or Unicode-extension
  // attribute with the others: a tag of 174,762 variants took 108 s, one
  // of 262,000 attributes ran past 120 s.  An Intl.Locale made with a
  // calendar of 200,000 parts carries them into every list it is put in.
  ...[['new Intl.Locale of 174,762 variants', 'Locale', 'x = new Intl.Locale(tag).toString().length;'],
      ['Intl.getCanonicalLocales of such a tag', 'getCanonicalLocales', 'x = Intl.getCanonicalLocales(tag);'],
      ['Intl.NumberFormat made for such a tag', 'NumberFormat', 'x = new Intl.NumberFormat(tag).format(1);'],
      ['a number formatted for such a tag', 'toLocaleString', 'x = (1).toLocaleString(tag);'],
      ['the display name of such a tag', 'of', "x = new Intl.DisplayNames('en', {type: 'language'}).of(tag);"]]
    .map(([name, builtin, call]) => [
      name, "var v = []; for (var i = 0; i < 174762; i++) v.push('v' + (1000 + i % 9000)); " +
        `var tag = 'en-' + v.join('-'); ${call}`, 1,
      (msg) => assert.equal(msg, overSubtags(builtin))]),
  ...[['new Intl.Locale of 262,000 Unicode-extension attributes', 'Locale', 'x = new Intl.Locale(tag).toString().length;'],
      ['a formatter made for such a tag in a list', 'DateTimeFormat', "x = new Intl.DateTimeFormat(['de', tag]).format(0);"],
      ['such a tag made by an element of a list that converts itself', 'getCanonicalLocales',
       'x = Intl.getCanonicalLocales([{toString() { return tag; }}]);'],
      ['such a tag put in a list by the conversion of an earlier element', 'supportedLocalesOf',
       "var l = [{toString() { l[1] = tag; return 'en'; }}, 'fr']; x = Intl.NumberFormat.supportedLocalesOf(l);"],
      ['such a tag in a String object compared by', 'localeCompare', "x = 'a'.localeCompare('b', [new String(tag)]);"]]
    .map(([name, builtin, call]) => [
      name, "var a = []; for (var i = 0; i < 262000; i++) a.push('a' + (i % 1296).toString(36).padStart(2, '0')); " +
        `var tag = 'en-u-' + a.join('-'); ${call}`, 1,
      (msg) => assert.equal(msg, overSubtags(builtin))]),
  ['4,096 copies of an Intl.Locale with a calendar of 200,000 parts',
   "var c = []; for (var i = 0; i < 200000; i++) c.push('a' + (i % 1296).toString(36).padStart(2, '0')); " +
     "var L = new Intl.Locale('en', {calendar: c.join('-')}); var list = []; for (var i = 0; i < 4096; i++) list.push(L); " +
     'x = Intl.getCanonicalLocales(list);', 1,
   // (The calendar of 799,999 characters is refused where the Locale is
   // made, as an option's text.)
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: Locale: an option's text longer than the ` +
                              "limit of 4096 characters (kScriptOptionTextLimit) in a grammar's script")],
  ['an Intl.Locale with a calendar of 200 parts given to a formatter',
   "var L = new Intl.Locale('en', {calendar: 'abc-'.repeat(199) + 'abc'}); x = new Intl.NumberFormat(L).format(1);", 1,
   (msg) => assert.equal(msg, overSubtags('NumberFormat'))],
  // Intl hands the text of an option to ICU whole, in one native step
  // (a numberingSystem of 2**28 characters ran past 120 s, a calendar
  // 14 s): past kScriptOptionTextLimit it is refused, a text that script
  // code makes (a getter, an object's toString) as Intl reads it.
  ...[['a NumberFormat numberingSystem', 'NumberFormat',
       "x = new Intl.NumberFormat('en', {numberingSystem: L}).format(1);"],
      ['an Intl.Locale calendar', 'Locale', "x = new Intl.Locale('en', {calendar: L}).toString();"],
      ['a DateTimeFormat timeZone', 'DateTimeFormat', "x = new Intl.DateTimeFormat('en', {timeZone: L}).format(0);"],
      ['a NumberFormat unit', 'NumberFormat', "x = new Intl.NumberFormat('en', {style: 'unit', unit: L}).format(1);"],
      ['a unit given by an object\'s toString', 'NumberFormat',
       "x = new Intl.NumberFormat('en', {style: 'unit', unit: {toString() { return L; }}}).format(1);"],
      ['a timeZone given by a getter to toLocaleString', 'toLocaleString',
       "x = new Date(0).toLocaleString('en', {get timeZone() { return L; }});"],
      ['a collation of localeCompare put in place by an earlier getter', 'localeCompare',
       "var o = {get usage() { o.collation = L; return 'sort'; }}; x = 'a'.localeCompare('b', 'en', o);"]]
    .flatMap(([name, builtin, call]) => [['', 'a'], [' two-byte', '\u0101']].map(([kind, unit]) => [
      `${name} of 2**28${kind} characters`, `var L = '${unit}'.repeat(2 ** 28); ${call}`, 1,
      (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: ${builtin}: an option's text longer than the ` +
                                 "limit of 4096 characters (kScriptOptionTextLimit) in a grammar's script")])),
  // RegExp's replace and split read every capture of a result that an exec
  // of script code returns, to its length, in one native step: a result
  // of 2**32 - 1 captures ended the process (std::bad_alloc under a 4 GB
  // address space), and so did split through a species whose expression
  // has its own exec (V8's heap out of memory).  A result is measured
  // where V8 reads it, also when its length grew after exec returned it.
  ...[['replace', 'var r = /a/; r.exec = function () { return huge(); }; ' + "x = 'a'.replace(r, 'b');",
       '[Symbol.replace]'],
      ['replace with a replacement function', 'var r = /a/; r.exec = function () { return huge(); }; ' +
        "x = 'a'.replace(r, function () { return 'b'; });", '[Symbol.replace]'],
      ['replaceAll with a global expression', 'var r = /a/g, n = 0; r.exec = function () { return n++ ? null : huge(); }; ' +
        "x = 'a'.replaceAll(r, 'b');", '[Symbol.replace]'],
      ['split with a species whose expression has its own exec',
       'var r = /a/; r.constructor = {[Symbol.species]: function (src, flags) { var q = new RegExp(src, flags); ' +
         'q.exec = function () { var e = q.lastIndex; if (e >= 2) return null; q.lastIndex = e + 1; return huge(); }; ' +
         "return q; }}; x = 'ab'.split(r).length;", '[Symbol.split]'],
      ['a global replace, the length grown after exec returned the result',
       'var r = /a/g, o = {length: 1, index: 0, 0: \'a\'}, n = 0; ' +
         "r.exec = function () { if (n++ === 0) return o; o.length = 2 ** 32 - 1; return null; }; x = 'a'.replace(r, 'b');",
       '[Symbol.replace]'],
  ].map(([name, use, builtin]) =>
    [`a result of exec of 2**32 - 1 captures: ${name}`,
     "var huge = function () { return {length: 2 ** 32 - 1, index: 0, 0: 'a'}; }; " + use, 1,
     (msg) => assert.equal(msg, refused(builtin, 'elements'))]),
  // A replacement text copies the captures and the match an exec of script
  // code gives, of any length, at each of its $ patterns, and the text
  // itself at each result, however many results exec gives: 2**22 copies
  // of a capture of 1,000 characters took 4 s of one native step, and
  // 100,000 results given a text of 2**20 characters would scan 10**11.
  ['a replacement text copying a capture of 1,000 characters 2**22 times',
   "var r = /a/; r.exec = function () { return {0: 'a', 1: 'x'.repeat(1000), length: 2, index: 0}; }; " +
     "x = 'a'.replace(r, '$1'.repeat(2 ** 22)).length;", 1,
   (msg) => assert.equal(msg, overResult('[Symbol.replace]', 1 + 2 ** 23 + 2 ** 22 * 1000))],
  ['a replacement text of 2**20 characters for each of 100,000 results of exec',
   "var r = /a/g, n = 0; r.exec = function () { return n++ < 1e5 ? {length: 1, index: 0, 0: ''} : null; }; " +
     "x = 'a'.replace(r, 'b'.repeat(2 ** 20)).length;", 1,
   (msg) => assert.equal(msg, overResult('[Symbol.replace]', 1 + 32 * 2 ** 20))],
  // match, matchAll, search and test read no capture: they hand the result
  // on, or read its index or first element.
  ['match, matchAll, search and test of results of 2**32 - 1 captures',
   "var huge = function () { return {length: 2 ** 32 - 1, index: 0, 0: 'a'}; }, n = 0, r = /a/; r.exec = huge; " +
     "RegExp.prototype.exec = function () { return n++ % 2 ? null : huge(); }; " +
     "x = ['a'.match(r).length, [...'a'.matchAll(/a/g)][0].length, 'a'.search(r), r.test('a'), 'a'.match(/a/g)];", 1,
   null],
  // When a match has named groups, V8 reads on from each "$<" of a
  // replacement text to the next ">": 2**19 of them without one took 2.5 s
  // of one native step (2**20, some 10 s), with an expression of named
  // groups as with a result of exec that has groups.
  ...[['an expression with a named group', "x = 'a'.replace(/(?<x>a)/, '$<'.repeat(2 ** 20)).length;"],
      ['a result of exec with groups', "var r = /a/; r.exec = function () { return {0: 'a', length: 1, index: 0, groups: {}}; }; " +
        "x = 'a'.replace(r, '$<'.repeat(2 ** 20)).length;"],
  ].map(([name, block]) =>
    [`a replacement of 2**20 "$<" without a ">": ${name}`, block, 1,
     (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: [Symbol.replace]: the replacement's $< patterns could be ` +
                                `read for ${2 ** 40} characters, over the limit of 16777216 (kScriptReplaceLimit) ` +
                                "in a grammar's script")]),
];

describe('hostile scripts, each in a child process', { concurrency: 6 }, () => {
for (const [name, block, parses, check] of cases) {
  it(`${name}: the parse ends shortly and the host lives on`, async () => {
    const child = await runChild(JSON.stringify({ block, parses }));
    assert.equal(child.signal, null, `child killed: ${child.stderr}`);
    assert.equal(child.stderr, '');
    assert.equal(child.status, 0);
    const seen = JSON.parse(child.stdout);
    if (check) {
      assert.equal(seen.answers.length, 0);
      assert.equal(seen.errors.length, 1, seen.errors.join('\n'));
      const msg = documentOf(seen.errors[0]);
      check(msg);
      assert.ok(msg.length < 4400, `${msg.length} characters`);
    } else {
      assert.equal(seen.errors.length, 0, seen.errors.join('\n'));
      assert.equal(seen.answers.length, 1);
    }
    assert.ok(seen.slowestMs < 5000, `${seen.slowestMs} ms`);
    assert.ok(seen.peakMB < 1024, `${seen.peakMB} MB`);
    assert.deepEqual(seen.next, { r: 'fine' });
    assert.equal(seen.limitKept, true);
    // Nothing the parses made outlives them.
    assert.ok(seen.heapAfterLast - seen.heapAfterFirst < 16e6,
              `heap grew by ${(seen.heapAfterLast - seen.heapAfterFirst) / 1e6} MB`);
  });
}
});

// The host's own time-out of a loop of parses: each time it lands (while a
// grammar's script runs, or between scripts) it ends the loop; neither a
// TypeError the loop catches nor a cancelled termination lets it run on.
const VM_CHILD = `
  const vm = require('vm');
  const m = require(process.env.WEXANLU_REPO);
  const block = process.argv[1];
  const p = m.build_sentence_parser(
    m.compile_fst_from_text('TopRule = go {% ' + block + ' %};', 'handle:vm'));
  const caught = new Set();
  const ctx = vm.createContext({ p, caught });
  const outcomes = [];
  for (let i = 0; i < 10; ++i) {
    const start = Date.now();
    try {
      vm.runInContext('for (let n = 0; n < 2000; ++n) try { p.parse_sentence("go"); } ' +
                      'catch (e) { caught.add(String(e)); }', ctx, { timeout: 20 + 3 * i });
      outcomes.push('finished');
    } catch (e) {
      outcomes.push(Date.now() - start < 1000 ? 'timed out' : 'timed out late');
    }
  }
  console.log(JSON.stringify({ outcomes, caught: [...caught].filter((e) => !e.includes('Uncaught 1')) }));`;

describe("the host's own termination", { concurrency: 5 }, () => {
for (const [name, block] of [
  ['a script that works a while', 'for (var i = 0; i < 2e5; i++); x = i;'],
  ['a script that queues promise jobs', 'Promise.resolve().then(() => { for (var i = 0; i < 2e5; i++); x = i; });'],
  ['a script that throws', 'for (var i = 0; i < 2e5; i++); throw 1;'],
]) {
  it(`the host's vm time-out ends its loop of parses every time: ${name}`, async () => {
    const child = await runChild(block, VM_CHILD, []);
    assert.equal(child.signal, null, `child killed: ${child.stderr}`);
    assert.equal(child.status, 0, child.stderr);
    const seen = JSON.parse(child.stdout);
    assert.deepEqual(seen.outcomes, Array(10).fill('timed out'));
    assert.deepEqual(seen.caught, []);
  });
}

// worker.terminate() of a worker that parses in a loop and catches every
// parse error.
const WORKER_CHILD = `
  const { Worker } = require('worker_threads');
  const block = process.argv[1];
  const w = new Worker(\`
    const { parentPort } = require('worker_threads');
    const m = require(process.env.WEXANLU_REPO);
    const p = m.build_sentence_parser(
      m.compile_fst_from_text('TopRule = go {% ' + \${JSON.stringify(block)} + ' %};', 'handle:w'));
    parentPort.postMessage('parsing');
    for (;;) { try { p.parse_sentence('go'); } catch (e) {} }\`, { eval: true });
  w.once('message', () => setTimeout(() => {
    const start = Date.now();
    w.terminate().then(() => console.log(JSON.stringify({ ms: Date.now() - start })));
  }, 100));`;

for (const [name, block] of [
  ['a script that works a while', 'for (var i = 0; i < 3e5; i++); x = i;'],
  ['a script that loops', 'while (true) {}'],
]) {
  it(`worker.terminate() ends a worker that catches parse errors: ${name}`, async () => {
    const child = await runChild(block, WORKER_CHILD, []);
    assert.equal(child.signal, null, `child killed: ${child.stderr}`);
    assert.equal(child.status, 0, child.stderr);
    assert.ok(JSON.parse(child.stdout).ms < 1000, child.stdout);
  });
}
});

// Intl's objects hold ICU's formatters outside V8's heap, and each is
// charged to the memory budget for as long as it lives (kIntlCharges,
// v8_bounds.cpp): a loop that keeps them is stopped at the budget, as a
// plain heap hog is, within 5 s and with a peak no higher than the hog's;
// ten parses of it in one process climb neither in heap nor in resident
// memory (before the charge, such a loop ran to the time limit, to some
// 700 MB, and ten parses of it took the process to 1.5 to 3 GB).
const LOCALES = "['en', 'de', 'fr', 'es', 'it', 'ja', 'zh', 'ru', 'ar', 'pt', 'nl', 'sv', 'pl', 'tr', " +
  "'ko', 'he', 'hi', 'fi', 'da', 'cs']";
const HEAP_HOG = 'var keep = []; for (var n = 0; ; n++) keep.push([n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n]);';
// [name, block]
const INTL_HOGS = [
  ['RelativeTimeFormat over 20 locales',
   `var locs = ${LOCALES}; var keep = []; for (var n = 0; ; n++) keep.push(new Intl.RelativeTimeFormat(locs[n % 20]));`],
  ['DateTimeFormat over the time zones',
   "var zones = Intl.supportedValuesOf('timeZone'); var keep = []; " +
     "for (var n = 0; ; n++) keep.push(new Intl.DateTimeFormat('en', {timeZone: zones[n % zones.length]}));"],
  ['PluralRules over 20 locales',
   `var locs = ${LOCALES}; var keep = []; for (var n = 0; ; n++) keep.push(new Intl.PluralRules(locs[n % 20]));`],
  ["the Locales that Intl.Locale's maximize makes",
   `var locs = ${LOCALES}.map(function (l) { return new Intl.Locale(l); }); var keep = []; ` +
     'for (var n = 0; ; n++) keep.push(locs[n % 20].maximize());'],
];
const AT_BUDGET = 'js non recoverable error: Exception thrown by JS while trying to run js script: ' +
  'the script was stopped at the JavaScript heap limit';
const AT_TIME_LIMIT = 'js non recoverable error: Exception thrown by JS while trying to run js script: ' +
  'the script was stopped after running longer than its time limit of 1000 ms';

describe('Intl objects kept in a loop, ten parses in one process', { concurrency: 3 }, () => {
  // What a child saw, checked as every such child's: each parse stopped at
  // the budget (or gave `answer`) within 5 s, the host lives on, nothing
  // climbs.
  const stopped = async (block, answer) => {
    const child = await runChild(JSON.stringify({ block, parses: 10 }));
    assert.equal(child.signal, null, `child killed: ${child.stderr}`);
    assert.equal(child.stderr, '');
    assert.equal(child.status, 0);
    const seen = JSON.parse(child.stdout);
    assert.deepEqual(seen.answers, answer === undefined ? [] : [answer]);
    // On a loaded machine a parse may meet the time limit before the
    // budget; the budget must stop one at least.
    const errors = seen.errors.map(documentOf);
    if (answer === undefined) {
      assert.ok(errors.includes(AT_BUDGET), errors.join('\n'));
      assert.deepEqual(errors.filter((e) => e !== AT_BUDGET && e !== AT_TIME_LIMIT), []);
    } else {
      assert.deepEqual(errors, []);
    }
    assert.ok(seen.slowestMs < 5000, `${seen.slowestMs} ms`);
    assert.deepEqual(seen.next, { r: 'fine' });
    assert.equal(seen.limitKept, true);
    assert.ok(seen.heapAfterLast - seen.heapAfterFirst < 16e6,
              `heap grew by ${(seen.heapAfterLast - seen.heapAfterFirst) / 1e6} MB`);
    assert.ok(seen.rssAfterLast - seen.rssAfterFirst < 32e6,
              `resident memory grew by ${(seen.rssAfterLast - seen.rssAfterFirst) / 1e6} MB`);
    return seen;
  };
  // The heap hog's child, run once for every test that compares with it.
  let hogRun;
  const hog = () => (hogRun ??= stopped(HEAP_HOG));
  it('a plain heap hog is stopped at the budget', async () => {
    assert.ok((await hog()).peakMB < 1024);
  });
  for (const [name, block] of INTL_HOGS) {
    it(`${name}: stopped at the budget, its peak no higher than the heap hog's`, async () => {
      const [seen, mark] = await Promise.all([stopped(block), hog()]);
      assert.ok(seen.peakMB <= mark.peakMB, `${seen.peakMB} MB, the heap hog's ${mark.peakMB} MB`);
    });
  }
  // A parse that keeps some 140 MB of Intl objects and answers leaves none
  // of it behind: its garbage is collected as it ends, and the memory given
  // back, so that the next parse does not begin beside it.
  it('NumberFormats in compact notation kept and used by a parse that answers: nothing stays', async () => {
    const block = `var locs = ${LOCALES}; var keep = []; for (var n = 0; n < 4500; n++) { ` +
      "var f = new Intl.NumberFormat(locs[n % 20], {notation: 'compact', compactDisplay: 'long'}); " +
      'f.format(1); f.format(2e5); f.format(3e7); keep.push(f); } x = keep.length;';
    const [seen, mark] = await Promise.all([stopped(block, '{"x":4500}'), hog()]);
    assert.ok(seen.peakMB <= mark.peakMB, `${seen.peakMB} MB, the heap hog's ${mark.peakMB} MB`);
    assert.ok(seen.rssAfterParse - seen.rssAfterFirst < 32e6,
              `${(seen.rssAfterParse - seen.rssAfterFirst) / 1e6} MB stayed after a parse`);
  });
});
