// The token classes, their text form and the tag and note-name tables.
#include "guido/token_tree.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "guido/testing/tree_dump.h"
#include "guido/token_writer.h"

namespace kvar {
namespace {

// The text of t, written from state.
std::string Written(GuidoToken* t, bool sep, GuidoWriteState& state) {
  // Stream follows Next, so this returns the text of t and of the tokens chained after it. It also
  // leaves its last octave and duration in state, which the caller resets when the next text must
  // not depend on them.
  std::ostringstream out;
  t->Stream(out, sep, state);
  return out.str();
}

// Links tokens into a chain and returns its first member.
GuidoToken* Chain(std::vector<GuidoToken*> tokens) {
  // Writing the bound as k + 1 < size() keeps an empty vector out of the loop, where size() - 1
  // would wrap around. The last token's Next is left as it was.
  for (size_t k = 0; k + 1 < tokens.size(); k++) tokens[k]->Next = tokens[k + 1];
  return tokens.empty() ? nullptr : tokens[0];
}

GuidoNote* N(SmallPool& pool, const char* name, int octave, frac duration, const char* sep = " ",
             const char* acc = "") {
  return new (pool) GuidoNote(name, acc, static_cast<int16_t>(octave), duration, sep);
}

// The tree of "\title<"a""b", 2.5> [ \oct<1> c \slur(d e/8) f ] {[c2*1 d*2/2],[_/8 e]}".
GuidoToken* Sample() {
  // The pool is local while the returned tree is used after it is gone; callers hold just the head
  // of the chain and delete that.
  SmallPool pool;
  GuidoSequence* seq = new (pool) GuidoSequence(nullptr, " ");
  // Sep is the text after the opening bracket and Sep2 the text after the closing one, so this
  // blank separates "]" from the segment that follows.
  seq->Sep2 = CopyText(&pool, " ");
  GuidoTagBegin* slur = new (pool) GuidoTagBegin("slur", nullptr, "(");
  GuidoTagEnd* end = new (pool) GuidoTagEnd(slur, " ");
  // The end is constructed with its begin, so the link the other way can be set only once both
  // exist. DumpTree shows it as end=linked.
  slur->End = end;
  seq->Contents = Chain({new (pool) GuidoTag("oct", new (pool) GuidoParamInt(1, "> "), "<"),
                         N(pool, "c", 1, frac(1, 4)), slur, N(pool, "d", 1, frac(1, 4)),
                         N(pool, "e", 1, frac(1, 8), ""), end, N(pool, "f", 1, frac(1, 8))});
  // The second note keeps its length as 2/2 although it equals 1/1. The writer compares by value
  // and leaves it out, while a dump still shows 2/2.
  GuidoSequence* v1 = new (pool)
      GuidoSequence(Chain({N(pool, "c", 2, frac(1, 1)), N(pool, "d", 2, frac(2, 2), "")}), "");
  GuidoSequence* v2 = new (pool)
      GuidoSequence(Chain({N(pool, "_", 0, frac(1, 8)), N(pool, "e", 2, frac(1, 8), "")}), "");
  // The comma takes v2 as its successor, so the segment's contents become the chain v1, comma, v2.
  v1->Next = new (pool) GuidoComma("", v2);
  GuidoSegment* seg = new (pool) GuidoSegment(v1, "");
  seg->Sep2 = CopyText(&pool, "\n");
  GuidoToken* para =
      Chain({new (pool) GuidoParamText("a\"b", ", "), new (pool) GuidoParamReal(2.5, ">")});
  return Chain({new (pool) GuidoToken("% head\n"), new (pool) GuidoTag("title", para, "<"),
                new (pool) GuidoToken(" "), seq, seg});
}

TEST(TokenTree, TextForms) {
  GuidoWriteState state;
  std::unique_ptr<GuidoToken> tree(Sample());
  // A last duration of 0/1 tells the first sequence that nothing has been written yet. It then
  // takes octave 1 and a quarter as the carried values, and the first note comes out as a bare
  // "c".
  state.LastOctave = 0;
  state.LastDuration = frac(0, 1);
  EXPECT_EQ(Written(tree.get(), true, state),
            "% head\n\\title<\"a\"\"b\", 2.5> [ \\oct<1> c \\slur(d e/8) f ] "
            "{[c2*1 d],[_/8 e2]}\n");
  // The first pass ends at octave 2 and an eighth. Without this reset the opening sequence would
  // carry those values, and its first note would be written "c1/4" instead of "c".
  state.LastOctave = 0;
  state.LastDuration = frac(0, 1);
  // The plain form ignores the stored separators, so the leading "% head" text disappears, and the
  // brackets, angle brackets and blanks come from the writer itself.
  EXPECT_EQ(Written(tree.get(), false, state),
            "\\title<\"a\"\"b\", 2.5>[ \\oct<1>c \\slur( d e/8 ) f ] "
            "{ [ c2*1 d ] , [ _/8 e2 ] } ");
}

TEST(TokenTree, NoteText) {
  GuidoWriteState state;
  // Each row writes one note after the given state.
  struct Row {
    int lastOctave;
    frac lastDuration;
    const char* name;
    const char* acc;
    int octave;
    frac duration;
    const char* expected;
  };
  // A length prints "*n" unless n is 1, and "/d" unless d is 1: 3/8 gives "*3/8", 1/16 gives "/16"
  // and 2/1 gives "*2". A whole note would print nothing by that rule, so 1/1 is a special case
  // written "*1". Fractions are compared by value but printed unreduced, hence "*2/4" after a
  // quarter and nothing after 1/2.
  const Row rows[] = {
      {1, frac(1, 4), "c", "", 1, frac(1, 4), "c"},
      {1, frac(1, 4), "c", "#", -1, frac(3, 8), "c#-1*3/8"},
      {1, frac(1, 4), "e", "&&", 1, frac(1, 1), "e&&*1"},
      {1, frac(1, 1), "e", nullptr, 1, frac(2, 2), "e"},  // equal value, nothing written
      {1, frac(1, 4), "g", "", 1, frac(2, 1), "g*2"},
      {1, frac(1, 4), "g", "", 1, frac(2, 4), "g*2/4"},
      {1, frac(1, 2), "g", "", 1, frac(2, 4), "g"},
      {3, frac(1, 4), "_", "", 0, frac(1, 8), "_/8"},  // rests keep the octave
      {0, frac(0, 1), "a", "", 0, frac(1, 16), "a/16"},
  };
  for (const Row& r : rows) {
    state.LastOctave = static_cast<int16_t>(r.lastOctave);
    state.LastDuration = r.lastDuration;
    GuidoNote note(r.name, r.acc, static_cast<int16_t>(r.octave), r.duration, "");
    EXPECT_EQ(Written(&note, true, state), r.expected);
  }
  state.LastOctave = 3;
  GuidoNote rest("_", "", 0, frac(1, 8), "");
  // The text is dropped here because only the effect on state matters. If the rest stored its
  // octave 0, a following note in octave 0 would be written without its number and read back in
  // octave 3.
  Written(&rest, true, state);
  EXPECT_EQ(state.LastOctave, 3);
}

TEST(TokenTree, TagsAndParameters) {
  GuidoWriteState state;
  SmallPool pool;
  struct Row {
    GuidoToken* token;
    const char* withSeps;
    const char* plain;
  };
  GuidoTagBegin* untagged = new (pool) GuidoTagBegin("", nullptr, "(");
  GuidoTagBegin* bar = new (pool) GuidoTagBegin("|", nullptr, "(");
  // With separators, the angle brackets and commas come from the Sep texts of the tag and its
  // parameters; the plain form supplies its own. That is why "<>" vanishes there and "," becomes
  // ", ". An integral real such as 3.0 loses its point, but 1234567 does not fit in 16 bits and
  // keeps ".0" so that it reads back as a real.
  const Row rows[] = {
      {new (pool) GuidoTag("bar", nullptr, " "), "\\bar ", "\\bar"},
      {new (pool) GuidoTag("|", nullptr, " "), "| ", "|"},
      {new (pool) GuidoTag(5, nullptr, ""), "\\bar", "\\bar"},
      {new (pool) GuidoTag("", nullptr, " "), "\\ ", "\\"},
      {new (pool) GuidoTag("tag", nullptr, "<>"), "\\tag<>", "\\tag"},
      {untagged, "(", "( "},
      {bar, "|(", "|( "},
      {new (pool) GuidoTagBegin("", new (pool) GuidoParamInt(1, ">("), "<"), "\\<1>(", "\\<1>( "},
      {new (pool) GuidoTagEnd(untagged, " "), ") ", ") "},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(3.0, ">"), "<"), "\\t<3>", "\\t<3>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(1234567.0, ">"), "<"), "\\t<1234567.0>",
       "\\t<1234567.0>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(0.125, ">"), "<"), "\\t<0.125>",
       "\\t<0.125>"},
      // Deviations as written notes carry them: millionths, as %g writes them.
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(-0.136863, ">"), "<"), "\\t<-0.136863>",
       "\\t<-0.136863>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(0.01955, ">"), "<"), "\\t<0.01955>",
       "\\t<0.01955>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(0.5, ">"), "<"), "\\t<0.5>", "\\t<0.5>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(-0.000123, ">"), "<"), "\\t<-0.000123>",
       "\\t<-0.000123>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(0.00005, ">"), "<"), "\\t<0.00005>",
       "\\t<0.00005>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(1.2, ">"), "<"), "\\t<1.2>", "\\t<1.2>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(0.1234567, ">"), "<"), "\\t<0.123457>",
       "\\t<0.123457>"},
      {new (pool) GuidoTag("t", new (pool) GuidoParamReal(0, ">"), "<"), "\\t<0>", "\\t<0>"},
      {new (pool) GuidoTag(
           "i", Chain({new (pool) GuidoParamInt(-80, ","), new (pool) GuidoParamText("", ">")}),
           "<"),
       "\\i<-80,\"\">", "\\i<-80, \"\">"},
      {new (pool) GuidoComma(" "), ", ", ", "},
  };
  for (const Row& r : rows) {
    // One state can serve all rows because the table holds no notes or sequences, which are what
    // change the octave and duration.
    EXPECT_EQ(Written(r.token, true, state), r.withSeps);
    EXPECT_EQ(Written(r.token, false, state), r.plain);
    delete r.token;
  }
}

