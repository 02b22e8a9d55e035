/* Grammar of the rule language and the actions that build element lists.
 *
 * A pure LALR(1) parser over the reentrant scanner of rule_lexer.l.  One
 * call of yyparse reads one rule file: every finished rule goes into the
 * file's rule table, every "!name = value;" line into the compile's rule
 * parameters, and every "include:" reference queues its file.
 *
 * Each action only splices lists in the order their parts stand in the
 * text, so a rule's list is flat; how far "|", "?", "*" and "+" reach is
 * decided later, by the rule-to-edge compiler.  The grammar is ambiguous:
 * '+' and '*' are left-associative with '*' binding tighter, every other
 * conflict is resolved by shifting (%expect counts them, so a new conflict
 * fails the build).  The choices only decide where an error is detected.
 *
 * Ownership.  Semantic values are raw pointers borrowed from the scanner
 * object's parse_value_pool: the scanner registers token strings there,
 * actions register the lists they make (OWN), free what they consume
 * (DROP); a finished rule goes into the rule table packed, and its list is
 * dropped.  The parser's stacks are allocated from the pool as well.  So
 * whatever way a parse ends (accepted, rejected, or by an exception thrown
 * from an action or the scanner), each object is freed exactly once: by an
 * action, by the parser's own clean-up (%destructor), or by the pool when
 * the scanner object goes.
 *
 * Result: 0 accepted; 1 syntax error or rejected rule or reference; 2 stack
 * exhausted (too many alternatives, items or nested groups in one rule).  After 1 or 2 `err` holds the report (file, line, column, msg).
 */

%code requires {
#include <Poco/Path.h>

#include <string>

#include "list_manip.h"
#include "wexanluapi/error_handling.h"
#include "wexanluapi/parameters.h"
}

%code provides {
// Fills `err` from the file's path, the scanner's current line and the
// first column of `loc`.
void yyerror(YYLTYPE* loc, const wexanlu::cmp_params_t& params,
             wexanlu::stop_word_set_ptr_t stop_words,
             wexanlu::rule_table_t& rules, Poco::Path& file,
             wexanlu::include_queue_t& includes,
             wexanlu::rule_params_t& rule_params,
             wexanlu::syntax_error_info_t& err, void* scanner,
             const char* msg);
}

%code {
#include <cstring>

#include "parse_value_pool.h"
#include "rule_scanner.h"

// The generated parser is global (yyparse and its kin); its actions and
// helpers use the library's names.
using namespace wexanlu;

int yylex(YYSTYPE* lval, YYLTYPE* lloc, void* scanner);
int yyget_lineno(void* scanner);

// The pool of the scanner object this parse reads from.
#define POOL (rule_scanner::value_pool(scanner))
#define OWN(list) (POOL.adopt(list))
#define DROP(value) (POOL.drop(value))

// The parser's stacks and message buffer live in the pool too, so an
// exception thrown through yyparse leaves no block behind.
#define YYMALLOC(size) (POOL.allocate_block(size))
#define YYFREE(block) (POOL.free_block(block))

// Room for 200 entries at first, doubled as needed up to 500000.  The
// items of a rule body's sequence, its alternatives and its open groups and
// prefix operators wait on the stack until the rule's ";", so the limit is
// reached by one rule of a few hundred thousand of them.  Bison reports a
// full stack as "memory exhausted"; yyerror says what filled it instead.
#define YYINITDEPTH 200
#define YYMAXDEPTH 500000
#define RULE_GRAMMAR_TEXT_OF(value) #value
#define RULE_GRAMMAR_NUMBER_TEXT(macro) RULE_GRAMMAR_TEXT_OF(macro)

namespace {

// Ends the rule in `rule`, registers it in the file's table (which keeps it
// packed) and frees the list.  A name already taken reports the message at
// `loc` (the ";" just read); false then.
bool finish_rule(element_list_t* rule, YYLTYPE* loc, int name_column,
                 const cmp_params_t& params, stop_word_set_ptr_t& stop_words,
                 rule_table_t& rules, Poco::Path& file,
                 include_queue_t& includes, rule_params_t& rule_params,
                 syntax_error_info_t& err, void* scanner) {
  list_manip::end_rule(rule);
  std::string msg;
  const bool added = list_manip::add_to_elements_per_rule(
      rules, rule, msg, file, yyget_lineno(scanner), name_column);
  DROP(rule);
  if (added) return true;
  yyerror(loc, params, stop_words, rules, file, includes, rule_params, err,
          scanner, msg.c_str());
  return false;
}

}  // namespace
}

%define api.pure full
%locations
%define parse.error verbose
%expect 97

%parse-param {const wexanlu::cmp_params_t& params}
%parse-param {wexanlu::stop_word_set_ptr_t stop_words}
%parse-param {wexanlu::rule_table_t& rules}
%parse-param {Poco::Path& file}
%parse-param {wexanlu::include_queue_t& includes}
%parse-param {wexanlu::rule_params_t& rule_params}
%parse-param {wexanlu::syntax_error_info_t& err}
%parse-param {void* scanner}
%lex-param {void* scanner}

