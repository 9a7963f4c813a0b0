// Reads a score-partwise document into a Score: every part is walked
// measure by measure with its own clock (in divisions, turned into whole
// notes), <backup> and <forward> moving the clock and <chord/> notes
// starting with the note before them. Tied notes of the same part and key
// that follow each other make one sounding note. Grace notes sound at
// their place for no time; rests, cue notes and unpitched notes take their
// time but are not played. Repeats are played as written, once.
//
// The score's tuning directions are <words> of a <direction>:
//   <words>klangor key KEYS</words>     types KEYS on the part's instrument
//   <words>klangor box N</words>        the part plays on instrument N (0..15)
// ("instrument N" is the same as "box N"); without one every part plays on
// instrument 0.
#pragma once

#include "musicxml/errors.h"
#include "musicxml/score.h"
#include "musicxml/xml_text.h"

namespace kvar {
namespace musicxml {

// Reads the parsed document xml into score. False, with error set (its
// place when known), for a score that cannot be played.
bool ReadScore(const XmlText& xml, Score* score, Error* error);

// A decimal number as MusicXML writes durations and divisions ("480",
// "1.5", "-0.25"), exactly; false when text is none.
bool ParseDecimal(const char* text, ScoreTime* value);

}  // namespace musicxml
}  // namespace kvar
