// The process-wide stop-word set.
//
//   word_lists* lists = word_lists::get_word_lists();
//   lists->set_factory_path(folder);
//   lists->load_stop_words(name);            // reads folder + "/" + name
//   auto set = lists->get_stop_words();      // shared with later callers
//
// With the compile option stop_word_wildcards, every stop word written in a
// rule also matches the built-in wildcard "w03" in its place.
//
// The stop-word file: bytes, one word per line (lines end at a line feed);
// white space around a word is ignored, blank lines are skipped, a word is
// every byte between the white space, and a word seen twice is kept once.
// Words are compared byte for byte.
//
// One instance per process, created on first use and destroyed at exit.
// Every operation holds the instance's mutex for its whole run, reading the
// file included, and releases it on every path.  Lock order: the transducer
// store's lock first, then this one.  The set is handed out by shared
// pointer, so a compile keeps the set it took even when a later load
// replaces or drops it.
#ifndef WEXANLU_COMPILER_WORD_LISTS_H
#define WEXANLU_COMPILER_WORD_LISTS_H

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace wexanlu {

class word_lists {
 public:
  static word_lists* get_word_lists();

  word_lists(const word_lists&) = delete;
  word_lists& operator=(const word_lists&) = delete;

  // The folder of the word-list files; "" until set.
  void set_factory_path(const std::string& path);

  // Replaces the set by the words of folder + "/" + name.  On failure no set
  // is left, whatever was loaded before: io_exception "Could not open file
  // for reading:" + file when the file cannot be opened, is no regular file
  // (a folder, a FIFO, a device) or is larger than DATA_LIST_FILE_SIZE_CAP,
  // bad_format "Found more than one word in a line in file:" + file when a
  // line holds two words or more.
  void load_stop_words(const std::string& name);

  // The current set; value_error "_p_stop_words was not initialized" when
  // there is none.
  std::shared_ptr<std::unordered_set<std::string>> get_stop_words();

 private:
  word_lists() = default;

  std::shared_ptr<std::unordered_set<std::string>> _p_stop_words;
  std::string factory_path;
  std::mutex lock_;
};

}  // namespace wexanlu

#endif  // WEXANLU_COMPILER_WORD_LISTS_H