TEST(TokenTree, SequenceResetsWrittenState) {
  GuidoWriteState state;
  SmallPool pool;
  GuidoToken* s1 = new (pool)
      GuidoSequence(Chain({N(pool, "c", 2, frac(1, 4)), N(pool, "d", 2, frac(1, 4))}), "");
  GuidoToken* s2 = new (pool) GuidoSequence(N(pool, "e", 2, frac(1, 4), ""), "");
  static_cast<GuidoSequence*>(s1)->Sep2 = CopyText(&pool, " ");
  s1->Next = s2;
  state.LastOctave = 0;
  state.LastDuration = frac(0, 1);
  // Opening the second sequence sets the last octave back to 1 and keeps 2 as the carried octave.
  // The "e" in octave 2 matches the carried value but not the 1, so its number is written again.
  // The quarters match both values and stay unwritten.
  EXPECT_EQ(Written(s1, true, state), "[c2 d ] [e2]");
  delete s1;
}

TEST(TokenTree, GetTagId) {
  struct Row {
    const char* name;
    int id;
    const char* registered;
  };
  // Several spellings can share one id, as "i" and "intens" do, and the registered name is the
  // spelling that was asked for. Matching is case-sensitive and needs the whole name: "oct" is
  // found, "octave" is not.
  const Row rows[] = {
      {"i", 1, "i"},     {"intens", 1, "intens"},    {"Slur", -1, nullptr},   {"|", 5, "|"},
      {"bar", 5, "bar"}, {"klangor", 51, "klangor"}, {"alter", 50, "alter"},  {"", 0, ""},
      {"sl", 2, "sl"},   {"oct", 37, "oct"},         {"octave", -1, nullptr},
  };
  for (const Row& r : rows) {
    // The marker value shows that GetTagId really stores a null pointer for an unknown name
    // instead of leaving the variable alone.
    const char* registered = "untouched";
    EXPECT_EQ(GetTagId(r.name, &registered), r.id) << r.name;
    if (r.registered)
      EXPECT_STREQ(registered, r.registered) << r.name;
    else
      EXPECT_EQ(registered, nullptr) << r.name;
  }
  const char* registered = nullptr;
  // A null name counts as the empty one: id 0 and an empty registered text, not the -1 and null
  // pointer of an unknown name.
  EXPECT_EQ(GetTagId(nullptr, &registered), 0);
  EXPECT_STREQ(registered, "");

  // A found name is the table's entry; an unknown one is the tag's own copy.
  GuidoTag known("oct", nullptr);
  // This compares pointers, not characters.
  EXPECT_EQ(known.Name, Tags[37]);
  char name[] = "private";
  GuidoTag unknown(name, nullptr);
  name[0] = 'X';
  // GetTagId reports -1 for an unknown name, but the tag itself holds 0, the same id as a tag
  // without a name.
  EXPECT_EQ(unknown.Id, 0);
  EXPECT_STREQ(unknown.Name, "private");
}

