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
// The words SCALA, KBM and TUN followed by a name in angle brackets are one
// token each, the name kept as written (SCALA <meantone.scl>). The keywords
// of the last two tokens are kept, so that a syntax error can tell a
// keyword used as a name.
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
int read_char(Compilation& c) {
  ++c.characters_read;
  return read_character(c, c.source_file);
}

// Pushes back a counted character, so that it counts once in total.
void unread_char(Compilation& c, int character) {
  --c.characters_read;
  unread_character(c, character, c.source_file);
}

int current_line(const Compilation& c) { return c.lexer_location.first_line + 1; }

double to_double(const std::string& digits) {
  double value = 0.0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
  return value;
}

// A number: digits, optionally a full stop and more digits. Without a full
// stop, values above 32767 are F_NUMBER, the others INTEGER.
int read_number(Compilation& c, int first, KLG_STYPE& token_value) {
  std::string digits(1, static_cast<char>(first));
  int ch = read_char(c);
  while (is_digit(ch)) {
    digits += static_cast<char>(ch);
    ch = read_char(c);
  }
  if (ch == '.') {
    digits += '.';
    ch = read_char(c);
    while (is_digit(ch)) {
      digits += static_cast<char>(ch);
      ch = read_char(c);
    }
    unread_char(c, ch);
    if (digits.back() == '.') digits.pop_back();
    token_value.f_value = to_double(digits);
    return F_NUMBER;
  }
  unread_char(c, ch);
  double value = to_double(digits);
  if (value > 32767.0) {
    token_value.f_value = value;
    return F_NUMBER;
  }
  token_value.integer = static_cast<int>(value);
  return INTEGER;
}

// A hexadecimal constant after '#': blanks and line breaks may come first.
// The constant's characters are not counted in characters_read;
// its line breaks do advance the line counter so later lines stay right.
// The value is a 16-bit pattern; a digit that would need a 17th bit is an
// invalid character rather than a silently wrapped value.
int read_hex_constant(Compilation& c, KLG_STYPE& token_value) {
  int ch = read_character(c, c.source_file);
  while (ch == ' ' || ch == '\t' || ch == '\n') {
    if (ch == '\n') ++c.lexer_location.first_line;
    ch = read_character(c, c.source_file);
  }
  if (hex_value(ch) < 0) fatal_error(c, kErrorNoHexDigit, current_line(c));
  unsigned value = 0;
  for (; hex_value(ch) >= 0; ch = read_character(c, c.source_file)) {
    value = value * 16 + static_cast<unsigned>(hex_value(ch));
    if (value > 0xFFFF) fatal_error(c, kErrorBadCharacter, upper(ch), current_line(c));
  }
  unread_character(c, ch, c.source_file);
  token_value.integer = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return INTEGER;
}

// After the words SCALA, KBM and TUN: blanks and line breaks, then a file name
// between "<" and ">", kept as written (case, dots and slashes; a double
// quote there is part of the name, not a comment). Without a "<" next the
// word stays an identifier and nothing but the blanks has been read, so
// programs that name a tone SCALA still compile. A name that is empty or
// runs into a line end is a faulty tone-system declaration.
const char* read_file_name(Compilation& c) {
  int ch = read_char(c);
  while (ch == ' ' || ch == '\t' || ch == '\n') {
    if (ch == '\n') ++c.lexer_location.first_line;
    ch = read_char(c);
  }
  if (ch != '<') {
    unread_char(c, ch);
    return nullptr;
  }
  std::string name;
  for (ch = read_char(c); ch != '>'; ch = read_char(c)) {
    if (ch == EOF || ch == '\n') fatal_error(c, kErrorBadToneSystemDeclaration, current_line(c));
    name += static_cast<char>(ch);
  }
  if (name.empty()) fatal_error(c, kErrorBadToneSystemDeclaration, current_line(c));
  char* text = static_cast<char*>(xmalloc_large(c, name.size() + 1));
  std::memcpy(text, name.c_str(), name.size() + 1);
  return text;
}

bool continues_identifier(int ch) {
  return is_letter(ch) || is_digit(ch) || ch == '_' || ch == '\'';
}

