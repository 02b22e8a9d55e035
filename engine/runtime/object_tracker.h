// The nesting of the JavaScript objects that a generated program opens.
//
// Every rule named in a local context, and every factory-rule reference,
// becomes an object of the program; the tracker knows which are open
// (innermost last) and returns the program text that opens or closes one.
// `base` marks where the objects of the current factory-rule reference
// begin: local contexts inside a reference are relative to it, so
// enter_relative_to_base never touches the objects below the base.
//
// One tracker per program.  Closing with nothing open is a value_error
// (only an unpaired path could ask for it).
#ifndef WEXANLU_RUNTIME_OBJECT_TRACKER_H
#define WEXANLU_RUNTIME_OBJECT_TRACKER_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace wexanlu {

class object_tracker {
 public:
  object_tracker() = default;

  // "this.<name> = new Object();\nthis.<name>.RunFunction = function() {\n"
  std::string push_keep_base(const std::string& name);
  // "};\nthis.<innermost>.RunFunction();\n"
  std::string pop_keep_base();
  // As push_keep_base; the new object becomes the base of what follows.
  std::string push_update_base(const std::string& name);
  // As pop_keep_base; the base before the matching push_update_base comes
  // back.
  std::string pop_update_base();
  // Makes the objects above the base spell the dotted `path`: the leading
  // part already open stays, the rest is closed innermost first, the
  // missing segments are opened in order.  "" closes all above the base.
  std::string enter_relative_to_base(const std::string& path);
  // The dot-separated segment of `path` from `start` into `segment`;
  // returns the index of the "." after it or the length of `path`, or -1
  // (segment "") when start is at or beyond the end.
  static int get_next_rule(const std::string& path, std::string& segment,
                           int start);

  int size() const { return static_cast<int>(objects_.size()); }

  void increase_parsed_var_counter() { ++parsed_vars_open_; }
  void decrease_parsed_var_counter() { --parsed_vars_open_; }
  int parsed_var_counter() const { return parsed_vars_open_; }

 private:
  std::vector<std::string> objects_;
  std::deque<int32_t> base_stack_;
  int32_t base_ = 0;
  int32_t parsed_vars_open_ = 0;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_OBJECT_TRACKER_H
