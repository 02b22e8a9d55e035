#include "word_lists.h"

#include <sstream>

#include "regular_file.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

word_lists* word_lists::get_word_lists() {
  static word_lists instance;
  return &instance;
}

void word_lists::set_factory_path(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  factory_path = path;
}

void word_lists::load_stop_words(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::string file = factory_path + "/" + name;

  // Only a regular file of a list's size is read: a folder must not pass
  // for an empty list, and a FIFO or a device must not block or fill
  // memory.  Either is refused like a missing file.
  std::string text;
  if (!read_regular_file(file, DATA_LIST_FILE_SIZE_CAP, text)) {
    _p_stop_words.reset();
    throw io_exception("Could not open file for reading:" + file);
  }
  std::istringstream in(text);
  text.clear();
  text.shrink_to_fit();

  // The previous set goes first: a failure part-way leaves no set at all.
  _p_stop_words.reset();
  auto words = std::make_shared<std::unordered_set<std::string>>();
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word;
    int count = 0;
    while (fields >> word) {
      words->insert(word);
      ++count;
    }
    if (count > 1)
      throw bad_format("Found more than one word in a line in file:" + file);
  }
  _p_stop_words = std::move(words);
}

std::shared_ptr<std::unordered_set<std::string>> word_lists::get_stop_words() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!_p_stop_words) throw value_error("_p_stop_words was not initialized");
  return _p_stop_words;
}

}  // namespace wexanlu
