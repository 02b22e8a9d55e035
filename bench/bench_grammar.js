'use strict';
// The generated grammars and sentences that the benchmarks share with the
// C++ parse benchmark: rule i is two distinct words with an NL return, the
// top rule one or more of them.

// Word i of the generated vocabulary: letters only, distinct per i.
function word(i) {
  let w = 'w';
  do {
    w += String.fromCharCode(97 + (i % 26));
    i = Math.floor(i / 26);
  } while (i > 0);
  return w;
}

function grammarText(rules) {
  const refs = [];
  const defs = [];
  for (let i = 0; i < rules; ++i) {
    refs.push(`$R${i}`);
    defs.push(`R${i} = ${word(i)} ${word(i + 1)} {r = '${i}'};`);
  }
  return `TopRule = +(${refs.join(' | ')});\n${defs.join('\n')}\n`;
}

// Twenty sentences that match, spread over the grammar's rules.
function matchingSentences(rules) {
  const sentences = [];
  for (let k = 0; k < 20; ++k) {
    const i = (k * 7919) % rules;
    sentences.push(`${word(i)} ${word(i + 1)}`);
  }
  return sentences;
}

module.exports = { word, grammarText, matchingSentences };