TEST(TokenTree, Pitch) {
  struct Row {
    const char* name;
    const char* acc;
    int octave;
    int key;
  };
  // The expected key is 60 + 12 * octave + the step within the octave + the accidentals. For "b"
  // with "##&" in octave -2 that is 60 - 24 + 11 + 1 = 48. A name that is no pitch gives -1, and
  // so does a rest.
  const Row rows[] = {
      {"c", "", 1, 72},
      {"a", "", 1, 81},
      {"c", "", 0, 60},
      {"c", "#", 1, 73},
      {"cis", "", 1, 73},
      {"e", "&", 1, 75},
      {"_", "", 1, -1},
      {"C", "", 1, -1},
      {"bis", "", 0, 72},
      {"ces", nullptr, 0, 59},
      {"ab", "", 0, -1},
      {"b", "##&", -2, 48},
      // German flats go down, sharps up; es and as are e and a flat.
      {"des", "", 1, 73},
      {"ces", "", 1, 71},
      {"eis", "", 1, 77},
      {"his", "", 0, 72},
      {"es", "", 1, 75},
      {"as", "", 0, 68},
      {"is", "", 1, -1},
      {"bs", "", 1, -1},
      {"h", "", 1, -1},
      {"fa", "", 1, -1},
      {"empty", "", 1, -1},
  };
  for (const Row& r : rows) {
    GuidoNote note(r.name, r.acc, static_cast<int16_t>(r.octave), frac(1, 4));
    EXPECT_EQ(note.GetKey(false), r.key) << r.name << (r.acc ? r.acc : "") << r.octave;
  }
  EXPECT_EQ(AccidentalShift(nullptr), 0);
  // The sharp adds 1, the two flats take away 2, and the "x" counts for nothing: 1 - 2 = -1.
  EXPECT_EQ(AccidentalShift("#x&&"), -1);
  EXPECT_EQ(KeyOfNoteName(nullptr, false), NoNameKey);
  EXPECT_EQ(KeyOfNoteName(" ", true), NoNameKey);
}

