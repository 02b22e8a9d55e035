// The built-in interpreter: the meaning of a path computed without the
// script engine.
//
// It reads the output symbols of a path and evaluates them into one flat
// map from qualified variable names to string values.  Every factory-rule
// reference the path enters puts its local context and name, as dotted
// levels, in front of the names assigned inside it; the text captured by a
// rule defined with "@" becomes a variable whose name ends in "_parsed";
// every NL return is one assignment ("=", or any operator other than "+=")
// or append ("+=").  JavaScript blocks are not run: they make no variables.
//
// One-shot: the constructor does all the work; get_vars hands out the map
// by shared pointer (the caller shares it; nothing changes it afterwards).
//
// Throws uninitialized_nl_variable when a statement reads a variable never
// set (unless undefined variables are allowed), and value_error for paths
// no compiled grammar makes: unpaired start or end symbols, or a statement
// with fewer than three words.  Nothing of the map survives an error.
#ifndef WEXANLU_RUNTIME_INTERPRETER_H
#define WEXANLU_RUNTIME_INTERPRETER_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "interp_type.h"

namespace wexanlu {

// Qualified variable name -> value.
using nl_vars_t = std::unordered_map<std::string, std::string>;

class interpreter {
 public:
  // `symbols`: the output symbols of a path, in path order.
  interpreter(const std::vector<std::string>& symbols,
              bool allow_undefined_vars);

  std::shared_ptr<nl_vars_t> get_vars() const { return vars_; }

  // Gives every start token the text of its own end token, pairing them
  // like brackets from the end of the path.  value_error for a start
  // without an end or an end without a start.
  static void add_rule_start_names(std::vector<interp_type_t>& tokens);

  // out = the non-empty parts joined by single dots: (, A, x) -> "A.x".
  // out may be one of the parts.
  static void concat_ctx(const std::string& a, const std::string& b,
                         std::string& out);
  static void concat_ctx(const std::string& a, const std::string& b,
                         const std::string& c, std::string& out);
  static void build_ctx_from_stack(const std::vector<std::string>& stack,
                                   std::string& out);

 private:
  void process_CHAR_INTERPTOKENTYPE(const interp_type_t& token);
  void process_WORD_INTERPTOKENTYPE(const interp_type_t& token);
  void process_RULESTART_INTERPTOKENTYPE(const interp_type_t& token);
  void process_RULEEND_INTERPTOKENTYPE(const interp_type_t& token);
  void process_NL_INTERPTOKENTYPE(const interp_type_t& token);
  void process_NL_FACTORYRULEREF_INTERPTOKENTYPE(const interp_type_t& token);
  void process_PARSEDVARSTART_INTERPTOKENTYPE(const interp_type_t& token);
  void process_PARSEDVAREND_INTERPTOKENTYPE(const interp_type_t& token);

  std::string parsed_var_suffix_;
  // For each open captured text, the value current_parsed_var_ had before.
  std::vector<std::string> parsed_var_stack_;
  // Qualified name of the innermost open captured text; "" when none.
  std::string current_parsed_var_;
  // Dotted path of the open factory-rule references; "" at the top.
  std::string context_;
  // One name per open factory-rule reference, outermost first.
  std::vector<std::string> rule_stack_;
  std::shared_ptr<nl_vars_t> vars_;
  bool allow_undefined_vars_;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_INTERPRETER_H
