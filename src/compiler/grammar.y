/* Grammar of the tuning language, an LALR(1) grammar for Bison.
 *
 * A tuning program is a sequence of sections, each a keyword followed by
 * declarations of one kind. The actions build nothing themselves: they call
 * the builders of the declaration model in source order, and the empty
 * nonterminals named *_init run a builder's reset at the exact point where a
 * construct begins. Every list is left-recursive, so the parser stack never
 * grows with the length of a list.
 *
 * Syntax errors: the first error ends the compile. Bison pops states until
 * one accepts the `error` token; the error alternatives sit exactly at the
 * positions whose constructs stay open while they are read (a number list,
 * an argument or parameter list, a tone system after '[', a retuning body, an
 * interval, tone or harmony after '=', an interval after its name, and the
 * program itself), so the innermost open one wins. Each error alternative
 * ends in a default reduction, so its action runs without reading on and
 * reports the line of the token that did not fit.
 *
 * Each symbol keeps the line it was read on, so that a declaration can
 * remember the line of its name.
 *
 * The stacks start with 200 entries and are doubled, with the new stacks
 * taken from the syntax arena, up to 4570 entries; a parse that needs more
 * gives up, and yyparse returns 1.
 */
%define api.prefix {klg_}
%define api.location.type {kvar::lexer_position}
%define api.pure full
%locations
%param {kvar::Compilation& c}

%code requires {
namespace kvar {

class Compilation;

// A position in the tuning file: `first_line` counts the line breaks read so
// far, so messages show it plus one.
struct lexer_position {
  int first_line;
};

constexpr long kParserInitialDepth = 200;
constexpr long kParserMaxDepth = 4570;

// Parses the tuning file `source_file` of the compilation into its
// declaration lists. Returns 0 after a complete program and 1 when the
// parser stacks are exhausted; syntax errors end in a fatal compiler error
// instead. The parser keeps all its state on the stack and in `c`.
int yyparse(Compilation& c);

// The size the parser stacks grow to when `current` entries are full:
// doubled, at most kParserMaxDepth; `current` itself when no growth is left.
long next_parser_stack_size(long current);

}  // namespace kvar
}

%code top {
// The lexer's header comes before the parser's own renaming macros
// (yylex, yylval, ...), which would otherwise rewrite its declarations.
#include "compiler/lexer.h"
#include "compiler/compilation.h"

// The lexer by its own name, before the renaming macros hide it.
namespace {
int next_token(kvar::Compilation& c) { return kvar::yylex(c); }
}  // namespace
}

%code {
#include <cmath>
#include <cstring>

#include "compiler/arena.h"
#include "compiler/declarations.h"
#include "compiler/messages.h"

using namespace kvar;

// The parser keeps a position per symbol: the lexer's line after each token,
// so a rule's @n is the line its n-th symbol was read on. A rule takes the
// line of its first symbol (of the symbol before it when it is empty).
#define YYLLOC_DEFAULT(Current, Rhs, N) \
  ((Current).first_line = (N) ? YYRHSLOC(Rhs, 1).first_line : YYRHSLOC(Rhs, 0).first_line)

// The lexer leaves the value of its token in the compilation; the parser
// takes it and the position into its own stacks.
static int klg_lex(KLG_STYPE* value, kvar::lexer_position* location, Compilation& c) {
  int token = next_token(c);
  *value = c.token_value;
  *location = c.lexer_location;
  return token;
}

// With its own stack growth (yyoverflow) the parser never jumps to its
// "memory exhausted" label.
#pragma GCC diagnostic ignored "-Wunused-label"

namespace {

// The parser reports its own troubles ("parse error", "parser stack
// overflow") here; the error alternatives and yyparse's result say all that
// is shown, so nothing is printed.
void klg_error(const kvar::lexer_position*, Compilation&, const char*) {}

// Line of the token just read, as messages show it.
int line(const Compilation& c) { return c.lexer_location.first_line + 1; }

// Line of a token of the rule, as messages show it: a declaration keeps the
// line of its name.
int line_of(const lexer_position& where) { return where.first_line + 1; }

// Grows the three stacks (states, values, positions) into new memory of the
// syntax arena; the old stacks are abandoned. Leaves everything as it is
// when no growth is left, which makes the parser give up.
template <typename T>
void grow_stack(Compilation& c, T** stack, long bytes, long grown) {
  T* grown_stack = static_cast<T*>(xmalloc(c, static_cast<std::size_t>(grown) * sizeof(T)));
  std::memcpy(grown_stack, *stack, static_cast<std::size_t>(bytes));
  *stack = grown_stack;
}

template <typename State, typename Value, typename Position>
void grow_parser_stacks(Compilation& c, const char*, State** states, long state_bytes, Value** values,
                        long value_bytes, Position** positions, long position_bytes, long* size) {
  long grown = next_parser_stack_size(*size);
  if (grown == *size) {
    return;
  }
  grow_stack(c, states, state_bytes, grown);
  grow_stack(c, values, value_bytes, grown);
  grow_stack(c, positions, position_bytes, grown);
  *size = grown;
}

}  // namespace

#define YYINITDEPTH kParserInitialDepth
#define YYMAXDEPTH kParserMaxDepth
#define yyoverflow(message, states, state_bytes, values, value_bytes, positions, position_bytes, size) \
  grow_parser_stacks(c, message, states, state_bytes, values, value_bytes, positions, position_bytes, size)
}

