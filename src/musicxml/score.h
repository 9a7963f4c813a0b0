// What the reader finds in a MusicXML score: every <note> element with its
// place in time, the sounding notes it makes (a tied chain of elements is
// one sounding note), and the score's own tuning directions. The elements
// stay in the document, which the writer changes in place; this model only
// points into it.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "engine/performance.h"
#include "engine/score_time.h"
#include "musicxml/errors.h"
#include "musicxml/huge_pages.h"

namespace kvar {
namespace musicxml {

constexpr int64_t kNoSound = -1;

// One <note> element.
struct NoteElement {
  enum class Kind { Rest, Pitched, Unpitched };
  // Null once the writer has taken the element out of its chord (and so
  // are pitch and accidental).
  pugi::xml_node node;
  // Its first <pitch> and <accidental> as read (null when it has none),
  // which the writer changes without searching the note again (a silenced
  // note's <pitch> it turns into its <rest>).
  pugi::xml_node pitch, accidental;
  // The text of its <voice> ("1" without one): the document's own, which
  // lives as long as the score read from it.
  const char* voice = "1";
  int part = 0;     // index of its <part>
  int measure = 0;  // index of its <measure> within the part
  int staff = 1;
  Kind kind = Kind::Rest;
  bool grace = false;
  bool cue = false;
  bool chord = false;  // a <chord/> member after the chord's first note
  // The written pitch: step letter, octave, the <alter> (semitones) and the
  // key nearest to it (c4 = 60); the sounding key adds transpose.
  char step = 'C';
  int octave = 4;
  int fifths = 0;         // the key signature in force
  size_t chord_head = 0;  // index of the first note of its chord (its own without <chord/>)
  ScoreTime onset;        // in whole notes from the part's start
  ScoreTime duration;     // in whole notes; 0 for a grace note
  ScoreTime divisions;    // the part's <divisions> in force here
  double alter = 0;
  int64_t written_key = 0;
  int64_t transpose = 0;
  int64_t sound = kNoSound;  // the sounding note it belongs to, if it is played
};

// The elements of a sounding note, in time order: the first of them, and
// how many there are (the others are the later elements whose sound it
// is). A score has one for every note, so it holds no list of its own.
class SoundElements {
 public:
  size_t front() const { return first_; }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  // Adds an element later than those added before.
  void push_back(size_t element) {
    if (count_++ == 0) first_ = element;
  }

 private:
  size_t first_ = 0;
  size_t count_ = 0;
};

// A sounding note: one element, or the elements of a tied chain.
struct Sound {
  NoteId id = 0;
  int part = 0;
  int key = 0;  // the sounding key the engine plays
  bool grace = false;
  ScoreTime onset, end;
  SoundElements elements;
};

// A tuning direction of the score: keys typed, or the part's instrument.
struct Directive {
  enum class Kind { Keys, Instrument };
  Kind kind = Kind::Keys;
  int part = 0;
  ScoreTime time;
  std::string keys;
  int instrument = 0;
  size_t order = 0;  // its place in document order among notes and directions
};

// A tempo the score sets (<sound tempo="..."/>, in a direction or alone in
// a measure), in quarter notes a minute, at its part's time.
struct TempoMark {
  ScoreTime time;
  double quarters_per_minute = 0;
};

struct Measure {
  pugi::xml_node node;
  ScoreTime divisions_at_start;  // in force where the measure starts
  ScoreTime start;               // in whole notes from the part's start
};

struct Part {
  pugi::xml_node node;
  std::vector<Measure> measures;
};

struct Score {
  std::vector<Part> parts;
  // The lists of a note or more each are large buffers.
  HugeVector<NoteElement> notes;  // in document order
  HugeVector<Sound> sounds;       // by NoteId
  std::vector<Directive> directives;
  std::vector<TempoMark> tempos;  // part by part, each in document order
  HugeVector<size_t> note_order;  // the order value of each note element
  std::vector<Error> warnings;    // what was read otherwise than written
};

}  // namespace musicxml
}  // namespace kvar
