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
const overRun = (name) =>
  `${RUN}Uncaught RangeError: ${name}: a run of combining marks longer than the limit of 256 marks ` +
  "(kScriptCombiningRunLimit) in a grammar's script";
const overSubtags = (name) =>
  `${RUN}Uncaught RangeError: ${name}: a locale tag longer than the limit of 128 subtags ` +
  "(kScriptLocaleSubtagLimit) in a grammar's script";
const byGetter = (name, what) =>
  `${RUN}Uncaught RangeError: ${name}: ${what} read by a getter is refused in a grammar's script`;

// The child: `parses` parses of the grammar around `block`, then, from a
// timer, a parse of a sound grammar; it prints what it saw as one JSON line.
// Heap use (after a full collection) is taken after the first parse and
// after the last.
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
    if (n === 0) seen.heapAfterFirst = heapUsed();
  }
  seen.heapAfterLast = heapUsed();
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
  ['allocation that outgrows the budget or the time',
   "var f = 'x'.repeat(2 ** 20).toUpperCase(); var keep = []; for (;;) { f = JSON.stringify(f + f); keep.push(f); }", 1,
   (msg) => assert.match(msg, /^js non recoverable error: .*: the script was stopped (at the JavaScript heap limit|after running longer than its time limit of 1000 ms)$/)],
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
   (msg) => assert.equal(msg, `${RUN}Uncaught RangeError: getCanonicalLocales: longer than the limit of ` +
                              "1048576 characters of locales in a grammar's script")],
  ['an Intl.Locale with a calendar of 200 parts given to a formatter',
   "var L = new Intl.Locale('en', {calendar: 'abc-'.repeat(199) + 'abc'}); x = new Intl.NumberFormat(L).format(1);", 1,
   (msg) => assert.equal(msg, overSubtags('NumberFormat'))],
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
