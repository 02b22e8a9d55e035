// The compiler driver.
//
// Reading: the main text is parsed first, then included files breadth first
// in the order their references were queued; a file key (the Unix-style
// text of a path) is read once, however many references name it.  An
// included path must be a regular file: a folder, a FIFO or a device is
// reported like a missing file, at the include reference, so a compile can
// never block on a read.  The texts of one compile together hold at most
// MAX_RULE_TEXT_BYTES: the main text is measured before anything is parsed,
// and an included file by its size before it is read, so a huge (or sparse)
// file costs nothing.
//
// Rules wait in their file's table, packed (packed_rule.h), until the whole
// text is read; only those that the top rule reaches are unpacked.
//
// Inlining: an explicit stack of suspended rules replaces recursion, so deep
// chains of references need no call-stack depth.  A rule reached by n paths
// is copied n times, and n can grow exponentially with the depth of the
// references (A = $B $B; B = $C $C; ...), so the flat sequence is capped: a
// few lines of rules must not exhaust the host process's memory.  Its texts
// are capped too: the local context in front of an NL return names every
// rule entered on the way, so a chain of n rules with an NL return each
// holds about n * n / 2 names in few elements.  The set
// of active keys (file key + ":" + rule of every rule being expanded around
// the cursor) detects a reference that closes a cycle.
#include "compiler.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "huge_pages.h"
#include "regular_file.h"
#include "rule_scanner.h"
#include "string_utils.h"
#include "word_lists.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

std::size_t compiler_internal::max_inlined_elements = MAX_INLINED_ELEMENTS;
std::size_t compiler_internal::max_inlined_text_bytes = MAX_INLINED_TEXT_BYTES;
std::size_t compiler_internal::max_rule_text_bytes = MAX_RULE_TEXT_BYTES;

void check_rule_text_size(std::uint64_t bytes) {
  const std::uint64_t cap = compiler_internal::max_rule_text_bytes;
  if (bytes > cap)
    throw rule_syntax_error("Rule text too large: " + std::to_string(bytes) +
                            " bytes, more than the limit of " +
                            std::to_string(cap) +
                            " bytes of rule text in one compile");
}

namespace {

const char* const kTopRule = "TopRule";
const char* const kTopGrammar = "TopGrammar";

element_t plain_element(int kind, const std::string& value) {
  element_t e;
  e.kind = kind;
  e.value = value;
  return e;
}

std::string file_key(const Poco::Path& path) {
  return path.toString(Poco::Path::PATH_UNIX);
}

// A list built here is owned until it is handed to a rule table.
using owned_list = std::unique_ptr<element_list_t>;

owned_list make_ref(const cmp_params_t& params, const std::string& name) {
  std::string text = "$" + name;
  std::string err;
  element_list_t* out = nullptr;
  if (!list_manip::new_ruleref(&text, out, params, err))
    throw rule_syntax_error(err);
  return owned_list(out);
}

owned_list make_heuristic(const std::string& number) {
  std::string text = number;
  return owned_list(list_manip::new_heuristic_per_char(&text));
}

void append(owned_list& a, owned_list b) { list_manip::add_to_end(a.get(), b.get()); }

}  // namespace

compiler::compiler(const cmp_params_t& p) : params(p) {}

void* compiler::huge_page_blocks::do_allocate(std::size_t bytes,
                                              std::size_t alignment) {
  if (bytes < kHugePageBytes || alignment > kHugePageBytes)
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  return map_huge_pages(bytes);
}

void compiler::huge_page_blocks::do_deallocate(void* p, std::size_t bytes,
                                               std::size_t alignment) {
  if (bytes < kHugePageBytes || alignment > kHugePageBytes) {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
    return;
  }
  unmap_huge_pages(p, bytes);
}

