// Where the pieces of a generated JavaScript program go.
//
// The program of a parse is written twice over the same walk: once only to
// learn its length, so that a program too long to run is refused before
// any of it exists, and once into a string reserved to that length.  The
// writers append through a program_text, which counts every piece and
// copies it only when it was given a string.
//
//   program_text count;              // counts only
//   program_text into(script);       // appends to script and counts
//   into << "this." << name << ";\n";
//   count.size();                    // bytes appended so far
#ifndef WEXANLU_RUNTIME_PROGRAM_TEXT_H
#define WEXANLU_RUNTIME_PROGRAM_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace wexanlu {

class program_text {
 public:
  program_text() = default;
  explicit program_text(std::string& out) : out_(&out) {}

  program_text& operator<<(std::string_view piece) {
    size_ += piece.size();
    if (out_ != nullptr) out_->append(piece.data(), piece.size());
    return *this;
  }
  program_text& operator<<(char c) {
    ++size_;
    if (out_ != nullptr) out_->push_back(c);
    return *this;
  }

  // Bytes appended through this object.
  size_t size() const { return size_; }

 private:
  std::string* out_ = nullptr;
  size_t size_ = 0;
};

}  // namespace wexanlu

#endif  // WEXANLU_RUNTIME_PROGRAM_TEXT_H
