// A fresh folder below /tmp for one test, removed with everything in it
// when the object goes.  An empty root means the folder could not be made.
#ifndef WEXANLU_TESTS_COMMON_TEMP_FOLDER_H
#define WEXANLU_TESTS_COMMON_TEMP_FOLDER_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

class temp_folder {
 public:
  // The folder's name starts with `prefix`.
  explicit temp_folder(const std::string& prefix = "wexanlu_test") {
    const std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back('\0');
    const char* made = ::mkdtemp(tmpl.data());
    root_ = made ? made : "";
  }
  ~temp_folder() {
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Makes the folder `name` below the root and returns its path.
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(path(name));
    return path(name);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

 private:
  std::string root_;
};

#endif  // WEXANLU_TESTS_COMMON_TEMP_FOLDER_H
