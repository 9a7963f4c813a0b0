/* Grammar of the tuning language, an LALR(1) grammar for Bison.
 *
 * A tuning program is a sequence of sections, each a keyword followed by
 * declarations of one kind. The actions build nothing themselves: they call
 * the builders of the declaration model in source order. The rules of the
 * parts of a declaration (terms, positions, parameters, arguments, bytes,
 * actions, branches, keys, rules, triggers) return what they read as their
 * values, a record or a ListBuilder of records, and the rule of the
 * declaration hands them to its builder; nothing is kept anywhere else
 * while a declaration is read. Every list is left-recursive, so the parser
 * stack never grows with the length of a list, and a list's value keeps its
 * last record, so every element is appended in one step.
 *
 * Syntax errors: the first error ends the compile. Bison pops states until
 * one accepts the `error` token; the error alternatives sit exactly at the
 * positions whose constructs stay open while they are read (a number list,
 * an argument or parameter list, a tone system after '[' and after ']', a
 * retuning body, an interval, tone or harmony after '=', an interval after
 * its name, and the program itself), so the innermost open one wins. Each
 * error alternative ends in a default reduction, so its action runs without
 * reading on and reports the line of the token that did not fit, or of the
 * declaration when the fault is what it lacks (a tone system's period). A
 * keyword where a name was meant is told as that, by every alternative.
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
#include "compiler/declarations.h"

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
int next_token(kvar::Compilation& c, KLG_STYPE& value) { return kvar::yylex(c, value); }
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

// The lexer writes the value of its token straight into the parser's; the
// position is the lexer's line after the token.
static int klg_lex(KLG_STYPE* value, kvar::lexer_position* location, Compilation& c) {
  int token = next_token(c, *value);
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

// A syntax error where token did not fit is a keyword used as a name when
// the lexer's last tokens show one (reserved_word_at_fault): that message,
// naming the word. Otherwise returns, for the error's own message.
void refuse_reserved_word(Compilation& c, int token) {
  if (const char* word = reserved_word_at_fault(c, token))
    fatal_error(c, kErrorReservedWord, word, line(c));
}

// Grows the three stacks (states, values, positions) into new memory of the
// syntax arena; the old stacks are abandoned. Leaves everything as it is
// when no growth is left, which makes the parser give up.
template <typename T>
void grow_stack(Compilation& c, T** stack, long bytes, long grown) {
  // A value holds a list's first and last record, so the value stack at its
  // largest outgrows one arena block; it is then kept beside the blocks,
  // released with them all the same.
  const std::size_t size = static_cast<std::size_t>(grown) * sizeof(T);
  T* grown_stack = static_cast<T*>(size < kSyntaxBlockSize / 2 ? xmalloc(c, size)
                                                                : xmalloc_large(c, size));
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
  kvar::IntervalTerm* term;
  kvar::ListBuilder<kvar::IntervalTerm> terms;
  kvar::ToneDecl* position;
  kvar::ListBuilder<kvar::ToneDecl> positions;
  kvar::ListBuilder<kvar::ParameterList> parameters;
  kvar::ArgumentList* argument;
  kvar::ListBuilder<kvar::ArgumentList> arguments;
  kvar::ListBuilder<kvar::MidiByteList> bytes;
  kvar::ActionList* action;
  kvar::ListBuilder<kvar::ActionList> actions;
  kvar::CaseList* branch;
  kvar::ListBuilder<kvar::CaseList> branches;
  kvar::HarmonyKey* key;
  kvar::ListBuilder<kvar::HarmonyKey> keys;
  kvar::RetuningDecl* retuning;
  kvar::TriggerDecl* trigger;
  kvar::RuleDecl* rule;
  kvar::ListBuilder<kvar::RuleDecl> rules;
  kvar::LogicDecl* logic;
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
/* SCALA <file>, KBM <file> and TUN <file>: the lexer reads the name with the keyword. */
%token <identifier> SCALA_FILE 274
%token <identifier> KBM_FILE 275
%token <identifier> TUN_FILE 276

