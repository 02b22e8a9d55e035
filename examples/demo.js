// The demo: compile examples/greeting.rule, parse a few sentences and print
// each JSON answer.  Run it with `make demo` (which builds the module first)
// or `node examples/demo.js`.
'use strict';
const fs = require('fs');
const path = require('path');
const wexanlu = require('..');

const rulePath = path.join(__dirname, 'greeting.rule');
const grammar = wexanlu.compile_fst_from_text(
  fs.readFileSync(rulePath, 'utf8'), 'handle:greeting', rulePath);
const parser = wexanlu.build_sentence_parser(grammar);

for (const sentence of ['hello', 'hi i am alice', 'good morning i am bob', 'hey',
                        'goodbye']) {
  console.log(`${JSON.stringify(sentence)} -> ${parser.parse_sentence(sentence)}`);
}