%union {
  double f_value;
  int integer;
  char* identifier;
}

%token <identifier> IDENTIFIER 258
%token <f_value> F_NUMBER 259
%token <integer> INTEGER 260
%token INTERVALL 261
%token WURZEL 262
%token TON 263
%token TONSYSTEM 264
%token UMSTIMMUNG 265
%token HARMONIE 266
%token LOGIK 267
%token FORM 268
%token INSTRUMENT 269
%token TASTE 270
%token MIDI_IN 271
%token MIDI_OUT 272
%token ANSONSTEN 273
/* SCALA <file> and KBM <file>: the lexer reads the name with the keyword. */
%token <identifier> SCALA_DATEI 274
%token <identifier> KBM_DATEI 275

%type <f_value> number
%type <integer> reference_key width_operator

%%

/* A program: sections in any order, any of them repeated. */
program
  : %empty
  | program INTERVALL interval_section
  | program TON tone_section
  | program TONSYSTEM tone_system_section
  | program UMSTIMMUNG retuning_section
  | program HARMONIE harmony_section
  | program LOGIK logic_section
  | program INSTRUMENT instrument_section
  | program error                         { fatal_error(c, kErrorSyntax, line(c)); }
  ;

interval_section : %empty | interval_section terms_init interval_declaration ;
tone_section       : %empty | tone_section terms_init tone_declaration ;
tone_system_section : %empty | tone_system_section positions_init tone_system_declaration ;
retuning_section: %empty | retuning_section retuning_declaration ;
harmony_section  : %empty | harmony_section harmony_declaration ;
logic_section     : %empty | logic_section trigger_init logic_declaration ;
instrument_section: %empty | instrument_section instrument_declaration ;

/* Resets run at the start of the construct they prepare. */
terms_init    : %empty                { begin_terms(c); } ;
positions_init  : %empty                { begin_positions(c); } ;
trigger_init  : %empty                { begin_trigger(c); } ;
arguments_init   : %empty                { begin_arguments(c); } ;
bytes_init    : %empty                { begin_bytes(c); } ;
actions_init    : %empty                { begin_actions(c); } ;
retuning_tones_init  : %empty                { begin_retuning_tones(c); } ;
branches_init       : %empty                { begin_branches(c); } ;
keys_init     : %empty                { begin_keys(c); } ;

number
  : F_NUMBER                            { $$ = $1; }
  | INTEGER                             { $$ = $1; }
  ;

/* An interval expression: a sum of interval names with optional factors,
   each term appended to the current term list in source order. */
terms
  : first_term
  | terms further_term
  ;

first_term
  : IDENTIFIER                          { add_term(c, 1.0, $1); }
  | number IDENTIFIER                 { add_term(c, $1, $2); }
  ;

further_term
  : '+' IDENTIFIER                      { add_term(c, 1.0, $2); }
  | '-' IDENTIFIER                      { add_term(c, -1.0, $2); }
  | '+' number IDENTIFIER             { add_term(c, $2, $3); }
  | '-' number IDENTIFIER             { add_term(c, -$2, $3); }
  ;

