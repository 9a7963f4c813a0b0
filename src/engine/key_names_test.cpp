// The names of keys in both namings, as the tables and the pictures show
// them.
#include "engine/key_names.h"

#include <gtest/gtest.h>

namespace kvar {
namespace {

TEST(KeyNames, NoteNames) {
  const struct {
    int key;
    const char* name;
  } cases[] = {{60, "c0"},  {61, "c#0"}, {71, "b0"}, {72, "c1"},
               {59, "b-1"}, {0, "c-5"},  {-1, "b-6"}};
  for (const auto& c : cases) EXPECT_EQ(c.name, key_note_name(c.key)) << c.key;
}

// Both namings of one key, as the tables and the pictures show them: the
// score's name alone, or scientific pitch (C4 the middle C of key 60) with
// the score's name beside it.
TEST(KeyNames, NoteNamesInBothNamings) {
  const struct {
    int key;
    const char* score;
    const char* scientific;
    const char* shortScientific;
  } cases[] = {
      {60, "c0", "C4 / c0", "C4"},
      {61, "c#0", "C#4 / c#0", "C#4"},
      {69, "a0", "A4 / a0", "A4"},
      {71, "b0", "B4 / b0", "B4"},
      {72, "c1", "C5 / c1", "C5"},
      {59, "b-1", "B3 / b-1", "B3"},
      {48, "c-1", "C3 / c-1", "C3"},
      {12, "c-4", "C0 / c-4", "C0"},
      {1, "c#-5", "C#-1 / c#-5", "C#-1"},
      {-1, "b-6", "B-2 / b-6", "B-2"},
      {127, "g5", "G9 / g5", "G9"},
      {32767, "g2725", "G2729 / g2725", "G2729"},
      {-32768, "e-2736", "E-2732 / e-2736", "E-2732"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.score, note_name(c.key, NoteNaming::Score));
    EXPECT_EQ(c.score, short_note_name(c.key, NoteNaming::Score));
    EXPECT_EQ(c.scientific, note_name(c.key, NoteNaming::Scientific));
    EXPECT_EQ(c.shortScientific, short_note_name(c.key, NoteNaming::Scientific));
  }
}

}  // namespace
}  // namespace kvar
