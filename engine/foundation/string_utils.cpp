// String, path and URI helpers.
//
// The one non-obvious piece is how decompose_uri finds the colon that ends a
// scheme.  URIs name transducers ("handle:abc", "factory:dates") and rule
// references ("include:../x/y.rule:Baz"), but the path inside may be a
// Windows path ("C:/rules/a.rule"), whose drive colon must not be taken for
// a scheme end.  A colon is a drive colon when exactly one ASCII letter
// precedes it, optionally after nothing but folder separators ("/c:/x").
// Only the first colon of the text is tested that way; when it is a drive
// colon the split moves to the next colon, whatever precedes that one.  The
// price is that a one-letter scheme ("x:y") is read as a drive letter; no
// scheme of the system has a single letter.  Cost: one scan of the text.
//
// Every function that writes through an output reference computes its
// result first and assigns last, so an output may be the same string as an
// input.
#include "string_utils.h"

#include <algorithm>
#include <vector>

#include "regular_file.h"
#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Position of the colon that ends the scheme, or npos when there is none.
std::string::size_type find_scheme_colon(const std::string& uri) {
  std::string::size_type p = uri.find(':');
  if (p == std::string::npos) return p;
  if (is_windows_drive(uri, static_cast<long>(p))) p = uri.find(':', p + 1);
  return p;
}

void collapse_forward_slashes(std::string& s) {
  auto last = std::unique(s.begin(), s.end(), [](char a, char b) {
    return a == '/' && b == '/';
  });
  s.erase(last, s.end());
}

}  // namespace

// --- URIs and rule references -------------------------------------------

void decompose_uri(const std::string& uri, std::string& scheme,
                   std::string& rest) {
  const std::string::size_type p = find_scheme_colon(uri);
  if (p == std::string::npos) {
    std::string whole = uri;
    scheme.clear();
    rest = std::move(whole);
    return;
  }
  std::string new_scheme = uri.substr(0, p + 1);
  std::string new_rest = uri.substr(p + 1);
  scheme = std::move(new_scheme);
  rest = std::move(new_rest);
}

void decompose_uri(const std::string& uri, std::string& scheme,
                   std::string& dir, std::string& base, std::string& rule) {
  std::string new_scheme, after_scheme;
  decompose_uri(uri, new_scheme, after_scheme);
  std::string path, new_rule;
  decompose_uri(after_scheme, path, new_rule);
  if (!path.empty()) path.pop_back();  // the colon before the rule name
  std::string new_dir, new_base;
  get_base_and_dir_name(path, new_dir, new_base);
  scheme = std::move(new_scheme);
  dir = std::move(new_dir);
  base = std::move(new_base);
  rule = std::move(new_rule);
}

void get_gram_and_rule_file(const std::string& uri,
                            const std::string& default_gram, std::string& rule,
                            std::string& gram) {
  std::string new_gram, new_rule;
  decompose_uri(uri, new_gram, new_rule);
  if (new_gram.empty())
    new_gram = default_gram;
  else
    new_gram.pop_back();
  rule = std::move(new_rule);
  gram = std::move(new_gram);
}

bool get_local_context_from_stream(std::stringstream& in, std::string& ctx) {
  ctx.clear();
  in >> ctx;
  if (ctx.size() >= 2 && ctx.front() == '{' && ctx.back() == '}') {
    ctx = ctx.substr(1, ctx.size() - 2);
    return true;
  }
  return false;
}

bool decompose_uri_with_local_context(const std::string& text,
                                      std::string& ctx, std::string& scheme,
                                      std::string& rest) {
  std::stringstream in(text);
  std::string new_ctx;
  const bool has_context = get_local_context_from_stream(in, new_ctx);
  if (!has_context) {
    ctx = std::move(new_ctx);
    return false;
  }
  std::string token;
  in >> token;
  ctx = std::move(new_ctx);
  decompose_uri(token, scheme, rest);
  return true;
}

bool is_windows_drive(const std::string& s, long colon_pos) {
  // Only bytes before colon_pos are read, so colon_pos may be s.size();
  // anything outside 1..size names no byte of s and is no drive colon.
  if (colon_pos < 1) return false;
  const std::string::size_type letter_pos =
      static_cast<std::string::size_type>(colon_pos) - 1;
  if (letter_pos >= s.size()) return false;
  if (!is_ascii_letter(s[letter_pos])) return false;
  for (std::string::size_type i = 0; i < letter_pos; ++i)
    if (!is_separator(s[i])) return false;
  return true;
}

void get_prev_context_and_last_two_rules(const std::string& ctx,
                                         std::string& prev,
                                         std::string& second_last,
                                         std::string& last) {
  std::string new_prev, new_second_last, new_last;
  const std::string::size_type dot = ctx.rfind('.');
  if (dot == std::string::npos) {
    new_last = ctx;
  } else {
    new_prev = ctx.substr(0, dot);
    new_last = ctx.substr(dot + 1);
    const std::string::size_type prev_dot = new_prev.rfind('.');
    new_second_last = prev_dot == std::string::npos
                          ? new_prev
                          : new_prev.substr(prev_dot + 1);
  }
  prev = std::move(new_prev);
  second_last = std::move(new_second_last);
  last = std::move(new_last);
}

// --- Paths ----------------------------------------------------------------

