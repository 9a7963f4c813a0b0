// Fuzzing harness for the MIDI file reader and the retuned MIDI writer.
// Every input is a MIDI file. A refused file must name a known error at an
// offset inside the file. A file that is read must measure to its last
// event's tick (the length /wav checks before it renders), and is played
// through the retuning engine with a fixed adaptive tuning program (a just
// scale that follows every major and minor triad, and a controller 20 of
// any channel that switches to a tempered scale) and written twice, with
// tuning messages and with pitch bend. Both files must read back, with the tracks
// of the input, every meta and sysex event of each track in its order,
// and one note-on for every note the engine sounded; in the file with
// tuning messages, every note must sound at the engine's pitch within
// 0.01 cent, from its start through every re-pitch (unless the file holds
// raw bytes in escape events, which may tune by themselves).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/compile_step.h"
#include "driver/echo.h"
#include "driver/message_catalogue.h"
#include "engine/engine_performance.h"
#include "fuzz_input_file.h"
#include "midi/midi_file.h"
#include "midi/midi_player.h"
#include "midi/retune_writer.h"
#include "midi/testing/midi_files.h"

namespace {

using kvar::MidiEvent;
using kvar::MidiFile;
using kvar::MidiFileFault;
using kvar::miditest::SoundingPitch;

// Just intonation that follows the triads on every channel but 10 (all
// play instrument 0), and a controller 20 of value 127 that goes back to
// the scale on c.
const char kTuning[] =
    "INTERVALL oktave = 2 : 1 quinte = 3 : 2 terz = 5 : 4\n"
    "TON c = 261.6255653 cis = c + oktave - quinte - terz d = c + 2 quinte - oktave\n"
    "  es = c + quinte - terz e = c + terz f = c + oktave - quinte\n"
    "  fis = c + 2 quinte + terz - oktave g = c + quinte as = c + oktave - terz\n"
    "  a = c + oktave + terz - quinte bes = c + 2 quinte - terz b = c + quinte + terz\n"
    "TONSYSTEM rein = 60 [ c, cis, d, es, e, f, fis, g, as, a, bes, b ] oktave\n"
    "UMSTIMMUNG grundton(x) = @+ x [ ]\n"
    "HARMONIE dur = { 0, 4, 7 } moll = { 0, 3, 7 }\n"
    "LOGIK adaptiv TASTE a = rein [\n"
    "  FORM dur -> { rein, grundton(ABSTAND) }\n"
    "  FORM moll -> { rein, grundton(ABSTAND) }\n"
    "  MIDIIN(176, 20, 127) -> rein\n"
    "]\n"
    "MIDIKANAL 1 -> 1 - 16\n"
    "  2 -> [1] 3 -> [1] 4 -> [1] 5 -> [1] 6 -> [1] 7 -> [1] 8 -> [1] 9 -> [1]\n"
    "  11 -> [1] 12 -> [1] 13 -> [1] 14 -> [1] 15 -> [1] 16 -> [1]\n";

std::ostream silent(nullptr);  // swallows every message

// The tables of the tuning and their channel routing.
struct Tuning {
  const kvar::RetuningTables& tables;
  kvar::MidiChannelRouting routing;
};

// Compiles the tuning once; its tables stay for every input, as in a run.
const Tuning& FixedTuning() {
  static const Tuning* tuning = [] {
    const std::string path = kvar_fuzz::write_input(reinterpret_cast<const std::uint8_t*>(kTuning),
                                                    sizeof kTuning - 1, ".klg");
    // Kept to the end of the process, as the tables of one run of kvar,
    // with the compiled program they point into.
    static kvar::Compilation program;
    kvar::RetuningTables* tables =
        kvar::KvarCompile(program, path,
                          kvar::MessageCatalogue({kvar::Language::German, kvar::Charset::Latin1}),
                          silent)
            .release();
    std::remove(path.c_str());
    if (!tables) {
      std::fprintf(stderr, "midi_fuzzer: the fixed tuning program does not compile\n");
      std::abort();
    }
    return new Tuning{*tables, kvar::MidiChannelRouting::FromTable(tables->channel_routing,
                                                                   tables->channels_declared)};
  }();
  return *tuning;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "midi_fuzzer: %s\n", what);
  std::abort();
}

// The meta and sysex events of a track, as text, in order.
std::vector<std::string> OtherEvents(const MidiFile& f, size_t track) {
  std::vector<std::string> out;
  for (const MidiEvent& e : f.tracks[track].events) {
    if (e.IsChannelMessage() || e.IsEndOfTrack()) continue;
    out.push_back(std::to_string(e.tick) + char(e.status) + char(e.meta_type) +
                  f.bytes.substr(e.data, e.length));
  }
  return out;
}