%type <f_value> number
%type <integer> reference_key width_operator
%type <term> first_term further_term
%type <terms> terms
%type <position> tone_system_position retuning_position retuning_tone
%type <positions> tone_system_positions retuning_positions several_positions
%type <parameters> parameter_names
%type <argument> argument
%type <arguments> arguments
%type <bytes> byte_list
%type <action> action
%type <actions> actions
%type <branch> branch
%type <branches> branches
%type <key> harmony_key
%type <keys> harmony_keys
%type <identifier> retuning_head
%type <retuning> retuning_body
%type <trigger> trigger harmony_reference
%type <rule> rule
%type <rules> rules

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
  | program error                         { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorSyntax, line(c)); }
  ;

interval_section : %empty | interval_section interval_declaration ;
tone_section       : %empty | tone_section tone_declaration ;
tone_system_section : %empty | tone_system_section tone_system_declaration ;
retuning_section: %empty | retuning_section retuning_declaration ;
harmony_section  : %empty | harmony_section harmony_declaration ;
logic_section     : %empty | logic_section logic_declaration ;
instrument_section: %empty | instrument_section instrument_declaration ;

number
  : F_NUMBER                            { $$ = $1; }
  | INTEGER                             { $$ = $1; }
  ;

/* An interval expression: a sum of interval names with optional factors,
   its terms in source order. */
terms
  : first_term                          { $$ = list_of($1); }
  | terms further_term                  { $$ = appended($1, $2); }
  ;

first_term
  : IDENTIFIER                          { $$ = new_term(c, 1.0, $1); }
  | number IDENTIFIER                   { $$ = new_term(c, $1, $2); }
  ;

further_term
  : '+' IDENTIFIER                      { $$ = new_term(c, 1.0, $2); }
  | '-' IDENTIFIER                      { $$ = new_term(c, -1.0, $2); }
  | '+' number IDENTIFIER               { $$ = new_term(c, $2, $3); }
  | '-' number IDENTIFIER               { $$ = new_term(c, -$2, $3); }
  ;

/* name = a : b  |  name = n WURZEL x  |  name = interval expression */
interval_declaration
  : IDENTIFIER '=' number ':' number
      {
        if (std::fabs($5) > 0.001)
          declare_interval(c, $1, $3 / $5, line_of(@1));
        else
          fatal_error_at(c, line_of(@1), kErrorBadInterval, $1);
      }
  | IDENTIFIER '=' number WURZEL number
      {
        if (std::fabs($3) > 0.001)
          declare_interval(c, $1, std::pow($5, 1.0 / $3), line_of(@1));
        else
          fatal_error_at(c, line_of(@1), kErrorBadInterval, $1);
      }
  | IDENTIFIER '=' terms                { declare_interval_terms(c, $1, $3.first, line_of(@1)); }
  | IDENTIFIER '=' error                { refuse_reserved_word(c, yychar);
                                          fatal_error_at(c, line_of(@1), kErrorBadIntervalDeclaration, $1); }
  | IDENTIFIER error                    { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorExpected, "'='", line(c)); }
  ;

/* name = frequency  |  name = tone [ +/- interval expression ] */
tone_declaration
  : IDENTIFIER '=' number               { declare_tone(c, $1, $3, line_of(@1)); }
  | IDENTIFIER '=' IDENTIFIER           { declare_tone_plus(c, $1, $3, nullptr, line_of(@1)); }
  | IDENTIFIER '=' IDENTIFIER '+' terms { declare_tone_plus(c, $1, $3, $5.first, line_of(@1)); }
  | IDENTIFIER '=' IDENTIFIER '-' terms { declare_tone_minus(c, $1, $3, $5.first, line_of(@1)); }
  | IDENTIFIER '=' error                { refuse_reserved_word(c, yychar);
                                          fatal_error_at(c, line_of(@1), kErrorBadToneDeclaration, $1); }
  ;

/* name = anchor key [ tones of one period ] [-] period interval
   name = SCALA <scale.scl> [KBM <mapping.kbm>]   (tones, anchor and period
   from the Scala files, read after the parse)
   name = TUN <tuning.tun>                        (the same from an AnaMark file)
   A tone system without its period (or with a faulty one) is reported at
   the line of its name: what did not fit may stand lines later. */