void get_base_and_dir_name(const std::string& path, std::string& dir,
                           std::string& base) {
  const std::string::size_type sep = rfind_forward_or_backward_slash(path);
  std::string new_dir, new_base;
  if (sep == std::string::npos) {
    new_base = path;
  } else {
    new_dir = path.substr(0, sep + 1);
    new_base = path.substr(sep + 1);
  }
  dir = std::move(new_dir);
  base = std::move(new_base);
}

std::string normalize_full_path(const std::string& path) {
  std::string dir, base;
  get_base_and_dir_name(path, dir, base);
  normalize_back_slashes(dir);
  collapse_forward_slashes(dir);
  return dir + base;
}

void remove_duplicated_forward_slashes(std::string& s) {
  collapse_forward_slashes(s);
}

void normalize_back_slashes(std::string& s) {
  std::replace(s.begin(), s.end(), '\\', '/');
}

void normalize_dir(const std::string& in, std::string& out) {
  if (in.empty()) {
    out = "./";
    return;
  }
  std::string dir = in;
  normalize_back_slashes(dir);
  if (dir.back() != '/') dir += '/';
  if (dir.front() != '.' && dir.front() != '/') dir.insert(0, "./");
  collapse_forward_slashes(dir);
  out = std::move(dir);
}

bool remove_relative_paths_from_path(const std::string& path,
                                     std::string& out) {
  if (path.empty() || path.front() != '/') return false;
  std::vector<std::string> segments;
  std::string::size_type pos = 1;
  while (pos < path.size()) {
    const std::string::size_type end = path.find('/', pos);
    if (end == std::string::npos) return false;  // not a folder path
    std::string segment = path.substr(pos, end - pos);
    if (segment == "..") {
      if (segments.empty()) return false;  // above the root
      segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(std::move(segment));
    }
    pos = end + 1;
  }
  std::string canonical = "/";
  for (const std::string& segment : segments) canonical += segment + "/";
  out = std::move(canonical);
  return true;
}

bool get_full_path(const std::string& path, const std::string& base_dir,
                   std::string& out) {
  std::string dir, base;
  normalize_dir(path, dir);
  normalize_dir(base_dir, base);
  const bool dir_absolute = dir.front() == '/';
  if (!dir_absolute && base.front() != '/') return false;
  if (!dir_absolute) dir = base + dir;
  return remove_relative_paths_from_path(dir, out);
}

bool get_full_path(const std::string& path, std::string& out) {
  return get_full_path(path, "./", out);
}

std::string remove_relative_paths(const std::string& path) {
  std::string dir, base, canonical;
  get_base_and_dir_name(path, dir, base);
  if (!remove_relative_paths_from_path(dir, canonical)) return base;
  return canonical + base;
}

std::string::size_type rfind_forward_or_backward_slash(const std::string& s) {
  return s.find_last_of("/\\");
}

// --- Texts and numbers ----------------------------------------------------

void trim(std::string& s) {
  static const char kBlanks[] = " \t";
  const std::string::size_type first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  const std::string::size_type last = s.find_last_not_of(kBlanks);
  s = s.substr(first, last - first + 1);
}

std::string remove_final_space(const std::string& s) {
  if (!s.empty() && s.back() == ' ') return s.substr(0, s.size() - 1);
  return s;
}

void remove_backslashes(std::string& s) {
  std::string plain;
  plain.reserve(s.size());
  for (std::string::size_type i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;  // the escaped byte, if any, is taken as it is
      if (i == s.size()) break;
    }
    plain += s[i];
  }
  s = std::move(plain);
}

void split_on_equal(const std::string& s, std::string& left,
                    std::string& right) {
  const std::string::size_type eq = s.find('=');
  std::string new_left, new_right;
  if (eq == std::string::npos) {
    new_left = s;
    new_right = s;
  } else {
    new_left = s.substr(0, eq);
    new_right = s.substr(eq + 1);
  }
  left = std::move(new_left);
  right = std::move(new_right);
}

bool is_double(const std::string& s, double& value) {
  std::stringstream in(s);
  double read = 0.0;
  in >> read;
  if (in.fail()) return false;  // fail() covers the bad state too
  value = read;
  return true;
}

bool is_double(const std::string& s) {
  double scratch = 0.0;
  return is_double(s, scratch);
}

double to_double(const std::string& s) {
  double value = 0.0;
  if (!is_double(s, value))
    throw value_error("Could not convert to double:" + s);
  return value;
}

// --- Text files -----------------------------------------------------------

bool append_text_lines(std::istream& in, std::string& out) {
  std::string line;
  while (std::getline(in, line)) {
    out += line;
    out += '\n';
  }
  // A read error leaves the stream bad rather than merely at its end.
  return !in.bad();
}

int read_text_file_into_string_err_code(const std::string& path,
                                        std::string& out) {
  // Only a regular file is read, and no further than its size when opened.
  regular_file_stream in(path);
  if (!in.is_open()) return 1;
  return append_text_lines(in, out) ? 0 : 1;
}

void read_text_file_into_string(const std::string& path, std::string& out) {
  if (read_text_file_into_string_err_code(path, out) != 0)
    throw io_exception("Couldn't open file:" + path + " for reading");
}

}  // namespace wexanlu
