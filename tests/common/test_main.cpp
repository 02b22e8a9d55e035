// Entry point of every C++ test executable.
#include <fst/util.h>
#include <gtest/gtest.h>


int main(int argc, char** argv) {
  // An OpenFst failure must reach the library as an error property, never
  // end the test process.
  FLAGS_fst_error_fatal = false;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
