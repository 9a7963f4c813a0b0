#include "heads/write_heads.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "heads/heads_test_util.h"
#include "heads/read_heads.h"

namespace kvar {
namespace {

using testutil::IdText;
using testutil::ReadScore;
using testutil::Written;

// Writes a chain inside a sequence, so octave and duration start from the
// sequence defaults (octave 1, 1/4); the chain stays its owner's.
std::string InSequence(GuidoToken* chain) {
  GuidoSequence seq(chain);
  std::string text = Written(&seq);
  chain = seq.Contents;
  seq.Contents = nullptr;
  return text;
}

// ---------------------------------------------------------------------------
// Whole scores through read heads and write heads. Notes are handed to the
// write heads as the output device does it, with the written key equal to
// the played key and a deviation chosen per pitch class.

double NoDeviation(int) { return 0; }
double DRaised(int key) { return key % 12 == 2 ? 0.25 : 0; }

std::string Translate(const std::string& score, double (*pitchOf)(int) = NoDeviation) {
  std::unique_ptr<GuidoToken> input(ReadScore(score));
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  auto proceed = [&root, pitchOf](ArticulatedReadHead* h, TokenPhase turn) {
    GuidoToken* t = h->Cursor;
    if (TypeOfToken(t) != TokenNote) {
      PassTokenToHead(&root, h->Voice, t, turn);
      return;
    }
    int k = static_cast<GuidoNote*>(t)->GetKey(false);
    if (turn == TokenPhase::SoundingEnds || k == -1) return;
    k += 12 * h->GetOctave();
    WriteHead* w = GetMatchingHeader(&root, h->Voice);
    if (turn == TokenPhase::Begins) {
      w->CommaAtEnd = false;
      ChordNote* n = w->GetFreeNote();
      n->CheckCloseTie();
      n->StartNote(k, pitchOf(k), 1, k, t->Sep);
    } else if (ChordNote* n = w->GetNote(1, k)) {
      n->EndNote();
      n->CheckCloseTie();
      if (w->NoteOn == 0) w->WriteChord();
    }
  };
  ArticulatedReadHead* read = new ArticulatedReadHead(nullptr, input.get(), "", 0);
  frac z(0, 1);
  while (z >= frac(0, 1)) {
    z = AdvanceArticulatedHeads(&read, z, proceed);
    if (z > frac(0, 1)) root->AddTime(z);
  }
  EXPECT_EQ(root->Next, nullptr) << "uncollected write heads";
  std::unique_ptr<GuidoToken> output = root->TakeChain();
  delete root;
  return Written(output.get());
}

TEST(WriteHeads, ScoresAreRewritten) {
  struct Case {
    const char* score;
    const char* written;
  } cases[] = {
      {"[ c d e/8 f ]", "[ c d e/8 f ]"},
      // Rests are not copied: the time they cover becomes one rest before
      // the next note, or before the end of a container that no voice
      // would fill otherwise.
      {"[ c _ _/8 d/4 ]", "[ c _*3/8 d/4 ]"},
      {"[ c _ ]", "[ c _ ]"},
      // A voice that begins with a rest keeps it.
      {"{ [ c/2 ], [ _/4 e/4 ] }", "{ [ c/2 ], [ _/4 e ] }"},
      {"[ c { [ d/2 ], [ _/4 \\bar e/4 ] } ]", "[ c { [ d/2 ], [ _/4 \\bar e ] } ]"},
      // Nested voices write their notes in the octave of the \oct in force.
      {"[ \\oct<1> { [ c ], [ e ] } \\oct<-1>( g ) a ]",
       "[ \\oct<1> { [ c ], [ e ] } \\oct<-1>( g ) a ]"},
      {"{ [ c ], [ d ], [ e ] }", "{ [ c ], [ d ], [ e ] }"},
      // A voice of rests only keeps its length as one rest.
      {"{ [ c ], [ _ ] }", "{ [ c ], [ _ ] }"},
      {"[ c \\bar d | \\slur( e f ) ]", "[ c \\bar d | \\slur( e f ) ]"},
      {"[ ] { } [ c ]", "[ ] { } [ c ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.score), c.written) << c.score;
}

TEST(WriteHeads, RestsAtTheEndOfAVoiceKeepWhatFollowsInPlace) {
  struct Case {
    const char* score;
    const char* written;
  } cases[] = {
      // A sequence that ends with rests keeps its length; the rests after
      // its last token are merged into one.
      {"[ c _ ] [ d ]", "[ c _ ] [ d ]"},
      {"[ c _/8 _/8 \\bar _/4 ] [ d/4 ]", "[ c _ \\bar _ ] [ d ]"},
      {"[ _ ] d", "[ _ ] d"},
      {"[ [ c _ ] ] d", "[ [ c _ ] ] d"},
      {"{ [ c _ ], [ e ] } d", "{ [ c _ ], [ e ] } d"},
      // The last voice of a segment is the longest and ends with rests: it
      // is filled up to the segment's end.
      {"{ c c c, e _ _ _ } d", "{ c1/4 c c, e _*3/4 } d/4"},
      {"[ { c, e _ } ] d", "[ { c, e _ } ] d"},
      // The longest voice holds rests only: it is one rest.
      {"{ c, _ _ } d", "{ c1/4, _/2 } d/4"},
      // A voice that ends with a comma has its rests written before it.
      {"{ c _, e } d", "{ c1/4 _ , e } d"},
      // Another voice fills the segment: the rest at the end is not needed.
      {"{ c d, e _ } f", "{ c1/4 d, e } f"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.score), c.written) << c.score;
}

TEST(WriteHeads, DeviationsOpenAlterationRanges) {
  // Each note is its own chord, so each deviating note has its own range.
  EXPECT_EQ(Translate("[ c d d e ]", DRaised), "[ c \\alter<0.25>(d) \\alter<0.25>(d) e ]");
  EXPECT_EQ(Translate("{ [ d/2 ], [ _/4 d ] }", DRaised),
            "{ [ \\alter<0.25>(d/2) ], [ _/4 \\alter<0.25>(d) ] }");
}

TEST(WriteHeads, MatchingHeadersKeepIdentifierOrder) {
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  // "\1\1\1" has no parent head yet: its boss is the nearest ancestor "\1".
  for (const char* id : {"\2", "\1", "\1\1\1", "\1\2", "\1\1\1", ""}) GetMatchingHeader(&root, id);
  std::string list;
  for (WriteHead* h = root; h; h = h->Next)
    list += "(" + IdText(h->Voice) + (h->Boss ? "<" + IdText(h->Boss->Voice) : "") + " subs " +
            std::to_string(h->nSub) + ")";
  EXPECT_EQ(list, "( subs 2)(1< subs 2)(1.1.1<1 subs -1)(1.2<1 subs -1)(2< subs -1)");
  delete root;
}

// Every lookup must give what a walk of the whole list gives: the head with
// the identifier, or a new one whose boss is the longest identifier that is
// a prefix of it, placed in order. Identifiers near the one asked before
// (nested voices, siblings, the voice around) and far from it; in some
// lists voices asked for before the voice around them, or heads cut out now
// and then with their nested voices left in the list: after either, the
// bosses of the heads in the list are no longer all the longest prefixes.
TEST(WriteHeads, MatchingHeadersAgreeWithAWalkOfTheList) {
  std::mt19937 random(2026);
  auto run = [&random](bool skipLevels, bool cutOut) {
    WriteHead* root = new WriteHead(nullptr, "");
    root->AnchorAt(&root);
    std::vector<WriteHead*> cut;
    std::string last;
    for (int step = 0; step < 4000; ++step) {
      std::string id = last;
      const char letter = static_cast<char>(1 + random() % 3);
      switch (random() % 6) {
        case 0:
        case 1:  // a nested voice
          if (id.size() < 12) id += letter;
          break;
        case 2:  // a sibling
          if (!id.empty()) id.back() = letter;
          break;
        case 3:  // the voice around
          if (!id.empty()) id.pop_back();
          break;
        case 4:  // a voice two levels down, the one between not asked for
          if (skipLevels) id += std::string(2, letter);
          break;
        default:  // anywhere
          id.assign(1 + random() % 4, letter);
          if (!skipLevels) id.resize(1);
          break;
      }
      WriteHead* found = nullptr;
      WriteHead* boss = nullptr;
      WriteHead* before = nullptr;
      for (WriteHead* h = root; h; h = h->Next) {
        const std::string text = h->Voice.Text();
        if (text == id) {
          found = h;
          break;
        }
        if (id.compare(0, text.size(), text) == 0 &&
            (!boss || text.size() > boss->Voice.Text().size()))
          boss = h;
        if (text > id) break;
        before = h;
      }
      WriteHead* got = GetMatchingHeader(&root, id.c_str());
      ASSERT_EQ(got->Voice.Text(), id) << step;
      if (found) {
        ASSERT_EQ(got, found) << step;
      } else {
        ASSERT_EQ(got->Boss, boss) << step << " " << IdText(id);
        ASSERT_EQ(got->LinkToThis(), before ? &before->Next : &root) << step;
      }
      last = id;
      if (cutOut && random() % 40 == 0 && root->Next) {
        WriteHead* h = root->Next;
        for (int k = random() % 8; k > 0 && h->Next; --k) h = h->Next;
        h->CutOut();
        cut.push_back(h);  // kept: the bosses of heads left in the list may refer to it
      }
    }
    for (WriteHead* h = root; h->Next; h = h->Next)
      EXPECT_LT(h->Voice.Text(), h->Next->Voice.Text());
    delete root;
    for (WriteHead* h : cut) delete h;
  };
  for (int k = 0; k < 5; ++k) {
    run(false, false);
    run(true, false);
    run(false, true);
  }
  // The boss of a new sibling is looked for up the bosses of the head made
  // last, which pass a head cut out with its nested voices left in the list.
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  WriteHead* one = GetMatchingHeader(&root, "\1");
  GetMatchingHeader(&root, "\1\1");
  one->CutOut();
  GetMatchingHeader(&root, "\1\1\1");
  EXPECT_EQ(GetMatchingHeader(&root, "\1\2")->Boss, root);
  delete root;
  delete one;
}

// Lookups remember what they found: two lists asked in turn, heads cut out
// and destroyed between the lookups, and a deep chain asked from the inside
// out must give what a walk of the list from its start gives.
TEST(WriteHeads, MatchingHeadersAcrossListsAndRemovals) {
  auto dump = [](WriteHead* first) {
    std::string list;
    for (WriteHead* h = first; h; h = h->Next)
      list += "(" + IdText(h->Voice) + (h->Boss ? "<" + IdText(h->Boss->Voice) : "") + ")";
    return list;
  };
  WriteHead* a = new WriteHead(nullptr, "");
  a->AnchorAt(&a);
  WriteHead* b = new WriteHead(nullptr, "");
  b->AnchorAt(&b);
  WriteHead* a1 = GetMatchingHeader(&a, "\1");
  WriteHead* b1 = GetMatchingHeader(&b, "\1");
  EXPECT_NE(a1, b1);
  EXPECT_EQ(GetMatchingHeader(&a, "\1"), a1);
  EXPECT_EQ(GetMatchingHeader(&b, "\1"), b1);
  WriteHead* a11 = GetMatchingHeader(&a, "\1\1");
  EXPECT_EQ(GetMatchingHeader(&a, "\1\1"), a11);
  // Cut out and destroyed: asked again, a new head is made under "\1".
  a11->CutOut();
  a1->nSub--;
  delete a11;
  WriteHead* again = GetMatchingHeader(&a, "\1\1");
  EXPECT_EQ(again->Boss, a1);
  EXPECT_EQ(dump(a), "()(1<)(1.1<1)");
  // "\1" cut out: its former sub now sorts directly after the root, and a
  // new "\1" goes between them.
  a1->CutOut();
  WriteHead* newA1 = GetMatchingHeader(&a, "\1");
  EXPECT_NE(newA1, a1);
  EXPECT_EQ(dump(a), "()(1<)(1.1<1)");
  EXPECT_EQ(a->Next, newA1);
  delete a1;
  // A deep chain made from the outside in and asked from the inside out.
  std::string id;
  std::vector<WriteHead*> chain;
  for (int k = 0; k < 50; ++k) {
    id += '\2';
    chain.push_back(GetMatchingHeader(&b, id.c_str()));
  }
  for (int k = 49; k >= 0; --k) {
    id.pop_back();
    EXPECT_EQ(GetMatchingHeader(&b, (id + '\2').c_str()), chain[k]) << k;
    EXPECT_EQ(chain[k]->Boss, k == 0 ? b : chain[k - 1]) << k;
  }
  EXPECT_EQ(GetMatchingHeader(&a, "\1\1"), again);
  delete a;
  delete b;
}

TEST(WriteHeads, SubHeadsContinueFromTheirBoss) {
  SmallPool pool;
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  GuidoTag oct("oct", new (pool) GuidoParamInt(2));
  GuidoTag key("key", new (pool) GuidoParamInt(-3));
  root->ProceedToken(&oct, TokenPhase::Begins);
  root->ProceedToken(&key, TokenPhase::Begins);
  root->AddTime(frac(3, 8));
  WriteHead* sub = GetMatchingHeader(&root, "\1");
  EXPECT_EQ(sub->CurrentTime, frac(3, 8));
  EXPECT_EQ(sub->GetOctave(), 2);
  EXPECT_EQ(sub->GetKeySig(), -3);
  // Written with the inherited values: key 73 two octaves down, with flats.
  ChordNote* n = sub->GetFreeNote();
  n->StartNote(73, 0, 1, 73, " ");
  sub->AddTime(frac(1, 4));
  n->EndNote();
  sub->WriteChord();
  EXPECT_EQ(InSequence(sub->Chain()), "[_*3/8 d&-1/4 ]");
  delete root;  // the heads' chains go with them
}

// The list counts each step once and a head catches up when it is used;
// only the chord notes of a sounding head are counted at every step. The
// times must be the very fractions that adding every step to every head
// gives, also after steps whose sums leave 32 bits (the clock then counts
// every head at every step, and the sums approximate).
TEST(WriteHeads, HeadsCatchUpWithTheStepsAddedOneByOne) {
  const std::vector<std::vector<frac>> runs = {
      {frac(1, 4), frac(1, 3), frac(1, 5), frac(2, 4), frac(1, 7)},
      {frac(1, 65521), frac(1, 65519), frac(1, 3), frac(1, 65497), frac(5, 2)},
      {frac(1, 2), frac(2000000000, 1), frac(1, 3), frac(1, 2147483647)},
  };
  for (const auto& steps : runs) {
    WriteHead* root = new WriteHead(nullptr, "");
    root->AnchorAt(&root);
    WriteHead* idle = GetMatchingHeader(&root, "\1");
    WriteHead* sounding = GetMatchingHeader(&root, "\2");
    ChordNote* n = sounding->GetFreeNote();
    n->StartNote(60, 0, 1, 60, " ");
    frac total, noteLength;
    for (size_t k = 0; k < steps.size(); ++k) {
      root->AddTime(steps[k]);
      total += steps[k];
      noteLength += steps[k];
      sounding->Sync();
      EXPECT_EQ(n->CurrentTime.n, noteLength.n) << k;
      EXPECT_EQ(n->CurrentTime.d, noteLength.d) << k;
      if (k % 2 == 1) {  // used now and then
        WriteHead* again = GetMatchingHeader(&root, "\1");
        ASSERT_EQ(again, idle);
        EXPECT_EQ(idle->CurrentTime.n, total.n) << k;
        EXPECT_EQ(idle->CurrentTime.d, total.d) << k;
      }
    }
    idle->Sync();
    EXPECT_EQ(idle->CurrentTime.n, total.n);
    EXPECT_EQ(idle->CurrentTime.d, total.d);
    WriteHead* late = GetMatchingHeader(&root, "\3");
    EXPECT_EQ(late->CurrentTime, root->CurrentTime);
    EXPECT_EQ(root->CurrentTime.n, total.n);
    EXPECT_EQ(root->CurrentTime.d, total.d);
    n->EndNote();
    sounding->WriteChord();
    EXPECT_EQ(root->FirstSounding(), nullptr);
    delete root;  // the heads' chains go with them
  }
}

TEST(WriteHeads, SimultaneousNotesOfOneHeadAreWrittenAsAChord) {
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  ChordNote* first = root->GetFreeNote();
  first->StartNote(72, 0, 1, 72, " ");
  root->AddTime(frac(1, 4));
  ChordNote* second = root->GetFreeNote();
  EXPECT_NE(first, second);
  second->StartNote(76, 0.5, 1, 76, "\n");
  root->AddTime(frac(1, 4));
  first->EndNote();
  root->AddTime(frac(1, 4));
  second->EndNote();
  EXPECT_EQ(root->NoteOn, 0);
  root->WriteChord();
  EXPECT_EQ(InSequence(root->Chain()), "[{c/2, _/4 \\alter<0.5>(e/2)}\n]");
  // A note still sounding when the chord must be written ends there.
  ChordNote* n = root->GetFreeNote();
  n->StartNote(74, 0, 1, 74, " ");
  root->AddTime(frac(1, 8));
  EXPECT_EQ(root->CloseCurrentToken(true), HeadResult::Done);
  EXPECT_EQ(InSequence(root->Chain()), "[{c/2, _/4 \\alter<0.5>(e/2)}\nd/8 ]");
  root->TakeChain();
  delete root;
}

TEST(WriteHeads, ProceedTokenResults) {
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  GuidoParamInt para(1);
  GuidoTag bar("bar", nullptr, " ");
  GuidoSequence seq(nullptr);
  root->AddTime(frac(1, 2));
  // A sounding part ends: nothing to do.
  EXPECT_EQ(root->ProceedToken(&bar, TokenPhase::SoundingEnds), HeadResult::Done);
  // The pending rest is written first.
  EXPECT_EQ(root->ProceedToken(&para, TokenPhase::Begins), HeadResult::Parameter);
  EXPECT_EQ(root->ProceedToken(nullptr, TokenPhase::Begins), HeadResult::NoToken);
  // Nothing open to end.
  EXPECT_EQ(root->ProceedToken(&seq, TokenPhase::Ends), HeadResult::NotOpen);
  EXPECT_EQ(root->ProceedToken(&bar, TokenPhase::Begins), HeadResult::Done);
  GuidoNote d("d", "", 1, frac(1, 4), " ");
  // A note that never started is not found to end.
  EXPECT_EQ(root->ProceedToken(&d, TokenPhase::Ends), HeadResult::NotClosed);
  EXPECT_EQ(InSequence(root->Chain()), "[_/2 \\bar ]");
  root->TakeChain();
  delete root;
}

TEST(WriteHeads, UnclosedNestedContainersAreCollectedIteratively) {
  // Containers whose end never arrived are closed by their outermost boss;
  // collecting them must not recurse, however deep they are.
  for (int depth : {3, 5000}) {
    WriteHead* root = new WriteHead(nullptr, "");
    root->AnchorAt(&root);
    GuidoSequence seq(nullptr);
    std::string id;
    for (int k = 0; k <= depth; k++) {
      PassTokenToHead(&root, id.c_str(), &seq, TokenPhase::Begins);
      id += '\1';
    }
    GuidoNote c("c", "", 1, frac(1, 4), " ");
    PassTokenToHead(&root, id.c_str(), &c,
                    TokenPhase::Begins);  // a pass-through note, still sounding
    root->AddTime(frac(1, 4));
    EXPECT_EQ(root->ProceedToken(&seq, TokenPhase::Ends), HeadResult::Done);
    EXPECT_EQ(root->Next, nullptr);
    if (depth == 3) {
      EXPECT_EQ(InSequence(root->Chain()), "[[[[[c ]]]]]");
    }
    root->TakeChain();
    delete root;
  }
}

TEST(WriteHeads, ContainersClosedByTheirBossAreFilledToTheirEnd) {
  // The inner sequence's end never arrived: the outer one's end collects
  // it, and the time after its last note still becomes a rest inside it.
  WriteHead* root = new WriteHead(nullptr, "");
  root->AnchorAt(&root);
  GuidoSequence seq(nullptr);
  GuidoNote c("c", "", 1, frac(1, 4), " ");
  PassTokenToHead(&root, "", &seq, TokenPhase::Begins);
  PassTokenToHead(&root, "\1", &seq, TokenPhase::Begins);
  PassTokenToHead(&root, "\1\1", &c, TokenPhase::Begins);
  root->AddTime(frac(1, 4));
  EXPECT_EQ(PassTokenToHead(&root, "\1\1", &c, TokenPhase::Ends), HeadResult::Done);
  root->AddTime(frac(1, 2));
  EXPECT_EQ(root->ProceedToken(&seq, TokenPhase::Ends), HeadResult::Done);
  EXPECT_EQ(root->Next, nullptr);
  EXPECT_EQ(InSequence(root->Chain()), "[[[c _/2 ]]]");
  root->TakeChain();
  delete root;
}

// ---------------------------------------------------------------------------
// Chord notes driven directly by a script of note events:
//   on K P   start written key K with deviation P (the device's note-on)
//   off      end it (the device's note-off)
//   re P     re-pitch the sounding note to deviation P (as NotesCorrect does)
//   t N/D    time passes
//   sep S    the next note's score separator is S (else a blank)

std::string Play(const std::string& script) {
  WriteHead* boss = new WriteHead(nullptr, "");
  boss->AnchorAt(&boss);
  ChordNote* n = nullptr;
  std::istringstream in(script);
  std::string op;
  std::string sep = " ";
  while (in >> op) {
    if (op == "sep") {
      in >> sep;
    } else if (op == "on") {
      int key;
      double pitch;
      in >> key >> pitch;
      if (!n) n = boss->GetFreeNote();
      n->CheckCloseTie();
      EXPECT_EQ(n->StartNote(key, pitch, 1, key, sep.c_str()), 0);
      sep = " ";
    } else if (op == "off") {
      EXPECT_EQ(n->EndNote(), 0);
      n->CheckCloseTie();
    } else if (op == "re") {
      double pitch;
      in >> pitch;
      n->Restrike(n->Key, pitch);
    } else if (op == "t") {
      long num, den;
      char slash;
      in >> num >> slash >> den;
      boss->AddTime(frac(num, den));
    }
  }
  n->CheckCloseAlter();
  n->CheckCloseTie();
  std::string text = InSequence(n->Data.First());
  delete boss;
  return text;
}

TEST(ChordNotes, NotesAndRanges) {
  struct Case {
    const char* script;
    const char* written;
  } cases[] = {
      {"on 72 0 t 1/4 off on 74 0 t 1/4 off", "[c d ]"},
      // Pieces of one voice with the same deviation share a range.
      {"on 72 0.1 t 1/4 off on 74 0.1 t 1/8 off", "[\\alter<0.1>(c d/8) ]"},
      {"on 72 0.1 t 1/4 off on 74 0.2 t 1/4 off", "[\\alter<0.1>(c) \\alter<0.2>(d) ]"},
      // A re-pitched note becomes tied pieces with the same name.
      {"on 72 0.1 t 1/4 re 0.2 t 1/4 off", "[\\tie(\\alter<0.1>(c) \\alter<0.2>(c)) ]"},
      {"on 72 0 t 1/4 re 0 t 1/8 re 0.3 t 1/8 off", "[\\tie(c c/8 \\alter<0.3>(c)) ]"},
      // Re-pitched at the instant it began or ended: written once, untied.
      {"on 72 0.1 re 0.2 t 1/4 off", "[\\alter<0.2>(c) ]"},
      {"on 72 0.1 t 1/4 re 0.2 off", "[\\alter<0.1>(c) ]"},
      {"on 72 0 t 1/4 re 0 off on 74 0 t 1/4 off", "[c d ]"},
      // The score note's separator stays with its last piece, however often
      // the note is re-pitched at the instant it ends.
      {"sep (*x*) on 72 0.1 t 1/4 re 0.2 off", "[\\alter<0.1>(c)(*x*)]"},
      {"sep (*x*) on 72 0.1 t 1/4 re 0.2 re 0.3 off", "[\\alter<0.1>(c)(*x*)]"},
      {"sep (*x*) on 72 0.1 t 1/4 re 0.2 re 0.2 off", "[\\alter<0.1>(c)(*x*)]"},
      {"sep (*x*) on 72 0 t 1/4 re 0 re 0 off", "[c(*x*)]"},
      {"sep (*x*) on 72 0.1 t 1/4 re 0.2 re 0.3 t 1/4 off",
       "[\\tie(\\alter<0.1>(c) \\alter<0.3>(c))(*x*)]"},
      // A note that ends where it began leaves nothing, nor its own range.
      {"on 72 0.1 off on 74 0.1 t 1/4 off", "[\\alter<0.1>(d) ]"},
      // A key without pitch is a rest and leaves the open range open.
      {"on 72 0.1 t 1/4 off on -32000 0 t 1/4 off on 74 0.1 t 1/4 off", "[\\alter<0.1>(c _ d) ]"},
      // The first voice starts with the time its head has been idle.
      {"t 1/2 on 72 0 t 1/4 off", "[_/2 c/4 ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Play(c.script), c.written) << c.script;
}

TEST(ChordNotes, RefusedNoteEvents) {
  WriteHead* boss = new WriteHead(nullptr, "");
  ChordNote* n = boss->GetFreeNote();
  EXPECT_EQ(n->EndNote(), 1);  // nothing sounds
  EXPECT_EQ(n->StartNote(72, 0, 1, 72, " "), 0);
  EXPECT_EQ(n->StartNote(74, 0, 1, 74, " "), 1);  // already sounding: unchanged
  EXPECT_EQ(boss->NoteOn, 1);
  EXPECT_EQ(boss->GetNote(1, 72), n);
  EXPECT_EQ(boss->GetNote(1, 74), nullptr);
  // Notes written from keys carry no accidentals text.
  GuidoNote c("c", nullptr, 1, frac(1, 4));
  GuidoNote d("d", nullptr, 1, frac(1, 4));
  EXPECT_FALSE(n->SetNoteOff(&d));
  EXPECT_TRUE(n->SetNoteOff(&c));
  EXPECT_EQ(boss->NoteOn, 0);
  delete boss;
}

TEST(ChordNotes, TextAndNoteComparison) {
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  } texts[] = {{nullptr, nullptr, false}, {nullptr, "", true}, {"", nullptr, true},
               {"#", "#", false},         {"#", "&", true},    {"", "", false}};
  for (const Case& c : texts) EXPECT_EQ(StrCmp(c.a, c.b), c.differ);
  GuidoNote c1("c", "#", 1, frac(1, 4));
  GuidoNote c1long("c", "#", 1, frac(1, 1));
  GuidoNote c2("c", "#", 2, frac(1, 4));
  GuidoNote cNoAcc("c", nullptr, 1, frac(1, 4));
  GuidoTag tag("bar", nullptr);
  EXPECT_TRUE(CmpNote(&c1, &c1long));  // durations are not compared
  EXPECT_FALSE(CmpNote(&c1, &c2));
  EXPECT_FALSE(CmpNote(&c1, &cNoAcc));
  EXPECT_FALSE(CmpNote(&c1, &tag));
  EXPECT_FALSE(CmpNote(nullptr, &c1));
}

}  // namespace
}  // namespace kvar
