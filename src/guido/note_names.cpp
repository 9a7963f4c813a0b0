// The keys of note names and accidentals.
#include "guido/note_names.h"

#include <cstdint>
#include <cstring>

namespace kvar {

namespace {

// The semitone of each note letter; kNone for a character that is none,
// kH for the German h, which is a note only with an ending.
struct LetterKeys {
  static constexpr int8_t kNone = -1;
  static constexpr int8_t kH = -2;
  int8_t key[256];
  constexpr LetterKeys() : key() {
    for (int8_t& k : key) k = kNone;
    const char letters[] = "cdefgabh";
    const int8_t keys[] = {0, 2, 4, 5, 7, 9, 11, kH};
    for (int i = 0; i < 8; ++i) key[static_cast<unsigned char>(letters[i])] = keys[i];
  }
};
constexpr LetterKeys kLetterKeys;

}  // namespace

[[gnu::hot]] int KeyOfNoteName(const char* name, bool wideSyntax) {
  if (!name) return NoNameKey;
  if (wideSyntax) {
    // GUIDO's own names beside the letters: h is b, and the solfege names.
    // The scanner reads no other names in the wider syntax.
    static const struct {
      const char* name;
      int key;
    } guidoNames[] = {{"h", 11},  {"do", 0}, {"re", 2},  {"mi", 4}, {"fa", 5},
                      {"sol", 7}, {"la", 9}, {"si", 11}, {"ti", 11}};
    for (const auto& g : guidoNames)
      if (std::strcmp(name, g.name) == 0) return g.key;
  }
  // The key of a name of one letter; of the German es and as (e and a
  // lowered); of three letters: ending in "is" raised (cis, eis, his),
  // ending in "es" lowered (des, ces, bes), any other raised. The German h
  // counts only with such an ending. Every note read is asked for it, so
  // the letter is looked up in a table (a switch over the letters of a
  // score is a jump that is mostly mispredicted) and the length found
  // without a search.
  bool sharpOrFlat = name[1] != 0 && name[2] != 0 && name[3] == 0 &&
                     (name[1] == 'i' || name[1] == 'e') && name[2] == 's';
  int key = kLetterKeys.key[static_cast<unsigned char>(name[0])];
  if (key < 0) {
    if (key != LetterKeys::kH || !sharpOrFlat) return NoNameKey;
    key = 11;
  }
  if (name[1] == 0) return key;
  if (name[2] == 0)
    return name[1] == 's' && (name[0] == 'e' || name[0] == 'a') ? key - 1 : NoNameKey;
  if (name[3] != 0) return NoNameKey;
  return name[1] == 'e' && name[2] == 's' ? key - 1 : key + 1;
}

[[gnu::hot]] int AccidentalShift(const char* acc) {
  int value = 0;
  for (const char* c = acc; c && *c; c++) {
    if (*c == '#') value++;
    if (*c == '&') value--;
  }
  return value;
}

}  // namespace kvar
