/*
 * Keeps OpenFst errors non-fatal and points std::cerr at a buffer that reports every write as done
 * but keeps nothing.
 */
#include "fuzz_support.h"

#include <fst/util.h>

#include <iostream>
#include <streambuf>

namespace {

class null_buffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

void fuzz_support::quiet_openfst() {
  FLAGS_fst_error_fatal = false;
  // Static, because std::cerr keeps using this buffer after the function returns.
  static null_buffer nowhere;
  std::cerr.rdbuf(&nowhere);
}