// An identifier or keyword; `first` is already upper-cased.
int read_identifier(Compilation& c, int first, KLG_STYPE& token_value) {
  std::size_t capacity = kIdentifierStep;
  char* text = static_cast<char*>(xmalloc(c, capacity));
  std::size_t length = 0;
  std::string long_text;  // the whole text, once it has outgrown the arena buffer
  int ch = first;
  while (continues_identifier(ch)) {
    const char characters = (ch == '\'') ? 'i' : static_cast<char>(ch);
    if (!long_text.empty()) {
      long_text += characters;
    } else if (length + 1 >= capacity && capacity + kIdentifierStep > kIdentifierInBlock) {
      long_text.assign(text, length);
      long_text += characters;
    } else {
      if (length + 1 >= capacity) {
        capacity += kIdentifierStep;
        text = static_cast<char*>(xrealloc(c, text, capacity));
      }
      text[length++] = characters;
    }
    ch = upper(read_char(c));
  }
  unread_char(c, ch);
  if (!long_text.empty()) {
    // No keyword is this long.
    text = static_cast<char*>(xmalloc_large(c, long_text.size() + 1));
    std::memcpy(text, long_text.c_str(), long_text.size() + 1);
    token_value.identifier = text;
    return IDENTIFIER;
  }
  text[length] = '\0';
  const bool scala = std::strcmp(text, "SCALA") == 0;
  const bool tun = std::strcmp(text, "TUN") == 0;
  if (scala || tun || std::strcmp(text, "KBM") == 0) {
    if (const char* file = read_file_name(c)) {
      token_value.identifier = const_cast<char*>(file);
      return scala ? SCALA_FILE : tun ? TUN_FILE : KBM_FILE;
    }
  }
  for (const ReservedWord* r = kReservedWords; r->word != nullptr; ++r) {
    if (std::strcmp(r->word, text) == 0) {
      xfree(text);
      c.keyword_read = r->word;
      c.keyword_read_token = r->token;
      return r->token;
    }
  }
  token_value.identifier = text;
  return IDENTIFIER;
}

bool is_single_character(int ch) {
  return ch > 0 && ch < 128 && std::strchr("()*+,-./:;<=>@[]{}~", ch) != nullptr;
}

bool begins_section(int token) {
  return token == INTERVALL || token == TON || token == TONSYSTEM || token == UMSTIMMUNG ||
         token == HARMONIE || token == LOGIK || token == INSTRUMENT;
}

}  // namespace

const char* reserved_word_at_fault(const Compilation& c, int token) {
  if (c.keyword_read != nullptr && token == c.keyword_read_token && !begins_section(token))
    return c.keyword_read;
  if (token == '=' && c.keyword_before != nullptr && begins_section(c.keyword_before_token))
    return c.keyword_before;
  return nullptr;
}

void reset_lexer(Compilation& c) {
  c.lexer_location.first_line = 0;
  c.characters_read = 0;
  // A compile that ended in an error may have left a character of its file
  // waiting; it must not appear in the next file.
  c.pushed_back_character = EOF;
  c.has_pushed_back = 0;
  c.keyword_read = c.keyword_before = nullptr;
  c.keyword_read_token = c.keyword_before_token = 0;
}

int read_character(Compilation& c, std::FILE* stream) {
  if (c.has_pushed_back) {
    c.has_pushed_back = 0;
    return c.pushed_back_character;
  }
  int ch = std::getc(stream);
  if (ch == '\r') {
    int next = std::getc(stream);
    if (next != '\n' && next != EOF) std::ungetc(next, stream);
    return '\n';
  }
  return ch;
}

void unread_character(Compilation& c, int character, std::FILE*) {
  c.pushed_back_character = character;
  c.has_pushed_back = 1;
}

int yylex(Compilation& c, KLG_STYPE& token_value) {
  c.keyword_before = c.keyword_read;
  c.keyword_before_token = c.keyword_read_token;
  c.keyword_read = nullptr;
  c.keyword_read_token = 0;
  for (;;) {
    int ch = upper(read_char(c));
    if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (ch == '\n') ++c.lexer_location.first_line;
      continue;
    }
    if (ch == '"') {
      // A comment ends at the next double quote or at the end of the file.
      // A zero byte is refused here as everywhere else, so that reading
      // stops at it (a sparse file of zeros is not read to its end).
      do {
        ch = read_char(c);
        if (ch == '\n') ++c.lexer_location.first_line;
        if (ch == 0) fatal_error(c, kErrorBadCharacter, ch, current_line(c));
      } while (ch != '"' && ch != EOF);
      continue;
    }
    if (ch == EOF) return 0;
    if (is_digit(ch)) return read_number(c, ch, token_value);
    if (ch == '#') return read_hex_constant(c, token_value);
    if (is_letter(ch) || ch == '_' || ch == '\'') return read_identifier(c, ch, token_value);
    if (is_single_character(ch)) return ch;
    fatal_error(c, kErrorBadCharacter, ch, current_line(c));
  }
}

}  // namespace kvar
