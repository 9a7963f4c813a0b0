// The General MIDI tables: the 128 program names of General MIDI level 1
// in program order, and the velocities of the eight dynamics. Names are
// found by a linear walk of 128 entries; a score names few instruments.
#include "midi/general_midi.h"

#include <cctype>
#include <cstdlib>

namespace kvar {

namespace {

// The index is the program number itself, counted from 0, so the order of the entries is data:
// "Church Organ" stands at 19 and is also "MIDI 20". The array must stay full. An entry dropped
// from the list would still compile, shift the programs after it and leave a null pointer at the
// end, which SameLetters would read through.
constexpr const char* kProgramNames[128] = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavi",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "SynthStrings 1",
    "SynthStrings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "SynthBrass 1",
    "SynthBrass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

struct Dynamic {
  const char* name;
  int velocity;
};
// Names are compared whole, so "p" cannot match "pp" or "ppp" and the order of the rows does not
// matter.
constexpr Dynamic kDynamics[] = {{"ppp", 16}, {"pp", 33}, {"p", 49},   {"mp", 64},
                                 {"mf", 80},  {"f", 96},  {"ff", 112}, {"fff", 127}};

std::string Trimmed(const std::string& s) {
  size_t begin = s.find_first_not_of(" \t");
  // Text of blanks only ends here; substr would throw if it were given npos as its start.
  if (begin == std::string::npos) return "";
  size_t end = s.find_last_not_of(" \t");
  // For "  Church Organ " begin is 2 and end is 13, which gives 12 characters.
  return s.substr(begin, end - begin + 1);
}

// The casts to unsigned char are needed because tolower is undefined for negative values other
// than EOF, and a plain char may be negative.
bool SameLetters(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both texts must end together: "Flute 2" against "Flute" stops at i = 5 with characters left in
  // a, and so does not match.
  return i == a.size() && !b[i];
}

}  // namespace

int GeneralMidiProgram(const std::string& name) {
  std::string n = Trimmed(name);
  for (int p = 0; p < 128; ++p)
    if (SameLetters(n, kProgramNames[p])) return p;
  // "MIDI n": the word, blanks, then a number of 1 to 128 and nothing else.
  if (n.size() > 4 && SameLetters(n.substr(0, 4), "midi")) {
    // n has more than four characters here, so n[4] exists. For "MIDI  20" the rest is "  20",
    // trimmed to "20".
    std::string number = Trimmed(n.substr(4));
    // At most three digits keeps the value far inside an int. The character after the word must be
    // a space, which refuses "MIDI1".
    if (number.empty() || number.size() > 3 || n[4] != ' ') return -1;
    // atoi would stop at the first non-digit and take "1x" as 1, and it would accept a sign.
    for (char c : number)
      if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    int v = std::atoi(number.c_str());
    // Programs are numbered from 1 in this form and from 0 in the table, so "MIDI 128" gives 127.
    // 0 and 129 to 999 fall through to -1.
    if (v >= 1 && v <= 128) return v - 1;
  }
  return -1;
}

const char* GeneralMidiProgramName(int program) {
  // A program out of range gives an empty string, not null, so the result can be used as text
  // without a check.
  return program >= 0 && program < 128 ? kProgramNames[program] : "";
}

int DynamicVelocity(const std::string& dynamic) {
  std::string d = Trimmed(dynamic);
  for (const Dynamic& x : kDynamics)
    if (SameLetters(d, x.name)) return x.velocity;
  // -1 cannot be mistaken for a velocity, as those in the table run from 16 to 127.
  return -1;
}

}  // namespace kvar
