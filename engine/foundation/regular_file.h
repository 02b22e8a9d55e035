// Reading the files that a path names, whatever the path names.
//
// Every reader of the engine opens its files through these.  A path is read
// only when, after following links, it names a regular file.  Anything else
// (a FIFO, a character or block device such as /dev/zero, a socket, a
// folder) is refused without blocking and without reading a byte: the path
// is looked at with stat() first, and the file is opened in non-blocking
// mode and looked at again through its descriptor, so a FIFO put in place
// between the two never makes the open wait for a writer.
//
// What is read ends at the size the file had when it was opened: a file
// that grows while it is read is never read further, and a reader that
// knows the size can refuse a file before reading it.
//
//   regular_file_stream in(path);
//   if (!in.is_open()) ...            // missing, unreadable or not regular
//   in.size();                        // the bytes the stream can deliver
//
// The stream can be positioned (tellg, seekg) within those bytes, so a
// reader given only the std::istream learns how many bytes remain by
// seeking to its end.
#ifndef WEXANLU_FOUNDATION_REGULAR_FILE_H
#define WEXANLU_FOUNDATION_REGULAR_FILE_H

#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace wexanlu {

// The largest list file of a data directory (the factory list, the stop
// words) that is read.  Real lists hold a few hundred lines; a larger file
// is refused without being read, like a file that cannot be opened.
constexpr std::uint64_t DATA_LIST_FILE_SIZE_CAP = 16u * 1024u * 1024u;

class regular_file_buf : public std::streambuf {
 public:
  regular_file_buf() = default;
  ~regular_file_buf() override;
  regular_file_buf(const regular_file_buf&) = delete;
  regular_file_buf& operator=(const regular_file_buf&) = delete;

  // False, with nothing open, when the path names no regular file or
  // cannot be opened for reading.
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  std::uint64_t position() const;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t end_of_buffer_ = 0;  // the file offset of egptr()
  std::vector<char> buffer_;
};

class regular_file_stream : public std::istream {
 public:
  explicit regular_file_stream(const std::string& path);

  bool is_open() const { return buf_.is_open(); }
  // The size of the file when it was opened; 0 when nothing is open.
  std::uint64_t size() const { return buf_.size(); }

 private:
  regular_file_buf buf_;
};

// Replaces `out` by the bytes of the regular file at `path` when it holds
// at most `max_size` bytes.  False, with `out` untouched, when the path
// names no regular file, the file is larger, or reading it fails; a file
// that is larger is not read at all.
bool read_regular_file(const std::string& path, std::uint64_t max_size,
                       std::string& out);

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_REGULAR_FILE_H
