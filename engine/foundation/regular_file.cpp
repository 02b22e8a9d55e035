/*
 * Reads a regular file through a 64 KiB buffer with pread, never past the size recorded at open.
 * end_of_buffer_ is the file offset just past the buffered bytes: underflow refills from there,
 * position derives the stream offset from it, and seekpos either moves within the buffer or
 * empties it and moves end_of_buffer_. regular_file_stream attaches the buffer to an istream, and
 * read_regular_file loads a whole file through it under a size cap.
 */
#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ios>
#include <limits>
#include <new>

namespace wexanlu {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

bool names_regular_file(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

regular_file_buf::~regular_file_buf() {
  if (fd_ >= 0) ::close(fd_);
}

bool regular_file_buf::open(const std::string& path) {
  // A second open on the same buffer fails rather than replacing the descriptor.
  if (fd_ >= 0 || !names_regular_file(path)) return false;
  // The stat above keeps devices from being opened at all; the check
  // through the descriptor below is the one that counts, should the path
  // have changed in between.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(info.st_size);
  end_of_buffer_ = 0;
  buffer_.resize(kBufferSize);
  // An empty get area, with all three pointers equal, makes the first read call underflow.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
  return true;
}

std::uint64_t regular_file_buf::position() const {
  // For example, after a 100-byte refill at offset 0, end_of_buffer_ is 100; with 30 bytes
  // consumed, egptr - gptr is 70, so the position is 30.
  return end_of_buffer_ - static_cast<std::uint64_t>(egptr() - gptr());
}

regular_file_buf::int_type regular_file_buf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (fd_ < 0 || end_of_buffer_ >= size_) return traits_type::eof();
  // At most one buffer is read, and never past size_, so bytes appended after open are never read.
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::uint64_t>(buffer_.size(), size_ - end_of_buffer_));
  ssize_t got;
  do {
    // pread leaves the descriptor's own offset untouched, so all positioning lives in
    // end_of_buffer_; an interrupted read is retried.
    got = ::pread(fd_, buffer_.data(), want, static_cast<off_t>(end_of_buffer_));
  } while (got < 0 && errno == EINTR);
  // A read error makes the stream bad (the istream catches this); a file
  // that shrank since it was opened simply ends early.
  if (got < 0) throw std::ios_base::failure("read error");
  if (got == 0) return traits_type::eof();
  end_of_buffer_ += static_cast<std::uint64_t>(got);
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}

regular_file_buf::pos_type regular_file_buf::seekoff(
    off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
  if (fd_ < 0 || !(which & std::ios_base::in)) return pos_type(off_type(-1));
  std::int64_t base;
  if (dir == std::ios_base::beg) {
    base = 0;
  } else if (dir == std::ios_base::cur) {
    base = static_cast<std::int64_t>(position());
    // With an offset of 0 from the current position this is tellg, answered without touching the
    // buffer.
    if (off == 0) return pos_type(base);  // tellg
  } else {
    base = static_cast<std::int64_t>(size_);
  }
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  // Rejects a sum that would overflow int64 or fall before 0; seekpos then rejects any target past
  // size_.
  if ((off > 0 && base > limit - off) || base + off < 0)
    return pos_type(off_type(-1));
  return seekpos(pos_type(base + off), which);
}

regular_file_buf::pos_type regular_file_buf::seekpos(
    pos_type pos, std::ios_base::openmode which) {
  const std::int64_t target = static_cast<std::int64_t>(off_type(pos));
  if (fd_ < 0 || !(which & std::ios_base::in) || target < 0 ||
      static_cast<std::uint64_t>(target) > size_)
    return pos_type(off_type(-1));
  const std::uint64_t to = static_cast<std::uint64_t>(target);
  const std::uint64_t buffered = static_cast<std::uint64_t>(egptr() - eback());
  // For example, with offsets 100..199 buffered (end_of_buffer_ 200, buffered 100), target 150
  // passes both tests and gptr becomes egptr - 50. Target 200 also stays in the buffer, at its
  // end.
  if (to <= end_of_buffer_ && to + buffered >= end_of_buffer_) {
    // Inside what is buffered: move within the buffer.
    setg(eback(), egptr() - (end_of_buffer_ - to), egptr());
  } else {
    // Otherwise the buffer is emptied so the next underflow reads from the target; seeking to
    // size_ then yields eof.
    end_of_buffer_ = to;
    setg(buffer_.data(), buffer_.data(), buffer_.data());
  }
  return pos;
}

regular_file_stream::regular_file_stream(const std::string& path)
    : std::istream(nullptr) {
  // rdbuf also clears the stream state, so the failbit is set only afterwards, when open fails.
  rdbuf(&buf_);
  if (!buf_.open(path)) setstate(std::ios_base::failbit);
}

bool read_regular_file(const std::string& path, std::uint64_t max_size,
                       std::string& out) {
  regular_file_stream in(path);
  if (!in.is_open() || in.size() > max_size) return false;
  std::string bytes;
  try {
    // The string is sized from the size recorded at open; a failed allocation is reported as false
    // rather than an exception.
    bytes.resize(static_cast<std::size_t>(in.size()));
  } catch (const std::exception&) {
    return false;  // more than this process can hold
  }
  in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return false;
  // gcount trims the result to the bytes actually delivered, for example when the file shrank
  // after opening. A short read sets only failbit, which is not treated as an error here.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  out.swap(bytes);
  return true;
}

}  // namespace wexanlu
