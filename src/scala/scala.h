// Scala scale (.scl) and keyboard mapping (.kbm) files, and the tuning of
// the keyboard they give together: an anchor key, the frequencies of one
// period of keys from it and the rise in pitch from one period to the next.
// This is the shape of a tone system, so the driver and the table generator
// can turn the result into one without knowing the formats.
//
// Both formats are line based. Lines that begin with "!" are comments
// everywhere. A .scl holds a description line (it may be empty), the number
// of notes, and one pitch per line: cents when the value holds a "." (100.0,
// -5.5), otherwise a ratio n/d or a whole number n (taken as n/1). A .kbm
// holds seven numbers, one a line (map size, first and last MIDI note to
// retune, the middle note that plays the first entry of the mapping, the
// reference note and its frequency, the scale degree that is the formal
// octave), then one mapping entry a line, a scale degree or "x" for a key
// without tone. Text after a value is ignored ("3/2 fifth"); CR LF and lone
// CR end lines as LF does.
//
// The readers refuse what they cannot read exactly, naming the line: a
// value that is not a number, a blank line where a value is expected, fewer
// values than the counts announce, and text after the last one (comments
// and one empty last line, as an editor leaves it, are fine). Every entry
// of the mapping must be written, unmapped ones as "x", so a line lost from
// the middle of a mapping is found rather than read as a shifted one. A
// scale or mapping that needs more places than a tone system holds (72) is
// refused with that limit. The tuning of a scale under a mapping is refused
// where a tone system cannot hold it, naming the file and line at fault: a
// period not above 0 cents or too wide, a reference frequency or a degree's
// pitch beyond the pitch scale.
//
// An .ascl file (Ableton's extension of the format) is a .scl whose comment
// lines may hold directives after "! @ABL"; of them the reader takes
// REFERENCE_PITCH (octave, note index, frequency): the frequency of that
// note, which the default mapping then plays. Octaves are numbered as the
// extension's program names its keys, key 60 being the first note of
// octave 3. The other directives (note names, note range, source, link)
// say nothing about pitch and stay comments. The file's name decides: a
// file whose name ends in ".ascl" is read with its directives.
#pragma once

#include <string>
#include <vector>

#include "messages/message.h"

