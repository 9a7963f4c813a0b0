// The Performance: notes played by id, and what the engine reports of them.
// A small tuning program is compiled as the compile step does; a listener
// records every report as a line.
#include "engine/engine_performance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/table_generator.h"

namespace kvar {
namespace {

// c and g of a just fifth in a 12-place system whose other places are
// silent; the key r (or the MIDI bytes 144 60) switches instrument 0 to it.
const char* const kProgram =
    "INTERVALL quinte = 3:2  oktave = 2:1\n"
    "TON c = 261.6255653  g = c + quinte\n"
    "TONSYSTEM rein = 60 [ c, , , , , , , g, , , , ] oktave\n"
    "LOGIK\n"
    "  l TASTE r = rein [ ]\n"
    "  m MIDIIN(144, 60) = rein [ ]\n";

// Compiles `source` into `c`, which the tables point into.
std::unique_ptr<RetuningTables> Compile(Compilation& c, const std::string& source) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string path =
      testing::TempDir() + "performance_" + std::to_string(getpid()) + "_" + test->name() + ".klg";
  {
    std::ofstream file(path, std::ios::binary);
    file << source;
  }
  compile_tuning_program(c, path.c_str());
  std::remove(path.c_str());
  return generate_retuning_tables(c);
}

std::string PitchText(Pitch p) {
  if (p.silent) return "silent";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", p.semitones());
  return text;
}

class Recorder : public PerformanceListener {
 public:
  std::ostringstream out;
  void note_started(ScoreTime t, NoteId id, int instrument, int key, Pitch p) override {
    out << At(t) << "start " << id << " on " << instrument << " key " << key << " " << PitchText(p)
        << "\n";
  }
  void note_retuned(ScoreTime t, NoteId id, Pitch p) override {
    out << At(t) << "retune " << id << " " << PitchText(p) << "\n";
  }
  void note_ended(ScoreTime t, NoteId id) override { out << At(t) << "end " << id << "\n"; }
  void action_executed(ScoreTime t, int instrument, std::string_view name) override {
    out << At(t) << "action " << name << " on " << instrument << "\n";
  }
  void tone_system_changed(ScoreTime t, int instrument, const ToneSystem& tones) override {
    out << At(t) << "tone system of " << instrument << " width " << tones.width << "\n";
  }
  std::string take() {
    std::string s = out.str();
    out.str("");
    return s;
  }

 private:
  static std::string At(ScoreTime t) {
    return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator()) + " ";
  }
};

