// The whole live run, as the program kvar_live_passthrough runs it (the
// live run with the pass-through handler), against a jackd of the test's
// own: its messages byte for byte (LC_ALL=C), its exit codes and its
// recording, read back with midicsv, on the ways a run ends:
// - no server: the message that says how to start one, exit code 6;
// - a port named for /from= or /to= that does not exist, or is of the
//   wrong kind: the ports that fit, 6;
// - SIGINT, SIGHUP, SIGQUIT: the recording saved, 0;
// - SIGTERM: the recording saved, both tracks event for event, 0;
// - the server killed during the run: told, the recording saved, 6;
// - on a pseudo-terminal: the keys typed reach the callback (recorded as
//   "klangor key ..."), the status line is drawn, and the terminal's
//   settings are restored when a signal ends the run.
// Skipped with a message where jackd or midicsv is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "live/jack_test_util.h"
#include "live/live_test_util.h"

namespace kvar {
namespace live {
namespace {

using testing::Folder;
using testing::JackServer;
using testing::Midicsv;
using testing::Program;
using testing::ReadFile;
using testing::SleepMs;
using testing::TestReceiver;
using testing::TestSender;
using testing::TimedMessage;
using testing::TrackEvents;
using testing::WaitForPorts;

#define NEED_SERVER(server)                                             \
  if (!(server).Running()) {                                            \
    GTEST_SKIP() << (server).Problem() << "; the live test is skipped"; \
  }
#define NEED_MIDICSV()                                                                \
  if (testing::FindProgram("midicsv").empty()) {                                      \
    GTEST_SKIP() << "midicsv is missing (package midicsv); the live test is skipped"; \
  }

// A sequence: notes with a held one, a pedal, a system-exclusive message.
std::vector<TimedMessage> Sequence() {
  return {
      {0, 0, {0x90, 60, 100}},       {0, 10, {0x90, 64, 90}}, {1, 3, {0xB0, 64, 127}},
      {2, 200, {0x90, 67, 80}},      {4, 0, {0x80, 64, 0}},   {4, 0, {0x90, 65, 70}},
      {5, 9, {0xF0, 0x7D, 1, 0xF7}}, {7, 1, {0x80, 60, 0}},   {7, 2, {0x80, 65, 0}},
      {7, 3, {0x80, 67, 0}},         {8, 255, {0xB0, 64, 0}},
  };
}

TEST(LiveRun, NoServerIsToldWithWhatToDo) {
  Folder folder;
  const std::string out = folder / "out";
  const std::string name = "kvar-none-" + std::to_string(getpid());
  Program run({"/server=" + name, "/record=" + (folder / "take.mid")}, out);
  EXPECT_EQ(run.Wait(), 6);
  EXPECT_EQ(ReadFile(out),
            "Fehler: kein JACK-Server erreichbar (Server " + name +
                "). Starten Sie zuerst einen, etwa mit\n"
                "  jackd -d alsa\n"
                "oder, auf einem PipeWire-System, Kvar mit pw-jack: pw-jack kvar ...\n");
  EXPECT_EQ(ReadFile(folder / "take.mid"), "") << "no run, no recording";
  Program english({"/server=" + name}, out, -1, "en_US.UTF-8");
  EXPECT_EQ(english.Wait(), 6);
  EXPECT_EQ(ReadFile(out), "Error: no JACK server is running (server " + name +
                               "). Start one first, for example with\n"
                               "  jackd -d alsa\n"
                               "or, on a PipeWire desktop, run Kvar through pw-jack: pw-jack kvar "
                               "...\n");
}

TEST(LiveRun, AMissingPortIsToldWithThePortsThatFit) {
  JackServer server;
  NEED_SERVER(server);
  TestSender sender(server.Name(), {});
  TestReceiver receiver(server.Name());
  ASSERT_TRUE(sender.Activate() && receiver.Activate());
  struct Case {
    std::string option;
    std::string messages;
  };
  const Case cases[] = {
      {"/from=keyboard:out",
       "Fehler: den JACK-Port keyboard:out (/from=) gibt es nicht\n"
       "  Ports, die passen:\n"
       "    sender:out\n"
       "  (jack_lsp -t listet alle; Ger\xE4te und ALSA-Clients erscheinen mit a2jmidid -e)\n"},
      {"/to=synth:in",
       "Fehler: den JACK-Port synth:in (/to=) gibt es nicht\n"
       "  Ports, die passen:\n"
       "    receiver:in\n"
       "  (jack_lsp -t listet alle; Ger\xE4te und ALSA-Clients erscheinen mit a2jmidid -e)\n"},
      {"/to=system:playback_1",
       "Fehler: der JACK-Port system:playback_1 (/to=) ist kein MIDI-Eingang\n"
       "  Ports, die passen:\n"
       "    receiver:in\n"
       "  (jack_lsp -t listet alle; Ger\xE4te und ALSA-Clients erscheinen mit a2jmidid -e)\n"},
  };
  Folder folder;
  for (const Case& c : cases) {
    const std::string out = folder / "out";
    Program run({"/server=" + server.Name(), "/from=sender:out", c.option}, out);
    EXPECT_EQ(run.Wait(), 6) << c.option;
    EXPECT_EQ(ReadFile(out), c.messages) << c.option;
  }
}

TEST(LiveRun, EverySignalThatEndsTheRunSavesTheRecording) {
  JackServer server;
  NEED_SERVER(server);
  TestSender probe(server.Name(), {});
  ASSERT_TRUE(probe.Activate());
  Folder folder;
  const std::pair<int, std::string> signals[] = {
      {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& signal : signals) {
    const std::string take = folder / (signal.second + ".mid");
    Program run({"/server=" + server.Name(), "/record=" + take}, folder / "out");
    ASSERT_TRUE(WaitForPorts(probe.Client()));
    run.Signal(signal.first);
    EXPECT_EQ(run.Wait(), 0) << signal.second;
    const std::string messages = ReadFile(folder / "out");
    EXPECT_NE(messages.find("Live-Spiel beendet (" + signal.second + ")\nSaving " + take +
                            " ... OK (0 Ereignisse)\n"),
              std::string::npos)
        << messages;
    EXPECT_EQ(ReadFile(take).substr(0, 4), "MThd") << signal.second;
    // The next run's client takes the name "kvar" again once this one has gone.
    for (int i = 0; i < 100 && jack_port_by_name(probe.Client(), "kvar:midi_in"); ++i) SleepMs(10);
  }
}

TEST(LiveRun, SigtermSavesTheRecordingOfBothDirections) {
  JackServer server;
  NEED_SERVER(server);
  NEED_MIDICSV();
  const std::vector<TimedMessage> schedule = Sequence();
  TestSender sender(server.Name(), schedule);
  TestReceiver receiver(server.Name());
  ASSERT_TRUE(sender.Activate() && receiver.Activate());
  Folder folder;
  const std::string take = folder / "take.mid";
  Program run(
      {"/server=" + server.Name(), "/from=sender:out", "/to=receiver:in", "/record=" + take},
      folder / "out");
  ASSERT_TRUE(WaitForPorts(sender.Client()));
  SleepMs(200);  // connected, and the graph ordered anew
  sender.Start();
  ASSERT_TRUE(receiver.WaitFor(schedule.size(), 5000));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 0);
  const std::string messages = ReadFile(folder / "out");
  EXPECT_EQ(messages,
            "Live: Eingang kvar:midi_in, Ausgang kvar:midi_out (48000 Hz, 256 Frames je Zyklus); "
            "Strg-C beendet das Spiel\n"
            "  verbunden: sender:out -> kvar:midi_in\n"
            "  verbunden: kvar:midi_out -> receiver:in\n"
            "Live-Spiel beendet (SIGTERM)\n"
            "Saving " +
                take + " ... OK (22 Ereignisse)\n");
  EXPECT_EQ(messages.find("\x1b["), std::string::npos) << "no terminal, no status line";

  // Every message in both tracks, at the tick (= frame) it came and went:
  // the same tick in both, since the pass-through sends in the same cycle.
  const std::string csv = Midicsv(take);
  const std::vector<std::string> in = TrackEvents(csv, 1), out = TrackEvents(csv, 2);
  ASSERT_EQ(in.size(), schedule.size()) << csv;
  EXPECT_EQ(in, out) << csv;
  EXPECT_NE(in[0].find(", Note_on_c, 0, 60, 100"), std::string::npos) << in[0];
  // The ticks between messages are the frames between them as sent.
  const auto tick = [](const std::string& event) { return std::stoll(event); };
  for (size_t i = 1; i < in.size(); ++i)
    EXPECT_EQ(tick(in[i]) - tick(in[0]),
              int64_t(sender.SentFrames()[i]) - int64_t(sender.SentFrames()[0]))
        << in[i];
}

TEST(LiveRun, AServerKilledDuringTheRunIsToldAndTheRecordingSaved) {
  JackServer server;
  NEED_SERVER(server);
  NEED_MIDICSV();
  const std::vector<TimedMessage> schedule = Sequence();
  TestSender sender(server.Name(), schedule);
  ASSERT_TRUE(sender.Activate());
  Folder folder;
  const std::string take = folder / "take.mid";
  Program run({"/server=" + server.Name(), "/from=sender:out", "/record=" + take}, folder / "out");
  ASSERT_TRUE(WaitForPorts(sender.Client()));
  SleepMs(200);
  sender.Start();
  for (int i = 0; i < 200 && !sender.Done(); ++i) SleepMs(5);
  SleepMs(100);  // the run's thread drains the last records
  sender.Close();
  server.Kill();
  EXPECT_EQ(run.Wait(), 6);
  const std::string messages = ReadFile(folder / "out");
  EXPECT_NE(messages.find("Fehler: der JACK-Server hat sich w\xE4hrend des Spiels beendet\n"
                          "Saving " +
                          take + " ... OK (22 Ereignisse)\n"),
            std::string::npos)
      << messages;
  const std::string csv = Midicsv(take);
  EXPECT_EQ(TrackEvents(csv, 1).size(), schedule.size()) << csv;
  EXPECT_EQ(TrackEvents(csv, 2).size(), schedule.size()) << csv;
}

TEST(LiveRun, OnATerminalKeysAreTypedAndTheTerminalRestored) {
  JackServer server;
  NEED_SERVER(server);
  NEED_MIDICSV();
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  TestSender probe(server.Name(), {});
  ASSERT_TRUE(probe.Activate());
  Folder folder;
  const std::string take = folder / "take.mid";
  Program run({"/server=" + server.Name(), "/record=" + take}, "", slave);
  ASSERT_TRUE(WaitForPorts(probe.Client()));
  // What the terminal shows: the start line, then the status line.
  std::string shown;
  auto readShown = [&](int ms) { testing::ReadTerminal(master, ms, shown); };
  readShown(300);
  EXPECT_NE(shown.find("\rlive: 0 ein, 0 aus, 0 versp\xE4tet, 0 Aussetzer\x1b[K"),
            std::string::npos)
      << shown;
  struct termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  const size_t shownBefore = shown.size();
  ASSERT_EQ(write(master, "j", 1), 1);
  ASSERT_EQ(write(master, "&a", 2), 2);
  readShown(200);
  EXPECT_EQ(shown.find_first_of("j&", shownBefore), std::string::npos)
      << "typed keys are not echoed: " << shown.substr(shownBefore);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 0);
  readShown(100);
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's settings came back";
  const std::string csv = Midicsv(take);
  EXPECT_NE(csv.find("Text_t, \"klangor key j\"\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Text_t, \"klangor key &\"\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Text_t, \"klangor key a\"\n"), std::string::npos) << csv;
  close(master);
  close(slave);
}

}  // namespace
}  // namespace live
}  // namespace kvar
