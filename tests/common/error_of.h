// What an action throws, as text, for tests that compare error texts.
//
//   error_of(action)     what() of whatever std::exception the action
//                        throws; "" when it throws nothing.
//   error_of<E>(action)  what() of the E the action throws; throwing
//                        nothing or anything else fails the test and
//                        gives "".
#ifndef WEXANLU_TESTS_COMMON_ERROR_OF_H
#define WEXANLU_TESTS_COMMON_ERROR_OF_H

#include <exception>
#include <functional>
#include <string>

#include <gtest/gtest.h>

inline std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (std::exception& e) {
    return e.what();
  }
  return "";
}

template <class E>
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what();
    return "";
  }
  ADD_FAILURE() << "no exception";
  return "";
}

#endif  // WEXANLU_TESTS_COMMON_ERROR_OF_H