TEST(TokenTree, NoteFromKey) {
  struct Row {
    int key, octave, acc;
    const char* dump;
  };
  // The octave argument is subtracted from the key's own octave: 61 lies in octave 0, so with 1 it
  // gives -1, and 70 with -2 gives 2. A negative acc picks the flat spelling, but only where the
  // key needs an accidental. Key -1 is a real pitch here, and octaves round downwards: -1 = 60 +
  // 11 - 72 gives "b" in octave -6. Only the far lower -32000 becomes a rest.
  const Row rows[] = {
      {73, 0, 0, "Note \"c\" acc=\"#\" oct=1 dur=0/1 sep=\" \"\n"},
      {73, 0, -1, "Note \"d\" acc=\"&\" oct=1 dur=0/1 sep=\" \"\n"},
      {72, 0, 5, "Note \"c\" acc=null oct=1 dur=0/1 sep=\" \"\n"},
      {61, 1, 0, "Note \"c\" acc=\"#\" oct=-1 dur=0/1 sep=\" \"\n"},
      {-32000, 0, 0, "Note \"_\" acc=null oct=0 dur=0/1 sep=\" \"\n"},
      {-1, 0, 0, "Note \"b\" acc=null oct=-6 dur=0/1 sep=\" \"\n"},
      {-13, 0, -1, "Note \"b\" acc=null oct=-7 dur=0/1 sep=\" \"\n"},
      {70, -2, -1, "Note \"b\" acc=\"&\" oct=2 dur=0/1 sep=\" \"\n"},
  };
  for (const Row& r : rows) {
    GuidoNote note(r.key, r.octave, r.acc, " ");
    EXPECT_EQ(DumpTree(&note), r.dump) << r.key;
  }
}