namespace kvar {

// The places of a tone system.
constexpr int kScalaMaxPlaces = 72;

// The ways a Scala file is refused. The texts, German and English, are in
// the module's table; each names the file and, but for CannotOpen and
// NotAFile, the line, and says the rule.
enum class ScalaError {
  None = 0,
  CannotOpen,     // the file cannot be opened
  MissingLine,    // the file ends where a value is expected
  BlankLine,      // a blank line where a value is expected
  BadNumber,      // a whole number is expected
  BadPitch,       // neither cents nor a ratio
  BadRatio,       // a ratio of 0 or with a denominator 0
  BadFrequency,   // the reference frequency is no positive number
  BadNote,        // a MIDI note outside 0..127
  BadMapEntry,    // neither a scale degree nor "x"
  TooManyPlaces,  // more places than a tone system holds (72)
  NoNotes,        // a scale of 0 notes
  FewerValues,    // the file ends before the count of values it announces
  TextAfterEnd,   // a line after the last value that is no comment
  NothingMapped,  // every key of the mapping is "x"
  NotAFile,       // a folder, FIFO, device or socket
  ZeroByte,       // a zero byte, which no text holds
  // The tuning of scale and mapping; arguments holds the figures.
  PeriodOutOfRange,        // the scale's period (its last pitch): not above 0, or too wide
  MappedPeriodOutOfRange,  // the period the mapping's formal octave gives
  FrequencyOutOfRange,     // the reference frequency beyond the pitch scale
  DegreeOutOfRange,        // a degree whose pitch lies beyond the pitch scale
  BadReferencePitch,       // an @ABL REFERENCE_PITCH that is not octave, note index, frequency
  ReferencePitchTwice,     // a second @ABL REFERENCE_PITCH
  Count
};

// Where reading stopped and why. `line` counts from 1; `number` is the
// figure the message shows (the places needed, the values found), and
// `expected` the second; the messages of the tuning take their figures
// as texts from `arguments` instead.
struct ScalaFailure {
  ScalaError error = ScalaError::None;
  std::string file;
  int line = 0;
  int number = 0;
  int expected = 0;
  std::vector<std::string> arguments;
};

// The program's message of a failure (messages/message.h), its place shown
// as "Scala-Datei <file>, Zeile <n>: " ("Scala file <file>, line <n>: ").
Message ScalaFailureMessage(const ScalaFailure& failure);
// Its text, Latin-1, in German or English.
std::string ScalaMessage(const ScalaFailure& failure, bool english = false);

// The @ABL REFERENCE_PITCH of an .ascl: note `index` of octave `octave`
// sounds at `frequency`.
struct AblReferencePitch {
  bool given = false;
  int octave = 0;
  int index = 0;
  double frequency = 0;
  int line = 0;
};

struct ScalaScale {
  std::string description;
  // The pitches of degrees 1..n in cents above degree 0, in file order; the
  // last is the interval the scale repeats at.
  std::vector<double> cents;
  std::string file;             // as named to the reader, for messages
  int countLine = 0;            // the line of the number of notes
  std::vector<int> pitchLines;  // the line of each pitch
  AblReferencePitch reference;  // an .ascl's; not given for a .scl
};

// The frequency of c0 (key 60) in equal temperament with a at 440 Hz:
// 440 x 2^(-9/12), the pitch the neutral tuning gives it.
constexpr double kTemperedC0 = 261.62556530059862;

struct KeyboardMapping {
  int size = 0;  // 0: every key plays the next degree
  int firstNote = 0;
  int lastNote = 127;
  int middleNote = 60;     // plays the first entry of the mapping
  int referenceNote = 60;  // sounds at referenceFrequency
  double referenceFrequency = kTemperedC0;
  int octaveDegree = 0;      // 0: the scale's own last degree
  std::vector<int> degrees;  // size entries; kUnmapped for "x"
  static constexpr int kUnmapped = -2147483647 - 1;
  std::string file;              // as named to the reader; empty for the default mapping
  int sizeLine = 0;              // the line of the map size
  int frequencyLine = 0;         // the line of the reference frequency
  int octaveLine = 0;            // the line of the formal octave's degree
  std::vector<int> degreeLines;  // the line of each entry
};

// What a tone system can hold, for TuneScale to refuse what it cannot: the
// tests of a frequency and of a period's ratio, and for the messages the
// frequencies and the widest period they allow.
struct ScalaPitchRange {
  bool (*frequencyFits)(double hz) = nullptr;
  bool (*ratioFits)(double ratio) = nullptr;
  double lowestHz = 0;
  double highestHz = 0;
  double widestPeriodCents = 0;
};

// The keyboard tuning of a scale under a mapping: key anchor + p plays
// frequency[p] (0: no tone), and every `width` keys higher the pitch rises
// by periodCents.
struct ScalaTuning {
  int anchor = 60;
  int width = 0;
  std::vector<double> frequency;
  double periodCents = 0;
};

// Read a scale or a mapping from the text of a file; `file` is the name the
// messages give. False, with failure filled in, when the text is refused.
bool ReadScale(const std::string& text, const std::string& file, ScalaScale& scale,
               ScalaFailure& failure);
bool ReadMapping(const std::string& text, const std::string& file, KeyboardMapping& mapping,
                 ScalaFailure& failure);

// The same from the file of that name, read as its lines come: one line
// is held at a time, and of it only what the reader keeps, so the memory
// does not grow with the number of lines. Only a regular file is read (a
// FIFO, a device or a folder is refused without waiting for it), and
// reading stops at the first zero byte, so that a link to /dev/zero or a
// sparse file of zeros is refused at once rather than read into memory.
bool ReadScaleFile(const std::string& file, ScalaScale& scale, ScalaFailure& failure);
bool ReadMappingFile(const std::string& file, KeyboardMapping& mapping, ScalaFailure& failure);

// The mapping used when none is given: every key the next degree, degree 0
// on key 60 (c0) at its tempered pitch, kTemperedC0 (261.6256 Hz).
KeyboardMapping DefaultMapping();
// The same for the scale: with the @ABL REFERENCE_PITCH of an .ascl, the
// reference note is the key of that note (60 + (octave - 3) * notes +
// index, which may lie beyond 0..127) at its frequency.
KeyboardMapping DefaultMappingFor(const ScalaScale& scale);
// The key a reference pitch puts its note on, for a scale of `notes` notes.
int ReferencePitchKey(const AblReferencePitch& reference, int notes);

// The tuning of scale under mapping. A mapping whose formal octave is not a
// whole number of periods of the scale repeats its pitches only after
// several rounds of the mapping; the tone system then holds all of them,
// and is refused (TooManyPlaces) when they are more than 72. A reference
// note mapped to "x" takes the pitch between its nearest mapped neighbours,
// in proportion to its distance from them. A period (the pitch of the
// formal octave over the rounds) must be above 0 cents. With a range, the
// period must fit it, and so must the reference frequency and the
// frequency of every place. A failure names the file and line at fault:
// for too many places the mapping's line of the map size (for the default
// mapping the scale's line of the count); for the period the mapping's
// line of the formal octave, or the scale's line of its last pitch when the
// mapping leaves the octave to the scale; for the reference frequency its
// line; for a place the mapping's line of its entry, or the scale's line of
// its pitch when the mapping maps every key to the next degree.
bool TuneScale(const ScalaScale& scale, const KeyboardMapping& mapping, ScalaTuning& tuning,
               ScalaFailure& failure, const ScalaPitchRange* range = nullptr);

// The mapping file that goes with a scale file: the same name with the
// extension ".kbm" in place of the last extension.
std::string MappingBeside(const std::string& scaleFile);

// Whether a file name ends in ".scl" (in any case).
bool IsScaleFileName(const std::string& file);
// Whether it ends in ".ascl" (in any case): a scale with @ABL directives.
bool IsAsclFileName(const std::string& file);

// Numbers as the Scala files write them, for the other tuning formats
// too. A whole word as an integer (an optional "-", digits); false when it
// is none or does not fit. A decimal number with an optional sign and
// point, with an exponent only when `exponent` is set; false when it is
// none or not finite.
bool ParseWholeNumber(const std::string& word, long long& value);
bool ParseDecimalNumber(const std::string& word, double& value, bool exponent = false);

}  // namespace kvar
