// The compiler driver: rule text (plus the rule files it includes) in, one
// flat element list for the top rule out.
//
//   compiler c(params);
//   c.compile(text, "/rules/main.rule");
//   std::vector<element_t>& elements = c.get_results();
//
// compile() parses the main text and, breadth first, every included rule
// file (each at most once), adds the built-in rules "*", "w", "c" and "w03"
// to every file, and inlines rule references from "TopRule" (or
// "TopGrammar") down.  NL returns, reference ends and captured-text ends get
// their local context in front: "{A.B} " names the rules entered from the
// top rule down to the one holding the element ("{} " in the top rule).
//
// Every fault of the rule files is a rule_syntax_error (positioned where a
// place is known); a missing stop-word list with stop_word_wildcards is the
// stop-word list's value_error.  Everything allocated during a compile is
// freed on every path.  One object serves one compile on one thread.
#ifndef WEXANLU_COMPILER_COMPILER_H
#define WEXANLU_COMPILER_COMPILER_H

#include <Poco/Path.h>

#include <cstdint>
#include <list>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "element.h"
#include "list_manip.h"
#include "wexanluapi/error_handling.h"
#include "wexanluapi/parameters.h"

namespace wexanlu {

// Most elements the inlined top rule may have (about 450 MB of elements);
// past it the compile fails with rule_syntax_error.
constexpr std::size_t MAX_INLINED_ELEMENTS = 4000000;

// Most bytes of text the inlined top rule may hold: words, NL returns and
// reference ends with their local contexts, which grow with the depth of
// the references (a chain of n rules, each with an NL return, holds about
// n * n / 2 rule names).  Later steps keep a few copies of each text, so
// this is up to about a gigabyte of compile; past it the compile fails with
// rule_syntax_error.
constexpr std::size_t MAX_INLINED_TEXT_BYTES = std::size_t{128} << 20;

// Most bytes of rule text that one compile reads: the main text and every
// rule file it includes, together.  Parsing keeps every rule of every file
// until the whole text is read (a rule of n bytes keeps some 2n to 10n bytes,
// and its entry in its file's table about 100 bytes more), so this bounds
// the memory of a compile before the inlining caps apply.  The largest
// benchmark grammars are some 2 MB.  The main text is refused by its length,
// an included file by its size, before either is parsed or read.
constexpr std::size_t MAX_RULE_TEXT_BYTES = std::size_t{64} << 20;

namespace compiler_internal {
// The caps in force; tests lower them.
extern std::size_t max_inlined_elements;
extern std::size_t max_inlined_text_bytes;
extern std::size_t max_rule_text_bytes;
}  // namespace compiler_internal

// Throws the rule_syntax_error "Rule text too large: ..." when a main rule
// text of `bytes` bytes is more than the cap; the module calls it with the
// length of the text it was given, before making a copy of it.
void check_rule_text_size(std::uint64_t bytes);

// One suspended rule while a referenced rule's body is being inlined.
struct stack_element_t {
  std::size_t resume_at;  // the caller's packed body, after the reference
  std::string rule;       // the caller's rule name
  std::string file;       // the caller's file key
};

class compiler {
 public:
  explicit compiler(const cmp_params_t& params);

  // Compiles `text` as the content of the rule file at `path` (absolute,
  // naming a file; it need not exist, since the main text is never read from
  // it, but included files resolve against its folder).
  void compile(const std::string& text, const std::string& path);

  std::vector<element_t>& get_results() { return results; }
  std::unordered_map<std::string, std::string>& get_rule_params() {
    return rule_params;
  }

  // Whole blocks of address space for the arena below, in huge pages
  // where the system lends them: the tables of a file of millions of rules
  // are hundreds of megabytes read in random order, where pages of 4 kB
  // cost a fault each and miss the address cache on almost every lookup.
  class huge_page_blocks : public std::pmr::memory_resource {
   private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
      return this == &other;
    }
  };

  // The arena of a rule map's tables; a base of rule_map_t so that it is
  // made before the tables and goes after them.
  struct rule_arena_t {
    huge_page_blocks blocks;
    std::pmr::monotonic_buffer_resource arena{std::size_t{1} << 21, &blocks};
  };

  // File key -> that file's rules.  Entries of the tables come from the
  // arena: they live until the compile ends, so they are never freed one by
  // one, and an entry costs no allocation of its own.
  class rule_map_t : private rule_arena_t,
                     public std::unordered_map<std::string, rule_table_t> {
   public:
    rule_map_t() = default;
    rule_map_t(const rule_map_t&) = delete;
    rule_map_t& operator=(const rule_map_t&) = delete;
    // The table of a file, made empty when new.
    rule_table_t& table(const std::string& file_key) {
      return try_emplace(file_key, &arena).first->second;
    }
  };

  // Adds the four built-in rules of one file; the reserved-name check
  // raises rule_syntax_error at the user's definition.
  void attach_additional_rules(rule_map_t& rule_map);

 private:
  int bfs_yyparse(const std::string& text, Poco::Path& path,
                  rule_map_t& rule_map, syntax_error_info_t& error_info);
  int yyparse_one_file(const std::string& text,
                       stop_word_set_ptr_t& stop_words, rule_map_t& rule_map,
                       Poco::Path& path, include_queue_t& include_queue,
                       syntax_error_info_t& error_info);
  // Each takes the file key of the table, where a user's rule of a
  // reserved name is reported.
  void attach_builtin_rules(rule_table_t& rule_table, const std::string& file);
  void attach_wildcard_ruledef(rule_table_t& rule_table,
                               const std::string& file);
  void attach_word_wildcard_ruledef(rule_table_t& rule_table,
                                    const std::string& file);
  void attach_char_wildcard_ruledef(rule_table_t& rule_table,
                                    const std::string& file);
  void attach_zero_to_three_words(rule_table_t& rule_table,
                                  const std::string& file);
  void add_builtin_rule(rule_table_t& rule_table, const std::string& name,
                        element_list_t* body);
  static void throw_syntax_error_if_redefininig_reserved(
      rule_table_t& rule_table, const std::string& name,
      const std::string& file);
  void end_processing(rule_map_t& rule_map, Poco::Path& path);
  static std::string put_context(const std::vector<stack_element_t>& stack,
                                 const std::string& rule,
                                 const std::string& value);

  std::vector<element_t> results;
  cmp_params_t params;
  std::unordered_map<std::string, std::string> rule_params;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_COMPILER_H