TEST(TokenTree, Copy) {
  SmallPool pool;
  GuidoToken* para = Chain({new (pool) GuidoParamInt(1, ","), new (pool) GuidoParamReal(2.5, ","),
                            new (pool) GuidoParamText("x", ">")});
  GuidoTagBegin begin("sl", para, "<");
  std::unique_ptr<GuidoToken> copy(begin.Copy(pool));
  EXPECT_EQ(DumpTree(copy.get()),
            "TagBegin 2 \"sl\" end=none sep=\"<\"\n"
            "  ParamInt 1 sep=\",\"\n"
            "  ParamReal 2.5 sep=\",\"\n"
            "  ParamText \"x\" sep=\">\"\n");
  EXPECT_EQ(static_cast<GuidoTag*>(copy.get())->GetParamType(3), TokenParamText);
  // The parameters are duplicated with the tag, so the two tags do not share a chain.
  EXPECT_NE(static_cast<GuidoTag*>(copy.get())->Params, para);

  GuidoTag own("mine", nullptr, " ");
  std::unique_ptr<GuidoToken> ownCopy(own.Copy(pool));
  EXPECT_EQ(DumpTree(ownCopy.get()), "Tag 0 \"mine\" sep=\" \"\n");
  // A name outside the table belongs to its tag, so the copy needs its own characters and must not
  // point into the original's.
  EXPECT_NE(static_cast<GuidoTag*>(ownCopy.get())->Name, own.Name);

  // Notes, containers and commas copy as plain tokens with their separator.
  std::unique_ptr<GuidoToken> tree(Sample());
  std::string dumps;
  // Copy leaves Next and the contents of containers behind, so each dump shows one top-level
  // token, plus its parameters if it is a tag. The sequence and the segment shrink to their Sep,
  // without Sep2.
  for (GuidoToken* t = tree.get(); t; t = t->Next) {
    std::unique_ptr<GuidoToken> c(t->Copy(pool));
    dumps += DumpTree(c.get());
  }
  EXPECT_EQ(dumps,
            "Token sep=\"% head\\n\"\n"
            "Tag 46 \"title\" sep=\"<\"\n"
            "  ParamText \"a\\\"b\" sep=\", \"\n"
            "  ParamReal 2.5 sep=\">\"\n"
            "Token sep=\" \"\n"
            "Token sep=\" \"\n"
            "Token sep=\"\"\n");
}

TEST(TokenTree, GetParam) {
  SmallPool pool;
  GuidoTag tag("t", Chain({new (pool) GuidoParamInt(1), new (pool) GuidoParamText("s")}));
  // Parameters count from 1, and 0 also yields the first one. An index past the end gives a null
  // pointer, whose type is TokenNone.
  EXPECT_EQ(TypeOfToken(tag.GetParam(0)), TokenParamInt);
  EXPECT_EQ(TypeOfToken(tag.GetParam(1)), TokenParamInt);
  EXPECT_EQ(tag.GetParamType(2), TokenParamText);
  EXPECT_EQ(tag.GetParam(3), nullptr);
  EXPECT_EQ(tag.GetParamType(3), TokenNone);
  GuidoTag bare("t", nullptr);
  EXPECT_EQ(bare.GetParam(1), nullptr);
  EXPECT_EQ(TypeOfToken(nullptr), TokenNone);
}

TEST(TokenTree, Dump) {
  std::unique_ptr<GuidoToken> tree(Sample());
  // Unlike the written text, the dump shows what the tokens store: octave and length appear on
  // every note, 2/2 stays unreduced, and the rest shows its octave 0.
  EXPECT_EQ(DumpTree(tree.get()),
            "Token sep=\"% head\\n\"\n"
            "Tag 46 \"title\" sep=\"<\"\n"
            "  ParamText \"a\\\"b\" sep=\", \"\n"
            "  ParamReal 2.5 sep=\">\"\n"
            "Token sep=\" \"\n"
            "Sequence sep2=\" \" sep=\" \"\n"
            "  Tag 37 \"oct\" sep=\"<\"\n"
            "    ParamInt 1 sep=\"> \"\n"
            "  Note \"c\" acc=\"\" oct=1 dur=1/4 sep=\" \"\n"
            "  TagBegin 2 \"slur\" end=linked sep=\"(\"\n"
            "  Note \"d\" acc=\"\" oct=1 dur=1/4 sep=\" \"\n"
            "  Note \"e\" acc=\"\" oct=1 dur=1/8 sep=\"\"\n"
            "  TagEnd begin=\"slur\" sep=\" \"\n"
            "  Note \"f\" acc=\"\" oct=1 dur=1/8 sep=\" \"\n"
            "Segment sep2=\"\\n\" sep=\"\"\n"
            "  Sequence sep2=null sep=\"\"\n"
            "    Note \"c\" acc=\"\" oct=2 dur=1/1 sep=\" \"\n"
            "    Note \"d\" acc=\"\" oct=2 dur=2/2 sep=\"\"\n"
            "  Comma sep=\"\"\n"
            "  Sequence sep2=null sep=\"\"\n"
            "    Note \"_\" acc=\"\" oct=0 dur=1/8 sep=\" \"\n"
            "    Note \"e\" acc=\"\" oct=2 dur=1/8 sep=\"\"\n");
}

