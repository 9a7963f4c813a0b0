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
%param {kvar::Compilation& context}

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

// The lexer by its own names, before the renaming macros hide them.
namespace {
int next_token() { return kvar::yylex(); }
kvar::lexer_position lexer_position_now() { return kvar::compilation().lexer_location; }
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
  int token = next_token();
  *value = c.token_value;
  *location = lexer_position_now();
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
int line() { return lexer_position_now().first_line + 1; }

// Line of a token of the rule, as messages show it: a declaration keeps the
// line of its name.
int zeile_von(const lexer_position& where) { return where.first_line + 1; }

// Grows the three stacks (states, values, positions) into new memory of the
// syntax arena; the old stacks are abandoned. Leaves everything as it is
// when no growth is left, which makes the parser give up.
template <typename T>
void grow_stack(T** stack, long bytes, long grown) {
  T* grown_stack = static_cast<T*>(xmalloc(static_cast<std::size_t>(grown) * sizeof(T)));
  std::memcpy(grown_stack, *stack, static_cast<std::size_t>(bytes));
  *stack = grown_stack;
}

template <typename State, typename Value, typename Position>
void grow_parser_stacks(const char*, State** states, long state_bytes, Value** values,
                        long value_bytes, Position** positions, long position_bytes, long* size) {
  long grown = next_parser_stack_size(*size);
  if (grown == *size) {
    return;
  }
  grow_stack(states, state_bytes, grown);
  grow_stack(values, value_bytes, grown);
  grow_stack(positions, position_bytes, grown);
  *size = grown;
}

}  // namespace

#define YYINITDEPTH kParserInitialDepth
#define YYMAXDEPTH kParserMaxDepth
#define yyoverflow(message, states, state_bytes, values, value_bytes, positions, position_bytes, size) \
  grow_parser_stacks(message, states, state_bytes, values, value_bytes, positions, position_bytes, size)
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

%type <f_value> zahlwert
%type <integer> bezugstaste_angabe breiten_operator

%%

/* A program: sections in any order, any of them repeated. */
start
  : %empty
  | start INTERVALL intervall_dekle
  | start TON ton_dekle
  | start TONSYSTEM tonsystem_dekle
  | start UMSTIMMUNG umstimmung_dekle
  | start HARMONIE harmonie_dekle
  | start LOGIK logik_dekle
  | start INSTRUMENT instrument_dekle
  | start error                         { fatal_error(kErrorSyntax, line()); }
  ;

intervall_dekle : %empty | intervall_dekle komplex_init intervall_dekl ;
ton_dekle       : %empty | ton_dekle komplex_init ton_dekl ;
tonsystem_dekle : %empty | tonsystem_dekle ton_liste_init tonsystem_dekl ;
umstimmung_dekle: %empty | umstimmung_dekle umstimmung_dekl ;
harmonie_dekle  : %empty | harmonie_dekle harmonie_dekl ;
logik_dekle     : %empty | logik_dekle ausloeser_init logik_dekl ;
instrument_dekle: %empty | instrument_dekle instrument_dekl ;

/* Resets run at the start of the construct they prepare. */
komplex_init    : %empty                { begin_terms(); } ;
ton_liste_init  : %empty                { begin_positions(); } ;
ausloeser_init  : %empty                { begin_trigger(); } ;
argument_init   : %empty                { begin_arguments(); } ;
integer_init    : %empty                { begin_bytes(); } ;
aktions_init    : %empty                { begin_actions(); } ;
ausdrucks_init  : %empty                { begin_retuning_tones(); } ;
case_init       : %empty                { begin_branches(); } ;
tasten_init     : %empty                { begin_keys(); } ;

zahlwert
  : F_NUMBER                            { $$ = $1; }
  | INTEGER                             { $$ = $1; }
  ;

/* An interval expression: a sum of interval names with optional factors,
   each term appended to the current term list in source order. */
komplex_ausdruck
  : erster_anteil
  | komplex_ausdruck weiterer_anteil
  ;

erster_anteil
  : IDENTIFIER                          { add_term(1.0, $1); }
  | zahlwert IDENTIFIER                 { add_term($1, $2); }
  ;

weiterer_anteil
  : '+' IDENTIFIER                      { add_term(1.0, $2); }
  | '-' IDENTIFIER                      { add_term(-1.0, $2); }
  | '+' zahlwert IDENTIFIER             { add_term($2, $3); }
  | '-' zahlwert IDENTIFIER             { add_term(-$2, $3); }
  ;

