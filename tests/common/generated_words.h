// The generated vocabulary of the benchmarks and of the tests that build
// large grammars: word i is "w" and the base-26 letters of i, so words are
// letters only and distinct per i.
#ifndef WEXANLU_TESTS_COMMON_GENERATED_WORDS_H
#define WEXANLU_TESTS_COMMON_GENERATED_WORDS_H

#include <string>

inline std::string generated_word(int i) {
  std::string w = "w";
  do {
    w += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i > 0);
  return w;
}

#endif  // WEXANLU_TESTS_COMMON_GENERATED_WORDS_H