%union {
  std::string* str;
  wexanlu::element_list_t* list;
}

/* Declaration order numbers the symbols, and error messages list expected
   tokens in that order. */
%token END_OF_INPUT 0 "$end"
%token <str> VARIABLE_OR_RULENAME WORD_OR_VALUE RULEREFERENCE DECIMALNUMBER
%token UNEXPECTED_CHARACTER
%token <str> JAVASCRIPTNL
%token '=' '+' '-' '*' '/' '%' ';' '@' '|' '?' '(' ')' '<' '>' '~' '\''
%token '{' '}' '[' ']' '!' '$' '#' '\\' '^'

%left '+'
%left '*'

%type <str> wrd nl_right
%type <list> rulename rulecontent constants heuristic_per_char ruleref weight
%type <list> nl brackets_and_charrulecontent charrulecontent charconstants
%type <list> weights_and_nl_basic weights_and_nl

%destructor { DROP($$); } <str> <list>

%start rulefile

%%

rulefile
  : allrules
  | rule_params allrules
  ;

rule_params
  : rule_param
  | rule_params rule_param
  ;

allrules
  : rule
  | allrules rule
  ;

rulename
  : VARIABLE_OR_RULENAME {
      // The rule is filed under its name at its ";": the table's slot for
      // the name is fetched meanwhile (in a large table, a cache miss).
      rules.prefetch(*$1);
      $$ = OWN(list_manip::new_rule($1));
      DROP($1);
    }
  ;

wrd
  : VARIABLE_OR_RULENAME { $$ = $1; }
  | WORD_OR_VALUE { $$ = $1; }
  | DECIMALNUMBER { $$ = $1; }
  ;

rule
  : rulename '=' rulecontent ';' {
      list_manip::add_to_end($1, $3);
      DROP($3);
      if (!finish_rule($1, &yylloc, @1.first_column, params, stop_words,
                       rules, file, includes, rule_params, err, scanner))
        YYABORT;
    }
  | rulename '@' '=' rulecontent ';' {
      list_manip::add_parsevar($4, params);
      list_manip::add_to_end($1, $4);
      DROP($4);
      if (!finish_rule($1, &yylloc, @1.first_column, params, stop_words,
                       rules, file, includes, rule_params, err, scanner))
        YYABORT;
    }
  | rulename brackets_and_charrulecontent ';' {
      list_manip::add_space_if_top_rule($1, $2, params);
      list_manip::add_to_end($1, $2);
      DROP($2);
      if (!finish_rule($1, &yylloc, @1.first_column, params, stop_words,
                       rules, file, includes, rule_params, err, scanner))
        YYABORT;
    }
  | rulename '@' brackets_and_charrulecontent ';' {
      list_manip::add_space_if_top_rule($1, $3, params);
      list_manip::add_parsevar($3, params);
      list_manip::add_to_end($1, $3);
      DROP($3);
      if (!finish_rule($1, &yylloc, @1.first_column, params, stop_words,
                       rules, file, includes, rule_params, err, scanner))
        YYABORT;
    }
  ;

rulecontent
  : constants
  | brackets_and_charrulecontent {
      list_manip::add_space($1, params);
      list_manip::put_parentheses($1);
      $$ = $1;
    }
  | rulecontent '|' rulecontent {
      list_manip::connect_by_or($1, $3);
      DROP($3);
      $$ = $1;
    }
  | '?' rulecontent { list_manip::add_optional($2); $$ = $2; }
  | '*' rulecontent { list_manip::add_kleene($2); $$ = $2; }
  | '+' rulecontent { list_manip::add_plus_kleene($2); $$ = $2; }
  | rulecontent rulecontent {
      list_manip::add_to_end($1, $2);
      DROP($2);
      $$ = $1;
    }
  | '(' rulecontent ')' { list_manip::put_parentheses($2); $$ = $2; }
  | '(' rulecontent ')' weights_and_nl {
      list_manip::add_to_end($2, $4);
      DROP($4);
      list_manip::put_parentheses($2);
      $$ = $2;
    }
  ;

constants
  : ruleref { list_manip::put_parentheses($1); $$ = $1; }
  | heuristic_per_char { list_manip::put_parentheses($1); $$ = $1; }
  | wrd {
      element_list_t* word = OWN(list_manip::new_word($1, params, true));
      list_manip::put_parentheses(word);
      list_manip::apply_stop_words(word, params, stop_words, $1);
      DROP($1);
      $$ = word;
    }
  | ruleref weights_and_nl {
      list_manip::add_to_end($1, $2);
      DROP($2);
      list_manip::put_parentheses($1);
      $$ = $1;
    }
  | wrd weights_and_nl {
      element_list_t* word = OWN(list_manip::new_word($1, params, true));
      list_manip::add_to_end(word, $2);
      DROP($2);
      list_manip::put_parentheses(word);
      list_manip::apply_stop_words(word, params, stop_words, $1);
      DROP($1);
      $$ = word;
    }
  ;

heuristic_per_char
  : '<' DECIMALNUMBER '>' {
      $$ = OWN(list_manip::new_heuristic_per_char($2));
      DROP($2);
    }
  ;

