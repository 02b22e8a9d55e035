// Comparing two parse result texts on their best match.
//
// Both texts are read into Poco JSON values whose objects keep their
// members sorted by name, the two members that may legitimately differ
// between equal matches are removed, and the first entries are written back
// as compact text: with members in name order at every level and no
// blanks, equal entries give equal bytes.
#include "wexanluapi/result_base.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>

#include "wexanluapi/exceptions.h"

namespace wexanlu {

namespace {

Poco::JSON::Array::Ptr read_result_array(const std::string& text) {
  Poco::Dynamic::Var value;
  try {
    // A handler of its own per text, not keeping member order.
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
    value = parser.parse(text);
  } catch (const Poco::Exception& e) {
    throw value_error("Could not read a parse result as JSON: " +
                      e.displayText());
  }
  if (value.type() != typeid(Poco::JSON::Array::Ptr))
    throw value_error(std::string("Expecting a parse result to be a JSON array"));
  return value.extract<Poco::JSON::Array::Ptr>();
}

// The first entry without the members that do not count, as compact text.
std::string best_match_text(const Poco::JSON::Array::Ptr& entries) {
  Poco::JSON::Object::Ptr entry = entries->getObject(0);
  if (entry.isNull())
    throw value_error(std::string(
        "Expecting the first entry of a parse result to be a JSON object"));
  entry->remove("heuristic_score");
  Poco::JSON::Object::Ptr meaning = entry->getObject("NLParse");
  if (!meaning.isNull()) meaning->remove("union_original_fst_name");
  std::ostringstream out;
  entry->stringify(out, 0);
  return out.str();
}

}  // namespace

bool result_base::compare_json_results(const std::string& a,
                                       const std::string& b) {
  const Poco::JSON::Array::Ptr first = read_result_array(a);
  const Poco::JSON::Array::Ptr second = read_result_array(b);
  if (first->size() == 0 || second->size() == 0)
    return first->size() == 0 && second->size() == 0;
  return best_match_text(first) == best_match_text(second);
}

}  // namespace wexanlu
