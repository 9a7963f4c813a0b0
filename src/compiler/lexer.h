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

class Compilation;

// The lexer's state belongs to the compilation it is handed
// (compilation.h): the tuning file being read (opened and closed by the
// compile sequence); the position (lexer_position, declared with the parser,
// which keeps one per symbol) and the characters read during this compile
// (see yylex for what counts), both reset by reset_lexer and advanced by
// yylex; the one-character pushback (the waiting character or EOF, and whether
// one is waiting), changed by read_character and unread_character and cleared
// by reset_lexer; and the keywords of the last two tokens, for the message
// of a keyword used as a name. The semantic value of a token is no state:
// yylex writes it where the parser asks for it.

struct ReservedWord {
  const char* word;  // upper case; null ends the table
  int token;
};
// German words first, then English; no word occurs twice.
extern const ReservedWord kReservedWords[];

// The keyword a syntax error is about, when the program used a keyword as
// a name (nullptr otherwise); token is the one that did not fit. It is that
// token when it is a keyword that begins no section (ROOT, KEY, ELSE, ...),
// or the section keyword before it when it is the "=" after one (TONE = ...:
// the keyword began a section, and the "=" after it did not fit).
const char* reserved_word_at_fault(const Compilation& c, int token);

// Resets the line counter, the character count and the pushback.
void reset_lexer(Compilation& c);
// Returns the next token code of the source_file of `c` and sets
// token_value for tokens with a value (an identifier, a number).
int yylex(Compilation& c, KLG_STYPE& token_value);

// The character pushed back into `c` if one waits, else the next character
// of `stream` (0..255, a CR before a LF dropped) or EOF.
int read_character(Compilation& c, std::FILE* stream);
void unread_character(Compilation& c, int character, std::FILE* stream);

}  // namespace kvar
