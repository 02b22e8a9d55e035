// A compiled grammar as the library's callers hold it.
//
// The runtime's transducer group is the one implementation; callers keep it
// by std::shared_ptr<fst_group_base> and never see its members.  The writers
// throw the library's exceptions (io_exception, fst_exception) on failure.
#ifndef WEXANLUAPI_FST_GROUP_BASE_H
#define WEXANLUAPI_FST_GROUP_BASE_H

#include <iosfwd>
#include <string>

class fst_group_base {
 public:
  // Writes the grammar (never a linked factory rule) as a transducer file.
  virtual void save_fst(const std::string& path) = 0;
  // Writes the same bytes onto a binary stream.
  virtual void dump_fst_to_stream(std::ostream& out) = 0;
  // The rule parameter `name` set by the grammar's rule file ("!name value"
  // lines): true and `value` set when present; false and `value` untouched
  // otherwise.
  virtual bool get_rule_param(const std::string& name, std::string& value) = 0;

  // Declared after the three operations so that they keep the first slots.
  virtual ~fst_group_base() = default;
};

#endif  // WEXANLUAPI_FST_GROUP_BASE_H
