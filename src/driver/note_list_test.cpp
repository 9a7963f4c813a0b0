// Note lists of small scores: onsets through sequences and segments, the
// octave shift of \oct tags and their ranges, rests and keyless names, and
// tied pieces read as one note.
#include "driver/note_list.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/binary_runner.h"
#include "guido/tree_builder.h"

namespace kvar {
namespace {

using testing::TempFolder;
using testing::WriteFile;

std::string NotesOf(const std::string& score, bool joinTies) {
  TempFolder folder;
  WriteFile(folder / "s.gmn", score);
  GisToken* root = GisParse((folder / "s.gmn").c_str());
  if (!root) return "refused";
  NoteListOptions options;
  options.JoinTies = joinTies;
  std::string text = DumpNotes(ListNotes(root, options));
  delete root;
  return text;
}

struct NoteCase {
  std::string Score;
  std::string Notes;
};

TEST(NoteList, OnsetsKeysAndDurations) {
  const NoteCase cases[] = {
      // Durations add up in a sequence; c1 is 72, sharps and flats count.
      {"[ c d#/8 e&*3/8 f2*1/1 ]", "voice /1\n0 72 1/4\n1/4 75 1/8\n3/8 75 3/8\n3/4 89 1\n"},
      // A segment's voices start together and the segment lasts as long as
      // its longest voice; voices are numbered within their container.
      {"{ [ c/4 d ], [ e/2 ] } f/4 [ g ]",
       "voice \n1/2 77 1/4\nvoice /1.1/1\n0 72 1/4\n1/4 74 1/4\nvoice /1.2/1\n0 76 1/2\n"
       "voice /2\n3/4 79 1/4\n"},
      // A chord inside a sequence; the segment is the first container there.
      {"[ { c/2, e, g } d/4 ]",
       "voice /1\n1/2 74 1/4\nvoice /1/1.1\n0 72 1/2\nvoice /1/1.2\n0 76 1/2\n"
       "voice /1/1.3\n0 79 1/2\n"},
      // Rests and names without a key take time but are not listed; a
      // trailing rest lengthens its sequence.
      {"[ _/4 c h _/2 ] [ d/4 ]", "voice /1\n1/4 72 1/4\nvoice /2\n5/4 74 1/4\n"},
      // Voices that hold no note are left out, also empty containers.
      {"{ _, [ ] } [ ] { } \\oct<1>", ""},
      // Octave shift: plain tags replace each other, a range restores the
      // shift before it, a new sequence starts from the top level's shift.
      {"[ \\oct<-1> c/4 \\oct<2> d \\oct<1>( e ) f ] [ g ]",
       "voice /1\n0 60 1/4\n1/4 98 1/4\n1/2 88 1/4\n3/4 101 1/4\nvoice /2\n1 79 1/4\n"},
      // A nested voice starts with the shift where its container stands and
      // changes nothing outside; an \oct whose parameter is no integer is
      // ignored.
      {"\\oct<1> { c/4, [ d \\oct<2> e ] } f \\oct<\"x\"> g",
       "voice \n1/2 89 1/4\n3/4 91 1/4\nvoice /1.1\n0 84 1/4\nvoice /1.2/1\n0 86 1/4\n"
       "1/4 100 1/4\n"},
      // Ranges of other tags and \alter change nothing.
      {"[ \\slur( \\alter<0.3>( c/4 ) \\alter<-0.1>( c ) ) ]", "voice /1\n0 72 1/4\n1/4 72 1/4\n"},
  };
  for (const NoteCase& c : cases) {
    EXPECT_EQ(NotesOf(c.Score, false), c.Notes) << c.Score;
  }
}

TEST(NoteList, TiedPiecesAreOneNote) {
  const std::string score =
      "[ \\tie( \\alter<0.1>( c/4 ) \\alter<0.2>( c/8 ) ) c/8 "
      "\\tie( d/4 \\tie( d ) e d ) \\tie( f/4 _ f ) ]";
  // Unjoined, every piece is a note.
  EXPECT_EQ(NotesOf(score, false),
            "voice /1\n0 72 1/4\n1/4 72 1/8\n3/8 72 1/8\n1/2 74 1/4\n3/4 74 1/4\n1 76 1/4\n"
            "5/4 74 1/4\n3/2 77 1/4\n2 77 1/4\n");
  // Joined: pieces of the same key that follow each other under the same
  // outer \tie range; a note after the range, another key or a gap starts
  // a new note.
  EXPECT_EQ(NotesOf(score, true),
            "voice /1\n0 72 3/8\n3/8 72 1/8\n1/2 74 1/2\n1 76 1/4\n5/4 74 1/4\n3/2 77 1/4\n"
            "2 77 1/4\n");
}

}  // namespace
}  // namespace kvar
