// Lexer of the tuning language: turns the tuning file into the tokens of the
// grammar, one per call of yylex.
//
// It reads the file through a one-character pushback, folds letters to upper
// case, skips blanks, line breaks and comments ("..."), counts lines and
// characters, and recognises numbers, hexadecimal constants (#1F), identifiers
// (letters, digits, underscores and apostrophes, an apostrophe stored as a
// lower-case i), the keywords of both languages and the single punctuation
// characters. Identifier texts live in the syntax arena and are never copied.
#pragma once

#include <cstdio>

#include "grammar.tab.h"

namespace kvar {

// The tuning file being read. Opened and closed by the compile sequence.
extern std::FILE* source_file;

// Position of the lexer (lexer_position, declared with the parser, which
// keeps one per symbol). Reset by reset_lexer, advanced by yylex.
extern lexer_position yylloc;

// Characters read during this compile (see yylex for what counts). Reset by
// reset_lexer, advanced by yylex.
extern long characters_read;

// The one-character pushback: the waiting character (or EOF) and whether one
// is waiting. Changed by read_character and unread_character, cleared by reset_lexer.
extern int pushed_back_character;
extern int has_pushed_back;

// The semantic value of the token yylex returned last (the parser's own).
extern KLG_STYPE& yylval;

struct ReservedWord {
  const char* word;  // upper case; null ends the table
  int token;
};
// German words first, then English; no word occurs twice.
extern const ReservedWord kReservedWords[];

// Resets the line counter, the character count and the pushback.
void reset_lexer();
// Returns the next token code and sets yylval for tokens with a value.
int yylex();

// The pushed-back character if one waits, else the next character of
// `stream` (0..255, a CR before a LF dropped) or EOF.
int read_character(std::FILE* stream);
void unread_character(int c, std::FILE* stream);

}  // namespace kvar
