// A stand-in for the script engine in the runtime tests: it keeps every
// program it is given and answers with a text the test chooses (or runs an
// action the test gives, e.g. to throw the engine's own error).
#ifndef WEXANLU_TESTS_RUNTIME_SCRIPT_ENGINE_DOUBLE_H
#define WEXANLU_TESTS_RUNTIME_SCRIPT_ENGINE_DOUBLE_H

#include <functional>
#include <string>
#include <vector>

#include "wexanluapi/error_handling.h"
#include "wexanluapi/v8_engine_base.h"

using namespace wexanlu;

namespace script_engine_test {

class script_engine_double : public v8_engine_base {
 public:
  explicit script_engine_double(std::string answer = "{}")
      : answer_(std::move(answer)) {}

  void execute(std::string& script, std::string& json_result) override {
    scripts_.push_back(script);
    if (on_execute_) on_execute_(json_result);
    json_result = answer_;
  }

  void set_answer(std::string answer) { answer_ = std::move(answer); }
  // Runs before the answer is written; may throw.
  void set_action(std::function<void(std::string&)> action) {
    on_execute_ = std::move(action);
  }
  const std::vector<std::string>& scripts() const { return scripts_; }

 private:
  std::string answer_;
  std::function<void(std::string&)> on_execute_;
  std::vector<std::string> scripts_;
};

// what() of the first library error the action throws; "" when it throws
// none.  Other exceptions fail the test.
template <typename Action>
std::string library_error_of(Action&& action) {
  try {
    action();
  } catch (const base_exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace script_engine_test

#endif  // WEXANLU_TESTS_RUNTIME_SCRIPT_ENGINE_DOUBLE_H