void compiler::compile(const std::string& text, const std::string& path) {
  const std::string normalised = normalize_full_path(path);
  Poco::Path parsed(normalised, Poco::Path::PATH_UNIX);
  if (!parsed.isAbsolute())
    throw rule_syntax_error("Rule path given is not absolute:" + path);
  if (!parsed.isFile())
    throw rule_syntax_error("Rule path given is not a file:" + path);
  check_rule_text_size(text.size());

  results.clear();
  rule_map_t rule_map;
  syntax_error_info_t error_info;

  if (bfs_yyparse(text, parsed, rule_map, error_info) != 0)
    throw rule_syntax_error(error_info);
  attach_additional_rules(rule_map);
  end_processing(rule_map, parsed);
}

int compiler::bfs_yyparse(const std::string& text, Poco::Path& path,
                          rule_map_t& rule_map,
                          syntax_error_info_t& error_info) {
  const std::string main_key = file_key(path);
  rule_map.table(main_key);

  stop_word_set_ptr_t stop_words;
  if (params.stop_word_wildcards)
    stop_words = word_lists::get_word_lists()->get_stop_words();

  include_queue_t queue;
  strct_with_err_info_t<Poco::Path> first;
  first.value = path;
  queue.push(first);

  std::unordered_set<std::string> read_keys;
  std::uint64_t text_bytes = text.size();  // of every text read so far
  while (!queue.empty()) {
    strct_with_err_info_t<Poco::Path> entry = queue.front();
    queue.pop();
    const std::string key = file_key(entry.value);
    if (!read_keys.insert(key).second) continue;

    int result;
    if (key == main_key) {
      result = yyparse_one_file(text, stop_words, rule_map, entry.value, queue,
                                error_info);
    } else {
      syntax_error_info_t where;
      where.file = entry.file;
      where.line = entry.line;
      where.column = entry.column;
      // The reader takes only a regular file (no folder, FIFO or device),
      // and its size is known before a byte of it is read.
      regular_file_stream in(key);
      if (!in.is_open()) {
        where.msg = "Could not open included rule file:" + key;
        throw rule_syntax_error(where);
      }
      const std::uint64_t cap = compiler_internal::max_rule_text_bytes;
      if (in.size() > cap - std::min<std::uint64_t>(cap, text_bytes)) {
        where.msg = "Rule text too large: the included rule file " + key +
                    " holds " + std::to_string(in.size()) +
                    " bytes, which brings the rule text of this compile to " +
                    std::to_string(text_bytes + in.size()) +
                    " bytes, more than the limit of " + std::to_string(cap) +
                    " bytes of rule text in one compile";
        throw rule_syntax_error(where);
      }
      text_bytes += in.size();
      std::string included;
      if (!append_text_lines(in, included)) {
        where.msg = "Could not open included rule file:" + key;
        throw rule_syntax_error(where);
      }
      result = yyparse_one_file(included, stop_words, rule_map, entry.value,
                                queue, error_info);
    }
    if (result != 0) return result;
  }
  return 0;
}

int compiler::yyparse_one_file(const std::string& text,
                               stop_word_set_ptr_t& stop_words,
                               rule_map_t& rule_map, Poco::Path& path,
                               include_queue_t& include_queue,
                               syntax_error_info_t& error_info) {
  rule_scanner scanner(text);
  rule_table_t& table = rule_map.table(file_key(path));
  // Every rule ends with a ";", and takes at least four bytes ("x=a;"): room
  // for that many rules at once spares the table rehashing as it grows.
  const std::size_t semicolons =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), ';'));
  table.reserve(table.size() + std::min(semicolons, text.size() / 4));
  return scanner.parse(params, stop_words, table, path, include_queue,
                       rule_params, error_info);
}

void compiler::attach_additional_rules(rule_map_t& rule_map) {
  for (auto& file : rule_map) attach_builtin_rules(file.second, file.first);
}

void compiler::attach_builtin_rules(rule_table_t& rule_table,
                                    const std::string& file) {
  attach_wildcard_ruledef(rule_table, file);
  attach_word_wildcard_ruledef(rule_table, file);
  attach_char_wildcard_ruledef(rule_table, file);
  attach_zero_to_three_words(rule_table, file);
}

