// The GUIDO score's sound as the MIDI file of its performance hears it:
// metronome marks read from texts, \tempo tags at their time, and the
// program and velocity each voice's \instr and \intens give its later
// notes. The files are read back with midicsv (skipped without it).
#include "driver/guido_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/engine_performance.h"
#include "files/atomic_file.h"
#include "guido/small_pool.h"
#include "midi/performance_writer.h"
#include "midi/testing/midicsv.h"

namespace kvar {
namespace {

using testing_midi::Output;

// What the GUIDO side tells the outputs, straight to a MIDI file of the
// performance, as the output stage passes it on.
class MidiDetails : public ScoreDetails {
 public:
  explicit MidiDetails(PerformanceMidiWriter& midi) : midi_(midi) {}
  bool WantsSound() const override { return true; }
  void NoteSoundingEnds(ScoreTime time, NoteId id) override { midi_.NoteSoundingEnds(time, id); }
  void Tempo(ScoreTime time, int32_t micros) override { midi_.Tempo(time, micros); }
  void NoteSound(NoteId id, int program, int velocity) override {
    midi_.NoteSound(id, program, velocity);
  }
  void ScoreEnds(ScoreTime time) override { midi_.ScoreEnds(time); }
  bool WantsOutline() const override { return false; }
  void Outline(svg::ScoreOutline) override {}

