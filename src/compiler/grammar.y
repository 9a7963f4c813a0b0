/* Grammar of the tuning language (stub: tokens only). */
%define api.prefix {klg_}

%code requires {
namespace kvar {
int yyparse();
}
}

%code top {
// The lexer's header comes before the parser's own renaming macros
// (yylex, yylval, ...), which would otherwise rewrite its declarations.
#include "compiler/lexer.h"
}

%code {
#define klg_lex kvar::yylex
static void klg_error(const char*) {}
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

%%
start: %empty ;
%%
// The generated parser is klg_parse; its renaming macro must not turn this
// wrapper into a call of itself.
#undef yyparse
namespace kvar {
int yyparse() { return ::klg_parse() == 0 ? 0 : 1; }
}
