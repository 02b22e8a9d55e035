// Error reporting of the engine library.
//
// Every failure the library detects is thrown as a subclass of
// base_exception (see exceptions.h).  what() of such an object is a one-line
// JSON document, fixed when the object is built:
//
//   {"exception":"Exception. Value Error", "info":{"msg":"...", "file":"...",
//    "line":3, "column":7}}
//
// "exception" holds the class's full base message (the chain of base
// messages from base_exception down to the class, joined by ". ");
// "info" always holds "msg" and, for positioned errors, "file", "line" and
// "column" where they are known.  Strings are quoted and escaped as JSON.
//
// Error objects own only strings; copying one copies its document.
#ifndef WEXANLUAPI_ERROR_HANDLING_H
#define WEXANLUAPI_ERROR_HANDLING_H

#include <cstdint>
#include <exception>
#include <string>

namespace wexanlu {

// Where an error stands.  An empty file and -1 in line or column mean "not
// given"; every other value (0 and other negatives included) is reported.
struct syntax_error_info_t {
  std::string file;
  int32_t line = -1;
  int32_t column = -1;
  std::string msg;
};

// Root of the library's error family.  A bare base_exception is never
// thrown: its what() is the empty string.
class base_exception : public std::exception {
 public:
  base_exception() = default;
  ~base_exception() override;
  const char* what() const noexcept override;

  // "Exception": the head of every error document's base-message chain.
  static std::string base_message;
  static std::string get_base_message();

 private:
  std::string base_document_;
};

// Writes the message document of `base` and `msg` into `out`, replacing
// what `out` held.
void convert_error_message_to_json(std::string&& base, const std::string& msg,
                                   std::string& out);

// Writes the positioned document of `base` and `info` into `out`, replacing
// what `out` held: "file", "line" and "column" only where given.
void convert_error_message_to_json(std::string&& base,
                                   const syntax_error_info_t& info,
                                   std::string& out);

}  // namespace wexanlu

#endif  // WEXANLUAPI_ERROR_HANDLING_H
