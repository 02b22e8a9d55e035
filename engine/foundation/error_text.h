// The text by which the library's callers report an exception.
//
// The library's own errors carry their JSON error document in what().  A
// call that runs out of memory ends in std::bad_alloc, or in
// std::length_error when a container is asked for more than it can ever
// hold; their what() ("std::bad_alloc") tells a user nothing, so they are
// reported as a value_error with OUT_OF_MEMORY_MESSAGE instead.  That
// document is made when the library is loaded (in exceptions.cpp, after the
// base messages it is built from), so that reporting it needs no memory.
#ifndef WEXANLU_FOUNDATION_ERROR_TEXT_H
#define WEXANLU_FOUNDATION_ERROR_TEXT_H

#include <exception>

namespace wexanlu {

extern const char OUT_OF_MEMORY_MESSAGE[];

// what() of `e`, or for std::bad_alloc and std::length_error the
// out-of-memory document.
const char* error_text(const std::exception& e) noexcept;

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_ERROR_TEXT_H
