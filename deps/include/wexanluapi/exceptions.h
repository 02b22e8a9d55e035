// The concrete error classes of the engine library.
//
// Each class has three constructors:
//   X(const syntax_error_info_t& info)  positioned document
//   X(std::string msg)                  message document
//   X()                                 the document "{}"
// and a static get_base_message() giving its full base message, e.g.
// "Exception. Value Error".  no_top_rule derives from vocab_error, so its
// full base message has two joins; every other class derives directly from
// base_exception.  Callers catch by class or read what().
#ifndef WEXANLUAPI_EXCEPTIONS_H
#define WEXANLUAPI_EXCEPTIONS_H

#include <string>

#include "wexanluapi/error_handling.h"

namespace wexanlu {

#define WEXANLU_DECLARE_EXCEPTION(name, parent)                 \
  class name : public parent {                                  \
   public:                                                      \
    explicit name(const syntax_error_info_t& info);             \
    explicit name(std::string msg);                             \
    name();                                                     \
    ~name() override;                                           \
    const char* what() const noexcept override;                 \
    static std::string base_message;                            \
    static std::string get_base_message();                      \
                                                                \
   private:                                                     \
    std::string document_;                                      \
  };

WEXANLU_DECLARE_EXCEPTION(regression_test_exception, base_exception)
WEXANLU_DECLARE_EXCEPTION(bad_mix_of_arguments, base_exception)
WEXANLU_DECLARE_EXCEPTION(number_not_an_integer, base_exception)
WEXANLU_DECLARE_EXCEPTION(no_output_symbols_in_fst, base_exception)
WEXANLU_DECLARE_EXCEPTION(no_input_symbols_in_fst, base_exception)
WEXANLU_DECLARE_EXCEPTION(too_many_args_exception, base_exception)
WEXANLU_DECLARE_EXCEPTION(missing_args_exception, base_exception)
WEXANLU_DECLARE_EXCEPTION(positional_args_exception, base_exception)
WEXANLU_DECLARE_EXCEPTION(output_symbol_not_wp, base_exception)
WEXANLU_DECLARE_EXCEPTION(nlreturn_not_in_isymbols, base_exception)
WEXANLU_DECLARE_EXCEPTION(nlreturn_not_in_osymbols, base_exception)
WEXANLU_DECLARE_EXCEPTION(state_index_out_of_range, base_exception)
WEXANLU_DECLARE_EXCEPTION(arc_index_out_of_range, base_exception)
WEXANLU_DECLARE_EXCEPTION(fst_exception, base_exception)
WEXANLU_DECLARE_EXCEPTION(rule_syntax_error, base_exception)
WEXANLU_DECLARE_EXCEPTION(cyclic_fst, base_exception)
WEXANLU_DECLARE_EXCEPTION(epsilon_cyclic_fst, base_exception)
WEXANLU_DECLARE_EXCEPTION(value_error, base_exception)
WEXANLU_DECLARE_EXCEPTION(io_exception, base_exception)
WEXANLU_DECLARE_EXCEPTION(bad_format, base_exception)
WEXANLU_DECLARE_EXCEPTION(vocab_error, base_exception)
WEXANLU_DECLARE_EXCEPTION(no_top_rule, vocab_error)
WEXANLU_DECLARE_EXCEPTION(could_not_get_app_dir, base_exception)
WEXANLU_DECLARE_EXCEPTION(uninitialized_nl_variable, base_exception)

#undef WEXANLU_DECLARE_EXCEPTION

}  // namespace wexanlu

#endif  // WEXANLUAPI_EXCEPTIONS_H
