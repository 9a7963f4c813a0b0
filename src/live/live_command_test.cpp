// `kvar tuning /live` as a musician runs it, against a jackd of the test's
// own (JACK_DEFAULT_SERVER names it): a sender client plays a cadence into
// Kvar's input, a receiver client records Kvar's output, and a key is typed
// on the pseudo-terminal Kvar runs on.
//
// The cadence, in adaptive just intonation: "a" typed starts the logic; a
// D minor chord (its a held to the end) re-anchors the scale on d, which
// re-pitches the sounding f and a at once; A minor follows; a controller
// 20 of 127 (a MIDI input trigger) starts another logic in just
// intonation on c, which re-pitches the held a back; an e sounds in it.
// - every message sent arrives in the cycle it was sent in, at its frame;
// - the tuning messages give each note the pitch of the theory within
//   0.01 cent, before it sounds and when a retuning moves it;
// - SIGTERM ends the run: All Notes Off and every retuned key back to its
//   equal-tempered pitch go out, the recording is saved;
// - the recording's input track, converted as a MIDI file, gives its
//   output track event for event, apart from the selections of the tuning
//   program (the set-up a file starts with) and the run's end.
// And the faults of kvar's own run: no server, a port that is missing, the
// server killed (exit code 6, the recording saved).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <cmath>
#include <map>

#include "live/jack_test_util.h"
#include "live/live_test_util.h"
#include "midi/midi_file.h"

namespace kvar {
namespace live {
namespace {

using testing::Folder;
using testing::JackServer;
using testing::Program;
using testing::ReadFile;
using testing::SleepMs;
using testing::TestReceiver;
using testing::TestSender;
using testing::TimedMessage;
using testing::WaitForPorts;

#define NEED_SERVER(server)                                             \
  if (!(server).Running()) {                                            \
    GTEST_SKIP() << (server).Problem() << "; the live test is skipped"; \
  }

const double kFifth = 12 * std::log2(1.5), kThird = 12 * std::log2(1.25);

// The keys' pitches (semitones) from the single-note tuning changes of
// tuning program 0, as a synthesizer keeps them.
struct Tuning {
  double key[128];
  Tuning() {
    for (int k = 0; k < 128; ++k) key[k] = k;
  }
  // Takes a message; true when it was a tuning change.
  bool Take(const std::vector<uint8_t>& m) {
    if (m.size() != 12 || m[0] != 0xF0 || m[1] != 0x7F || m[3] != 0x08 || m[4] != 0x02)
      return false;
    const int value = (m[8] << 14) | (m[9] << 7) | m[10];
    if (m[5] == 0) key[m[7]] = value / 16384.0;
    return true;
  }
};

// The events of a MIDI file's track as (tick, bytes), without meta events
// and without the selections of parameters (controllers 98 to 101, 6, 38).
std::vector<std::pair<uint64_t, std::string>> Events(const MidiFile& file, size_t track) {
  std::vector<std::pair<uint64_t, std::string>> events;
  for (const MidiEvent& e : file.tracks[track].events) {
    if (e.status == 0xFF) continue;
    std::string bytes(1, char(e.status));
    bytes.append(file.bytes, e.data, e.length);
    if (e.Kind() == 0xB0) {
      const int cc = uint8_t(bytes[1]);
      if (cc == 6 || cc == 38 || (cc >= 98 && cc <= 101)) continue;
    }
    events.push_back({e.tick, bytes});
  }
  return events;
}

MidiFile ReadMidi(const std::string& path) {
  MidiFile file;
  MidiFileFault fault;
  EXPECT_TRUE(ReadMidiFile(ReadFile(path), file, fault))
      << path << ": " << MidiFileErrorText(fault.error);
  return file;
}

// The file of one track of file, as a format-0 file.
std::string OneTrack(const MidiFile& file, size_t track) {
  MidiFileEncoder encoder(0, file.ticks_per_quarter, 1, file.bytes.size() + 64);
  encoder.BeginTrack();
  for (const MidiEvent& e : file.tracks[track].events) encoder.Add(e, file.bytes.data() + e.data);
  encoder.EndTrack();
  return encoder.TakeFile();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class ServerNamed {
 public:
  explicit ServerNamed(const std::string& name) { setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); }
  ~ServerNamed() { unsetenv("JACK_DEFAULT_SERVER"); }
};

TEST(LiveCommand, TheCadencePlaysRetunedInTheCycleItCame) {
  JackServer server;
  NEED_SERVER(server);
  ServerNamed named(server.Name());
  const std::vector<TimedMessage> schedule = testing::Cadence();
  TestSender sender(server.Name(), schedule);
  TestReceiver receiver(server.Name());
  ASSERT_TRUE(sender.Activate() && receiver.Activate());
  Folder folder;
  const std::string klg = folder / "cadence.klg", take = folder / "take.mid";
  WriteText(klg, testing::kCadenceTuning);

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // "x" plays nothing, but the recording keeps it as the InitKeys.
  Program run({klg, "/live", "x", "/from=sender:out", "/to=receiver:in", "/record=" + take}, "",
              slave, "C", KVAR_PROGRAM);
  ASSERT_TRUE(WaitForPorts(sender.Client()));
  std::string shown;
  auto readShown = [&](int ms) { testing::ReadTerminal(master, ms, shown); };
  readShown(300);
  ASSERT_EQ(write(master, "a", 1), 1);
  readShown(300);
  EXPECT_NE(shown.find("\rLogik ADAPTIV | Aktion REIN | Anker 60 +0.00 Cent\x1b[K"),
            std::string::npos)
      << shown;
  sender.Start();
  ASSERT_TRUE(receiver.WaitFor(schedule.size(), 5000));
  readShown(200);
  EXPECT_NE(shown.find("\rLogik MIDI | Aktion REIN | Anker 60 +0.00 Cent\x1b[K"), std::string::npos)
      << shown;
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 0);
  readShown(100);
  close(master);
  close(slave);
  const std::vector<testing::ReceivedMessage> received = receiver.Messages();

