#include "rule_scanner.h"

#include <algorithm>
#include <climits>
#include <new>

// The parser's header first: the scanner's header needs YYSTYPE and YYLTYPE.
#include "rule_grammar.h"
#include "rule_lexer.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

void rule_scanner::scanner_deleter::operator()(void* scanner) const {
  // Also frees any buffer still on the scanner's buffer stack.
  yylex_destroy(scanner);
}

namespace {

// The end of the text as the scanner reads it (up to its first NUL byte).
rule_scanner::position end_position(const std::string& text) {
  std::size_t size = std::min(text.size(), text.find('\0'));
  // A final line end belongs to the last line: the end is where it begins.
  if (size > 0 && text[size - 1] == '\n') {
    --size;
    if (size > 0 && text[size - 1] == '\r') --size;
  }
  int line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = size - line_start + 1;
  return {line, static_cast<int>(std::min<std::size_t>(column, INT_MAX))};
}

}  // namespace

rule_scanner::rule_scanner(const std::string& text) : end_(end_position(text)) {
  yyscan_t scanner = nullptr;
  if (yylex_init(&scanner) != 0) throw std::bad_alloc();
  scanner_.reset(scanner);
  yyset_extra(this, scanner);
  buffer_ = yy_scan_string(text.c_str(), scanner);
  // A buffer made over memory starts with neither count set.
  yyset_lineno(1, scanner);
  yyset_column(1, scanner);
}

rule_scanner::~rule_scanner() {
  if (buffer_ != nullptr) yy_delete_buffer(buffer_, scanner_.get());
}

int rule_scanner::parse(const cmp_params_t& params,
                        stop_word_set_ptr_t stop_words, rule_table_t& rules,
                        Poco::Path& file, include_queue_t& includes,
                        rule_params_t& rule_params, syntax_error_info_t& err) {
  return yyparse(params, std::move(stop_words), rules, file, includes,
                 rule_params, err, scanner_.get());
}

rule_scanner& rule_scanner::owner(void* scanner) {
  rule_scanner* made_by = scanner == nullptr ? nullptr : yyget_extra(scanner);
  if (made_by == nullptr)
    throw value_error("Rule scanner was not made by rule_scanner");
  return *made_by;
}

compiler_internal::parse_value_pool& rule_scanner::value_pool(void* scanner) {
  return owner(scanner).pool_;
}

rule_scanner::position rule_scanner::end_of_text(void* scanner) {
  return owner(scanner).end_;
}

}  // namespace wexanlu