void compiler::throw_syntax_error_if_redefininig_reserved(
    rule_table_t& rule_table, const std::string& name,
    const std::string& file) {
  auto found = rule_table.find(name);
  if (found == rule_table.end()) return;
  syntax_error_info_t where;
  where.file = file;
  where.line = found->second.line;
  where.column = found->second.column;
  where.msg = "rule name " + name + " is reserved and cannot be used in rule body";
  throw rule_syntax_error(where);
}

void compiler::add_builtin_rule(rule_table_t& rule_table,
                                const std::string& name,
                                element_list_t* body_raw) {
  owned_list body(body_raw);
  std::string rule_name = name;
  owned_list rule(list_manip::new_rule(&rule_name));
  list_manip::add_to_end(rule.get(), body.get());
  list_manip::end_rule(rule.get());
  rule_entry_t entry;
  entry.body = packed_rule::pack(*rule, std::string());
  rule_table[name] = std::move(entry);
}

// "*": any number of words, their characters weighed by the heuristic 1.0.
void compiler::attach_wildcard_ruledef(rule_table_t& rule_table,
    const std::string& file) {
  throw_syntax_error_if_redefininig_reserved(rule_table, "*", file);
  owned_list body = make_heuristic("1.0");
  owned_list words = make_ref(params, "w");
  list_manip::add_kleene(words.get());
  append(body, std::move(words));
  append(body, make_heuristic("0.0"));
  list_manip::put_parentheses(body.get());
  add_builtin_rule(rule_table, "*", body.release());
}

// "w": one or more characters, then a blank.
void compiler::attach_word_wildcard_ruledef(rule_table_t& rule_table,
    const std::string& file) {
  throw_syntax_error_if_redefininig_reserved(rule_table, "w", file);
  owned_list body = make_ref(params, "c");
  list_manip::add_plus_kleene(body.get());
  list_manip::add_space(body.get(), params);
  list_manip::put_parentheses(body.get());
  add_builtin_rule(rule_table, "w", body.release());
}

// "c": any one character.
void compiler::attach_char_wildcard_ruledef(rule_table_t& rule_table,
    const std::string& file) {
  throw_syntax_error_if_redefininig_reserved(rule_table, "c", file);
  owned_list body(new element_list_t);
  body->push_back(plain_element(SIGMA_ELTYPE, "\xCF\x83"));
  add_builtin_rule(rule_table, "c", body.release());
}

// "w03": zero to three words under the heuristic 1.0; what a stop word may
// be replaced by.
void compiler::attach_zero_to_three_words(rule_table_t& rule_table,
    const std::string& file) {
  throw_syntax_error_if_redefininig_reserved(rule_table, "w03", file);
  auto words = [this](int n) {
    owned_list group(new element_list_t);
    for (int i = 0; i < n; ++i) append(group, make_ref(params, "w"));
    list_manip::put_parentheses(group.get());
    return group;
  };
  owned_list choice = words(1);
  list_manip::connect_by_or(choice.get(), words(2).get());
  list_manip::connect_by_or(choice.get(), words(3).get());
  list_manip::put_parentheses(choice.get());
  list_manip::add_optional(choice.get());
  list_manip::put_parentheses(choice.get());

  owned_list body = make_heuristic("1.0");
  append(body, std::move(choice));
  append(body, make_heuristic("0.0"));
  list_manip::put_parentheses(body.get());
  add_builtin_rule(rule_table, "w03", body.release());
}

std::string compiler::put_context(const std::vector<stack_element_t>& stack,
                                  const std::string& rule,
                                  const std::string& value) {
  if (stack.empty()) return "{} " + value;
  std::string context = "{";
  for (std::size_t i = 1; i < stack.size(); ++i) context += stack[i].rule + ".";
  return context + rule + "} " + value;
}