  // Every message sent came through in its cycle, at its own frame.
  for (size_t i = 0; i < schedule.size(); ++i) {
    bool found = false;
    for (const testing::ReceivedMessage& m : received)
      found = found || (m.Bytes() == schedule[i].bytes && m.frame == sender.SentFrames()[i]);
    EXPECT_TRUE(found) << "message " << i << " sent at frame " << sender.SentFrames()[i];
  }

  // The pitches of the notes as they start, and of the held a.
  Tuning tuning;
  std::vector<std::pair<int, double>> heard;  // a note-on's key, its pitch
  std::vector<double> heldA;                  // the a's pitch at each note-on after it
  double fAtAMinor = 0;                       // the f's last pitch when A minor begins
  bool ended = false;
  for (const testing::ReceivedMessage& m : received) {
    const std::vector<uint8_t> bytes = m.Bytes();
    if (tuning.Take(bytes)) continue;
    if (bytes.size() == 3 && bytes[0] == 0x90 && bytes[2] > 0) {
      heard.push_back({bytes[1], tuning.key[bytes[1]]});
      if (bytes[1] != 69) heldA.push_back(tuning.key[69]);
      if (bytes[1] == 72) fAtAMinor = tuning.key[65];
    }
    if (bytes.size() == 3 && bytes[0] == 0xB0 && bytes[1] == 123) ended = true;
  }
  const double d = 60 + 2 * kFifth - 12;  // d as the fifth's fifth of c
  const std::vector<std::pair<int, double>> expected = {
      {62, d},
      {65, 72 - kFifth},
      {69, d + kFifth},               // the chord re-anchors the scale on d as it sounds
      {72, d + 2 * kFifth - kThird},  // in d's scale, as its minor seventh
      {76, d + 2 * kFifth + 12 - 12},
      {64, 60 + kThird},  // in c's scale again
  };
  ASSERT_EQ(heard.size(), expected.size());
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].first, expected[i].first);
    EXPECT_NEAR(heard[i].second, expected[i].second, 0.0001) << "note " << i;
  }
  // The f, sounding when the a completed D minor: re-pitched at once to
  // d's minor third. The a: held as d's fifth through A minor, and back
  // to c's sixth when the MIDI trigger starts "midi".
  EXPECT_NEAR(fAtAMinor, d + kFifth - kThird, 0.0001);
  ASSERT_EQ(heldA.size(), 5u);
  EXPECT_NEAR(heldA[2], d + kFifth, 0.0001);
  EXPECT_NEAR(heldA[3], d + kFifth, 0.0001);
  EXPECT_NEAR(heldA[4], 72 + kThird - kFifth, 0.0001);
  // At the end: All Notes Off, and every key back where it was.
  EXPECT_TRUE(ended);
  for (int k = 0; k < 128; ++k) EXPECT_EQ(tuning.key[k], k) << "key " << k;

  // The recording: its input track, converted, gives its output track.
  const MidiFile recording = ReadMidi(take);
  ASSERT_EQ(recording.tracks.size(), 2u);
  std::vector<std::string> keys;  // the keys recorded, at their ticks
  for (const MidiEvent& e : recording.tracks[0].events)
    if (e.status == 0xFF && e.meta_type == 0x01)
      keys.push_back(std::to_string(e.tick) + " " + recording.bytes.substr(e.data, e.length));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "0 klangor key x");
  EXPECT_EQ(keys[1].substr(keys[1].find(' ')), " klangor key a");
  const std::string input = folder / "input.mid";
  WriteText(input, OneTrack(recording, 0));
  const std::string convertOut = folder / "convert.txt";
  Program convert({klg, input}, convertOut, -1, "C", KVAR_PROGRAM);
  ASSERT_EQ(convert.Wait(), 0) << ReadFile(convertOut);
  const MidiFile converted = ReadMidi(folder / "input.kvar.mid");
  std::vector<std::pair<uint64_t, std::string>> live = Events(recording, 1);
  // The run's end (All Notes Off, the reset) has no place in the file.
  for (size_t i = 0; i < live.size(); ++i)
    if (uint8_t(live[i].second[0]) == 0xB0 && uint8_t(live[i].second[1]) == 123) {
      live.resize(i);
      break;
    }
  const std::vector<std::pair<uint64_t, std::string>> file = Events(converted, 0);
  ASSERT_EQ(live.size(), file.size());
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(live[i].first, file[i].first) << "event " << i;
    EXPECT_EQ(live[i].second, file[i].second) << "event " << i;
  }
}

