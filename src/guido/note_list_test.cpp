// Note lists of small scores: onsets through sequences and segments, the
// octave shift of \oct tags and their ranges, rests and keyless names, and
// tied pieces read as one note.
#include "guido/testing/note_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "guido/scanner.h"
#include "guido/score_reader.h"

namespace kvar {
namespace {

std::string NotesOf(const std::string& score, bool joinTies) {
  std::string path = ::testing::TempDir() + "kvar_notes_" + std::to_string(getpid()) + ".gmn";
  std::ofstream(path, std::ios::binary) << score;
  GuidoReadResult treeRead = ScoreReader(ScoreReadOptions{}).Read(path);
  std::unique_ptr<GuidoToken> tree = std::move(treeRead.Tree);
  std::remove(path.c_str());
  if (!tree) return "error " + std::to_string(treeRead.Error.number);
  NoteListOptions options;
  options.JoinTies = joinTies;
  return DumpNotes(ListNotes(tree.get(), options));
}

constexpr bool Pieces = false;  // every piece of a tied note is listed
constexpr bool Joined = true;   // tied pieces are joined into one note

TEST(NoteList, OnsetsKeysAndDurations) {
  struct Row {
    std::string Score;
    bool JoinTies;
    std::string Notes;
  };
  const std::string tied =
      "[ \\tie( \\alter<0.1>( c/4 ) \\alter<0.2>( c/8 ) ) c/8 "
      "\\tie( d/4 \\tie( d ) e d ) \\tie( f/4 _ f ) ]";
  const Row rows[] = {
      {"", Pieces, ""},
      // Durations add up in a sequence; c1 is 72, sharps and flats count.
      {"[ c d#/8 e&*3/8 f2*1/1 ]", Pieces,
       "voice /1\n0 72 1/4\n1/4 75 1/8\n3/8 75 3/8\n3/4 89 1\n"},
      {"[c d/8 e*2/4]", Pieces, "voice /1\n0 72 1/4\n1/4 74 1/8\n3/8 76 1/2\n"},
      // A segment's voices start together and the segment lasts as long as
      // its longest voice; voices are numbered within their container.
      {"{ [ c/4 d ], [ e/2 ] } f/4 [ g ]", Pieces,
       "voice \n1/2 77 1/4\nvoice /1.1/1\n0 72 1/4\n1/4 74 1/4\nvoice /1.2/1\n0 76 1/2\n"
       "voice /2\n3/4 79 1/4\n"},
      {"{[c/2 d/2], [e/4 f/4]} g0/4", Pieces,
       "voice \n1 67 1/4\nvoice /1.1/1\n0 72 1/2\n1/2 74 1/2\nvoice /1.2/1\n0 76 1/4\n"
       "1/4 77 1/4\n"},
      // A chord inside a sequence; the segment is the first container there.
      {"[ { c/2, e, g } d/4 ]", Pieces,
       "voice /1\n1/2 74 1/4\nvoice /1/1.1\n0 72 1/2\nvoice /1/1.2\n0 76 1/2\n"
       "voice /1/1.3\n0 79 1/2\n"},
      {"[{g/4, e/2, c/4} a/4]", Pieces,
       "voice /1\n1/2 81 1/4\nvoice /1/1.1\n0 79 1/4\nvoice /1/1.2\n0 76 1/2\n"
       "voice /1/1.3\n0 72 1/4\n"},
      // Rests and names without a key take time but are not listed; a
      // trailing rest lengthens its sequence. Tags and ranges take no time.
      {"[ _/4 c h _/2 ] [ d/4 ]", Pieces, "voice /1\n1/4 72 1/4\nvoice /2\n5/4 74 1/4\n"},
      {"[_/4 \\slur(c#2/4) empty/8 \\bar d&-1]", Pieces, "voice /1\n1/4 85 1/4\n5/8 49 1/8\n"},
      // Voices that hold no note are left out, also empty containers and the
      // empty voices around a segment's commas.
      {"{ _, [ ] } [ ] { } \\oct<1>", Pieces, ""},
      {"{ , [c/4], }", Pieces, "voice /1.2/1\n0 72 1/4\n"},
      // Octave shift: plain tags replace each other, a range restores the
      // shift before it, a new sequence starts from the top level's shift.
      {"[ \\oct<-1> c/4 \\oct<2> d \\oct<1>( e ) f ] [ g ]", Pieces,
       "voice /1\n0 60 1/4\n1/4 98 1/4\n1/2 88 1/4\n3/4 101 1/4\nvoice /2\n1 79 1/4\n"},
      // A nested voice starts with the shift where its container stands and
      // changes nothing outside; an \oct whose parameter is no integer is
      // ignored.
      {"\\oct<1> { c/4, [ d \\oct<2> e ] } f \\oct<\"x\"> g", Pieces,
       "voice \n1/2 89 1/4\n3/4 91 1/4\nvoice /1.1\n0 84 1/4\nvoice /1.2/1\n0 86 1/4\n"
       "1/4 100 1/4\n"},
      // Ranges of other tags and \alter change nothing.
      {"[ \\slur( \\alter<0.3>( c/4 ) \\alter<-0.1>( c ) ) ]", Pieces,
       "voice /1\n0 72 1/4\n1/4 72 1/4\n"},
      // Unjoined, every tied piece is a note.
      {tied, Pieces,
       "voice /1\n0 72 1/4\n1/4 72 1/8\n3/8 72 1/8\n1/2 74 1/4\n3/4 74 1/4\n1 76 1/4\n"
       "5/4 74 1/4\n3/2 77 1/4\n2 77 1/4\n"},
      // Joined: pieces of the same key that follow each other under the same
      // outer \tie range; a note after the range, another key or a gap starts
      // a new note.
      {tied, Joined,
       "voice /1\n0 72 3/8\n3/8 72 1/8\n1/2 74 1/2\n1 76 1/4\n5/4 74 1/4\n3/2 77 1/4\n"
       "2 77 1/4\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(NotesOf(r.Score, r.JoinTies), r.Notes) << r.Score << (r.JoinTies ? " (joined)" : "");
  }
}

}  // namespace
}  // namespace kvar
