// Tests of the harmony trigger index: the smallest rotation that files a
// harmony form, and a differential test against the walk of every trigger.
// Programs with many logics are made from a fixed seed and compiled; one
// engine plays their tables through the index, the other the same tables
// marked as changing, which it walks trigger by trigger as it always did.
// Both hear the same key events and must report the same, event by event.
#include "engine/harmony_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "engine/engine.h"
#include "engine/engine_test_util.h"

namespace kvar {
namespace {

TEST(HarmonyIndex, SmallestRotationIsTheSameForEveryTransposition) {
  struct Row {
    uint64_t bits;
    int width;
    uint64_t expected;
  };
  const Row rows[] = {
      {0, 12, 0},
      {0b1, 1, 0b1},
      {0b10010001, 12, 0b10010001},      // c e g: 0, 4, 7
      {0b10001001, 12, 0b10001001},      // c es g: 0, 3, 7 stays apart from major
      {0b100100010000, 12, 0b10010001},  // e g# b: the major triad on 4
      {0b1000010010, 12, 0b10010001},    // a c# e, wrapping past the width
      {0b111, 12, 0b111},                // a cluster
      {0b100000000011, 12, 0b111},       // the cluster across the wrap
      {0b1001001001, 12, 0b1001001001},  // the diminished seventh, its own rotations
      {uint64_t(1) << 63, 64, 1},        // the widest index
      {(uint64_t(1) << 63) | 1, 64, 0b11},
  };
  for (const Row& r : rows)
    EXPECT_EQ(smallest_rotation(r.bits, r.width), r.expected) << r.bits << " " << r.width;
  // Every rotation of a set gives its smallest rotation.
  const uint64_t chord = 0b10010010001;  // 0, 4, 7, 10
  for (int s = 0; s < 12; ++s) {
    uint64_t r = ((chord << s) | (chord >> (12 - s))) & 0xFFF;
    EXPECT_EQ(smallest_rotation(r, 12), smallest_rotation(chord, 12)) << s;
  }
}

// Records every report of an engine as text.
class Transcript : public EngineListener {
 public:
  std::string text;
  void note_on(int16_t instr, const ToneSystem* tones, int16_t key, int16_t) override {
    text += "on " + std::to_string(instr) + " " + std::to_string(key) + " " +
            std::to_string(pitch_of_key(*tones, key)) + "\n";
  }
  void note_off(int16_t instr, int16_t key, int16_t) override {
    text += "off " + std::to_string(instr) + " " + std::to_string(key) + "\n";
  }
  void notes_correct(int16_t instr, const ToneSystem* tones) override {
    text +=
        "correct " + std::to_string(instr) + " " + testing_util::tone_system_text(*tones) + "\n";
  }
  void action_run(int instr, const char* name) override {
    text += "action " + std::to_string(instr) + " " + (name ? name : "") + "\n";
  }
};

// A random tuning program of many logics whose triggers are harmonies and
// harmony forms drawn from a small set (so that several logics share one),
// in any order, with key conditions, don't-care places, local rules and
// default rules that change the width or the tone system.
class ProgramMaker {
 public:
  explicit ProgramMaker(uint32_t seed) : random_(seed) {}

  std::string program;
  std::vector<std::vector<int>> chords;  // the places of every harmony
  std::string logic_keys;                // the keys that start logics

  void make() {
    std::ostringstream p;
    p << "INTERVALL\n  oktave = 2 : 1\n  schritt = 103 : 100\n";
    p << "TON\n  c = 261.6255653\n";
    for (int k = 1; k < 72; ++k) p << "  t" << k << " = c + " << k << " schritt\n";
    // Tone systems of widths 12, 7, 19 and 66 (beyond the index).
    p << "TONSYSTEM\n";
    for (int width : {12, 7, 19, 66}) {
      p << "  w" << width << " = 60 [ c";
      for (int k = 1; k < width; ++k) p << (below(9) == 0 ? ", " : ", t" + std::to_string(k));
      p << " ] oktave\n";
    }
    p << "UMSTIMMUNG\n  auf(x) = @+ x [ ]\n  ab(x) = @- x [ ]\n"
         "  schmal = [<< 7 >>]\n  breiter = [<< @ + 1 >>]\n  zwoelf = [<< 12 >>]\n";
    const int harmonies = 3 + below(8);
    p << "HARMONIE\n";
    for (int h = 0; h < harmonies; ++h) {
      std::vector<int> places;
      const int size = 1 + below(4);
      p << "  h" << h << " = { ";
      for (int j = 0; j < size; ++j) {
        int place = below(4) == 0 ? below(24) : below(12);
        places.push_back(place);
        p << (j ? ", " : "") << (below(8) == 0 ? "*" : "") << place;
      }
      p << " }\n";
      chords.push_back(places);
    }
    const int logics = 4 + below(24);
    p << "LOGIK\n";
    for (int l = 0; l < logics; ++l) {
      p << "  l" << l << " ";
      if (below(6) == 0) {
        char key = static_cast<char>('a' + below(6));
        logic_keys += key;
        p << "TASTE " << key;
      } else {
        p << harmony_trigger(harmonies);
      }
      const char* initial[] = {"", "w12 ", "w7 ", "w19 ", "w66 ", "zwoelf "};
      p << " = " << initial[below(6)] << "[";
      // Most logics have a few rules; some have many, for a long local list.
      const int rules = below(4) == 0 ? 8 + below(12) : below(4);
      bool has_default = false;
      for (int r = 0; r < rules; ++r) {
        if (!has_default && below(8) == 0) {
          has_default = true;
          p << "\n    ANSONSTEN -> " << action();
        } else if (below(10) == 0) {
          p << "\n    TASTE " << static_cast<char>('p' + below(4)) << " -> " << action();
        } else {
          p << "\n    " << harmony_trigger(harmonies) << " -> " << action();
        }
      }
      p << " ]\n";
    }
    program = p.str();
  }

