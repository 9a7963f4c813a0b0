#include "writers/out_gis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "guido/corpus_test_util.h"
#include "guido/score_reader.h"
#include "heads/heads_test_util.h"
#include "heads/read_heads.h"
#include "writers/writer_test_util.h"

namespace kvar {
namespace {

using testutil::KeyReports;
using testutil::ReadScore;
using testutil::Written;

// The written key and deviation of key in tones, as the writer writes it.
void GetKeyPitch(int engineKey, const ToneSystem& tones, int& key, double& pitch) {
  written_key_of(PitchInToneSystem(tones, engineKey), key, pitch);
}

// A tone system from pitches in semitones (0 = silent), one per position.
ToneSystem MakeTsys(int anchor, double periodSemitones, std::vector<double> tones) {
  ToneSystem t{};
  t.anchor = static_cast<int16_t>(anchor);
  t.width = static_cast<int16_t>(tones.size());
  t.period = static_cast<int32_t>(periodSemitones * 16777216);
  for (size_t p = 0; p < tones.size(); p++)
    t.tone[p] = static_cast<int32_t>(std::llround(tones[p] * 16777216));
  return t;
}

ToneSystem Neutral() { return MakeTsys(60, 1, {60}); }

// Takes what the device wrote so far and gives its text, enclosed in a
// sequence as a written score would hold it.
std::string TakeWritten(GuidoWriter& device) {
  GuidoSequence seq(device.Head()->TakeChain().release());
  return Written(&seq);
}

// Equal temperament with c raised by 0.3, c# sounding at 60.7, d at 62.5,
// d# silent and e a hair above 64.
ToneSystem Odd() {
  return MakeTsys(60, 12, {60.3, 60.7, 62.5, 0, 64.0000004, 65, 66, 67, 68, 69, 70, 71.2});
}

TEST(GuidoWriter, KeyPitch) {
  struct Case {
    int engine_key;
    int key;
    double pitch;
  } cases[] = {
      {60, 60, 0.3},  {61, 61, -0.3}, {62, 62, 0.5},  // exactly +0.5 stays
      {63, NoKey, 0}, {64, 64, 0},                    // silent; hair removed
      {59, 59, 0.2},  {71, 71, 0.2},  {72, 72, 0.3},  // periods below and above
      {48, 48, 0.3},
  };
  ToneSystem odd = Odd();
  for (const Case& c : cases) {
    int key = 0;
    double pitch = 1;
    GetKeyPitch(c.engine_key, odd, key, pitch);
    EXPECT_EQ(key, c.key) << c.engine_key;
    EXPECT_DOUBLE_EQ(pitch, c.pitch) << c.engine_key;
  }
  int key;
  double pitch;
  GetKeyPitch(61, Neutral(), key, pitch);
  EXPECT_EQ(key, 61);
  EXPECT_EQ(pitch, 0);
  // 60.7 semitones is written as 61 - 0.3, 60.5 as 60 + 0.5.
  GetKeyPitch(60, MakeTsys(60, 1, {60.7}), key, pitch);
  EXPECT_EQ(key, 61);
  EXPECT_DOUBLE_EQ(pitch, -0.3);
}

// ---------------------------------------------------------------------------
// A score played through the device as the translation loop and the engine
// do it: notes become NoteOn/NoteOff of instrument 1 in the tone system in
// force; other tokens go to PassToken. When the trigger key is pressed, the tone
// system becomes the switched one first and the device re-pitches what sounds.

struct Player {
  ToneSystem current;   // the tone system in force
  int trigger = -1;     // the key that switches to `switched`
  ToneSystem switched;  // what the trigger switches to

  // The written score of input. every: the written score becomes text every
  // so many tokens (0: never), for the syntax the score was read in.
  std::unique_ptr<GuidoToken> Run(GuidoToken* input, size_t every = 0, bool wideSyntax = false) {
    NoteSources sources;
    GuidoWriter device("", sources);
    if (every != 0) device.Head()->CompactWrittenText(wideSyntax, every);
    KeyReports keys(device, sources);
    auto proceed = [&](ArticulatedReadHead* h, TokenPhase turn) {
      keys.voice = h->Voice;
      keys.sep = h->Cursor->Sep;
      GuidoToken* t = h->Cursor;
      if (TypeOfToken(t) != TokenNote) {
        device.PassToken(h->Voice, t, turn);
        return;
      }
      int k = static_cast<GuidoNote*>(t)->GetKey(false);
      if (turn == TokenPhase::SoundingEnds || k == -1) return;
      k += 12 * h->GetOctave();
      if (turn == TokenPhase::Begins) {
        if (k == trigger) {
          current = switched;
          keys.notes_correct(1, &current);
        }
        keys.note_on(1, &current, k);
      } else {
        keys.note_off(1, k);
      }
    };
    ArticulatedReadHead* read = new ArticulatedReadHead(nullptr, input, "", 0);
    frac z(0, 1);
    while (z >= frac(0, 1)) {
      z = AdvanceArticulatedHeads(&read, z, proceed);
      if (z > frac(0, 1)) device.AddTime(z);
    }
    EXPECT_EQ(device.Head()->Next, nullptr) << "uncollected write heads";
    std::unique_ptr<GuidoToken> output = device.Head()->TakeChain();
    return output;
  }

