#include "guido/note_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "guido/scanner.h"
#include "guido/tree_builder.h"

namespace kvar {
namespace {

std::string NotesOf(const std::string& text) {
  std::string path = ::testing::TempDir() + "kvar_notes_" + std::to_string(getpid()) + ".gmn";
  std::ofstream(path, std::ios::binary) << text;
  std::unique_ptr<GisToken> tree(GisParse(path.c_str()));
  std::remove(path.c_str());
  if (!tree) return "error " + std::to_string(GspError);
  return NoteListText(NoteList(tree.get()));
}

TEST(NoteList, OnsetsKeysDurations) {
  struct Row {
    const char* text;
    const char* notes;
  };
  const Row rows[] = {
      {"", ""},
      {"[c d/8 e*2/4]", "0/1 72 1/4\n1/4 74 1/8\n3/8 76 1/2\n"},
      // Voices of a segment start together; the segment lasts as long as its
      // longest voice; a chord is a segment of single notes.
      {"{[c/2 d/2], [e/4 f/4]} g0/4", "0/1 72 1/2\n0/1 76 1/4\n1/4 77 1/4\n1/2 74 1/2\n1/1 67 1/4\n"},
      {"[{g/4, e/2, c/4} a/4]", "0/1 72 1/4\n0/1 76 1/2\n0/1 79 1/4\n1/2 81 1/4\n"},
      // Rests and names without a key take their time unlisted; tags and
      // ranges take none; accidentals and octaves count in the key.
      {"[_/4 \\slur(c#2/4) empty/8 \\bar d&-1]", "1/4 85 1/4\n5/8 49 1/8\n"},
      {"{ , [c/4], }", "0/1 72 1/4\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(NotesOf(r.text), r.notes) << r.text;
}

}  // namespace
}  // namespace kvar
