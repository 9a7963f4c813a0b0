// Tests of the lexer: the tokens, values, line and character counts that
// inputs give, and its two errors.
#include "compiler/lexer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/messages.h"

namespace kvar {
namespace {

std::string token_name(int token) {
  switch (token) {
    case IDENTIFIER:
      return "IDENTIFIER";
    case F_NUMBER:
      return "F_NUMBER";
    case INTEGER:
      return "INTEGER";
    case INTERVALL:
      return "INTERVALL";
    case WURZEL:
      return "WURZEL";
    case TON:
      return "TON";
    case TONSYSTEM:
      return "TONSYSTEM";
    case UMSTIMMUNG:
      return "UMSTIMMUNG";
    case HARMONIE:
      return "HARMONIE";
    case LOGIK:
      return "LOGIK";
    case FORM:
      return "FORM";
    case INSTRUMENT:
      return "INSTRUMENT";
    case TASTE:
      return "TASTE";
    case MIDI_IN:
      return "MIDI_IN";
    case MIDI_OUT:
      return "MIDI_OUT";
    case ANSONSTEN:
      return "ANSONSTEN";
  }
  if (token > 0 && token < 128) return std::string("'") + static_cast<char>(token) + "'";
  return "token " + std::to_string(token);
}

// Lexes the whole text and describes every token with its value, then the
// line counter and the character count: "INTEGER 3 F_NUMBER 1.5 | lines 0
// chars 8". A fatal error ends the description with its message. The
// lexer reads in `c`.
std::string lex(Compilation& c, const std::string& text) {
  std::FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  c.source_file = file;
  release_syntax_arena(c);
  reset_lexer(c);
  std::string out;
  try {
    KLG_STYPE value{};
    for (int token = yylex(c, value); token != 0; token = yylex(c, value)) {
      out += token_name(token);
      if (token == IDENTIFIER) out += std::string(" ") + value.identifier;
      if (token == INTEGER) out += " " + std::to_string(value.integer);
      if (token == F_NUMBER) {
        char number[64];
        auto end = std::to_chars(number, number + sizeof number, value.f_value).ptr;
        out += " " + std::string(number, end);
      }
      out += ' ';
    }
    out += "| lines " + std::to_string(c.lexer_location.first_line) + " chars " +
           std::to_string(c.characters_read);
  } catch (const CompilerError& e) {
    out += "| error " + std::to_string(e.nr()) + ": " + c.fatal_message;
  }
  std::fclose(file);
  c.source_file = nullptr;
  return out;
}

// The same in a compilation of its own.
std::string lex(const std::string& text) {
  Compilation c;
  return lex(c, text);
}

TEST(Lexer, Tokens) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"", "| lines 0 chars 1"},
      {"intervall Intervall INTERVAL", "INTERVALL INTERVALL INTERVALL | lines 0 chars 29"},
      {"wurzel root ton tone tonsystem tonesystem umstimmung retuning",
       "WURZEL WURZEL TON TON TONSYSTEM TONSYSTEM UMSTIMMUNG UMSTIMMUNG | lines 0 chars 62"},
      {"harmonie pattern logik logic form shifted midikanal midichannel",
       "HARMONIE HARMONIE LOGIK LOGIK FORM FORM INSTRUMENT INSTRUMENT | lines 0 chars 64"},
      {"taste key midiin midiout ansonsten else",
       "TASTE TASTE MIDI_IN MIDI_OUT ANSONSTEN ANSONSTEN | lines 0 chars 40"},
      // Only the exact words are keywords.
      {"MIDI_OUT intervalle tones x",
       "IDENTIFIER MIDI_OUT IDENTIFIER INTERVALLE IDENTIFIER TONES "
       "IDENTIFIER X | lines 0 chars 28"},
      // Numbers: no sign, a full stop makes a float even without digits after it.
      {"32767 32768 3.25 7. 0",
       "INTEGER 32767 F_NUMBER 32768 F_NUMBER 3.25 F_NUMBER 7 INTEGER 0 "
       "| lines 0 chars 22"},
      {"1.2.3", "F_NUMBER 1.2 '.' INTEGER 3 | lines 0 chars 6"},
      {"-5 0.1 00012 123456789012",
       "'-' INTEGER 5 F_NUMBER 0.1 INTEGER 12 F_NUMBER 123456789012 "
       "| lines 0 chars 26"},
      {"2:1 3abc", "INTEGER 2 ':' INTEGER 1 INTEGER 3 IDENTIFIER ABC | lines 0 chars 9"},
      // Hexadecimal constants: 16-bit patterns, their characters not counted.
      {"#1f", "INTEGER 31 | lines 0 chars 2"},
      {"# 1F #FFFF #8000 #0 #00ff",
       "INTEGER 31 INTEGER -1 INTEGER -32768 INTEGER 0 INTEGER 255 "
       "| lines 0 chars 10"},
      {"#\n  90 x", "INTEGER 144 IDENTIFIER X | lines 1 chars 4"},
      // Apostrophes are stored as a lower-case i.
      {"d' D' di a''_1 _x",
       "IDENTIFIER Di IDENTIFIER Di IDENTIFIER DI IDENTIFIER Aii_1 "
       "IDENTIFIER _X | lines 0 chars 18"},
      {"( ) * + , - . / : ; < = > @ [ ] { } ~",
       "'(' ')' '*' '+' ',' '-' '.' '/' ':' ';' '<' '=' '>' '@' '[' ']' '{' '}' '~' "
       "| lines 0 chars 38"},
      {"->>>", "'-' '>' '>' '>' | lines 0 chars 5"},
      // Comments: counted, not upper-cased, line breaks inside them counted.
      {"a \"x\ny\n\xE4$\" b\n", "IDENTIFIER A IDENTIFIER B | lines 3 chars 14"},
      {"a \"open\nend", "IDENTIFIER A | lines 1 chars 13"},
      {"\t a \n\n", "IDENTIFIER A | lines 2 chars 7"},
      // CR LF reads as one line break and one character; a lone CR ends a line.
      {"a\r\nb\rc", "IDENTIFIER A IDENTIFIER B IDENTIFIER C | lines 2 chars 6"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, lex(row.input)) << "input: " << row.input;
  }
}

