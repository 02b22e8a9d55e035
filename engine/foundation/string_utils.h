// String, path and URI helpers shared by the compiler and the runtime.
//
// Free functions over std::string; no state, no locks, safe on any thread.
// They work on bytes: a letter is an ASCII letter, and both "/" and the
// backslash count as folder separators where said so.  Positions are byte
// positions from 0.
#ifndef WEXANLU_FOUNDATION_STRING_UTILS_H
#define WEXANLU_FOUNDATION_STRING_UTILS_H

#include <istream>
#include <sstream>
#include <string>

namespace wexanlu {

// --- URIs and rule references -------------------------------------------

// Splits "scheme:rest" at the first colon that is not a drive-letter colon
// ("C:/x" stays whole).  The scheme keeps its colon; without such a colon
// scheme is "" and rest the whole uri.
void decompose_uri(const std::string& uri, std::string& scheme,
                   std::string& rest);

// Splits "scheme:path:rule" into scheme (with colon), the path's folder
// (with its final separator), the path's file name and the rule name.
void decompose_uri(const std::string& uri, std::string& scheme,
                   std::string& dir, std::string& base, std::string& rule);

// For "file:rule" keys: rule and gram; gram is default_gram when the key has
// no file part.
void get_gram_and_rule_file(const std::string& uri,
                            const std::string& default_gram, std::string& rule,
                            std::string& gram);

// Reads one white-space-delimited token; true when it is "{...}" (ctx gets
// the text between the braces), otherwise false with ctx holding the token.
bool get_local_context_from_stream(std::stringstream& in, std::string& ctx);

// "{A.B} scheme:rest" -> ctx "A.B", scheme, rest (the first token after the
// context, split by decompose_uri).  False, scheme and rest untouched, when
// the text does not begin with a context.
bool decompose_uri_with_local_context(const std::string& text,
                                      std::string& ctx, std::string& scheme,
                                      std::string& rest);

// True when the colon at colon_pos follows a single drive letter that only
// separators precede.  Never reads outside s, whatever colon_pos is.
bool is_windows_drive(const std::string& s, long colon_pos);

// "A.B.C" -> prev "A.B", second_last "B", last "C".
void get_prev_context_and_last_two_rules(const std::string& ctx,
                                         std::string& prev,
                                         std::string& second_last,
                                         std::string& last);

// --- Paths ----------------------------------------------------------------

// Splits after the last separator ("/" or backslash): dir keeps the
// separator, base is the rest.
void get_base_and_dir_name(const std::string& path, std::string& dir,
                           std::string& base);

// Folder part with backslashes turned into "/" and runs of "/" collapsed,
// then the base unchanged.  Resolves neither "." nor "..".
std::string normalize_full_path(const std::string& path);

void remove_duplicated_forward_slashes(std::string& s);
void normalize_back_slashes(std::string& s);

// Folder form of `in`: "" -> "./", separators normalised, a final "/", and
// "./" in front unless it begins with "." or "/".
void normalize_dir(const std::string& in, std::string& out);

// Canonical form of an absolute folder path ending in "/"; false (out
// untouched) for a relative path, a path not ending in "/", or ".." above
// the root.
bool remove_relative_paths_from_path(const std::string& path,
                                     std::string& out);

bool get_full_path(const std::string& path, const std::string& base_dir,
                   std::string& out);
bool get_full_path(const std::string& path, std::string& out);

// Canonical folder + base; the base alone when the folder cannot be made
// canonical.
std::string remove_relative_paths(const std::string& path);

// Position of the last "/" or backslash; std::string::npos when none.
std::string::size_type rfind_forward_or_backward_slash(const std::string& s);

// --- Texts and numbers ----------------------------------------------------

// Removes leading and trailing blanks and tabs (line ends stay).
void trim(std::string& s);

// A copy without one final blank, if there is one.
std::string remove_final_space(const std::string& s);

// Unescapes a scanned word: a backslash is dropped and the byte after it
// kept literally; a backslash at the very end is dropped.
void remove_backslashes(std::string& s);

// Splits at the first "="; without one, both halves are the whole text.
void split_on_equal(const std::string& s, std::string& left,
                    std::string& right);

// Formatted extraction of a double (leading white space skipped); true
// unless the extraction fails.
bool is_double(const std::string& s, double& value);
bool is_double(const std::string& s);

// The double read by is_double; throws value_error
// "Could not convert to double:" + s when that fails.
double to_double(const std::string& s);

// --- Text files -----------------------------------------------------------

// Appends every line that `in` gives, each followed by "\n", to out; false
// when the stream failed to read (rather than merely reaching its end).
bool append_text_lines(std::istream& in, std::string& out);

// Appends every line of the file at `path`, each followed by "\n", to out.
// Returns 0 on success, 1 when the path names no regular file (a folder, a
// FIFO, a device: refused without blocking or reading) or the file cannot
// be opened or read; out keeps what was appended before a failure.  The
// file is read no further than its size when it was opened.
int read_text_file_into_string_err_code(const std::string& path,
                                        std::string& out);

// As above; throws io_exception "Couldn't open file:" + path + " for
// reading" on failure.
void read_text_file_into_string(const std::string& path, std::string& out);

}  // namespace wexanlu

#endif  // WEXANLU_FOUNDATION_STRING_UTILS_H