TEST(Performance, ReportsEveryNoteByItsIdThroughRetunings) {
  Compilation compilation;
  std::unique_ptr<RetuningTables> tables = Compile(compilation, kProgram);
  Recorder heard;
  Performance play(*tables, heard);
  play.note_on(ScoreTime(0), 1, 0, 60, 64);
  play.note_on(ScoreTime(0), 2, 0, 67, 64);
  play.note_on(ScoreTime(0), 3, 0, 62, 64);
  play.note_on(ScoreTime(0), 9, 20, 64, 64);  // no such instrument: played as it stands
  EXPECT_EQ(heard.take(),
            "0/1 start 1 on 0 key 60 60.000000\n"
            "0/1 start 2 on 0 key 67 67.000000\n"
            "0/1 start 3 on 0 key 62 62.000000\n"
            "0/1 start 9 on 20 key 64 64.000000\n");
  // The switch re-pitches every sounding note of instrument 0; the key
  // without tone falls silent and is never reported again. The logic's
  // own tuning is an action list of its own, and each list ends with a
  // re-pitch: the notes hear the inner one, then the outer one.
  play.type_keys(ScoreTime(1, 4), 0, "r");
  EXPECT_EQ(heard.take(),
            "1/4 action L on 0\n"
            "1/4 action REIN on 0\n"
            "1/4 tone system of 0 width 12\n"
            "1/4 retune 1 60.000000\n"
            "1/4 retune 2 67.019550\n"
            "1/4 retune 3 silent\n"
            "1/4 tone system of 0 width 12\n"
            "1/4 retune 1 60.000000\n"
            "1/4 retune 2 67.019550\n");
  // The same key twice: each note ends by its own id.
  play.note_on(ScoreTime(1, 2), 4, 0, 60, 64);
  play.note_off(ScoreTime(3, 4), 1);
  play.note_off(ScoreTime(3, 4), 77);  // never started: nothing
  play.type_keys(ScoreTime(1), 0, "r");
  EXPECT_EQ(heard.take(),
            "1/2 start 4 on 0 key 60 60.000000\n"
            "3/4 end 1\n"
            "1/1 action L on 0\n"
            "1/1 action REIN on 0\n"
            "1/1 tone system of 0 width 12\n"
            "1/1 retune 2 67.019550\n"
            "1/1 retune 4 60.000000\n"
            "1/1 tone system of 0 width 12\n"
            "1/1 retune 2 67.019550\n"
            "1/1 retune 4 60.000000\n");
  play.note_off(ScoreTime(2), 4);
  play.note_off(ScoreTime(2), 3);
  play.note_off(ScoreTime(2), 9);
  EXPECT_EQ(heard.take(), "2/1 end 4\n2/1 end 3\n2/1 end 9\n");
  // Notes that start in the places of ended ones are still re-pitched in
  // the order they started, after the note that sounds longest.
  play.note_on(ScoreTime(3), 6, 0, 60, 64);
  play.note_on(ScoreTime(3), 5, 0, 67, 64);
  play.note_on(ScoreTime(3), 7, 0, 72, 64);
  play.note_off(ScoreTime(4), 5);
  play.type_keys(ScoreTime(4), 0, "r");
  EXPECT_EQ(heard.take(),
            "3/1 start 6 on 0 key 60 60.000000\n"
            "3/1 start 5 on 0 key 67 67.019550\n"
            "3/1 start 7 on 0 key 72 72.000000\n"
            "4/1 end 5\n"
            "4/1 action L on 0\n"
            "4/1 action REIN on 0\n"
            "4/1 tone system of 0 width 12\n"
            "4/1 retune 2 67.019550\n"
            "4/1 retune 6 60.000000\n"
            "4/1 retune 7 72.000000\n"
            "4/1 tone system of 0 width 12\n"
            "4/1 retune 2 67.019550\n"
            "4/1 retune 6 60.000000\n"
            "4/1 retune 7 72.000000\n");
}

TEST(Performance, KeyStringsAndMidiBytesFireTheirTriggers) {
  Compilation compilation;
  std::unique_ptr<RetuningTables> tables = Compile(compilation, kProgram);
  struct Case {
    const char* keys;
    const char* heard;
  };
  // "&" hands the next character to the active logic's instructions only,
  // so "&r" starts no logic; characters outside 0..z are passed by.
  const std::string started =
      "0/1 action L on 0\n0/1 action REIN on 0\n0/1 tone system of 0 width 12\n"
      "0/1 tone system of 0 width 12\n";
  const Case cases[] = {
      {"r", started.c_str()},
      {"&r", ""},
      {"R", started.c_str()},
      {"~r", started.c_str()},
  };
  for (const Case& c : cases) {
    Recorder heard;
    Performance play(*tables, heard);
    play.type_keys(ScoreTime(0), 0, c.keys);
    EXPECT_EQ(heard.take(), c.heard) << c.keys;
  }
  Recorder heard;
  Performance play(*tables, heard);
  const std::vector<uint8_t> note = {0x90, 60, 100};
  play.midi_in(ScoreTime(1, 8), note);
  EXPECT_EQ(heard.take(),
            "1/8 action M on 0\n1/8 action REIN on 0\n1/8 tone system of 0 width 12\n"
            "1/8 tone system of 0 width 12\n");
}

// One tone at c and a silent place, a whole tone wide; the key t lowers the
// tone by seven octaves, the key z plays the system again.
const char* const kFallingProgram =
    "INTERVALL oktave = 2:1  ganzton = 6 WURZEL 2\n"
    "TON c = 261.6255653\n"
    "TONSYSTEM zwei = 60 [ c, ] ganzton\n"
    "UMSTIMMUNG tiefer = [ @ - 7 oktave ]\n"
    "LOGIK f TASTE f = zwei [ TASTE t -> tiefer  TASTE z -> zwei ]\n";