TEST(Lexer, Errors) {
  struct Row {
    std::string input;
    std::string expected;
  };
  const std::string invalid = "| error 2: Ung\xFCltiges Zeichen im Quelltext: ";
  const std::string no_hex = "| error 78: Nach einem # folgt keine Hex-Ziffer ";
  const Row rows[] = {
      {"a\nb\n$", "IDENTIFIER A IDENTIFIER B " + invalid + "asc=36 (Zeile 3)"},
      {"\xE4", invalid + "asc=228 (Zeile 1)"},
      {"x = !", "IDENTIFIER X '=' " + invalid + "asc=33 (Zeile 1)"},
      {"\x01", invalid + "asc=1 (Zeile 1)"},
      {"\"\n\"\n%", invalid + "asc=37 (Zeile 3)"},
      {"#G", no_hex + "(Zeile 1)"},
      {"a\n#", "IDENTIFIER A " + no_hex + "(Zeile 2)"},
      {"#\n\n", no_hex + "(Zeile 3)"},
      // A fifth significant digit does not fit in 16 bits.
      {"#12345", invalid + "asc=53 (Zeile 1)"},
      {"#fffff", invalid + "asc=70 (Zeile 1)"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, lex(row.input)) << "input: " << row.input;
  }
}

TEST(Lexer, ErrorLineOfALexicalError) {
  Compilation c;
  lex(c, "x\n\n$");
  EXPECT_EQ(3, GETERRORLINE(&c));
  lex(c, "\n#");
  EXPECT_EQ(2, GETERRORLINE(&c));
}

TEST(Lexer, IdentifiersOfAnyLength) {
  for (std::size_t length : {1u, 9u, 10u, 11u, 19u, 20u, 5000u}) {
    std::string name(length, 'Q');
    EXPECT_EQ("IDENTIFIER " + name + " | lines 0 chars " + std::to_string(length + 1),
              lex(std::string(length, 'q')));
  }
  // The buffer grows in place: one allocation of 30 bytes for 25 letters.
  Compilation c;
  lex(c, std::string(25, 'x'));
  EXPECT_EQ(32, c.syntax_first_block->used);
}

TEST(Lexer, InitClearsThePushback) {
  // A compile interrupted after a pushback must not hand that character to
  // the next file.
  Compilation c;
  EXPECT_EQ("IDENTIFIER A | error 2: Ung\xFCltiges Zeichen im Quelltext: asc=36 (Zeile 1)",
            lex(c, "a$"));
  EXPECT_EQ("IDENTIFIER B | lines 0 chars 2", lex(c, "b"));
}

}  // namespace
}  // namespace kvar
