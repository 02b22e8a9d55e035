// The demo: compile examples/greeting.rule, parse a few sentences and print
// each JSON answer; then make a data directory, save examples/color.rule in
// it as the factory rule "color", and parse with examples/paint.rule, which
// uses it as $factory:color.  Run it with `make demo` (which builds the
// module first) or `node examples/demo.js`.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const wexanlu = require('..');

function compileFile(name, uri) {
  const rulePath = path.join(__dirname, name);
  return wexanlu.compile_fst_from_text(fs.readFileSync(rulePath, 'utf8'), uri, rulePath);
}

function show(parser, sentences) {
  for (const sentence of sentences)
    console.log(`${JSON.stringify(sentence)} -> ${parser.parse_sentence(sentence)}`);
}

show(wexanlu.build_sentence_parser(compileFile('greeting.rule', 'handle:greeting')),
     ['hello', 'hi i am alice', 'good morning i am bob', 'hey', 'goodbye']);

// A data directory for the locale en-us:
//   en-us/factory_rules/factory_list.txt   factory:color
//   en-us/factory_rules/color.fst          examples/color.rule, compiled
//   en-us/word_lists/stop_words            empty
const data = fs.mkdtempSync(path.join(os.tmpdir(), 'wexanlu-demo-'));
try {
  const factoryRules = path.join(data, 'en-us', 'factory_rules');
  const wordLists = path.join(data, 'en-us', 'word_lists');
  fs.mkdirSync(factoryRules, { recursive: true });
  fs.mkdirSync(wordLists, { recursive: true });
  compileFile('color.rule', 'handle:color_source').save_fst(path.join(factoryRules, 'color.fst'));
  fs.writeFileSync(path.join(factoryRules, 'factory_list.txt'), 'factory:color\n');
  fs.writeFileSync(path.join(wordLists, 'stop_words'), '');
  wexanlu.set_data_dir(data);

  show(wexanlu.build_sentence_parser(compileFile('paint.rule', 'handle:paint')),
       ['paint the door red', 'paint the fence light blue', 'paint the wall purple']);
} finally {
  fs.rmSync(data, { recursive: true, force: true });
}
