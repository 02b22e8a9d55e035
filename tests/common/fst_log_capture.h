// Keeps OpenFst's log lines ("ERROR: ...") out of the output of a test that
// provokes an OpenFst error on purpose.  OpenFst writes them through its LOG
// macro to std::cerr; while the object lives, std::cerr writes into a
// string instead, which text() returns.  A test that fails shows the lines
// with its failure when it prints text().
#ifndef WEXANLU_TESTS_COMMON_FST_LOG_CAPTURE_H
#define WEXANLU_TESTS_COMMON_FST_LOG_CAPTURE_H

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

class fst_log_capture {
 public:
  fst_log_capture() : previous(std::cerr.rdbuf(captured.rdbuf())) {}
  ~fst_log_capture() { std::cerr.rdbuf(previous); }
  fst_log_capture(const fst_log_capture&) = delete;
  fst_log_capture& operator=(const fst_log_capture&) = delete;

  std::string text() const { return captured.str(); }

 private:
  std::ostringstream captured;
  std::streambuf* previous;
};

#endif  // WEXANLU_TESTS_COMMON_FST_LOG_CAPTURE_H