/* name = a : b  |  name = n WURZEL x  |  name = interval expression */
intervall_dekl
  : IDENTIFIER '=' zahlwert ':' zahlwert
      {
        if (std::fabs($5) > 0.001)
          declare_interval($1, $3 / $5, zeile_von(@1));
        else
          fatal_error(kErrorBadInterval, $1);
      }
  | IDENTIFIER '=' zahlwert WURZEL zahlwert
      {
        if (std::fabs($3) > 0.001)
          declare_interval($1, std::pow($5, 1.0 / $3), zeile_von(@1));
        else
          fatal_error(kErrorBadInterval, $1);
      }
  | IDENTIFIER '=' komplex_ausdruck     { declare_interval_terms($1, zeile_von(@1)); }
  | IDENTIFIER '=' error                { fatal_error(kErrorBadIntervalDeclaration, $1); }
  | IDENTIFIER error                    { fatal_error(kErrorExpected, "'='", line()); }
  ;

/* name = frequency  |  name = tone [ +/- interval expression ] */
ton_dekl
  : IDENTIFIER '=' zahlwert             { declare_tone($1, $3, zeile_von(@1)); }
  | IDENTIFIER '=' IDENTIFIER           { declare_tone_plus($1, $3, zeile_von(@1)); }
  | IDENTIFIER '=' IDENTIFIER '+' komplex_ausdruck
                                        { declare_tone_plus($1, $3, zeile_von(@1)); }
  | IDENTIFIER '=' IDENTIFIER '-' komplex_ausdruck
                                        { declare_tone_minus($1, $3, zeile_von(@1)); }
  | IDENTIFIER '=' error                { fatal_error(kErrorBadToneDeclaration, $1); }
  ;

/* name = anchor key [ tones of one period ] [-] period interval
   name = SCALA <scale.scl> [KBM <mapping.kbm>]   (tones, anchor and period
   from the Scala files, read after the parse) */
tonsystem_dekl
  : IDENTIFIER '=' INTEGER '[' tonsystem_toene ']' komplex_init komplex_ausdruck
                                        { declare_tone_system($1, $3, zeile_von(@1)); }
  | IDENTIFIER '=' INTEGER '[' tonsystem_toene ']' komplex_init '-' komplex_ausdruck
                                        { declare_tone_system_falling($1, $3, zeile_von(@1)); }
  | IDENTIFIER '=' SCALA_DATEI          { declare_scala_tone_system($1, $3, nullptr, zeile_von(@1)); }
  | IDENTIFIER '=' SCALA_DATEI KBM_DATEI
                                        { declare_scala_tone_system($1, $3, $4, zeile_von(@1)); }
  ;

tonsystem_toene
  : tonsystem_ton
  | tonsystem_toene ',' tonsystem_ton
  ;

/* A position of a tone system: a tone name, or empty for a key without one. */
tonsystem_ton
  : IDENTIFIER                          { add_tone_system_position($1); }
  | %empty                              { add_tone_system_position(nullptr); }
  | error                               { fatal_error(kErrorBadToneSystemDeclaration, line()); }
  ;

parameter_namen
  : IDENTIFIER                          { add_parameter($1); }
  | parameter_namen ',' IDENTIFIER      { add_parameter($3); }
  | error                               { fatal_error(kErrorBadParameterList, line()); }
  ;

argumente
  : argument_eintrag
  | argumente ',' argument_eintrag
  | error                               { fatal_error(kErrorBadParameterList, line()); }
  ;

argument_eintrag
  : IDENTIFIER                          { add_parameter_argument($1); }
  | INTEGER                             { add_number_argument($1); }
  | '-' INTEGER                         { add_number_argument(-static_cast<double>($2)); }
  ;

zahlenliste
  : INTEGER                             { add_byte($1); }
  | zahlenliste ',' INTEGER             { add_byte($3); }
  | error                               { fatal_error(kErrorBadMidiList, line()); }
  ;

/* name [ ( parameters ) ] = body. The retuning is begun right after its
   name, takes its parameter list after '=' and is appended when the body is
   complete. */
umstimmung_dekl
  : umstimmung_kopf '=' parameter_eintrag umstimmungs_koerper
                                        { declare_retuning(); }
  | umstimmung_kopf '(' parameter_namen ')' '=' parameter_eintrag umstimmungs_koerper
                                        { declare_retuning(); }
  ;