tone_system_declaration
  : IDENTIFIER '=' INTEGER '[' tone_system_positions ']' terms
      { declare_tone_system(c, $1, $3, $5.first, $7.first, line_of(@1)); }
  | IDENTIFIER '=' INTEGER '[' tone_system_positions ']' '-' terms
      { declare_tone_system_falling(c, $1, $3, $5.first, $8.first, line_of(@1)); }
  | IDENTIFIER '=' INTEGER '[' tone_system_positions ']' error
      { refuse_reserved_word(c, yychar);
        fatal_error(c, kErrorBadToneSystemDeclaration, line_of(@1)); }
  | IDENTIFIER '=' SCALA_FILE          { declare_scala_tone_system(c, $1, $3, nullptr, line_of(@1)); }
  | IDENTIFIER '=' SCALA_FILE KBM_FILE
                                        { declare_scala_tone_system(c, $1, $3, $4, line_of(@1)); }
  | IDENTIFIER '=' TUN_FILE            { declare_tun_tone_system(c, $1, $3, line_of(@1)); }
  ;

tone_system_positions
  : tone_system_position                { $$ = list_of($1); }
  | tone_system_positions ',' tone_system_position
                                        { $$ = appended($1, $3); }
  ;

/* A position of a tone system: a tone name, or empty for a key without one. */
tone_system_position
  : IDENTIFIER                          { $$ = new_tone_system_position(c, $1); }
  | %empty                              { $$ = new_tone_system_position(c, nullptr); }
  | error                               { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorBadToneSystemDeclaration, line(c)); }
  ;

/* Parameter names, each refused when the list already has it. */
parameter_names
  : IDENTIFIER                          { $$ = add_parameter(c, {nullptr, nullptr}, $1, line_of(@1)); }
  | parameter_names ',' IDENTIFIER      { $$ = add_parameter(c, $1, $3, line_of(@3)); }
  | error                               { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorBadParameterList, line(c)); }
  ;

arguments
  : argument                            { $$ = list_of($1); }
  | arguments ',' argument              { $$ = appended($1, $3); }
  | error                               { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorBadParameterList, line(c)); }
  ;

argument
  : IDENTIFIER                          { $$ = new_parameter_argument(c, $1); }
  | INTEGER                             { $$ = new_number_argument(c, $1); }
  | '-' INTEGER                         { $$ = new_number_argument(c, -static_cast<double>($2)); }
  ;

byte_list
  : INTEGER                             { $$ = list_of(new_byte(c, $1)); }
  | byte_list ',' INTEGER               { $$ = appended($1, new_byte(c, $3)); }
  | error                               { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorBadMidiList, line(c)); }
  ;

/* name [ ( parameters ) ] = body. A second retuning of the name is refused
   as soon as the name is read; the body comes back as a record of its own,
   and the declaration, reduced right after it, gives it its name and
   parameters and appends it. */
retuning_declaration
  : retuning_head '=' retuning_body
      { declare_retuning(c, $1, line_of(@1), nullptr, $3); }
  | retuning_head '(' parameter_names ')' '=' retuning_body
      { declare_retuning(c, $1, line_of(@1), $3.first, $6); }
  ;

retuning_head
  : IDENTIFIER                          { begin_retuning(c, $1, line_of(@1)); $$ = $1; }
  ;

width_operator
  : '+'                                 { $$ = '+'; }
  | '-'                                 { $$ = '-'; }
  | '*'                                 { $$ = '*'; }
  | '/'                                 { $$ = '/'; }
  ;

