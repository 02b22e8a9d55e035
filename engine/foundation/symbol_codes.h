// The plan of symbol codes shared by every transducer of the system.
//
// Input and output symbol tables of a compiled grammar follow one plan, so a
// bare label tells what kind of symbol it is:
//
//   0..6            special symbols (see generic_symbol_t::special_symbols)
//   10..299         one byte: code = byte + 10; input text is the byte,
//                   output text is "C:" + the byte
//   300             "S:"  start of a factory-rule reference (output)
//   301..899        "E:"  end of a factory-rule reference (output)
//   900             "P:"  start of a captured ("@") text (output)
//   901..1499       "Q:"  end of a captured text (output)
//   1500..1999      "G:"  reference to a factory rule by URI (output)
//   2000..999999    "N:"  NL return (output)
//   999999 and up   temporary disambiguation copies during optimisation
//                   (input only)
//   999999999       the format version stamp of stored transducers (input)
#ifndef WEXANLU_FOUNDATION_SYMBOL_CODES_H
#define WEXANLU_FOUNDATION_SYMBOL_CODES_H

namespace wexanlu {

constexpr int EPSILON_SYMBOL_CODE = 0;
constexpr int SIGMA_SYMBOL_CODE = 1;
constexpr int EPSILON_SUB_SYMBOL_CODE = 2;
constexpr int SENTENCE_START_SYMBOL_CODE = 3;
constexpr int SENTENCE_END_SYMBOL_CODE = 4;
constexpr int WORD_PAUSE_SYMBOL_CODE = 5;
constexpr int HEURISTIC_SYMBOL_CODE = 6;

constexpr int BYTE_SYMBOL_CODE_START = 10;
constexpr int BYTE_SYMBOL_CODE_END = 300;  // exclusive

constexpr int RULE_START_SYMBOL_CODE = 300;
constexpr int RULE_END_SYMBOL_CODE_START = 301;
constexpr int RULE_END_SYMBOL_CODE_END = 900;  // exclusive
constexpr int PARSEDVAR_START_SYMBOL_CODE = 900;
constexpr int PARSEDVAR_END_SYMBOL_CODE_START = 901;
constexpr int PARSEDVAR_END_SYMBOL_CODE_END = 1500;  // exclusive
constexpr int DYN_NLK_RULE_SYMBOL_CODE_START = 1500;
constexpr int DYN_NLK_RULE_SYMBOL_CODE_END = 2000;  // exclusive
constexpr int NL_RETURN_SYMBOL_CODE_START = 2000;
constexpr int MAX_SYMBOL_CODE = 1000000;  // exclusive end of "N:" codes

// First key of the optimiser's temporary input symbols.
constexpr int DISAMBIGUATION_SYMBOL_CODE_START = 999999;

// Key and text of the format version stamp in stored transducers.
constexpr int FST_VERSION_SYMBOL_CODE = 999999999;
constexpr const char* FST_VERSION_SYMBOL = "1.0.0";

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_SYMBOL_CODES_H
