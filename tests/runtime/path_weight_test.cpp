// The weight of a parse against OpenFst as the oracle.
//
// A sentence's parse must weigh what the grammar transducer gives its best
// path: arc weights, the final weight where the path ends, and, through a
// factory rule, that rule's final weight where it is left.  The oracle puts
// every factory rule in place of its references with fst::Replace, composes
// the sentence's byte acceptor with the result and takes the shortest
// distance.  The sentences are all those that the thorough generator gives
// for each grammar of the table; the grammars are built so that weight
// pushing leaves weight on final states that have arcs leaving them.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <fst/arcsort.h>
#include <fst/compose.h>
#include <fst/replace.h>
#include <fst/shortest-distance.h>
#include <fst/vector-fst.h>
#include <gtest/gtest.h>

#include "fst_group.h"
#include "generic_symbol.h"
#include "parser.h"
#include "parsers_in_parallel.h"
#include "runtime_test_util.h"
#include "symbol_codes.h"
#include "thorough_generator.h"

using namespace wexanlu;

namespace {

using namespace runtime_test;

const double kDelta = 1.0 / 1024;
const double kRejected = std::numeric_limits<double>::infinity();
const int kSpace = ' ' + BYTE_SYMBOL_CODE_START;

// A grammar as one weighted acceptor of byte codes: every factory rule that
// it reaches put in place of its references by fst::Replace, sigma arcs
// spelled out for every byte but the blank (as the parser matches them),
// and the outputs dropped, since only the weights are compared.
class replaced_grammar {
 public:
  using fetch_t = std::function<fst_cmp::fst_ptr(const std::string& uri)>;

  replaced_grammar(const fst::StdVectorFst& main, const fetch_t& fetch) {
    std::vector<std::pair<int, const fst::StdVectorFst*>> parts;
    std::vector<std::unique_ptr<fst::StdVectorFst>> owned;
    owned.push_back(relabelled(main));
    parts.emplace_back(kRootLabel, owned.back().get());
    for (size_t i = 0; i < uris_.size(); ++i) {  // grows while relabelling
      const std::string uri = uris_[i];
      owned.push_back(relabelled(*fetch(uri)));
      parts.emplace_back(kFirstRuleLabel + static_cast<int>(i), owned.back().get());
    }
    std::vector<std::pair<int, const fst::Fst<fst::StdArc>*>> array(parts.begin(),
                                                                    parts.end());
    fst::Replace(array, &replaced_, kRootLabel, /*epsilon_on_replace=*/true);
    fst::ArcSort(&replaced_, fst::ILabelCompare<fst::StdArc>());
  }

  bool ok() const { return replaced_.Properties(fst::kError, false) == 0; }

  // The weight of the sentence's shortest path, kRejected when it has none.
  double weight_of(const std::string& sentence) const {
    fst::StdVectorFst acceptor;
    int state = acceptor.AddState();
    acceptor.SetStart(state);
    for (const std::string& token : parser::tokenize(sentence)) {
      const int code = static_cast<unsigned char>(token[0]) + BYTE_SYMBOL_CODE_START;
      const int next = acceptor.AddState();
      acceptor.AddArc(state, fst::StdArc(code, code, fst::TropicalWeight::One(), next));
      state = next;
    }
    acceptor.SetFinal(state, fst::TropicalWeight::One());
    fst::StdVectorFst composed;
    fst::Compose(acceptor, replaced_, &composed);
    if (composed.Start() == fst::kNoStateId) return kRejected;
    std::vector<fst::TropicalWeight> distance;
    fst::ShortestDistance(composed, &distance, /*reverse=*/true);
    if (distance.size() <= static_cast<size_t>(composed.Start())) return kRejected;
    const float w = distance[composed.Start()].Value();
    return std::isfinite(w) ? w : kRejected;
  }

 private:
  static constexpr int kRootLabel = 10000000;
  static constexpr int kFirstRuleLabel = 10000001;

  // Input labels kept (sigma spelled out), outputs 0, except the factory
  // references, which become calls of their rule (output = its label).
  std::unique_ptr<fst::StdVectorFst> relabelled(const fst::StdVectorFst& in) {
    auto out = std::make_unique<fst::StdVectorFst>();
    for (int s = 0; s < in.NumStates(); ++s) out->AddState();
    out->SetStart(in.Start());
    for (int s = 0; s < in.NumStates(); ++s) {
      out->SetFinal(s, in.Final(s));
      for (fst::ArcIterator<fst::StdVectorFst> a(in, s); !a.Done(); a.Next()) {
        const fst::StdArc& arc = a.Value();
        if (arc.ilabel == EPSILON_SYMBOL_CODE &&
            generic_symbol_t::is_factory_ruleref_osymbol(arc.olabel)) {
          const std::string text = in.OutputSymbols()->Find(arc.olabel);
          out->AddArc(s, fst::StdArc(0, rule_label(text.substr(2)), arc.weight,
                                     arc.nextstate));
        } else if (arc.ilabel == SIGMA_SYMBOL_CODE) {
          for (int code = BYTE_SYMBOL_CODE_START; code < BYTE_SYMBOL_CODE_START + 256;
               ++code)
            if (code != kSpace)
              out->AddArc(s, fst::StdArc(code, 0, arc.weight, arc.nextstate));
        } else {
          out->AddArc(s, fst::StdArc(arc.ilabel, 0, arc.weight, arc.nextstate));
        }
      }
    }
    return out;
  }

