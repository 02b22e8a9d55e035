// Opening and closing the objects of a generated program.
#include "object_tracker.h"

#include "wexanluapi/exceptions.h"

namespace wexanlu {

std::string object_tracker::push_keep_base(const std::string& name) {
  std::string text = "this." + name + " = new Object();\n" + "this." + name +
                     ".RunFunction = function() {\n";
  objects_.push_back(name);
  return text;
}

std::string object_tracker::pop_keep_base() {
  if (objects_.empty())
    throw value_error("No open object to close in the generated program");
  std::string text = "};\nthis." + objects_.back() + ".RunFunction();\n";
  objects_.pop_back();
  return text;
}

std::string object_tracker::push_update_base(const std::string& name) {
  std::string text = push_keep_base(name);
  base_stack_.push_back(base_);
  base_ = size();
  return text;
}

std::string object_tracker::pop_update_base() {
  if (base_stack_.empty())
    throw value_error("No open object to close in the generated program");
  std::string text = pop_keep_base();
  base_ = base_stack_.back();
  base_stack_.pop_back();
  return text;
}

int object_tracker::get_next_rule(const std::string& path,
                                  std::string& segment, int start) {
  if (start < 0 || static_cast<size_t>(start) >= path.size()) {
    segment.clear();
    return -1;
  }
  std::string::size_type dot = path.find('.', static_cast<size_t>(start));
  if (dot == std::string::npos) dot = path.size();
  segment = path.substr(static_cast<size_t>(start),
                        dot - static_cast<size_t>(start));
  return static_cast<int>(dot);
}

std::string object_tracker::enter_relative_to_base(const std::string& path) {
  std::string text;
  std::string segment;
  int matched = 0;
  int p = get_next_rule(path, segment, 0);
  while (p != -1) {
    const int k = base_ + matched;
    if (k >= size() || objects_[static_cast<size_t>(k)] != segment) break;
    p = get_next_rule(path, segment, p + 1);
    ++matched;
  }
  for (int i = size() - base_ - matched; i > 0; --i) text += pop_keep_base();
  while (p != -1) {
    text += push_keep_base(segment);
    p = get_next_rule(path, segment, p + 1);
  }
  return text;
}

}  // namespace wexanlu