umstimmung_kopf
  : IDENTIFIER                          { begin_retuning($1, zeile_von(@1)); begin_parameters(); }
  ;

parameter_eintrag
  : %empty                              { take_retuning_parameters(); }
  ;

breiten_operator
  : '+'                                 { $$ = '+'; }
  | '-'                                 { $$ = '-'; }
  | '*'                                 { $$ = '*'; }
  | '/'                                 { $$ = '/'; }
  ;

umstimmungs_koerper
    /* n[]  and  @+n[]  @-n[]: the anchor key */
  : INTEGER '[' ']'                     { retuning_is_anchor_absolute(kvar::argument_number, $1, nullptr); }
  | IDENTIFIER '[' ']'                  { retuning_is_anchor_absolute(kvar::argument_parameter, 0, $1); }
  | '@' '+' INTEGER '[' ']'             { retuning_is_anchor_relative(kvar::argument_number, $3, nullptr, '+'); }
  | '@' '+' IDENTIFIER '[' ']'          { retuning_is_anchor_relative(kvar::argument_parameter, 0, $3, '+'); }
  | '@' '-' INTEGER '[' ']'             { retuning_is_anchor_relative(kvar::argument_number, $3, nullptr, '-'); }
  | '@' '-' IDENTIFIER '[' ']'          { retuning_is_anchor_relative(kvar::argument_parameter, 0, $3, '-'); }
    /* [<<n>>]  and  [<<@op n>>]: the width */
  | '[' '<' '<' INTEGER '>' '>' ']'     { retuning_is_width_absolute(kvar::argument_number, $4, nullptr); }
  | '[' '<' '<' IDENTIFIER '>' '>' ']'  { retuning_is_width_absolute(kvar::argument_parameter, 0, $4); }
  | '[' '<' '<' '@' breiten_operator INTEGER '>' '>' ']'
                                        { retuning_is_width_relative(kvar::argument_number, $6, nullptr, static_cast<char>($5)); }
  | '[' '<' '<' '@' breiten_operator IDENTIFIER '>' '>' ']'
                                        { retuning_is_width_relative(kvar::argument_parameter, 0, $6, static_cast<char>($5)); }
    /* [ positions ]: new tones for the keys of one period */
  | '[' ausdrucks_init ausdrucksliste ']'
                                        { retuning_is_tones_changed(); }
    /* [] period  and  []@+ / []@- interval: the period */
  | '[' ']' komplex_init komplex_ausdruck
                                        { retuning_is_period_absolute(); }
  | '[' ']' komplex_init '-' komplex_ausdruck
                                        { retuning_is_period_absolute_falling(); }
  | '[' ']' '@' '+' komplex_init komplex_ausdruck
                                        { retuning_is_period_plus(); }
  | '[' ']' '@' '-' komplex_init komplex_ausdruck
                                        { retuning_is_period_minus(); }
    /* { actions }: a bundle */
  | '{' aktions_init actions '}'       { retuning_is_bundle(); }
    /* selector { branches }: a case */
  | INTEGER '{' case_init case_zweige '}'
                                        { retuning_is_case_of_number($1); }
  | IDENTIFIER '{' case_init case_zweige '}'
                                        { retuning_is_case_of_parameter($1); }
  | MIDI_OUT '(' integer_init zahlenliste ')'
                                        { retuning_is_midi_out(); }
  | error                               { fatal_error(kErrorBadRetuning, line()); }
  ;

/* Positions separated by commas, each an expression or empty; a single
   empty position would be "[ ]", the start of a period retuning. */
ausdrucksliste
  : ausdruck
  | mehrere_positionen
  ;

mehrere_positionen
  : position ',' position
  | mehrere_positionen ',' position
  ;

position
  : ausdruck
  | %empty                              { begin_terms(); add_retuning_tone(nullptr); }
  ;

ausdruck
  : IDENTIFIER                          { add_retuning_tone($1); }
  | '@'                                 { add_retuning_tone("@"); }
  | IDENTIFIER '+' komplex_init komplex_ausdruck
                                        { add_retuning_tone_plus($1); }
  | '@' '+' komplex_init komplex_ausdruck
                                        { add_retuning_tone_plus("@"); }
  | IDENTIFIER '-' komplex_init komplex_ausdruck
                                        { add_retuning_tone_minus($1); }
  | '@' '-' komplex_init komplex_ausdruck
                                        { add_retuning_tone_minus("@"); }
  ;

actions
  : action
  | actions ',' action
  ;