retuning_body
    /* n[]  and  @+n[]  @-n[]: the anchor key */
  : INTEGER '[' ']'                     { $$ = anchor_retuning(c, number_argument($1)); }
  | IDENTIFIER '[' ']'                  { $$ = anchor_retuning(c, parameter_argument($1)); }
  | '@' '+' INTEGER '[' ']'             { $$ = relative_anchor_retuning(c, number_argument($3), '+'); }
  | '@' '+' IDENTIFIER '[' ']'          { $$ = relative_anchor_retuning(c, parameter_argument($3), '+'); }
  | '@' '-' INTEGER '[' ']'             { $$ = relative_anchor_retuning(c, number_argument($3), '-'); }
  | '@' '-' IDENTIFIER '[' ']'          { $$ = relative_anchor_retuning(c, parameter_argument($3), '-'); }
    /* [<<n>>]  and  [<<@op n>>]: the width */
  | '[' '<' '<' INTEGER '>' '>' ']'     { $$ = width_retuning(c, number_argument($4)); }
  | '[' '<' '<' IDENTIFIER '>' '>' ']'  { $$ = width_retuning(c, parameter_argument($4)); }
  | '[' '<' '<' '@' width_operator INTEGER '>' '>' ']'
      { $$ = relative_width_retuning(c, number_argument($6), static_cast<char>($5)); }
  | '[' '<' '<' '@' width_operator IDENTIFIER '>' '>' ']'
      { $$ = relative_width_retuning(c, parameter_argument($6), static_cast<char>($5)); }
    /* [ positions ]: new tones for the keys of one period */
  | '[' retuning_positions ']'          { $$ = tones_retuning(c, $2.first); }
    /* [] period  and  []@+ / []@- interval: the period */
  | '[' ']' terms                       { $$ = period_retuning(c, $3.first); }
  | '[' ']' '-' terms                   { $$ = falling_period_retuning(c, $4.first); }
  | '[' ']' '@' '+' terms               { $$ = period_plus_retuning(c, $5.first); }
  | '[' ']' '@' '-' terms               { $$ = period_minus_retuning(c, $5.first); }
    /* { actions }: a bundle */
  | '{' actions '}'                     { $$ = bundle_retuning(c, $2.first); }
    /* selector { branches }: a case */
  | INTEGER '{' branches '}'            { $$ = case_retuning(c, number_argument($1), $3.first); }
  | IDENTIFIER '{' branches '}'         { $$ = case_retuning(c, parameter_argument($1), $3.first); }
  | MIDI_OUT '(' byte_list ')'          { $$ = midi_out_retuning(c, $3.first); }
  | error                               { refuse_reserved_word(c, yychar);
                                          fatal_error(c, kErrorBadRetuning, line(c)); }
  ;

/* Positions separated by commas, each an expression or empty; a single
   empty position would be "[ ]", the start of a period retuning. */
retuning_positions
  : retuning_tone                       { $$ = list_of($1); }
  | several_positions
  ;

several_positions
  : retuning_position ',' retuning_position
                                        { $$ = appended(list_of($1), $3); }
  | several_positions ',' retuning_position
                                        { $$ = appended($1, $3); }
  ;

retuning_position
  : retuning_tone
  | %empty                              { $$ = new_retuning_position(c, nullptr, nullptr); }
  ;

retuning_tone
  : IDENTIFIER                          { $$ = new_retuning_position(c, $1, nullptr); }
  | '@'                                 { $$ = new_retuning_position(c, "@", nullptr); }
  | IDENTIFIER '+' terms                { $$ = new_retuning_position(c, $1, $3.first); }
  | '@' '+' terms                       { $$ = new_retuning_position(c, "@", $3.first); }
  | IDENTIFIER '-' terms                { $$ = new_retuning_position_minus(c, $1, $3.first); }
  | '@' '-' terms                       { $$ = new_retuning_position_minus(c, "@", $3.first); }
  ;

actions
  : action                              { $$ = list_of($1); }
  | actions ',' action                  { $$ = appended($1, $3); }
  ;

/* A call with or without arguments, or MIDI bytes to send. */
action
  : IDENTIFIER                          { $$ = new_call_action(c, $1, nullptr); }
  | IDENTIFIER '(' arguments ')'        { $$ = new_call_action(c, $1, $3.first); }
  | MIDI_OUT '(' byte_list ')'          { $$ = new_midi_out_action(c, $3.first); }
  ;

branches
  : branch                              { $$ = list_of($1); }
  | branches branch                     { $$ = appended($1, $2); }
  ;