TEST(LiveCommand, TheFaultsEndWithExitCode6) {
  Folder folder;
  const std::string klg = folder / "cadence.klg", out = folder / "out";
  WriteText(klg, testing::kCadenceTuning);
  {
    ServerNamed named("kvar-none-" + std::to_string(getpid()));
    Program run({klg, "/live", "/record=" + (folder / "none.mid")}, out, -1, "C", KVAR_PROGRAM);
    EXPECT_EQ(run.Wait(), 6);
    EXPECT_NE(ReadFile(out).find("Fehler: kein JACK-Server erreichbar. Starten Sie zuerst "
                                 "einen, etwa mit\n  jackd -d alsa\n"),
              std::string::npos)
        << ReadFile(out);
  }
  JackServer server;
  NEED_SERVER(server);
  ServerNamed named(server.Name());
  TestSender sender(server.Name(), testing::Cadence());
  ASSERT_TRUE(sender.Activate());
  {
    Program run({klg, "/live", "/from=keyboard:out"}, out, -1, "en_US.UTF-8", KVAR_PROGRAM);
    EXPECT_EQ(run.Wait(), 6);
    EXPECT_NE(ReadFile(out).find("Error: there is no JACK port keyboard:out (named by /from=).\n"
                                 "  Ports that fit:\n    sender:out\n"),
              std::string::npos)
        << ReadFile(out);
  }
  for (int i = 0; i < 100 && jack_port_by_name(sender.Client(), "kvar:midi_in"); ++i) SleepMs(10);
  const std::string take = folder / "take.mid";
  Program run({klg, "/live", "/from=sender:out", "/record=" + take, "/midi"}, out, -1, "C",
              KVAR_PROGRAM);
  ASSERT_TRUE(WaitForPorts(sender.Client()));
  SleepMs(200);
  sender.Start();
  for (int i = 0; i < 200 && !sender.Done(); ++i) SleepMs(5);
  SleepMs(100);
  sender.Close();
  server.Kill();
  EXPECT_EQ(run.Wait(), 6);
  const std::string messages = ReadFile(out);
  // No file of /midi live; without a terminal, the action log instead of
  // the status line: the MIDI trigger's logic and its tone system.
  EXPECT_NE(messages.find("Warnung: live schreiben /midi, /svg, /wav und /table keine Dateien"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("\n  Action: #1 : MIDI\n  Action: #1 : REIN"), std::string::npos)
      << messages;
  EXPECT_EQ(messages.find("\x1b["), std::string::npos) << "no status line";
  EXPECT_NE(messages.find("Fehler: der JACK-Server hat sich w\xE4hrend des Spiels beendet\n"
                          "Saving " +
                          take + " ... OK ("),
            std::string::npos)
      << messages;
  const MidiFile recording = ReadMidi(take);
  ASSERT_EQ(recording.tracks.size(), 2u);
  size_t notes = 0;
  for (const MidiEvent& e : recording.tracks[0].events) notes += e.Kind() == 0x90;
  EXPECT_EQ(notes, 6u) << "the six notes that came in";
}

}  // namespace
}  // namespace live
}  // namespace kvar