ruleref
  : RULEREFERENCE {
      element_list_t* made = nullptr;
      std::string refusal;
      const bool legal = list_manip::new_ruleref(
          $1, made, params, refusal, includes, file, yyget_lineno(scanner),
          @1.first_column);
      if (!legal) {
        DROP($1);
        yyerror(&@1, params, stop_words, rules, file, includes, rule_params,
                err, scanner, refusal.c_str());
        YYABORT;
      }
      $$ = OWN(made);
      DROP($1);
    }
  ;

weight
  : '~' DECIMALNUMBER { $$ = OWN(list_manip::new_weight($2)); DROP($2); }
  ;

nl_right
  : '\'' wrd '\'' { $$ = POOL.make_string("'" + *$2 + "'"); DROP($2); }
  | '\'' '\'' { $$ = POOL.make_string("''"); }
  | VARIABLE_OR_RULENAME { $$ = $1; }
  ;

nl
  : '{' VARIABLE_OR_RULENAME '=' nl_right '}' {
      std::string text = *$2 + " = " + *$4;
      $$ = OWN(list_manip::new_nl(&text));
      DROP($2);
      DROP($4);
    }
  | '{' VARIABLE_OR_RULENAME '+' '=' nl_right '}' {
      std::string text = *$2 + " += " + *$5;
      $$ = OWN(list_manip::new_nl(&text));
      DROP($2);
      DROP($5);
    }
  | JAVASCRIPTNL { $$ = OWN(list_manip::new_nl($1)); DROP($1); }
  ;

brackets_and_charrulecontent
  : opening_bracket charrulecontent closing_bracket {
      list_manip::put_parentheses($2);
      $$ = $2;
    }
  | opening_bracket charrulecontent closing_bracket weights_and_nl {
      list_manip::add_to_end($2, $4);
      DROP($4);
      list_manip::put_parentheses($2);
      $$ = $2;
    }
  ;

opening_bracket
  : '['
  ;

closing_bracket
  : ']'
  ;

charrulecontent
  : charconstants
  | charrulecontent '|' charrulecontent {
      list_manip::connect_by_or($1, $3);
      DROP($3);
      $$ = $1;
    }
  | '?' charrulecontent { list_manip::add_optional($2); $$ = $2; }
  | '*' charrulecontent { list_manip::add_kleene($2); $$ = $2; }
  | '+' charrulecontent { list_manip::add_plus_kleene($2); $$ = $2; }
  | charrulecontent charrulecontent {
      list_manip::add_to_end($1, $2);
      DROP($2);
      $$ = $1;
    }
  | '(' charrulecontent ')' { list_manip::put_parentheses($2); $$ = $2; }
  | '(' charrulecontent ')' weights_and_nl {
      list_manip::add_to_end($2, $4);
      DROP($4);
      list_manip::put_parentheses($2);
      $$ = $2;
    }
  ;

charconstants
  : ruleref { list_manip::put_parentheses($1); $$ = $1; }
  | heuristic_per_char { list_manip::put_parentheses($1); $$ = $1; }
  | wrd { $$ = OWN(list_manip::new_word($1, params, false)); DROP($1); }
  | ruleref weights_and_nl {
      list_manip::add_to_end($1, $2);
      DROP($2);
      list_manip::put_parentheses($1);
      $$ = $1;
    }
  | wrd weights_and_nl {
      element_list_t* word = OWN(list_manip::new_word($1, params, false));
      list_manip::add_to_end(word, $2);
      DROP($2);
      list_manip::put_parentheses(word);
      DROP($1);
      $$ = word;
    }
  ;

weights_and_nl_basic
  : weight
  | nl
  ;

weights_and_nl
  : weights_and_nl_basic
  | weights_and_nl weights_and_nl_basic {
      list_manip::add_to_end($1, $2);
      DROP($2);
      $$ = $1;
    }
  ;

/* The value is stored as soon as it has been read, before the ";".  The
   strings stay on the stack until the ";" so that a syntax error there
   frees them once, through %destructor. */
rule_param
  : '!' VARIABLE_OR_RULENAME '=' VARIABLE_OR_RULENAME { rule_params[*$2] = *$4; } ';' {
      DROP($2);
      DROP($4);
    }
  ;

%%

void yyerror(YYLTYPE* loc, const cmp_params_t& /*params*/,
             stop_word_set_ptr_t /*stop_words*/, rule_table_t& /*rules*/,
             Poco::Path& file, include_queue_t& /*includes*/,
             rule_params_t& /*rule_params*/, syntax_error_info_t& err,
             void* scanner, const char* msg) {
  err.file = file.toString(Poco::Path::PATH_UNIX);
  err.line = yyget_lineno(scanner);
  err.column = loc->first_column;
  err.msg = std::strcmp(msg, "memory exhausted") == 0
                ? "Too many alternatives or items, or too deep a nesting, in "
                  "one rule: the rule parser holds at most " RULE_GRAMMAR_NUMBER_TEXT(YYMAXDEPTH)
                  " pending symbols; split the rule into smaller rules"
                : msg;
}