/* A call with or without arguments, or MIDI bytes to send. */
action
  : IDENTIFIER                          { begin_arguments(); add_call_action($1); }
  | IDENTIFIER '(' argument_init argumente ')'
                                        { add_call_action($1); }
  | MIDI_OUT '(' integer_init zahlenliste ')'
                                        { add_midi_out_action(); }
  ;

case_zweige
  : case_zweig
  | case_zweige case_zweig
  ;

/* label -> actions, with a number, a negative number or ANSONSTEN */
case_zweig
  : INTEGER '-' '>' aktions_init actions
                                        { add_case_branch($1); }
  | '-' INTEGER '-' '>' aktions_init actions
                                        { add_case_branch(-$2); }
  | ANSONSTEN '-' '>' aktions_init actions
                                        { add_default_branch(); }
  ;

/* name = { keys } [ . reference key ] */
harmonie_dekl
  : IDENTIFIER '=' '{' tasten_init harmonie_tasten '}' bezugstaste_angabe
                                        { declare_harmony($1, $7, zeile_von(@1)); }
  | IDENTIFIER '=' error                { fatal_error(kErrorBadHarmonyDeclaration, $1); }
  ;

harmonie_tasten
  : harmonie_taste
  | harmonie_tasten ',' harmonie_taste
  ;

harmonie_taste
  : INTEGER                             { add_harmony_key($1, '+'); }
  | '*' INTEGER                         { add_harmony_key($2, '*'); }
  ;

bezugstaste_angabe
  : %empty                              { $$ = -1; }
  | '.' INTEGER                         { $$ = $2; }
  ;

/* name trigger = [ initial tuning ] [ rules ]. The logic is appended when
   its head is complete; its rules are attached at the closing bracket. */
logik_dekl
  : IDENTIFIER ausloeser_angabe '=' '['
      { declare_logic($1, nullptr, zeile_von(@1)); begin_rules(); }
    anweisungen ']'                     { complete_logic($1); }
  | IDENTIFIER ausloeser_angabe '=' IDENTIFIER '['
      { declare_logic($1, $4, zeile_von(@1)); begin_rules(); }
    anweisungen ']'                     { complete_logic($1); }
  ;

anweisungen
  : %empty
  | anweisungen anweisung_regel
  ;

/* trigger -> action  |  trigger -> { actions } */
anweisung_regel
  : ausloeser_angabe '-' '>' '{' aktions_init actions '}'
                                        { add_rule(); }
  | ausloeser_angabe '-' '>' aktions_init action
                                        { add_rule(); }
  ;

ausloeser_angabe
  : ANSONSTEN                           { trigger_is_default(); }
  | harmoniebezeichner                  { trigger_is_harmony(); }
  | FORM harmoniebezeichner             { trigger_is_harmony_form(); }
  | TASTE IDENTIFIER                    { trigger_is_key($2); }
  | MIDI_IN '(' integer_init zahlenliste ')'
                                        { trigger_is_midi_in(); }
  ;

/* [key ~] harmony [~ key] */
harmoniebezeichner
  : INTEGER '~' IDENTIFIER '~' INTEGER  { set_harmony_reference($1, $3, $5); }
  | IDENTIFIER '~' INTEGER              { set_harmony_reference(-1, $1, $3); }
  | INTEGER '~' IDENTIFIER              { set_harmony_reference($1, $3, -1); }
  | IDENTIFIER                          { set_harmony_reference(-1, $1, -1); }
  ;

/* input channel -> output channels [ redirection channel ] */
instrument_dekl
  : INTEGER '-' '>' INTEGER             { declare_instrument($1, $4, $4, 0, compilation().instrument_decls); }
  | INTEGER '-' '>' INTEGER '-' INTEGER { declare_instrument($1, $4, $6, 0, compilation().instrument_decls); }
  | INTEGER '-' '>' '[' INTEGER ']'     { declare_instrument($1, 0, 0, $5, compilation().instrument_decls); }
  | INTEGER '-' '>' INTEGER '[' INTEGER ']'
                                        { declare_instrument($1, $4, $4, $6, compilation().instrument_decls); }
  | INTEGER '-' '>' INTEGER '-' INTEGER '[' INTEGER ']'
                                        { declare_instrument($1, $4, $6, $8, compilation().instrument_decls); }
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
  CompilationScope scope(c);
  return ::klg_parse(c) == 0 ? 0 : 1;
}
}  // namespace kvar
