// Lexer of the tuning language.
//
// yylex reads one character at a time through read_character and decides by
// the first character of a token what it is; a token's end is found by
// reading one character too many and pushing it back. Letters are upper-cased
// as they are read (outside comments), which makes keywords and identifiers
// case-insensitive. Numbers are collected as text and converted once, so that
// 3.25 or 0.1 become the nearest double. Identifiers grow in place in the
// syntax arena, 10 bytes at a time, and have no length limit: one that
// outgrows what a syntax block can hold is finished in a string and kept in a
// large piece that is released with the arena (xmalloc_large).
//
// The words SCALA and KBM followed by a name in angle brackets are one
// token each, the name kept as written (SCALA <meantone.scl>).
//
// Line ends: a CR directly before a LF is dropped, so CR LF files read like
// LF files; a CR on its own also ends a line.
#include "compiler/lexer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/messages.h"

namespace kvar {

const ReservedWord kReservedWords[] = {
    {"INTERVALL", INTERVALL},
    {"WURZEL", WURZEL},
    {"TON", TON},
    {"TONSYSTEM", TONSYSTEM},
    {"UMSTIMMUNG", UMSTIMMUNG},
    {"HARMONIE", HARMONIE},
    {"LOGIK", LOGIK},
    {"FORM", FORM},
    {"MIDIKANAL", INSTRUMENT},
    {"TASTE", TASTE},
    {"MIDIIN", MIDI_IN},
    {"MIDIOUT", MIDI_OUT},
    {"ANSONSTEN", ANSONSTEN},
    {"INTERVAL", INTERVALL},
    {"ROOT", WURZEL},
    {"TONE", TON},
    {"TONESYSTEM", TONSYSTEM},
    {"RETUNING", UMSTIMMUNG},
    {"PATTERN", HARMONIE},
    {"LOGIC", LOGIK},
    {"SHIFTED", FORM},
    {"MIDICHANNEL", INSTRUMENT},
    {"KEY", TASTE},
    {"ELSE", ANSONSTEN},
    {nullptr, 0},
};

namespace {

constexpr std::size_t kIdentifierStep = 10;
// Identifiers longer than this leave the block they started in. Below half a
// block, so the buffer could still have grown in place or moved once.
constexpr std::size_t kIdentifierInBlock = kSyntaxBlockSize / 2;

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads and counts one character.
int read_char() {
  ++compilation().characters_read;
  return read_character(compilation().source_file);
}

// Pushes back a counted character, so that it counts once in total.
void unread_char(int c) {
  --compilation().characters_read;
  unread_character(c, compilation().source_file);
}

int current_line() { return compilation().lexer_location.first_line + 1; }

double to_double(const std::string& digits) {
  double value = 0.0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
  return value;
}

// A number: digits, optionally a full stop and more digits. Without a full
// stop, values above 32767 are F_NUMBER, the others INTEGER.
int read_number(int first) {
  std::string digits(1, static_cast<char>(first));
  int c = read_char();
  while (is_digit(c)) {
    digits += static_cast<char>(c);
    c = read_char();
  }
  if (c == '.') {
    digits += '.';
    c = read_char();
    while (is_digit(c)) {
      digits += static_cast<char>(c);
      c = read_char();
    }
    unread_char(c);
    if (digits.back() == '.') digits.pop_back();
    compilation().token_value.f_value = to_double(digits);
    return F_NUMBER;
  }
  unread_char(c);
  double value = to_double(digits);
  if (value > 32767.0) {
    compilation().token_value.f_value = value;
    return F_NUMBER;
  }
  compilation().token_value.integer = static_cast<int>(value);
  return INTEGER;
}

// A hexadecimal constant after '#': blanks and line breaks may come first.
// The constant's characters are not counted in characters_read;
// its line breaks do advance the line counter so later lines stay right.
// The value is a 16-bit pattern; a digit that would need a 17th bit is an
// invalid character rather than a silently wrapped value.
int read_hex_constant() {
  int c = read_character(compilation().source_file);
  while (c == ' ' || c == '\t' || c == '\n') {
    if (c == '\n') ++compilation().lexer_location.first_line;
    c = read_character(compilation().source_file);
  }
  if (hex_value(c) < 0) fatal_error(kErrorNoHexDigit, current_line());
  unsigned value = 0;
  for (; hex_value(c) >= 0; c = read_character(compilation().source_file)) {
    value = value * 16 + static_cast<unsigned>(hex_value(c));
    if (value > 0xFFFF) fatal_error(kErrorBadCharacter, upper(c), current_line());
  }
  unread_character(c, compilation().source_file);
  compilation().token_value.integer = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return INTEGER;
}

// After the words SCALA and KBM: blanks and line breaks, then a file name
// between "<" and ">", kept as written (case, dots and slashes; a double
// quote there is part of the name, not a comment). Without a "<" next the
// word stays an identifier and nothing but the blanks has been read, so
// programs that name a tone SCALA still compile. A name that is empty or
// runs into a line end is a faulty tone-system declaration.
const char* read_file_name() {
  int c = read_char();
  while (c == ' ' || c == '\t' || c == '\n') {
    if (c == '\n') ++compilation().lexer_location.first_line;
    c = read_char();
  }
  if (c != '<') {
    unread_char(c);
    return nullptr;
  }
  std::string name;
  for (c = read_char(); c != '>'; c = read_char()) {
    if (c == EOF || c == '\n') fatal_error(kErrorBadToneSystemDeclaration, current_line());
    name += static_cast<char>(c);
  }
  if (name.empty()) fatal_error(kErrorBadToneSystemDeclaration, current_line());
  char* text = static_cast<char*>(xmalloc_large(name.size() + 1));
  std::memcpy(text, name.c_str(), name.size() + 1);
  return text;
}

bool continues_identifier(int c) { return is_letter(c) || is_digit(c) || c == '_' || c == '\''; }

// An identifier or keyword; `first` is already upper-cased.
int read_identifier(int first) {
  std::size_t capacity = kIdentifierStep;
  char* text = static_cast<char*>(xmalloc(capacity));
  std::size_t length = 0;
  std::string lang;  // the whole text, once it has outgrown the arena buffer
  int c = first;
  while (continues_identifier(c)) {
    const char characters = (c == '\'') ? 'i' : static_cast<char>(c);
    if (!lang.empty()) {
      lang += characters;
    } else if (length + 1 >= capacity && capacity + kIdentifierStep > kIdentifierInBlock) {
      lang.assign(text, length);
      lang += characters;
    } else {
      if (length + 1 >= capacity) {
        capacity += kIdentifierStep;
        text = static_cast<char*>(xrealloc(text, capacity));
      }
      text[length++] = characters;
    }
    c = upper(read_char());
  }
  unread_char(c);
  if (!lang.empty()) {
    // No keyword is this long.
    text = static_cast<char*>(xmalloc_large(lang.size() + 1));
    std::memcpy(text, lang.c_str(), lang.size() + 1);
    compilation().token_value.identifier = text;
    return IDENTIFIER;
  }
  text[length] = '\0';
  const bool scala = std::strcmp(text, "SCALA") == 0;
  if (scala || std::strcmp(text, "KBM") == 0) {
    if (const char* file = read_file_name()) {
      compilation().token_value.identifier = const_cast<char*>(file);
      return scala ? SCALA_DATEI : KBM_DATEI;
    }
  }
  for (const ReservedWord* r = kReservedWords; r->word != nullptr; ++r) {
    if (std::strcmp(r->word, text) == 0) {
      xfree(text);
      return r->token;
    }
  }
  compilation().token_value.identifier = text;
  return IDENTIFIER;
}

bool is_single_character(int c) {
  return c > 0 && c < 128 && std::strchr("()*+,-./:;<=>@[]{}~", c) != nullptr;
}

}  // namespace

void reset_lexer() {
  compilation().lexer_location.first_line = 0;
  compilation().characters_read = 0;
  // A compile that ended in an error may have left a character of its file
  // waiting; it must not appear in the next file.
  compilation().pushed_back_character = EOF;
  compilation().has_pushed_back = 0;
}

int read_character(std::FILE* stream) {
  if (compilation().has_pushed_back) {
    compilation().has_pushed_back = 0;
    return compilation().pushed_back_character;
  }
  int c = std::getc(stream);
  if (c == '\r') {
    int next = std::getc(stream);
    if (next != '\n' && next != EOF) std::ungetc(next, stream);
    return '\n';
  }
  return c;
}

void unread_character(int c, std::FILE*) {
  compilation().pushed_back_character = c;
  compilation().has_pushed_back = 1;
}

int yylex() {
  for (;;) {
    int c = upper(read_char());
    if (c == ' ' || c == '\t' || c == '\n') {
      if (c == '\n') ++compilation().lexer_location.first_line;
      continue;
    }
    if (c == '"') {
      // A comment ends at the next double quote or at the end of the file.
      // A zero byte is refused here as everywhere else, so that reading
      // stops at it (a sparse file of zeros is not read to its end).
      do {
        c = read_char();
        if (c == '\n') ++compilation().lexer_location.first_line;
        if (c == 0) fatal_error(kErrorBadCharacter, c, current_line());
      } while (c != '"' && c != EOF);
      continue;
    }
    if (c == EOF) return 0;
    if (is_digit(c)) return read_number(c);
    if (c == '#') return read_hex_constant();
    if (is_letter(c) || c == '_' || c == '\'') return read_identifier(c);
    if (is_single_character(c)) return c;
    fatal_error(kErrorBadCharacter, c, current_line());
  }
}

}  // namespace kvar