void compiler::end_processing(rule_map_t& rule_map, Poco::Path& path) {
  const std::string main_key = file_key(path);
  rule_table_t& main_table = rule_map.table(main_key);
  const bool has_top_rule = main_table.count(kTopRule) != 0;
  const bool has_top_grammar = main_table.count(kTopGrammar) != 0;
  if (!has_top_rule && !has_top_grammar)
    throw rule_syntax_error(std::string("Could not find top rule:TopRule"));
  if (has_top_rule && has_top_grammar)
    throw rule_syntax_error(std::string(
        "Both TopRule and TopGrammar were found in rule file. That's illegal"));

  const std::string top = has_top_rule ? kTopRule : kTopGrammar;
  results.push_back(plain_element(RULENAME_ELTYPE, top));

  std::string current_file = main_key;
  std::string current_rule = top;
  const packed_rule* current_body = &main_table[top].body;
  std::size_t cursor = 0;  // in current_body
  std::vector<stack_element_t> stack;
  std::unordered_set<std::string> active;
  std::size_t text_bytes = 0;  // of the elements in results
  auto append = [this, &text_bytes](element_t element) {
    text_bytes += element.value.size() + element.file.size() + element.msg.size();
    results.push_back(std::move(element));
    if (results.size() > compiler_internal::max_inlined_elements)
      throw rule_syntax_error(
          "The rule set is too large once rule references are inlined: more "
          "than " +
          std::to_string(compiler_internal::max_inlined_elements) +
          " elements reached from the top rule");
    if (text_bytes > compiler_internal::max_inlined_text_bytes)
      throw rule_syntax_error(
          "The rule set is too large once rule references are inlined: more "
          "than " +
          std::to_string(compiler_internal::max_inlined_text_bytes) +
          " bytes of words, NL returns and their local contexts reached from "
          "the top rule");
  };

  element_t copy;
  for (;;) {
    if (!current_body->next(cursor, copy, current_file)) {
      if (stack.empty()) {
        results.push_back(plain_element(ENDRULEDEF_ELTYPE, ";"));
        return;
      }
      stack_element_t resumed = std::move(stack.back());
      stack.pop_back();
      current_rule = std::move(resumed.rule);
      current_file = std::move(resumed.file);
      current_body = &rule_map.table(current_file)[current_rule].body;
      active.erase(current_file + ":" + current_rule);
      cursor = resumed.resume_at;
      continue;
    }

    switch (copy.kind) {
      case RULENAME_ELTYPE:
      case ENDRULEDEF_ELTYPE:
        break;
      case RULEREF_ELTYPE: {
        active.insert(current_file + ":" + current_rule);
        stack.push_back({cursor, current_rule, current_file});
        std::string rule, file;
        get_gram_and_rule_file(copy.value, current_file, rule, file);

        const packed_rule* body = nullptr;
        const auto table = rule_map.find(file);
        if (table != rule_map.end()) {
          const auto entry = table->second.find(rule);
          if (entry != table->second.end()) body = &entry->second.body;
        }
        const bool defined = body != nullptr;
        if (!defined || active.count(file + ":" + rule) != 0) {
          syntax_error_info_t where;
          where.file = copy.file;
          where.line = copy.line;
          where.column = copy.column;
          where.msg = defined ? "Rule:" + rule + " is recursive"
                              : "Could not find rule definition for rule:" +
                                    rule + " in file:" + file;
          throw rule_syntax_error(where);
        }
        current_rule = rule;
        current_file = file;
        current_body = body;
        cursor = 0;  // the packed body starts after the rule's name
        break;
      }
      case NLRETURN_ELTYPE:
      case RULEEND_ELTYPE:
      case PARSEVAR_END_ELTYPE:
        copy.value = put_context(stack, current_rule, copy.value);
        append(std::move(copy));
        break;
      default:
        append(std::move(copy));
    }
  }
}


}  // namespace wexanlu
