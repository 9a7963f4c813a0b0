// The tag table: the names of the tags the program knows, by id.
#pragma once

namespace kvar {

// The tag table: long names by id (entry 0 empty), and the short forms of
// ids 0 to 5 (5 is the bar line "|"). Id 51 is the program's own tag.
// The ids of the table's entries, by the tag's long name (TagBar is also
// the bar line "|", TagKlangor the program's own tag).
enum TagId : int {
  TagNone = 0,
  TagIntens = 1,
  TagSlur = 2,
  TagBeam = 3,
  TagText = 4,
  TagBar = 5,
  TagCresc = 6,
  TagDim = 7,
  TagCrescBegin = 8,
  TagCrescEnd = 9,
  TagDimBegin = 10,
  TagDimEnd = 11,
  TagTempo = 12,
  TagAccel = 13,
  TagRit = 14,
  TagAccelBegin = 15,
  TagAccelEnd = 16,
  TagRitBegin = 17,
  TagRitEnd = 18,
  TagInstr = 19,
  TagTie = 20,
  TagStacc = 21,
  TagAccent = 22,
  TagTen = 23,
  TagMarcato = 24,
  TagTrill = 25,
  TagMord = 26,
  TagTurn = 27,
  TagTrem = 28,
  TagFermata = 29,
  TagGrace = 30,
  TagCue = 31,
  TagRepeatBegin = 32,
  TagRepeatEnd = 33,
  TagClef = 34,
  TagMeter = 35,
  TagKey = 36,
  TagOct = 37,
  TagStaff = 38,
  TagBeamsAuto = 39,
  TagBeamsOff = 40,
  TagStemsAuto = 41,
  TagStemsUp = 42,
  TagStemsDown = 43,
  TagDoubleBar = 44,
  TagTactus = 45,
  TagTitle = 46,
  TagComposer = 47,
  TagMark = 48,
  TagLabel = 49,
  TagAlter = 50,
  TagKlangor = 51,
};

const int TagCount = 52;
extern const char* const Tags[TagCount];
extern const char* const TagShorts[6];

// The id of a tag name and, in *registered, its table entry. Long names are
// tried first, then short forms; an absent name gives 0. A name not in the
// table gives -1 and sets *registered to nullptr.
int GetTagId(const char* name, const char** registered);

}  // namespace kvar