  std::string Play(GuidoToken* input, size_t every = 0, bool wideSyntax = false) {
    return Written(Run(input, every, wideSyntax).get(), wideSyntax);
  }
};

std::string Play(const std::string& score, ToneSystem start, int trigger = -1,
                 ToneSystem switched = {}) {
  std::unique_ptr<GuidoToken> input(ReadScore(score));
  Player player{start, trigger, switched};
  return player.Play(input.get());
}

TEST(GuidoWriter, NotesAreWrittenWithTheirDeviation) {
  struct Case {
    const char* score;
    const char* written;
  } cases[] = {
      {"[ c d e ]", "[ \\alter<0.3>(c) \\alter<0.5>(d) e ]"},
      // c# sounds at 60.7: written c# lowered by 0.3.
      {"[ c# c#/8 ]", "[ \\alter<-0.3>(c#) \\alter<-0.3>(c#/8) ]"},
      // The silent d# is a rest; rests of the score merge with the time around.
      {"[ e d# _ e ]", "[ e _ _ e ]"},
      {"[ e _ _/8 e/4 ]", "[ e _*3/8 e/4 ]"},
      {"[ b0 c1 ]", "[ \\alter<0.2>(b0) \\alter<0.3>(c1) ]"},
      // A voice that starts with a rest keeps it; nested voices keep \oct.
      {"{ [ e/2 ], [ _/4 e/4 ] }", "{ [ e/2 ], [ _/4 e ] }"},
      {"[ \\oct<-1> { [ f ], [ g ] } ]", "[ \\oct<-1> { [ f ], [ g ] } ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Play(c.score, Odd()), c.written) << c.score;
}

TEST(GuidoWriter, RetuningWhileSoundingTiesThePieces) {
  struct Case {
    const char* score;
    ToneSystem switched;
    const char* written;
  } cases[] = {
      // c sounds when g (key 79) switches the system: c is split at g's start.
      {"{ [ c/2 ], [ _/4 g/4 ] }", MakeTsys(60, 1, {60.2}),
       "{ [ \\tie(c \\alter<0.2>(c)) ], [ _ \\alter<0.2>(g) ] }"},
      // Unchanged pitch: the note goes on whole.
      {"{ [ c/2 ], [ _/4 g/4 ] }", Neutral(), "{ [ c/2 ], [ _/4 g ] }"},
      // Moved by less than a millionth of a semitone: the same pitch.
      {"{ [ c/2 ], [ _/4 g/4 ] }", MakeTsys(60, 1, {60.0000005}), "{ [ c/2 ], [ _/4 g ] }"},
      // Placed at 61.2: the written key stays c, the deviation is 1.2.
      {"{ [ c/2 ], [ _/4 g/4 ] }", MakeTsys(60, 1, {61.2}),
       "{ [ \\tie(c \\alter<1.2>(c)) ], [ _ \\alter<0.2>(g#) ] }"},
      // Made silent: continues, tied, as a rest.
      {"{ [ c/2 ], [ _/4 g/4 ] }", MakeTsys(60, 2, {0, 61}), "{ [ \\tie(c _) ], [ _ g ] }"},
      // Switched at the instant c began: c is written once, untied, with the
      // nearest semitone of its new pitch, as the notes that start then.
      {"{ [ c/2 ], [ g/4 ] }", MakeTsys(60, 1, {60.2}),
       "{ [ \\alter<0.2>(c/2) ], [ \\alter<0.2>(g/4) ] }"},
      {"{ [ c/2 ], [ e/2 ], [ g/2 ] }", MakeTsys(60, 1, {60.7}),
       "{ [ \\alter<-0.3>(c#/2) ], [ \\alter<-0.3>(f/2) ], [ \\alter<-0.3>(g#/2) ] }"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Play(c.score, Neutral(), 79, c.switched), c.written) << c.score;
  // A silent sounding note is left alone even when its key gets a tone.
  EXPECT_EQ(Play("{ [ c#/2 ], [ _/4 g/4 ] }", MakeTsys(60, 2, {60, 0}), 79, Neutral()),
            "{ [ _/2 ], [ _/4 g ] }");
}

TEST(GuidoWriter, NotesCorrectOnlyTouchesItsInstrument) {
  NoteSources sources;
  GuidoWriter device("", sources);
  KeyReports keys(device, sources);
  ToneSystem neutral = Neutral();
  ToneSystem raised = MakeTsys(60, 1, {60.25});
  keys.sep = " ";
  keys.note_on(1, &neutral, 72);
  device.AddTime(frac(1, 4));
  keys.notes_correct(0, &raised);  // another instrument: nothing happens
  keys.note_off(1, 74);            // no such note: nothing happens
  device.AddTime(frac(1, 4));
  keys.notes_correct(1, &raised);
  device.AddTime(frac(1, 4));
  keys.note_off(1, 72);
  EXPECT_EQ(TakeWritten(device), "[\\tie(c/2 \\alter<0.25>(c/4)) ]");
}

TEST(GuidoWriter, RetuningsAtTheReleaseKeepTheNoteWhole) {
  // Retunings fired at the instant a note is released re-pitch it at that
  // very instant: the pieces of no length go again, and the note stays one
  // piece with its own separator, without a tie. Starting a logic retunes
  // twice at one instant (its initial tone system, then its instruction).
  ToneSystem neutral = Neutral();
  ToneSystem raised = MakeTsys(60, 1, {60.25});
  struct Case {
    const char* sep;
    const ToneSystem* played;
    std::vector<const ToneSystem*> retunings;
    const char* written;
  } cases[] = {
      {" (* one *)\n", &raised, {&neutral}, "[\\alter<0.25>(c) (* one *)\n]"},
      {" ", &neutral, {&raised, &neutral}, "[c ]"},
  };
  for (const Case& c : cases) {
    NoteSources sources;
    GuidoWriter device("", sources);
    KeyReports keys(device, sources);
    keys.sep = c.sep;
    keys.note_on(1, c.played, 72);
    device.AddTime(frac(1, 4));
    for (const ToneSystem* t : c.retunings) keys.notes_correct(1, t);
    keys.note_off(1, 72);
    EXPECT_EQ(TakeWritten(device), c.written) << c.retunings.size() << " retunings";
  }
}

TEST(GuidoWriter, RepeatedRetuningsAtOneInstant) {
  // One note, re-struck several times at the same instants: steps are
  // t (a quarter passes), 0 to 3 (re-pitch into that tone system), o (the
  // key is released). The pieces that begin and end at one instant leave no
  // trace; ranges and separators are as if only the last re-pitch of each
  // instant had happened.
  // 4 and 5 lie 0.9 and 1.6 millionths of a semitone above 1: the creep of
  // fixed-point pitches, which leaves a note whole as long as it stays
  // within a millionth of the piece being written.
  const ToneSystem systems[] = {MakeTsys(60, 1, {60}),         MakeTsys(60, 1, {60.25}),
                                MakeTsys(60, 1, {60.1}),       MakeTsys(60, 1, {61.4}),
                                MakeTsys(60, 1, {60.2500009}), MakeTsys(60, 1, {60.2500016})};
  struct Row {
    int start;
    const char* steps;
    const char* expected;
  } rows[] = {
      {1, "t21to", "[\\tie(\\alter<0.25>(c) \\alter<0.25>(c)) (* s *)\n]"},
      {1, "t232to", "[\\tie(\\alter<0.25>(c) \\alter<0.1>(c)) (* s *)\n]"},
      // The same pitch again leaves the note whole.
      {1, "t11to", "[\\alter<0.25>(c/2) (* s *)\n]"},
      {1, "t1t11t1o", "[\\alter<0.25>(c*3/4) (* s *)\n]"},
      {0, "t00to", "[c/2 (* s *)\n]"},
      {1, "t4t4to", "[\\alter<0.25>(c*3/4) (* s *)\n]"},
      {1, "t4t5to", "[\\tie(\\alter<0.25>(c/2) \\alter<0.250002>(c/4)) (* s *)\n]"},
      {0, "t01to", "[\\tie(c \\alter<0.25>(c)) (* s *)\n]"},
      {0, "t010to", "[\\tie(c c) (* s *)\n]"},
      {1, "t3to", "[\\tie(\\alter<0.25>(c) \\alter<1.4>(c)) (* s *)\n]"},
  };
  for (const Row& r : rows) {
    NoteSources sources;
    GuidoWriter device("", sources);
    KeyReports keys(device, sources);
    keys.sep = " (* s *)\n";
    keys.note_on(1, &systems[r.start], 72);
    for (const char* c = r.steps; *c; ++c) {
      if (*c == 't')
        device.AddTime(frac(1, 4));
      else if (*c == 'o')
        keys.note_off(1, 72);
      else
        keys.notes_correct(1, &systems[*c - '0']);
    }
    EXPECT_EQ(TakeWritten(device), r.expected) << r.start << " " << r.steps;
  }
}

// Every score of the corpus that reads goes through the heads and the
// device without losing a note: the written score holds as many notes with
// a key as the input.
long CountNotes(GuidoToken* t) {
  long count = 0;
  std::vector<GuidoToken*> todo{t};
  while (!todo.empty()) {
    GuidoToken* c = todo.back();
    todo.pop_back();
    for (; c; c = c->Next) {
      if (c->Type() == TokenNote && static_cast<GuidoNote*>(c)->GetKey(false) != -1) count++;
      if (c->Type() == TokenSequence) todo.push_back(static_cast<GuidoSequence*>(c)->Contents);
      if (c->Type() == TokenSegment) todo.push_back(static_cast<GuidoSegment*>(c)->Contents);
    }
  }
  return count;
}

// Turning the written score into text as it is played gives the text the
// whole tree would give, byte for byte: at every count of tokens between
// turns, for the corpus (retuned from its first c2 on, so that held notes
// are split into tied pieces) and for what the text around a turn depends
// on: octaves and durations carried from the notes before, into and out of
// sequences, rests before the first note, a tag before a range, notes
// whose names would run together, chords and nested voices.
TEST(GuidoWriter, WrittenTextIsWhatTheTreeWrites) {
  struct Score {
    std::string text;  // the score, or "@" and the name of a corpus score
    bool wide;         // read in the wider syntax
  };
  std::vector<Score> scores = {
      {"[ c d e f g a h c2 d2 e2 f2 g2 ]", false},
      {"[ _/4 _/8 c0/8 d e/2 f g1 a0/16 h c1 ]", false},
      {"[ _/4 _/8 c0/8 d e/2 f g1 a0/16 h c1 ]", true},
      {"[ c d [ e f [ g a ] h ] c2 d e ]", false},
      {"[ c d [ e f [ g a ] h ] c2 d e ]", true},
      {"[ \\oct<1> c d \\tie( e e ) \\bar f g \\stacc( a h ) c2 c2 ]", false},
      {"[ c d e | \\(f g) a h | \\(c2 d2) e2 f2 | \\(g2 a2) h2 c3 ]", false},
      {"[ c d e | \\(f g) a h | \\(c2 d2) e2 f2 | \\(g2 a2) h2 c3 ]", true},
      {"[ ccccc ddddd eeeee ffff gggg aaaa ccccc ]", true},
      {"[ c {c,e,g} d {d,f,a} e {e,g,h} f g a h c2 ]", false},
      {"{ [ c d e f g a h c2 ], [ e f g a h c2 d2 e2 ], [ g a h c2 d2 e2 f2 g2 ] }", false},
      {"[ c d { [ e f g ], [ g a h ] } c2 d2 { [ e2 f2 ], [ c c ] } g2 a2 ]", false},
  };
  for (const std::string& name : testing_corpus::CorpusScores()) {
    scores.push_back({"@" + name, false});
    scores.push_back({"@" + name, true});
  }
  int compared = 0;
  for (const Score& score : scores) {
    ScoreReadOptions options;
    options.WideSyntax = score.wide;
    GuidoReadResult read;
    if (score.text[0] == '@') {
      read = ScoreReader(options).Read(std::string(KVAR_CORPUS_DIR) + "/" + score.text.substr(1));
    } else {
      const std::string path = ::testing::TempDir() + "written_text.gmn";
      std::ofstream(path) << score.text;
      read = ScoreReader(options).Read(path);
      std::remove(path.c_str());
    }
    if (!read.Tree) {
      EXPECT_EQ(score.text[0], '@') << score.text << " is not read";
      continue;
    }
    std::string expected;
    for (size_t every : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(32)}) {
      Player player{Neutral(), 84, Odd()};
      std::string written = player.Play(read.Tree.get(), every, score.wide);
      if (every == 0)
        expected = written;
      else
        EXPECT_EQ(written, expected) << score.text << " turned into text every " << every;
    }
    ++compared;
  }
  EXPECT_GT(compared, 120);
}

TEST(GuidoWriter, CorpusScoresKeepEveryNote) {
  std::vector<std::string> scores = testing_corpus::CorpusScores();
  ASSERT_FALSE(scores.empty()) << KVAR_CORPUS_DIR;
  int played = 0;
  for (const std::string& name : scores) {
    std::string path = std::string(KVAR_CORPUS_DIR) + "/" + name;
    GuidoReadResult inputRead = ScoreReader().Read(path);
    std::unique_ptr<GuidoToken> input = std::move(inputRead.Tree);
    if (!input) continue;
    Player player{Neutral(), -1, {}};
    std::unique_ptr<GuidoToken> output = player.Run(input.get());
    EXPECT_EQ(CountNotes(output.get()), CountNotes(input.get())) << name;
    played++;
  }
  EXPECT_GT(played, 0);
}

}  // namespace
}  // namespace kvar