  int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

 private:
  std::string harmony_trigger(int harmonies) {
    std::string name = "h" + std::to_string(below(harmonies));
    std::string t = below(2) == 0 ? "FORM " : "";
    switch (below(8)) {
      case 0:
        return t + std::to_string(below(12)) + " ~ " + name;
      case 1:
        return t + name + " ~ " + std::to_string(below(12));
      default:
        return t + name;
    }
  }
  std::string action() {
    switch (below(8)) {
      case 0:
        return "schmal";
      case 1:
        return "breiter";
      case 2:
        return "w12";
      case 3:
        return "w19";
      case 4:
        return "ab(ZENTRUM)";
      case 5:
        return "{ zwoelf, auf(1) }";
      default:
        return "auf(ABSTAND)";
    }
  }

  std::mt19937 random_;
};

// A compiled program and its tables.
struct Compiled {
  Compilation c;
  std::unique_ptr<RetuningTables> tables;
  std::string error;
};

void compile_text(const std::string& text, Compiled& out) {
  // ctest runs the cases in parallel processes: a file of this process.
  std::string path = ::testing::TempDir() + "harmony_index_" + std::to_string(getpid()) + ".klg";
  {
    std::ofstream file(path, std::ios::binary);
    file << text;
  }
  try {
    compile_tuning_program(out.c, path.c_str());
    out.tables = generate_retuning_tables(out.c);
  } catch (const CompilerError&) {
    out.error = out.c.fatal_message;
  }
  unlink(path.c_str());
}

TEST(HarmonyIndex, FiresWhatTheWalkOfEveryTriggerFires) {
  int indexed_programs = 0, fired = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    ProgramMaker maker(seed);
    maker.make();
    Compiled compiled;
    compile_text(maker.program, compiled);
    ASSERT_TRUE(compiled.tables) << compiled.error << "\n" << maker.program;
    RetuningTables walked = *compiled.tables;  // the same records, walked one by one
    walked.lists_fixed = false;
    Transcript by_index, by_walk;
    Engine indexed(*compiled.tables, by_index);
    Engine plain(walked, by_walk);
    ASSERT_EQ(plain.indexed_harmony_lists(), 0u);
    if (indexed.indexed_harmony_lists() > 0) ++indexed_programs;

    std::vector<int> sounding[2];
    for (int step = 0; step < 400; ++step) {
      const int instr = maker.below(4) == 0 ? 1 : 0;
      std::vector<int>& held = sounding[instr];
      const int what = maker.below(20);
      if (what == 0 && !maker.logic_keys.empty()) {
        // A key that starts a logic, or an instruction key.
        const int key =
            maker.below(2) == 0
                ? maker.logic_keys[maker.below(static_cast<int>(maker.logic_keys.size()))]
                : 'p' + maker.below(4);
        indexed.key_instrument = plain.key_instrument = static_cast<int16_t>(instr);
        indexed.analyse_key(key);
        plain.analyse_key(key);
      } else if (what < 4) {
        // A chord of the program, transposed, struck key by key.
        const std::vector<int>& chord =
            maker.chords[static_cast<size_t>(maker.below(static_cast<int>(maker.chords.size())))];
        const int base = 48 + maker.below(24);
        for (int place : chord) {
          indexed.add_key(base + place, 0, instr, instr);
          plain.add_key(base + place, 0, instr, instr);
          held.push_back(base + place);
        }
      } else if (what < 11 || held.empty()) {
        const int key = 40 + maker.below(48);
        indexed.add_key(key, 0, instr, instr);
        plain.add_key(key, 0, instr, instr);
        held.push_back(key);
      } else {
        const size_t i = static_cast<size_t>(maker.below(static_cast<int>(held.size())));
        indexed.delete_key(held[i], 0, instr, instr);
        plain.delete_key(held[i], 0, instr, instr);
        held.erase(held.begin() + static_cast<long>(i));
      }
      ASSERT_EQ(by_index.text, by_walk.text) << "seed " << seed << ", step " << step << "\n"
                                             << maker.program;
      for (size_t p = 0; p < by_index.text.size(); p = by_index.text.find('\n', p) + 1)
        if (by_index.text.compare(p, 7, "action ") == 0) ++fired;
      by_index.text.clear();
      by_walk.text.clear();
    }
  }
  // The programs reach the index and their triggers fire, often.
  EXPECT_GT(indexed_programs, 100);
  EXPECT_GT(fired, 10000);
}

}  // namespace
}  // namespace kvar