/* label -> actions, with a number, a negative number or ANSONSTEN */
branch
  : INTEGER '-' '>' actions             { $$ = new_case_branch(c, $1, $4.first); }
  | '-' INTEGER '-' '>' actions         { $$ = new_case_branch(c, -$2, $5.first); }
  | ANSONSTEN '-' '>' actions           { $$ = new_default_branch(c, $4.first); }
  ;

/* name = { keys } [ . reference key ] */
harmony_declaration
  : IDENTIFIER '=' '{' harmony_keys '}' reference_key
                                        { declare_harmony(c, $1, $4.first, $6, line_of(@1)); }
  | IDENTIFIER '=' error                { refuse_reserved_word(c, yychar);
                                          fatal_error_at(c, line_of(@1), kErrorBadHarmonyDeclaration, $1); }
  ;

harmony_keys
  : harmony_key                         { $$ = list_of($1); }
  | harmony_keys ',' harmony_key        { $$ = appended($1, $3); }
  ;

harmony_key
  : INTEGER                             { $$ = new_harmony_key(c, $1, '+'); }
  | '*' INTEGER                         { $$ = new_harmony_key(c, $2, '*'); }
  ;

reference_key
  : %empty                              { $$ = -1; }
  | '.' INTEGER                         { $$ = $2; }
  ;

/* name trigger = [ initial tuning ] [ rules ]. The logic is appended when
   its head is complete; its rules are attached at the closing bracket. */
logic_declaration
  : IDENTIFIER trigger '=' '['
      <logic>{ $$ = declare_logic(c, $1, $2, nullptr, line_of(@1)); }
    rules ']'                           { complete_logic($5, $6.first); }
  | IDENTIFIER trigger '=' IDENTIFIER '['
      <logic>{ $$ = declare_logic(c, $1, $2, $4, line_of(@1)); }
    rules ']'                           { complete_logic($6, $7.first); }
  ;

rules
  : %empty                              { $$ = {nullptr, nullptr}; }
  | rules rule                          { $$ = appended($1, $2); }
  ;

/* trigger -> action  |  trigger -> { actions } */
rule
  : trigger '-' '>' '{' actions '}'     { $$ = new_rule(c, $1, $5.first); }
  | trigger '-' '>' action              { $$ = new_rule(c, $1, $4); }
  ;

trigger
  : ANSONSTEN                           { $$ = default_trigger(c); }
  | harmony_reference                   { $$ = harmony_trigger($1, kvar::trigger_harmony); }
  | FORM harmony_reference              { $$ = harmony_trigger($2, kvar::trigger_harmony_form); }
  | TASTE IDENTIFIER                    { $$ = key_trigger(c, $2, line_of(@2)); }
  | MIDI_IN '(' byte_list ')'           { $$ = midi_in_trigger(c, $3.first); }
  ;

/* [key ~] harmony [~ key] */
harmony_reference
  : INTEGER '~' IDENTIFIER '~' INTEGER  { $$ = harmony_reference(c, $1, $3, $5); }
  | IDENTIFIER '~' INTEGER              { $$ = harmony_reference(c, -1, $1, $3); }
  | INTEGER '~' IDENTIFIER              { $$ = harmony_reference(c, $1, $3, -1); }
  | IDENTIFIER                          { $$ = harmony_reference(c, -1, $1, -1); }
  ;

/* input channel -> output channels [ redirection channel ] */
instrument_declaration
  : INTEGER '-' '>' INTEGER
      { declare_instrument(c, $1, $4, $4, 0, c.instrument_decls, line_of(@1)); }
  | INTEGER '-' '>' INTEGER '-' INTEGER
      { declare_instrument(c, $1, $4, $6, 0, c.instrument_decls, line_of(@1)); }
  | INTEGER '-' '>' '[' INTEGER ']'
      { declare_instrument(c, $1, 0, 0, $5, c.instrument_decls, line_of(@1)); }
  | INTEGER '-' '>' INTEGER '[' INTEGER ']'
      { declare_instrument(c, $1, $4, $4, $6, c.instrument_decls, line_of(@1)); }
  | INTEGER '-' '>' INTEGER '-' INTEGER '[' INTEGER ']'
      { declare_instrument(c, $1, $4, $6, $8, c.instrument_decls, line_of(@1)); }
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