// Whether every event of want appears in have, in the same order.
bool InOrder(const std::vector<std::string>& want, const std::vector<std::string>& have) {
  size_t j = 0;
  for (const std::string& w : want) {
    while (j < have.size() && have[j] != w) ++j;
    if (j == have.size()) return false;
    ++j;
  }
  return true;
}

// The note-ons of the file, of the channels played or of the others.
int NoteOns(const MidiFile& f, const kvar::MidiChannelRouting& routing, bool played) {
  int n = 0;
  for (const kvar::MidiTrack& t : f.tracks)
    for (const MidiEvent& e : t.events)
      if (e.IsChannelMessage() && e.Kind() == 0x90 && uint8_t(f.bytes[e.data + 1]) > 0 &&
          routing.Plays(e.Channel()) == played)
        ++n;
  return n;
}

// Whether the file may tune by itself in a way the writer cannot see: raw
// bytes in an escape event (F7) can be any message, a tuning change too.
// Its own tuning messages (F0) and tuning program selections the writer
// leaves out.
bool TunesByItself(const MidiFile& f) {
  for (const kvar::MidiTrack& t : f.tracks)
    for (const MidiEvent& e : t.events)
      if (e.status == 0xF7 && e.length > 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiFile in;
  MidiFileFault fault;
  if (!kvar::ReadMidiFile(std::string(reinterpret_cast<const char*>(data), size), in, fault)) {
    if (fault.error == kvar::MidiFileError::None || fault.offset > size)
      Fail("a refused file without a known error or with an offset past its end");
    return 0;
  }
  // The measure of a file's length, which /wav takes before it renders,
  // reads what the reader reads, to the same last tick.
  kvar::MidiFileLength length;
  if (!kvar::MeasureMidiFile(in.bytes, length, fault)) Fail("a file read is not measured");
  uint64_t last = 0;
  for (const kvar::MidiTrack& t : in.tracks)
    for (const MidiEvent& e : t.events) last = std::max(last, e.tick);
  if (length.last_tick != last || !(length.seconds >= 0))
    Fail("the measured length is not the file's");
  const Tuning& tuning = FixedTuning();
  for (kvar::MidiTuningMethod method :
       {kvar::MidiTuningMethod::TuningMessages, kvar::MidiTuningMethod::PitchBend}) {
    bool messages = method == kvar::MidiTuningMethod::TuningMessages;
    kvar::MidiRetuneWriter writer(in, tuning.routing, method);
    kvar::miditest::PitchRecorder recorder(writer, in.ticks_per_quarter,
                                           messages ? 1.0 / 16384 : 24.0 / 16384);
    {
      std::unique_ptr<kvar::PerformanceInput> performance =
          std::make_unique<kvar::Performance>(tuning.tables, recorder);
      performance->type_keys(kvar::ScoreTime(0), 0, "a");
      kvar::PlayMidiFile(in, tuning.routing, *performance, &writer);
    }
    MidiFile out;
    if (!kvar::ReadMidiFile(writer.Bytes(), out, fault))
      Fail("the written file does not read back");
    if (out.tracks.size() != in.tracks.size() || out.format != in.format ||
        out.ticks_per_quarter != in.ticks_per_quarter)
      Fail("the written file has other tracks, format or division");
    for (size_t t = 0; t < in.tracks.size(); ++t)
      if (!InOrder(OtherEvents(in, t), OtherEvents(out, t)))
        Fail("a meta or sysex event of the input is missing or out of order");
    if (NoteOns(out, tuning.routing, true) + NoteOns(out, tuning.routing, false) !=
        recorder.sounded + NoteOns(in, tuning.routing, false))
      Fail("the written file has other note-ons than the notes sounded and passed on");
    if (!messages || TunesByItself(in)) continue;
    std::vector<SoundingPitch> decoded;
    for (const SoundingPitch& p : kvar::miditest::DecodePitches(out, false))
      if (tuning.routing.Plays(p.channel)) decoded.push_back(p);
    std::string why;
    if (!kvar::miditest::SamePitches(decoded, recorder.pitches, 0.0001, &why)) {
      std::fprintf(stderr, "midi_fuzzer: %s\n", why.c_str());
      Fail("a note sounds at another pitch");
    }
  }
  return 0;
}