TEST(Performance, NotesWhoseToneLeftThePitchScaleAreSilentAndCounted) {
  Compilation compilation;
  std::unique_ptr<RetuningTables> tables = Compile(compilation, kFallingProgram);
  Recorder heard;
  Performance play(*tables, heard);
  play.type_keys(ScoreTime(0), 0, "f");
  play.note_on(ScoreTime(0), 1, 0, 60, 64);
  play.note_on(ScoreTime(0), 2, 0, 61, 64);  // a silent place: not counted
  play.type_keys(ScoreTime(1), 0, "t");      // 60 - 84 semitones
  play.type_keys(ScoreTime(2), 0, "t");      // - 168: still within the scale
  EXPECT_EQ(play.notes_out_of_range().count, 0);
  heard.take();
  // The third time the tone would lie 192 semitones below key 0: the
  // sounding note falls silent, and so does a note started on that place.
  play.type_keys(ScoreTime(3), 0, "t");
  play.note_on(ScoreTime(7, 2), 3, 0, 62, 64);
  EXPECT_EQ(heard.take(),
            "3/1 action TIEFER on 0\n"
            "3/1 tone system of 0 width 2\n"
            "3/1 retune 1 silent\n"
            "7/2 start 3 on 0 key 62 silent\n");
  EXPECT_EQ(play.notes_out_of_range().count, 2);
  EXPECT_EQ(play.notes_out_of_range().first, ScoreTime(3));
  // Lowered once more, the lost tone has nothing to move; z plays the
  // system again: a new note sounds, the silenced ones stay silent, and
  // each note was counted once.
  play.type_keys(ScoreTime(4), 0, "t");
  play.type_keys(ScoreTime(5), 0, "z");
  play.note_on(ScoreTime(5), 4, 0, 60, 64);
  EXPECT_EQ(heard.take(),
            "4/1 action TIEFER on 0\n"
            "4/1 tone system of 0 width 2\n"
            "5/1 action ZWEI on 0\n"
            "5/1 tone system of 0 width 2\n"
            "5/1 start 4 on 0 key 60 60.000000\n");
  EXPECT_EQ(play.notes_out_of_range().count, 2);
  EXPECT_EQ(play.notes_out_of_range().first, ScoreTime(3));
}

// The adaptive example re-anchors on every triad and keeps the pitch of the
// new root, so I-vi-ii-V-I drifts down by a comma a cycle. After 995 cycles
// (fuzz/findings/convert-drift-out-of-pitch-range.gmn has 996) every tone is
// still within the scale; in the 996th the lowest ones leave it, and those
// notes, which used to wrap around to pitches 256 semitones higher, are
// silent.
TEST(Performance, TheDriftOfTheAdaptiveExampleEndsInSilentNotes) {
  Compilation compilation;
  compile_tuning_program(compilation, KVAR_SOURCE_DIR "/examples/adaptive.klg");
  std::unique_ptr<RetuningTables> tables = generate_retuning_tables(compilation);
  struct Row {
    int cycles;
    int64_t silent;
    ScoreTime first;
  };
  const Row rows[] = {
      {995, 0, ScoreTime(0)}, {996, 5, ScoreTime(1991)}, {1000, 49, ScoreTime(1991)}};
  // The four voices of a cycle, in keys: c e g c, a c e a, d f a d, g b d g.
  const int chords[4][4] = {{72, 64, 55, 48}, {72, 57, 52, 45}, {74, 57, 53, 50}, {74, 59, 55, 43}};
  for (const Row& r : rows) {
    Recorder heard;
    Performance play(*tables, heard);
    play.type_keys(ScoreTime(0), 0, "a");
    NoteId id = 0;
    for (int c = 0; c < r.cycles * 4; ++c) {
      const ScoreTime at(c, 2);  // half notes
      for (int v = 0; v < 4; ++v)
        if (c > 0) play.note_off(at, id - 4 + static_cast<NoteId>(v));
      for (int v = 0; v < 4; ++v) play.note_on(at, id++, 0, chords[c % 4][v], 64);
    }
    EXPECT_EQ(play.notes_out_of_range().count, r.silent) << r.cycles;
    EXPECT_EQ(play.notes_out_of_range().first, r.first) << r.cycles;
  }
}

}  // namespace
}  // namespace kvar