 private:
  PerformanceMidiWriter& midi_;
};

// A MIDI file of a performance on the default channels, and the GUIDO
// side that tells it what the tags say.
struct Device {
  Device()
      : routing(Routing()),
        midi(routing, MidiTuningMethod::PitchBend),
        details(midi),
        sound(details) {}
  static MidiChannelRouting Routing() {
    int16_t table[kMidiChannels][4];
    for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
    table[0][0] = 1, table[0][1] = 16;
    return MidiChannelRouting::FromTable(table, true);
  }
  MidiChannelRouting routing;
  PerformanceMidiWriter midi;
  MidiDetails details;
  GuidoSound sound;
};

Pitch At(int key) {
  Pitch p;
  p.silent = false;
  p.units = int64_t(key) * Pitch::kUnitsPerSemitone;
  return p;
}

// The lines of midicsv's text of the file after its fixed start (header,
// default tempo and bend-range set-up), without the closing lines.
std::string Events(Device& device) {
  char name[] = "/tmp/kvar_sound_XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  EXPECT_TRUE(WriteFileAtomically(name, device.midi.FileBytes()));
  const std::string csv = Output(std::string("midicsv '") + name + "' 2>&1");
  std::remove(name);
  return testing_midi::EventsAfterSetUp(csv);
}

TEST(GuidoSound, ReadsMetronomeMarks) {
  const struct {
    const char* text;
    bool found;
    int32_t micros;
  } cases[] = {
      {"1/4=60", true, 1000000},
      {"[1/4] = 85", true, 705882},
      {"[/4] = 144", true, 416667},
      {"Allegro vivo [1/4] = 152", true, 394737},
      {"tempo 1/4=85 | Eb major", true, 705882},
      {"[/4] = 178 - 188", true, 337079},
      {"1/8=120", true, 1000000},
      {"1/2 = 60", true, 500000},
      {"1/4.=40", true, 1000000},
      {"1/4=72.5", true, 827586},
      {"Andantino", false, 0},
      {"1/4", false, 0},
      {"1/4=", false, 0},
      {"1/0=60", false, 0},
      {"1/4=0", false, 0},
      {"1/4=0.000001", false, 0},  // slower than a MIDI tempo can be
      {"", false, 0},
  };
  for (const auto& c : cases) {
    int32_t micros = 0;
    EXPECT_EQ(TempoOfMetronomeMark(c.text, micros), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(micros, c.micros) << c.text;
    }
  }
  int32_t micros = 0;
  EXPECT_FALSE(TempoOfMetronomeMark(nullptr, micros));
}

// A tag with a metronome mark in one of its texts sets the tempo at its
// time; a \tempo without one, or another tag, changes nothing. (The walk
// tells only the tags that begin: the end of a range is no new tempo.)
TEST(GuidoSound, TempoTagsChangeTheTempoFromTheirTime) {
  SmallPool pool;
  REQUIRE_MIDICSV();
  Device device;
  GuidoTag mark("tempo",
                new (pool) GuidoParamText("Adagio", nullptr, new (pool) GuidoParamText("1/4=60")));
  GuidoTag words("tempo", new (pool) GuidoParamText("Allegro"));
  GuidoTag other("text", new (pool) GuidoParamText("1/4=90"));
  const ScoreTime quarter(1, 4);
  device.sound.TagBegins(VoiceId(), mark, quarter);
  device.sound.TagBegins(VoiceId(), words, quarter);
  device.sound.TagBegins(VoiceId(), other, quarter);
  EXPECT_EQ(Events(device), "1, 960, Tempo, 1000000\n");
}

// A voice's \instr and \intens hold for its later notes, whichever
// channel they take; another voice's notes keep their own.
TEST(GuidoSound, InstrAndIntensSetTheProgramAndVelocityOfTheirVoice) {
  SmallPool pool;
  REQUIRE_MIDICSV();
  Device device;
  GuidoTag flute("instr", new (pool) GuidoParamText("flute"));
  GuidoTag organ("instr", new (pool) GuidoParamText("MIDI 20"));
  GuidoTag unknown("instr", new (pool) GuidoParamText("Kazoo"));
  GuidoTag loud("intens", new (pool) GuidoParamText("ff"));
  const VoiceId first = "\x01\x01", second = "\x01\x02";
  const ScoreTime start, quarter(1, 4);
  auto note = [&](const VoiceId& voice, NoteId id, int key, ScoreTime time) {
    device.sound.NoteBegins(voice, id);
    device.midi.note_started(time, id, 0, key, At(key));
  };
  device.sound.TagBegins(first, flute, start);
  device.sound.TagBegins(first, loud, start);
  note(first, 1, 60, start);
  device.sound.TagBegins(second, organ, start);
  device.sound.TagBegins(second, unknown, start);  // no program: the organ stays
  note(second, 2, 64, start);
  device.midi.note_ended(quarter, 1);
  // The flute's channel is free again and has its program: the next flute
  // note takes it, with no program change.
  note(first, 3, 62, quarter);
  EXPECT_EQ(Events(device),
            "1, 0, Program_c, 0, 73\n"
            "1, 0, Pitch_bend_c, 0, 8192\n"
            "1, 0, Note_on_c, 0, 60, 112\n"
            "1, 0, Program_c, 1, 19\n"
            "1, 0, Pitch_bend_c, 1, 8192\n"
            "1, 0, Note_on_c, 1, 64, 100\n"
            "1, 960, Note_off_c, 0, 60, 64\n"
            "1, 960, Pitch_bend_c, 0, 8192\n"
            "1, 960, Note_on_c, 0, 62, 112\n"
            "1, 960, Note_off_c, 1, 64, 64\n"
            "1, 960, Note_off_c, 0, 62, 64\n");
}

// Many voices, each with a tag of its own: each voice's notes find their
// voice's setting, and the others' are not disturbed (the settings are
// kept by voice, so a score of 100,000 such voices is no slower a note
// than one of a few).
TEST(GuidoSound, EachOfManyVoicesKeepsItsOwnProgram) {
  SmallPool pool;
  REQUIRE_MIDICSV();
  Device device;
  GuidoTag flute("instr", new (pool) GuidoParamText("flute"));
  GuidoTag organ("instr", new (pool) GuidoParamText("MIDI 20"));
  std::vector<VoiceId> voices;
  for (int v = 1; v <= 1000; ++v) voices.emplace_back(VoiceId(), v);
  for (size_t v = 0; v < voices.size(); ++v)
    device.sound.TagBegins(voices[v], v % 2 ? organ : flute, ScoreTime());
  // The last voice and the first, one after the other on one channel.
  device.sound.NoteBegins(voices.back(), 1);
  device.midi.note_started(ScoreTime(), 1, 0, 60, At(60));
  device.midi.note_ended(ScoreTime(1, 4), 1);
  device.sound.NoteBegins(voices.front(), 2);
  device.midi.note_started(ScoreTime(1, 4), 2, 0, 62, At(62));
  device.midi.note_ended(ScoreTime(1, 2), 2);
  EXPECT_EQ(Events(device),
            "1, 0, Program_c, 0, 19\n"
            "1, 0, Pitch_bend_c, 0, 8192\n"
            "1, 0, Note_on_c, 0, 60, 100\n"
            "1, 960, Note_off_c, 0, 60, 64\n"
            "1, 960, Program_c, 1, 73\n"
            "1, 960, Pitch_bend_c, 1, 8192\n"
            "1, 960, Note_on_c, 1, 62, 100\n"
            "1, 1920, Note_off_c, 1, 62, 64\n");
}

}  // namespace
}  // namespace kvar