// Long chains and deep nesting are written and deleted without recursion.
TEST(TokenTree, LongChainsAndDeepNesting) {
  GuidoWriteState state;
  SmallPool pool;
  // A million levels is meant to be far more than a call stack could hold if writing or deleting
  // used one call per token.
  const int kCount = 1000000;
  GuidoToken* root = new (pool) GuidoToken("");
  GuidoToken* last = root;
  // No sequence surrounds this chain to set the defaults. Starting from the notes' own octave and
  // length makes each one just "c" and a blank, which gives the two characters per note counted
  // below.
  state.LastOctave = 1;
  state.LastDuration = frac(1, 4);
  for (int k = 0; k < kCount; k++) last = last->Next = N(pool, "c", 1, frac(1, 4));
  std::ostringstream out;
  root->Stream(out, 1, state);
  EXPECT_EQ(out.str().size(), 2u * kCount);
  delete root;

  GuidoToken* outer = new (pool) GuidoToken("");
  // The link points at the slot that receives the next sequence: first the outer token's Next,
  // then the Contents of the innermost sequence so far. The note finally goes into the deepest
  // slot.
  GuidoToken** link = &outer->Next;
  for (int k = 0; k < kCount; k++) {
    GuidoSequence* s = new (pool) GuidoSequence(nullptr, "");
    *link = s;
    link = &s->Contents;
  }
  *link = N(pool, "c", 1, frac(1, 4), "");
  std::ostringstream deep;
  outer->Stream(deep, 0, state);
  // In the plain form each level adds "[ " and "] ", four characters, and the innermost note adds
  // "c ", two more. The outer token writes nothing.
  EXPECT_EQ(deep.str().size(), 4u * kCount + 2);
  delete outer;
}

// GUIDO numbers have no exponent: reals that the general form would write
// with one are written in fixed notation, in both syntaxes, so the written
// score reads back. A parameter read in the wider syntax writes its source
// text instead.
TEST(TokenTree, WideSyntaxReals) {
  GuidoWriteState state;
  SmallPool pool;
  struct Row {
    double x;
    const char* written;
  };
  // The general form has six digits and would give "-1.3e-05" for the first value. Values as small
  // as 1e-12 vanish in fixed notation and are written as 0, without a minus sign.
  const Row rows[] = {
      {-1.3e-05, "\\alter<-0.000013>"},
      {1234567.0, "\\alter<1234567.0>"},
      {1e-12, "\\alter<0>"},
      {-1e-12, "\\alter<0>"},
      {0.125, "\\alter<0.125>"},
      {-0.136863, "\\alter<-0.136863>"},
  };
  for (bool wide : {false, true}) {
    state.WideSyntax = wide;
    for (const Row& r : rows) {
      GuidoTag tag("alter", new (pool) GuidoParamReal(r.x, ">"), "<");
      EXPECT_EQ(Written(&tag, true, state), r.written) << r.x << (wide ? " (wide)" : "");
    }
  }
  state.WideSyntax = true;
  GuidoParamReal* read = new (pool) GuidoParamReal(2.0, ">");
  // When Text is set, the writer puts it out and returns before looking at x, so the value 2.0
  // plays no part in the output.
  read->Text = CopyText(&pool, "dy = 2.0hs");
  GuidoTag tag("t", read, "<");
  std::unique_ptr<GuidoToken> copy(tag.Copy(pool));
  EXPECT_EQ(Written(&tag, true, state), "\\t<dy = 2.0hs>");
  // The copy must bring Text along, or this would show the bare number. The plain form keeps the
  // source text too and replaces only the separators around it.
  EXPECT_EQ(Written(copy.get(), false, state), "\\t<dy = 2.0hs>");
  state.WideSyntax = false;
}

}  // namespace
}  // namespace kvar
