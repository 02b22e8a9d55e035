// The nesting of the JavaScript objects that a generated program opens.
//
// Every rule named in a local context, and every factory-rule reference,
// becomes an object of the program; the tracker knows which are open
// (innermost last) and writes the program text that opens or closes one.
// `base` marks where the objects of the current factory-rule reference
// begin: local contexts inside a reference are relative to it, so
// enter_relative_to_base never touches the objects below the base.
//
// An object is normally written as a function that runs when the object
// closes ("this.A = new Object();\nthis.A.RunFunction = function() {\n" ...
// "};\nthis.A.RunFunction();\n"), so that `this` in its statements and
// JavaScript blocks is the object and its blocks share one function scope.
// Functions nest as deep as the objects, and V8 refuses to compile a
// script whose functions nest some 800 deep (a RangeError), which a chain
// of rules reaches easily.  So a tracker made with a plan (which openings
// hold a JavaScript block, learnt by a first walk with a plain tracker)
// writes an object that lies deeper than FUNCTION_OBJECT_DEPTH and holds no
// block of its own inline instead:
//   var RuleObject70 = this.A = new Object();
//   RuleObject70.RunFunction = function() {};
// and its statements name it RuleObject70 instead of `this` (write_self);
// closing it writes nothing.  Such an object has no scope of its own to
// give, since only blocks declare names, and its statements run in the
// same order as in a function; it still gets a RunFunction, so that it has
// the same properties as any other object.  An object that holds a block
// stays a function; past MAX_PROGRAM_FUNCTION_NESTING of them open at once
// the program is refused (value_error).
//
// One tracker per program.  Closing with nothing open is a value_error
// (only an unpaired path could ask for it).
#ifndef WEXANLU_RUNTIME_OBJECT_TRACKER_H
#define WEXANLU_RUNTIME_OBJECT_TRACKER_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "program_text.h"

namespace wexanlu {

// Objects up to this depth are always written as functions, so every
// grammar of an ordinary depth gets the same program as it always did.
constexpr int FUNCTION_OBJECT_DEPTH = 64;
// Functions (objects holding a JavaScript block, or within
// FUNCTION_OBJECT_DEPTH) that one program may nest.  V8 compiles some 800
// nested functions when it is called from a shallow stack; this leaves
// room for a host that parses from deep in its own calls.
constexpr int MAX_PROGRAM_FUNCTION_NESTING = 256;

class object_tracker {
 public:
  // Writes every object as a function and records which openings hold a
  // JavaScript block (openings_with_blocks).
  object_tracker() = default;
  // Follows `plan` (openings_with_blocks of a first walk over the same
  // path): deep objects without a block are written inline, and nesting
  // more functions than MAX_PROGRAM_FUNCTION_NESTING is refused.
  explicit object_tracker(std::vector<bool> plan);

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

  // The same operations, writing into `out`.
  void open(std::string_view name, bool new_base, program_text& out);
  void close(bool restore_base, program_text& out);
  void enter(std::string_view path, program_text& out);
  // The expression for the innermost open object: "this" inside a function
  // (and at the top, outside every object), its variable when inline.
  void write_self(program_text& out) const;
  // A JavaScript block is written into the innermost open object.
  void note_block();
  // For each opening so far, in order: whether a block was written into it.
  const std::vector<bool>& openings_with_blocks() const { return blocks_; }

  int size() const { return static_cast<int>(objects_.size()); }

  void increase_parsed_var_counter() { ++parsed_vars_open_; }
  void decrease_parsed_var_counter() { --parsed_vars_open_; }
  int parsed_var_counter() const { return parsed_vars_open_; }

 private:
  struct open_object {
    std::string name;
    size_t opening;  // index in blocks_
    bool inline_object;
  };
  // The expression for the object at `index` of objects_, or for the
  // wrapper object when index is -1.
  void write_reference(int index, program_text& out) const;

  std::vector<open_object> objects_;
  std::deque<int32_t> base_stack_;
  int32_t base_ = 0;
  int32_t parsed_vars_open_ = 0;
  bool planned_ = false;
  std::vector<bool> blocks_;
  size_t openings_ = 0;
  int functions_open_ = 0;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_OBJECT_TRACKER_H
