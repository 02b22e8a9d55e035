// Opening and closing the objects of a generated program.
#include "object_tracker.h"

#include <utility>

#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

const char* const kNothingOpen =
    "No open object to close in the generated program";

// The dot-separated segment of `path` from `start`; as get_next_rule.
int next_segment(std::string_view path, std::string_view& segment,
                 int start) {
  // A start below zero or at the end gives -1 and an empty segment. For "A.B", start 0 gives "A"
  // and 1, start 2 gives "B" and 3, and start 3 gives -1, so a trailing dot adds no empty last
  // segment.
  if (start < 0 || static_cast<size_t>(start) >= path.size()) {
    segment = std::string_view();
    return -1;
  }
  std::string_view::size_type dot = path.find('.', static_cast<size_t>(start));
  if (dot == std::string_view::npos) dot = path.size();
  segment = path.substr(static_cast<size_t>(start),
                        dot - static_cast<size_t>(start));
  return static_cast<int>(dot);
}

}  // namespace

// The plan becomes blocks_ itself, and open never appends to it when planned, so blocks_ stays the
// plan.
object_tracker::object_tracker(std::vector<bool> plan)
    : planned_(true), blocks_(std::move(plan)) {}

void object_tracker::write_reference(int index, program_text& out) const {
  // Index -1 (nothing open) is the wrapper, written "this". An inline object at index i is
  // RuleObject(i+1), the depth open numbered it with: the object at index 69 is RuleObject70.
  if (index >= 0 && objects_[static_cast<size_t>(index)].inline_object)
    out << "RuleObject" << std::to_string(index + 1);
  else
    out << "this";
}

void object_tracker::write_self(program_text& out) const {
  write_reference(size() - 1, out);
}

void object_tracker::note_block() {
  // Only the unplanned walk records blocks, marking the opening of the innermost object; a block
  // written with nothing open marks nothing.
  if (!planned_ && !objects_.empty()) blocks_[objects_.back().opening] = true;
}

void object_tracker::open(std::string_view name, bool new_base,
                          program_text& out) {
  // Openings are numbered in call order, so a planned walk over the same path gives each object
  // the index it had in the first walk's blocks_.
  const size_t opening = openings_++;
  if (!planned_) blocks_.push_back(false);
  const int depth = size() + 1;
  // An opening the plan does not know is taken as holding a block: a
  // function is right for any object.
  const bool holds_block = opening >= blocks_.size() || blocks_[opening];
  // With FUNCTION_OBJECT_DEPTH at 64, the 65th nested object is inline only when planned and its
  // opening held no block.
  const bool inline_object =
      planned_ && depth > FUNCTION_OBJECT_DEPTH && !holds_block;
  if (inline_object) {
    const std::string variable = "RuleObject" + std::to_string(depth);
    out << "var " << variable << " = ";
    write_reference(size() - 1, out);
    out << '.' << name << " = new Object();\n"
        << variable << ".RunFunction = function() {};\n";
  } else {
    if (planned_ && functions_open_ >= MAX_PROGRAM_FUNCTION_NESTING)
      throw value_error(
          "JavaScript program of the parse would nest functions deeper than "
          "the limit of " +
          std::to_string(MAX_PROGRAM_FUNCTION_NESTING) +
          ": too many rules holding JavaScript blocks inside one another");
    write_reference(size() - 1, out);
    out << '.' << name << " = new Object();\n";
    write_reference(size() - 1, out);
    out << '.' << name << ".RunFunction = function() {\n";
    ++functions_open_;
  }
  objects_.push_back(open_object{std::string(name), opening, inline_object});
  // base_ becomes the index just past the new object, so enter keeps it and everything below it
  // open.
  if (new_base) {
    base_stack_.push_back(base_);
    base_ = size();
  }
}

void object_tracker::close(bool restore_base, program_text& out) {
  // Both checks run before anything is written, so a refused close leaves the text and the stacks
  // unchanged.
  if (restore_base && base_stack_.empty()) throw value_error(kNothingOpen);
  if (objects_.empty()) throw value_error(kNothingOpen);
  const open_object& innermost = objects_.back();
  if (!innermost.inline_object) {
    // Written after the function's end, where its parent is current.
    out << "};\n";
    // The innermost object is still in objects_, so size()-2 is its parent; with one object open
    // that is -1, written "this".
    write_reference(size() - 2, out);
    out << '.' << innermost.name << ".RunFunction();\n";
    --functions_open_;
  }
  objects_.pop_back();
  if (restore_base) {
    base_ = base_stack_.back();
    base_stack_.pop_back();
  }
}

// With base 0 and A, B, C open, "A.D" matches A (matched 1), then closes 3-0-1 = 2 objects, C
// before B, and opens D.
void object_tracker::enter(std::string_view path, program_text& out) {
  std::string_view segment;
  int matched = 0;
  int p = next_segment(path, segment, 0);
  while (p != -1) {
    const int k = base_ + matched;
    if (k >= size() || objects_[static_cast<size_t>(k)].name != segment)
      break;
    p = next_segment(path, segment, p + 1);
    ++matched;
  }
  for (int i = size() - base_ - matched; i > 0; --i) close(false, out);
  while (p != -1) {
    open(segment, false, out);
    p = next_segment(path, segment, p + 1);
  }
}

std::string object_tracker::push_keep_base(const std::string& name) {
  std::string text;
  program_text out(text);
  open(name, false, out);
  return text;
}

std::string object_tracker::pop_keep_base() {
  std::string text;
  program_text out(text);
  close(false, out);
  return text;
}

std::string object_tracker::push_update_base(const std::string& name) {
  std::string text;
  program_text out(text);
  open(name, true, out);
  return text;
}

std::string object_tracker::pop_update_base() {
  std::string text;
  program_text out(text);
  close(true, out);
  return text;
}

std::string object_tracker::enter_relative_to_base(const std::string& path) {
  std::string text;
  program_text out(text);
  enter(path, out);
  return text;
}

int object_tracker::get_next_rule(const std::string& path,
                                  std::string& segment, int start) {
  std::string_view view;
  const int next = next_segment(path, view, start);
  segment.assign(view.data(), view.size());
  return next;
}

}  // namespace wexanlu
