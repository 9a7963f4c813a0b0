#include "heads/read_heads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "heads/heads_test_util.h"

namespace kvar {
namespace {

using testutil::IdText;
using testutil::ReadScore;
using testutil::TokenText;

// The walk log: one entry per callback, "time turn id token", where a note's
// turn-0 entry also shows the tag state that is not at its default.
struct WalkLog {
  std::string text;
  frac now;

  void Record(ArticulatedReadHead* h, TokenPhase turn) {
    if (!text.empty()) text += "; ";
    text += FracText(now) + " " + std::to_string(static_cast<int>(turn)) + " " + IdText(h->Voice) +
            " " + TokenText(h->Cursor);
    if (turn == TokenPhase::Begins && TypeOfToken(h->Cursor) == TokenNote) {
      if (h->Octave) text += " oct" + std::to_string(h->GetOctave());
      if (h->Articulation) text += " art" + std::to_string(h->GetArticulation());
      if (h->Intensity) text += " int" + std::to_string(h->Intensity->Data.ch);
      if (h->Alter) text += " alt" + std::to_string(h->Alter->Data.i);
      if (h->Box) text += " box" + std::to_string(h->Box);
    }
  }

  // The plain walk's two phases are logged as 0 and 1.
  void RecordPlain(ReadHead* h, TokenPhase turn) {
    if (!text.empty()) text += "; ";
    text += FracText(now) + " " + (turn == TokenPhase::Begins ? "0" : "1") + " " +
            IdText(h->Voice) + " " + TokenText(h->Cursor);
  }
};

// Walks the whole score as the translation loop does and returns the log.
std::string WalkArt(GuidoToken* root) {
  WalkLog log;
  ArticulatedReadHead* head = new ArticulatedReadHead(nullptr, root, "", 0);
  frac z(0, 1);
  while (z >= frac(0, 1)) {
    z = AdvanceArticulatedHeads(
        &head, z, [&log](ArticulatedReadHead* h, TokenPhase turn) { log.Record(h, turn); });
    if (z > frac(0, 1)) log.now += z;
  }
  EXPECT_EQ(head, nullptr);
  return log.text;
}

std::string WalkPlain(GuidoToken* root) {
  WalkLog log;
  ReadHead* head = new ReadHead(nullptr, root, "", 0);
  frac z(0, 1);
  while (z >= frac(0, 1)) {
    z = AdvanceReadHeads(&head, z,
                         [&log](ReadHead* h, TokenPhase turn) { log.RecordPlain(h, turn); });
    if (z > frac(0, 1)) log.now += z;
  }
  EXPECT_EQ(head, nullptr);
  return log.text;
}

TEST(ReadHeads, ArticulatedWalk) {
  struct Case {
    const char* score;
    const char* log;
  } cases[] = {
      // A quarter sounds 1/5 and rests 1/20; an eighth 1/10 and 1/40.
      {"[ c d/8 ]",
       "0 0  root; 0 0  [; 0 0 1 c1; 1/5 1 1 c1; 1/4 2 1 c1; 1/4 0 1 d1; 7/20 1 1 d1; "
       "3/8 2 1 d1; 3/8 2  ["},
      // Staccato sounds 3/5 of the note, tenuto 9/10.
      {"[ \\stacc c \\ten d ]",
       "0 0  root; 0 0  [; 0 0 1 \\stacc; 0 0 1 c1 art4; 3/20 1 1 c1; 1/4 2 1 c1; "
       "1/4 0 1 \\ten; 1/4 0 1 d1 art2; 19/40 1 1 d1; 1/2 2 1 d1; 1/2 2  ["},
      // Voices of different lengths; the comma closes voice 1; the segment
      // ends with its longest voice.
      {"{ [ c/2 ], [ e/4 f ] }",
       "0 0  root; 0 0  {; 0 0 1 [; 0 0 1.1 c1; 0 0 2 [; 0 0 2.1 e1; 1/5 1 2.1 e1; 1/4 2 2.1 e1; "
       "1/4 0 2.1 f1; 2/5 1 1.1 c1; 9/20 1 2.1 f1; 1/2 2 1.1 c1; 1/2 2 1 [; 1/2 0 1 ,; "
       "1/2 2 2.1 f1; 1/2 2 2 [; 1/2 2  {"},
      // Empty containers begin and end at the same instant.
      {"[ ] { } c", "0 0  root; 0 0  [; 0 2  [; 0 0  {; 0 2  {; 0 0  c1; 1/5 1  c1; 1/4 2  c1"},
      // A note of zero duration gets only its turn 0.
      {"c*0 d/4", "0 0  root; 0 0  c1; 0 0  d1; 1/5 1  d1; 1/4 2  d1"},
      // The range end removes the tenuto and the staccato entry.
      {"\\stacc( c \\ten d ) e",
       "0 0  root; 0 0  \\stacc(; 0 0  c1 art4; 3/20 1  c1; 1/4 2  c1; 1/4 0  \\ten; "
       "1/4 0  d1 art2; 19/40 1  d1; 1/2 2  d1; 1/2 0  ); 1/2 0  e1; 7/10 1  e1; 3/4 2  e1"},
      // Sub heads start from their boss's values; what a voice changes stays
      // in that voice.
      {"[ \\oct<1> c { [ \\oct<2> d ], [ e ] } f ]",
       "0 0  root; 0 0  [; 0 0 1 \\oct; 0 0 1 c1 oct1; 1/5 1 1 c1; 1/4 2 1 c1; 1/4 0 1 {; "
       "1/4 0 1.1 [; 1/4 0 1.1.1 \\oct; 1/4 0 1.1.1 d1 oct2; 1/4 0 1.2 [; 1/4 0 1.2.1 e1 oct1; "
       "9/20 1 1.1.1 d1; 9/20 1 1.2.1 e1; 1/2 2 1.1.1 d1; 1/2 2 1.1 [; 1/2 0 1.1 ,; "
       "1/2 2 1.2.1 e1; 1/2 2 1.2 [; 1/2 2 1 {; 1/2 0 1 f1 oct1; 7/10 1 1 f1; 3/4 2 1 f1; 3/4 2  "
       "["},
      // Intensity, accent and alteration values; a string parameter pushes nothing.
      {"\\intens<\"p\", 0.5> c \\accent d \\alter<0.5> e \\alter<\"x\"> f",
       "0 0  root; 0 0  \\intens; 0 0  c1 int63; 1/5 1  c1; 1/4 2  c1; 1/4 0  \\accent; "
       "1/4 0  d1 int120; 9/20 1  d1; 1/2 2  d1; 1/2 0  \\alter; 1/2 0  e1 int120 alt4095; "
       "7/10 1  e1; 3/4 2  e1; 3/4 0  \\alter; 3/4 0  f1 int120 alt4095; 19/20 1  f1; 1 2  f1"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<GuidoToken> root(ReadScore(c.score));
    EXPECT_EQ(WalkArt(root.get()), c.log) << c.score;
  }
}

// The same walk stepped head by head: a list that does not begin as one
// root head (here a head with nothing to read in front of it, which leaves
// at once without a callback) is never walked by the calendar.
std::string WalkStepwise(GuidoToken* root) {
  WalkLog log;
  ArticulatedReadHead* head = new ArticulatedReadHead(nullptr, root, "", 0);
  ArticulatedReadHead* nothing = new ArticulatedReadHead(nullptr, nullptr, "", 0);
  nothing->InsertInFrontOf(head);
  head = nothing;
  frac z(0, 1);
  while (z >= frac(0, 1)) {
    z = AdvanceArticulatedHeads(
        &head, z, [&log](ArticulatedReadHead* h, TokenPhase turn) { log.Record(h, turn); });
    if (z > frac(0, 1)) log.now += z;
  }
  EXPECT_EQ(head, nullptr);
  return log.text;
}

// The calendar takes the heads of one instant in list order and finds the
// same instants and steps as stepping every head, also where the times
// leave the range in which its ticks are exact (large prime denominators,
// huge lengths) and the walk is handed over to stepping, and where the
// fractions then approximate.
TEST(ReadHeads, CalendarAgreesWithSteppingEveryHead) {
  const char* scores[] = {
      "[ c d/8 ]",
      "{ [ c/2 ], [ e/4 f ] }",
      "[ ] { } c",
      "c*0 d/4 { }",
      "{ c/4 d/8 e/16 f, e/8 f/8 g/8, _/4 a, [ [ b/16 ] { c/32, d/32 } ] }",
      "{ c/3 d/3 e/3, c/5 d/5 e/5 f/5 g/5, c/7 d/7 e/7 f/7 g/7 a/7 b/7, \\stacc( c/9 d ) }",
      "[ \\oct<1> c { [ \\oct<2> d ], [ e ] } f ] { c, d, e, f, g }",
      "[ c d e ] { c/65521 d/65521, e/65519 f, g/65497 a/3 }",
      "c*2000000000/1 d { e, f/3 }",
      "{ c/2147483647 d/2147483629 e, f/2147483587 g/65521 a/7, b/3 c/11 d/13 }",
      "{ [ c/65521 [ d/65519 { e/65497, f/65479 } ] ], [ [ [ g/3 ] ] a/5 ] }",
  };
  for (const char* score : scores) {
    std::unique_ptr<GuidoToken> root(ReadScore(score));
    const std::string stepped = WalkStepwise(root.get());
    EXPECT_EQ(WalkArt(root.get()), stepped) << score;
  }
}

TEST(ReadHeads, SubHeadsShareTheirBossIdentifier) {
  std::unique_ptr<GuidoToken> root(ReadScore("[ [ { c, [ d ] } ] ]"));
  size_t checked = 0;
  ArticulatedReadHead* head = new ArticulatedReadHead(nullptr, root.get(), "", 0);
  frac z(0, 1);
  while (z >= frac(0, 1))
    z = AdvanceArticulatedHeads(&head, z, [&checked](ArticulatedReadHead* h, TokenPhase turn) {
      if (turn != TokenPhase::Begins || !h->Boss) return;
      EXPECT_EQ(h->Voice.Node()->parent, h->Boss->Voice.Node());
      ++checked;
    });
  EXPECT_EQ(checked, 6u);
}

TEST(ReadHeads, PlainWalkReportsBeginAndEnd) {
  std::unique_ptr<GuidoToken> root(ReadScore("[ c \\bar d/2 ] e"));
  EXPECT_EQ(WalkPlain(root.get()),
            "0 0  root; 0 0  [; 0 0 1 c1; 1/4 1 1 c1; 1/4 0 1 \\bar; 1/4 0 1 d1; 3/4 1 1 d1; "
            "3/4 1  [; 3/4 0  e1; 5/4 1  e1");
}

TEST(ReadHeads, BoxIsInheritedBySubHeads) {
  std::unique_ptr<GuidoToken> root(ReadScore("c [ d ]"));
  WalkLog log;
  ArticulatedReadHead* head = new ArticulatedReadHead(nullptr, root.get(), "", 0);
  head->Box = 3;
  frac z(0, 1);
  while (z >= frac(0, 1)) {
    z = AdvanceArticulatedHeads(
        &head, z, [&log](ArticulatedReadHead* h, TokenPhase turn) { log.Record(h, turn); });
    if (z > frac(0, 1)) log.now += z;
  }
  EXPECT_EQ(log.text,
            "0 0  root; 0 0  c1 box3; 1/5 1  c1; 1/4 2  c1; 1/4 0  [; 1/4 0 1 d1 box3; "
            "9/20 1 1 d1; 1/2 2 1 d1; 1/2 2  [");
}

// Dump of a stack, top first: "tagname=value ...".
std::string StackText(const TagListData* s) {
  std::string out;
  for (; s; s = s->Next) {
    if (!out.empty()) out += " ";
    out += std::string(s->Tag->Name) + "=" + std::to_string(s->Data.i);
  }
  return out;
}

TEST(TagStacks, PlainTagsReplaceRangeTagsNest) {
  GuidoTag stacc("stacc", nullptr);
  GuidoTag ten("ten", nullptr);
  GuidoTagBegin range1("stacc", nullptr);
  GuidoTagBegin range2("ten", nullptr);
  GuidoTagEnd end1(&range1);
  GuidoTagEnd end2(&range2);
  TagListData* s = nullptr;
  AddTag(&s, &stacc)->Data.i = 1;
  AddTag(&s, &ten)->Data.i = 2;
  EXPECT_EQ(StackText(s), "ten=2");
  AddTag(&s, &range1)->Data.i = 3;
  AddTag(&s, &stacc)->Data.i = 4;
  EXPECT_EQ(StackText(s), "stacc=4 stacc=3 ten=2");
  // A range end that is not the open range below the plain entry changes nothing.
  EndTag(&s, &end2);
  EXPECT_EQ(StackText(s), "stacc=4 stacc=3 ten=2");
  EndTag(&s, &end1);
  EXPECT_EQ(StackText(s), "ten=2");
  AddTag(&s, &range1)->Data.i = 5;
  AddTag(&s, &range2)->Data.i = 6;
  EndTag(&s, &end1);  // not on top: ignored
  EXPECT_EQ(StackText(s), "ten=6 stacc=5 ten=2");
  TagListData* copy = Copy(s);
  EXPECT_EQ(StackText(copy), "ten=6");
  EXPECT_EQ(Copy(nullptr), nullptr);
  Erase(copy);
  Erase(s);
}

TEST(TagStacks, GetRealAndTruncation) {
  GuidoParamInt i(-3);
  GuidoParamReal x(2.5);
  GuidoParamText str("7");
  EXPECT_EQ(GetReal(&i), -3.0);
  EXPECT_EQ(GetReal(&x), 2.5);
  EXPECT_EQ(GetReal(&str), 0.0);
  EXPECT_EQ(GetReal(nullptr), 0.0);
  EXPECT_EQ(TruncToInt(-4095.9), -4095);
  EXPECT_EQ(TruncToInt(1e30), 2147483647);
  EXPECT_EQ(TruncToInt(-1e30), -2147483647 - 1);
}

TEST(ReadHeads, VoiceCodesStayUniqueAndOrdered) {
  std::string previous;
  for (int k = 1; k <= 70000; k++) {
    std::string id;
    AppendVoiceCode(id, k);
    EXPECT_EQ(id.find('\0'), std::string::npos);
    if (k > 1) {
      EXPECT_LT(previous, id) << k;
      EXPECT_NE(id.compare(0, previous.size(), previous), 0) << k;  // not a prefix
    }
    previous = id;
  }
  std::string id;
  AppendVoiceCode(id, 300);
  EXPECT_EQ(IdText(id), "255.1.46");
}

TEST(ReadHeads, WideSegmentGivesEveryVoiceItsOwnIdentifier) {
  std::string score = "{";
  for (int k = 0; k < 300; k++) score += k ? ", c" : " c";
  score += " }";
  std::unique_ptr<GuidoToken> root(ReadScore(score));
  std::vector<std::string> ids;
  std::vector<std::string>* seen = &ids;
  ArticulatedReadHead* head = new ArticulatedReadHead(nullptr, root.get(), "", 0);
  frac z(0, 1);
  while (z >= frac(0, 1))
    z = AdvanceArticulatedHeads(&head, z, [seen](ArticulatedReadHead* h, TokenPhase turn) {
      if (turn == TokenPhase::Begins && TypeOfToken(h->Cursor) == TokenNote)
        seen->push_back(h->Voice.Text());
    });
  ASSERT_EQ(ids.size(), 300u);
  for (size_t k = 1; k < ids.size(); k++) EXPECT_LT(ids[k - 1], ids[k]);
}

TEST(ReadHeads, DeepNestingAndLongChainsWalkWithoutRecursion) {
  SmallPool pool;
  const int depth = 10000;
  GuidoToken* inner = new (pool) GuidoNote("c", "", 1, frac(1, 4), " ");
  for (int k = 0; k < depth; k++) inner = new (pool) GuidoSequence(inner, " ");
  GuidoToken* chain = nullptr;
  for (int k = 0; k < depth; k++) chain = new (pool) GuidoNote("d", "", 1, frac(1, 8), " ", chain);
  inner->Next = chain;
  std::unique_ptr<GuidoToken> root(new (pool) GuidoToken("", inner));
  long notes = 0, containerEnds = 0;
  ArticulatedReadHead* head = new ArticulatedReadHead(nullptr, root.get(), "", 0);
  frac z(0, 1), total(0, 1);
  while (z >= frac(0, 1)) {
    z = AdvanceArticulatedHeads(&head, z, [&](ArticulatedReadHead* h, TokenPhase turn) {
      if (turn == TokenPhase::Ends && TypeOfToken(h->Cursor) == TokenNote) notes++;
      if (turn == TokenPhase::Ends && TypeOfToken(h->Cursor) == TokenSequence) containerEnds++;
    });
    if (z > frac(0, 1)) total += z;
  }
  EXPECT_EQ(notes, depth + 1);
  EXPECT_EQ(containerEnds, depth);
  EXPECT_EQ(total, frac(1, 4) + frac(depth, 8));
}

}  // namespace
}  // namespace kvar