/* name = a : b  |  name = n WURZEL x  |  name = interval expression */
interval_declaration
  : IDENTIFIER '=' number ':' number
      {
        if (std::fabs($5) > 0.001)
          declare_interval(c, $1, $3 / $5, line_of(@1));
        else
          fatal_error(c, kErrorBadInterval, $1);
      }
  | IDENTIFIER '=' number WURZEL number
      {
        if (std::fabs($3) > 0.001)
          declare_interval(c, $1, std::pow($5, 1.0 / $3), line_of(@1));
        else
          fatal_error(c, kErrorBadInterval, $1);
      }
  | IDENTIFIER '=' terms     { declare_interval_terms(c, $1, line_of(@1)); }
  | IDENTIFIER '=' error                { fatal_error(c, kErrorBadIntervalDeclaration, $1); }
  | IDENTIFIER error                    { fatal_error(c, kErrorExpected, "'='", line(c)); }
  ;

/* name = frequency  |  name = tone [ +/- interval expression ] */
tone_declaration
  : IDENTIFIER '=' number             { declare_tone(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' IDENTIFIER           { declare_tone_plus(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' IDENTIFIER '+' terms
                                        { declare_tone_plus(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' IDENTIFIER '-' terms
                                        { declare_tone_minus(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' error                { fatal_error(c, kErrorBadToneDeclaration, $1); }
  ;

/* name = anchor key [ tones of one period ] [-] period interval
   name = SCALA <scale.scl> [KBM <mapping.kbm>]   (tones, anchor and period
   from the Scala files, read after the parse) */
tone_system_declaration
  : IDENTIFIER '=' INTEGER '[' tone_system_positions ']' terms_init terms
                                        { declare_tone_system(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' INTEGER '[' tone_system_positions ']' terms_init '-' terms
                                        { declare_tone_system_falling(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' SCALA_DATEI          { declare_scala_tone_system(c, $1, $3, nullptr, line_of(@1)); }
  | IDENTIFIER '=' SCALA_DATEI KBM_DATEI
                                        { declare_scala_tone_system(c, $1, $3, $4, line_of(@1)); }
  ;

tone_system_positions
  : tone_system_position
  | tone_system_positions ',' tone_system_position
  ;

/* A position of a tone system: a tone name, or empty for a key without one. */
tone_system_position
  : IDENTIFIER                          { add_tone_system_position(c, $1); }
  | %empty                              { add_tone_system_position(c, nullptr); }
  | error                               { fatal_error(c, kErrorBadToneSystemDeclaration, line(c)); }
  ;

parameter_names
  : IDENTIFIER                          { add_parameter(c, $1); }
  | parameter_names ',' IDENTIFIER      { add_parameter(c, $3); }
  | error                               { fatal_error(c, kErrorBadParameterList, line(c)); }
  ;

arguments
  : argument
  | arguments ',' argument
  | error                               { fatal_error(c, kErrorBadParameterList, line(c)); }
  ;

argument
  : IDENTIFIER                          { add_parameter_argument(c, $1); }
  | INTEGER                             { add_number_argument(c, $1); }
  | '-' INTEGER                         { add_number_argument(c, -static_cast<double>($2)); }
  ;

byte_list
  : INTEGER                             { add_byte(c, $1); }
  | byte_list ',' INTEGER             { add_byte(c, $3); }
  | error                               { fatal_error(c, kErrorBadMidiList, line(c)); }
  ;

/* name [ ( parameters ) ] = body. The retuning is begun right after its
   name, takes its parameter list after '=' and is appended when the body is
   complete. */
retuning_declaration
  : retuning_head '=' retuning_parameters retuning_body
                                        { declare_retuning(c); }
  | retuning_head '(' parameter_names ')' '=' retuning_parameters retuning_body
                                        { declare_retuning(c); }
  ;

retuning_head
  : IDENTIFIER                          { begin_retuning(c, $1, line_of(@1)); begin_parameters(c); }
  ;

retuning_parameters
  : %empty                              { take_retuning_parameters(c); }
  ;

width_operator
  : '+'                                 { $$ = '+'; }
  | '-'                                 { $$ = '-'; }
  | '*'                                 { $$ = '*'; }
  | '/'                                 { $$ = '/'; }
  ;

retuning_body
    /* n[]  and  @+n[]  @-n[]: the anchor key */
  : INTEGER '[' ']'                     { retuning_is_anchor_absolute(c, kvar::argument_number, $1, nullptr); }
  | IDENTIFIER '[' ']'                  { retuning_is_anchor_absolute(c, kvar::argument_parameter, 0, $1); }
  | '@' '+' INTEGER '[' ']'             { retuning_is_anchor_relative(c, kvar::argument_number, $3, nullptr, '+'); }
  | '@' '+' IDENTIFIER '[' ']'          { retuning_is_anchor_relative(c, kvar::argument_parameter, 0, $3, '+'); }
  | '@' '-' INTEGER '[' ']'             { retuning_is_anchor_relative(c, kvar::argument_number, $3, nullptr, '-'); }
  | '@' '-' IDENTIFIER '[' ']'          { retuning_is_anchor_relative(c, kvar::argument_parameter, 0, $3, '-'); }
    /* [<<n>>]  and  [<<@op n>>]: the width */
  | '[' '<' '<' INTEGER '>' '>' ']'     { retuning_is_width_absolute(c, kvar::argument_number, $4, nullptr); }
  | '[' '<' '<' IDENTIFIER '>' '>' ']'  { retuning_is_width_absolute(c, kvar::argument_parameter, 0, $4); }
  | '[' '<' '<' '@' width_operator INTEGER '>' '>' ']'
                                        { retuning_is_width_relative(c, kvar::argument_number, $6, nullptr, static_cast<char>($5)); }
  | '[' '<' '<' '@' width_operator IDENTIFIER '>' '>' ']'
                                        { retuning_is_width_relative(c, kvar::argument_parameter, 0, $6, static_cast<char>($5)); }
    /* [ positions ]: new tones for the keys of one period */
  | '[' retuning_tones_init retuning_positions ']'
                                        { retuning_is_tones_changed(c); }
    /* [] period  and  []@+ / []@- interval: the period */
  | '[' ']' terms_init terms
                                        { retuning_is_period_absolute(c); }
  | '[' ']' terms_init '-' terms
                                        { retuning_is_period_absolute_falling(c); }
  | '[' ']' '@' '+' terms_init terms
                                        { retuning_is_period_plus(c); }
  | '[' ']' '@' '-' terms_init terms
                                        { retuning_is_period_minus(c); }
    /* { actions }: a bundle */
  | '{' actions_init actions '}'       { retuning_is_bundle(c); }
    /* selector { branches }: a case */
  | INTEGER '{' branches_init branches '}'
                                        { retuning_is_case_of_number(c, $1); }
  | IDENTIFIER '{' branches_init branches '}'
                                        { retuning_is_case_of_parameter(c, $1); }
  | MIDI_OUT '(' bytes_init byte_list ')'
                                        { retuning_is_midi_out(c); }
  | error                               { fatal_error(c, kErrorBadRetuning, line(c)); }
  ;

/* Positions separated by commas, each an expression or empty; a single
   empty position would be "[ ]", the start of a period retuning. */
retuning_positions
  : retuning_tone
  | several_positions
  ;

several_positions
  : retuning_position ',' retuning_position
  | several_positions ',' retuning_position
  ;

retuning_position
  : retuning_tone
  | %empty                              { begin_terms(c); add_retuning_tone(c, nullptr); }
  ;

retuning_tone
  : IDENTIFIER                          { add_retuning_tone(c, $1); }
  | '@'                                 { add_retuning_tone(c, "@"); }
  | IDENTIFIER '+' terms_init terms
                                        { add_retuning_tone_plus(c, $1); }
  | '@' '+' terms_init terms
                                        { add_retuning_tone_plus(c, "@"); }
  | IDENTIFIER '-' terms_init terms
                                        { add_retuning_tone_minus(c, $1); }
  | '@' '-' terms_init terms
                                        { add_retuning_tone_minus(c, "@"); }
  ;

actions
  : action
  | actions ',' action
  ;

/* A call with or without arguments, or MIDI bytes to send. */
action
  : IDENTIFIER                          { begin_arguments(c); add_call_action(c, $1); }
  | IDENTIFIER '(' arguments_init arguments ')'
                                        { add_call_action(c, $1); }
  | MIDI_OUT '(' bytes_init byte_list ')'
                                        { add_midi_out_action(c); }
  ;

branches
  : branch
  | branches branch
  ;

/* label -> actions, with a number, a negative number or ANSONSTEN */
branch
  : INTEGER '-' '>' actions_init actions
                                        { add_case_branch(c, $1); }
  | '-' INTEGER '-' '>' actions_init actions
                                        { add_case_branch(c, -$2); }
  | ANSONSTEN '-' '>' actions_init actions
                                        { add_default_branch(c); }
  ;

/* name = { keys } [ . reference key ] */
harmony_declaration
  : IDENTIFIER '=' '{' keys_init harmony_keys '}' reference_key
                                        { declare_harmony(c, $1, $7, line_of(@1)); }
  | IDENTIFIER '=' error                { fatal_error(c, kErrorBadHarmonyDeclaration, $1); }
  ;

harmony_keys
  : harmony_key
  | harmony_keys ',' harmony_key
  ;

harmony_key
  : INTEGER                             { add_harmony_key(c, $1, '+'); }
  | '*' INTEGER                         { add_harmony_key(c, $2, '*'); }
  ;

reference_key
  : %empty                              { $$ = -1; }
  | '.' INTEGER                         { $$ = $2; }
  ;

/* name trigger = [ initial tuning ] [ rules ]. The logic is appended when
   its head is complete; its rules are attached at the closing bracket. */
logic_declaration
  : IDENTIFIER trigger '=' '['
      { declare_logic(c, $1, nullptr, line_of(@1)); begin_rules(c); }
    rules ']'                     { complete_logic(c, $1); }
  | IDENTIFIER trigger '=' IDENTIFIER '['
      { declare_logic(c, $1, $4, line_of(@1)); begin_rules(c); }
    rules ']'                     { complete_logic(c, $1); }
  ;

rules
  : %empty
  | rules rule
  ;

/* trigger -> action  |  trigger -> { actions } */
rule
  : trigger '-' '>' '{' actions_init actions '}'
                                        { add_rule(c); }
  | trigger '-' '>' actions_init action
                                        { add_rule(c); }
  ;

trigger
  : ANSONSTEN                           { trigger_is_default(c); }
  | harmony_reference                  { trigger_is_harmony(c); }
  | FORM harmony_reference             { trigger_is_harmony_form(c); }
  | TASTE IDENTIFIER                    { trigger_is_key(c, $2); }
  | MIDI_IN '(' bytes_init byte_list ')'
                                        { trigger_is_midi_in(c); }
  ;

/* [key ~] harmony [~ key] */
harmony_reference
  : INTEGER '~' IDENTIFIER '~' INTEGER  { set_harmony_reference(c, $1, $3, $5); }
  | IDENTIFIER '~' INTEGER              { set_harmony_reference(c, -1, $1, $3); }
  | INTEGER '~' IDENTIFIER              { set_harmony_reference(c, $1, $3, -1); }
  | IDENTIFIER                          { set_harmony_reference(c, -1, $1, -1); }
  ;

/* input channel -> output channels [ redirection channel ] */
instrument_declaration
  : INTEGER '-' '>' INTEGER             { declare_instrument(c, $1, $4, $4, 0, c.instrument_decls); }
  | INTEGER '-' '>' INTEGER '-' INTEGER { declare_instrument(c, $1, $4, $6, 0, c.instrument_decls); }
  | INTEGER '-' '>' '[' INTEGER ']'     { declare_instrument(c, $1, 0, 0, $5, c.instrument_decls); }
  | INTEGER '-' '>' INTEGER '[' INTEGER ']'
                                        { declare_instrument(c, $1, $4, $4, $6, c.instrument_decls); }
  | INTEGER '-' '>' INTEGER '-' INTEGER '[' INTEGER ']'
                                        { declare_instrument(c, $1, $4, $6, $8, c.instrument_decls); }
  ;

%%

namespace kvar {

long next_parser_stack_size(long current) {
  if (current >= kParserMaxDepth) return current;
  return current * 2 < kParserMaxDepth ? current * 2 : kParserMaxDepth;
}

}  // namespace kvar

// The generated parser is klg_parse; its renaming macro must not turn this
// wrapper into a call of itself.
#undef yyparse
namespace kvar {
int yyparse(Compilation& c) {
  return ::klg_parse(c) == 0 ? 0 : 1;
}
}  // namespace kvar