  int rule_label(const std::string& uri) {
    for (size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return kFirstRuleLabel + static_cast<int>(i);
    uris_.push_back(uri);
    return kFirstRuleLabel + static_cast<int>(uris_.size() - 1);
  }

  std::vector<std::string> uris_;
  fst::StdVectorFst replaced_;
};

struct entry_t {
  std::string input;
  double weight;  // bytes read (blanks included) minus the score
  int index;
};

// The entries of a result, scores written with every digit.
std::vector<entry_t> entries_of(const result_base& r) {
  std::ostringstream out;
  out.precision(17);
  r.get_json_result(out, true);
  Poco::JSON::Parser reader;
  auto array = reader.parse(out.str()).extract<Poco::JSON::Array::Ptr>();
  std::vector<entry_t> entries;
  for (size_t i = 0; i < array->size(); ++i) {
    auto object = array->getObject(static_cast<unsigned>(i));
    entry_t e;
    e.input = object->getValue<std::string>("Input");
    e.weight = static_cast<double>(parser::tokenize(e.input).size()) -
               object->getValue<double>("heuristic_score");
    e.index = object->getValue<int>("index");
    entries.push_back(e);
  }
  return entries;
}

struct weighted_grammar_t {
  const char* name;
  std::string rules;
  std::vector<std::pair<std::string, std::string>> factories;  // name, rules
};

const std::vector<weighted_grammar_t>& weighted_grammars() {
  static const std::vector<weighted_grammar_t> grammars = {
      {"alternatives sharing a prefix", "TopRule = (play music ~2) | (play music loud);", {}},
      {"shorter alternative heavier", "TopRule = (a ~3) | (a b ~1) | (a b c ~0.5);", {}},
      {"optional weighted tails",
       "TopRule = ?(please ~0.5) turn (on ~1 | off) ?((now ~1.5) | (later ~3)) ~0.25;", {}},
      {"nested rules",
       "TopRule = $Act ?($Thing ~0.5);\n"
       "Act = (open ~1) | (open up ~2.5) | close;\n"
       "Thing = door | (door now ~0.75) | ($Act door ~2);\n",
       {}},
      {"NL returns on weighted alternatives",
       "TopRule = (on {s = '1'} ~1.25) | (on now {s = '2'}) | (on now please {s = '3'} ~0.5);",
       {}},
      {"factory rule with a weighted end",
       "TopRule = (call $factory:num ?(now ~0.25)) | (call ~4) | (ring $factory:num ~0.5);",
       {{"num", "TopRule = (one ~3) | (one two ~1) | (three ~0.5);"}}},
      {"factory rules within factory rules",
       "TopRule = (go $factory:outer ~0.5) | (go ~2.5);",
       {{"inner", "TopRule = (x ~2) | (x y ~0.5);"},
        {"outer", "TopRule = $factory:inner ?(z ~1.25);"}}},
      {"repetition", "TopRule = +(a ~0.5) ?(b ~2);", {}},
      {"repetition with a weighted alternative", "TopRule = *(x | (y ~1)) z ~0.25;", {}},
      {"wildcard beside words", "TopRule = (play music ~2) | (play $w ~1) | (stop ~0.5);", {}},
  };
  return grammars;
}

class PathWeights : public store_test {};

// Every sentence of every grammar parses to the oracle's weight, alone,
// beside another grammar and inside a union with it; the thorough
// generator's paths weigh what the transducer gives them, so the lightest
// path of a sentence weighs what its parse does.
TEST_F(PathWeights, ParsesWeighTheShortestPathOfTheReplacedGrammar) {
  parsing_params_t wide;
  wide.max_states = 1 << 20;
  int counter = 0;
  for (const weighted_grammar_t& g : weighted_grammars()) {
    SCOPED_TRACE(g.name);
    for (const auto& factory : g.factories)
      compile_to_file(factory.second, factories + "/" + factory.first + ".fst");
    const std::string uri = "handle:weighted" + std::to_string(++counter);
    auto group = compiled(g.rules, uri);
    const replaced_grammar oracle(
        *group->get_fst_at_index(0)->get_fst(),
        [&](const std::string& factory) { return store.get_fst(factory); });
    ASSERT_TRUE(oracle.ok());

    // The generated paths, lightest per sentence.
    std::map<std::string, double> lightest;
    thorough_generator generator(group);
    while (auto r = generator.generate_sentence()) {
      const std::vector<entry_t> entries = entries_of(*r);
      ASSERT_EQ(entries.size(), 1u);
      auto known = lightest.find(entries[0].input);
      if (known == lightest.end() || known->second > entries[0].weight)
        lightest[entries[0].input] = entries[0].weight;
      ASSERT_LT(lightest.size(), 200u) << "the table's grammars are small";
    }
    ASSERT_GT(lightest.size(), 1u);

    // The same grammar beside one that matches none of its sentences.
    const std::string other = "handle:other" + std::to_string(counter);
    auto beside = compiled("TopRule = qqq;", other);
    auto united = std::make_shared<fst_group>(params, std::vector<std::string>{other, uri},
                                              "handle:union" + std::to_string(counter));
    parser alone(group, wide);
    parsers_in_parallel parallel({beside, group}, wide);
    parser in_union(united, wide);

    // A generated "σ" stands for any one character, so with wildcards the
    // lightest path of a sentence need not be among the generated ones.
    bool wildcards = false;
    for (const auto& sentence : lightest)
      wildcards = wildcards || sentence.first.find("\xCF\x83") != std::string::npos;

    for (const auto& sentence : lightest) {
      SCOPED_TRACE(sentence.first);
      const double expected = oracle.weight_of(sentence.first);
      ASSERT_NE(expected, kRejected);
      if (!wildcards)
        EXPECT_NEAR(sentence.second, expected, kDelta) << "lightest generated path";

      const std::vector<entry_t> one = entries_of(*alone.parse_sentence(sentence.first));
      ASSERT_EQ(one.size(), 1u);
      EXPECT_NEAR(one[0].weight, expected, kDelta) << "alone";
      const std::vector<entry_t> both = entries_of(*parallel.parse_sentence(sentence.first));
      ASSERT_EQ(both.size(), 1u);
      EXPECT_EQ(both[0].index, 1);
      EXPECT_NEAR(both[0].weight, expected, kDelta) << "beside another grammar";
      const std::vector<entry_t> merged = entries_of(*in_union.parse_sentence(sentence.first));
      ASSERT_EQ(merged.size(), 1u);
      EXPECT_NEAR(merged[0].weight, expected, kDelta) << "in a union";
    }
    // A sentence that the grammar does not accept is rejected by both.
    EXPECT_EQ(oracle.weight_of("qqq"), kRejected);
    EXPECT_TRUE(entries_of(*alone.parse_sentence("qqq")).empty());
  }
}

// Two grammars that both accept "play music": the first gave it weight 2,
// the second (a wildcard word) 1, so the second wins, in parallel and in
// their union alike; a grammar whose final state keeps weight after pushing
// scores the same alone, beside another grammar and in a union.
TEST_F(PathWeights, GrammarsRankByTheirWholeWeightAloneInParallelAndInAUnion) {
  auto music = compiled("TopRule = (play music ~2) | (play music loud);", "handle:g1");
  auto any = compiled("TopRule = play $w ~1;", "handle:g2");
  auto heavy_end = compiled("TopRule = (a ~3) | (a b ~1);", "handle:g3");
  parsing_params_t defaults;
  auto json = [](const std::shared_ptr<result_base>& r) {
    std::ostringstream out;
    r->get_json_result(out, true);
    return out.str();
  };

  parsers_in_parallel parallel({music, any}, defaults);
  EXPECT_EQ(json(parallel.parse_sentence("play music")),
            R"([{"Input":"play music", "NLParse":{}, "heuristic_score":10, "index":1}, )"
            R"({"Input":"play music", "NLParse":{}, "heuristic_score":9, "index":0}])");
  parser united(std::make_shared<fst_group>(params, std::vector<std::string>{"handle:g1", "handle:g2"},
                                            "handle:g1g2"),
                defaults);
  EXPECT_EQ(json(united.parse_sentence("play music")),
            R"([{"Input":"play music", "NLParse":{"union_original_fst_name":"handle:g2"}, )"
            R"("heuristic_score":10, "index":0}])");

  parser alone(heavy_end, defaults);
  parsers_in_parallel beside({music, heavy_end}, defaults);
  parser in_union(std::make_shared<fst_group>(params, std::vector<std::string>{"handle:g1", "handle:g3"},
                                              "handle:g1g3"),
                  defaults);
  EXPECT_EQ(json(alone.parse_sentence("a")),
            R"([{"Input":"a", "NLParse":{}, "heuristic_score":-1, "index":0}])");
  EXPECT_EQ(json(beside.parse_sentence("a")),
            R"([{"Input":"a", "NLParse":{}, "heuristic_score":-1, "index":1}])");
  EXPECT_EQ(json(in_union.parse_sentence("a")),
            R"([{"Input":"a", "NLParse":{"union_original_fst_name":"handle:g3"}, )"
            R"("heuristic_score":-1, "index":0}])");
  EXPECT_EQ(json(alone.parse_sentence("a b")),
            R"([{"Input":"a b", "NLParse":{}, "heuristic_score":3, "index":0}])");
}

}  // namespace
