// The live retuning without a server: cycles of the test's own, whose
// output is the list of messages written, with their offsets. What goes
// out for each event, in both encodings: the tuning program selected on a
// channel's first note, a tuning message before a note and when a
// retuning moves it, a note without a tone left out with its release, a
// MIDIOUT action's bytes, the player's own tuning messages left out, the
// drums passed on; with /bend the channels of the MIDI writers' one
// allocation, each note bent from its nearest key, a note that finds none
// free sharing the nearest bend; the end: All Notes Off and the reset.
#include "live/live_retuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/output_stage.h"
#include "live/live_test_util.h"

namespace kvar {
namespace live {
namespace {

// A cycle of 256 frames whose input is given and whose output is kept as
// text: "offset: bytes in hex".
class TestCycle : public LiveCycle {
 public:
  TestCycle(uint64_t start, std::vector<std::vector<uint8_t>> events, std::string keys = "",
            bool ending = false)
      : start_(start), events_(std::move(events)), keys_(std::move(keys)), ending_(ending) {}
  uint64_t StartFrame() const override { return start_; }
  uint32_t Frames() const override { return 256; }
  bool Ending() const override { return ending_; }
  size_t KeyCount() const override { return keys_.size(); }
  uint8_t Key(size_t i) const override { return uint8_t(keys_[i]); }
  size_t EventCount() const override { return events_.size(); }
  MidiMessageView Event(size_t i) const override {
    return {uint32_t(10 * i), events_[i].data(), events_[i].size()};
  }
  SendResult Send(uint32_t offset, const uint8_t* bytes, size_t size) override {
    std::string text = std::to_string(offset) + ":";
    for (size_t i = 0; i < size; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
      text += hex;
    }
    sent.push_back(text);
    return SendResult::Sent;
  }
  uint8_t* Reserve(uint32_t offset, size_t size, SendResult* result) override {
    Flush();
    room_.assign(size, 0);
    roomOffset_ = offset;
    *result = SendResult::Sent;
    return room_.data();
  }
  bool Post(const LiveNotice& notice) override {
    notices.push_back(notice);
    return true;
  }
  // The last message reserved, as sent.
  void Flush() {
    if (!room_.empty()) Send(roomOffset_, room_.data(), room_.size());
    room_.clear();
  }

  std::vector<std::string> sent;
  std::vector<LiveNotice> notices;

 private:
  uint64_t start_;
  std::vector<std::vector<uint8_t>> events_;
  std::string keys_;
  bool ending_;
  std::vector<uint8_t> room_;
  uint32_t roomOffset_ = 0;
};

// The cadence's tuning, with a key without a tone (c sharp) and a rule
// that sends a controller.
const char kTuning[] =
    "INTERVALL\n  oktave = 2 : 1\n  quinte = 3 : 2\n  terz = 5 : 4\n"
    "TON\n  c = 261.6255653\n  d = c + 2 quinte - oktave\n  es = c + quinte - terz\n"
    "  e = c + terz\n  f = c + oktave - quinte\n  g = c + quinte\n"
    "  a = c + oktave + terz - quinte\n  bes = c + 2 quinte - terz\n  b = c + quinte + terz\n"
    "TONSYSTEM\n  rein = 60 [ c, , d, es, e, f, , g, , a, bes, b ] oktave\n"
    "UMSTIMMUNG\n  grundton(x) = @+ x [ ]\n"
    "HARMONIE\n  moll = { 0, 3, 7 }\n"
    "LOGIK\n  adaptiv TASTE a = rein [\n    FORM moll -> grundton(ZENTRUM)\n"
    "    TASTE m -> MIDIOUT(176, 7, 100)\n  ]\n";

class Retuning {
 public:
  explicit Retuning(MidiTuningMethod method) {
    std::ofstream(folder_ / "t.klg") << kTuning;
    tables_ = KvarCompile(compilation_, folder_ / "t.klg", messages_, echo_);
    EXPECT_TRUE(tables_) << echo_.str();
    line_.KlgFile = folder_ / "t.klg";
    stage_ = std::make_unique<OutputStage>(line_, *tables_, tuning_, messages_, echo_,
                                           ScoreKind::TuningAlone, line_.KlgFile);
    writer_ = std::make_unique<LiveMidiWriter>(stage_->Routing(), method);
    Performance& performance = stage_->PerformLive({writer_.get()}, kLiveNotes);
    handler_ = std::make_unique<LiveRetuning>(performance, *writer_, stage_->Routing(), "a");
  }
  std::vector<std::string> Play(std::vector<std::vector<uint8_t>> events, std::string keys = "",
                                bool ending = false) {
    TestCycle cycle(frame_ += 256, std::move(events), std::move(keys), ending);
    handler_->Process(cycle);
    cycle.Flush();
    notices_ = cycle.notices;
    return cycle.sent;
  }
  const std::vector<LiveNotice>& Notices() const { return notices_; }

 private:
  testing::Folder folder_;
  Compilation compilation_;
  MessageCatalogue messages_{MessageLocale{}};
  std::ostringstream echo_;
  std::unique_ptr<RetuningTables> tables_;
  CommandLine line_;
  ConversionTuning tuning_;
  std::unique_ptr<OutputStage> stage_;
  std::unique_ptr<LiveMidiWriter> writer_;
  std::unique_ptr<LiveRetuning> handler_;
  uint64_t frame_ = 0;
  std::vector<LiveNotice> notices_;
};

using Messages = std::vector<std::string>;

// A tuning message of program 0, key k, at value v (7+14 bits), offset o.
std::string Tune(int o, int k, int v) {
  char text[64];
  std::snprintf(text, sizeof text, "%d: F0 7F 7F 08 02 00 01 %02X %02X %02X %02X F7", o, k, v >> 14,
                (v >> 7) & 0x7F, v & 0x7F);
  return text;
}

// The value of a pitch of semitones, rounded as the encoder does.
int Value(double semitones) { return int(semitones * 16384 + 0.5); }

TEST(LiveRetuning, TuningMessagesGoOutBeforeTheNotesTheyTune) {
  Retuning live(MidiTuningMethod::TuningMessages);
  const double fifth = 12 * std::log2(1.5), third = 12 * std::log2(1.25);
  const double d = 60 + 2 * fifth - 12;
  // The first note: the tuning program selected on channel 1 (RPN 4 bank
  // 0, RPN 3 program 0, the null RPN), its tuning, the note.
  EXPECT_EQ(live.Play({{0x90, 62, 90}}),
            (Messages{"0: B0 65 00", "0: B0 64 04", "0: B0 06 00", "0: B0 65 00", "0: B0 64 03",
                      "0: B0 06 00", "0: B0 65 7F", "0: B0 64 7F", Tune(0, 62, Value(d)),
                      "0: 90 3E 5A"}));
  // f, then a completes D minor: the scale is re-anchored on d, and the
  // sounding f is re-pitched at once, at the a's offset, before the a.
  EXPECT_EQ(live.Play({{0x90, 65, 90}, {0x90, 69, 90}}),
            (Messages{Tune(0, 65, Value(72 - fifth)), "0: 90 41 5A",
                      Tune(10, 65, Value(d + fifth - third)), Tune(10, 69, Value(d + fifth)),
                      "10: 90 45 5A"}));
  // e flat has no tone in d's scale (its place 1): the note is left out,
  // and so is its release; a drum passes as it is; the player's own tuning
  // message is left out;
  // the key m sends the rule's controller; a release goes on as it came.
  EXPECT_EQ(live.Play({{0x90, 63, 90},
                       {0x99, 36, 100},
                       {0x80, 63, 0},
                       {0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x3C, 0x3C, 0x00, 0x00, 0xF7},
                       {0x80, 62, 0}},
                      "&m"),
            (Messages{"0: B0 07 64", "10: 99 24 64", "40: 80 3E 00"}));
  // The end: All Notes Off on the channel used, and each retuned key back.
  EXPECT_EQ(live.Play({}, "", true), (Messages{"255: B0 7B 00", Tune(255, 62, 62 << 14),
                                               Tune(255, 65, 65 << 14), Tune(255, 69, 69 << 14)}));
}

TEST(LiveRetuning, BendsGiveEachNoteAChannel) {
  Retuning live(MidiTuningMethod::PitchBend);
  const double fifth = 12 * std::log2(1.5);
  const double d = 60 + 2 * fifth - 12;  // 62.039: key 62, 3.9 cents up
  const auto bend = [](double deviation) {
    const int v = BendValue(deviation);
    char text[16];
    std::snprintf(text, sizeof text, " %02X %02X", v & 0x7F, v >> 7);
    return std::string(text);
  };
  // Channel 1 takes the first note: its bend range (RPN 0 at 12
  // semitones), its bend, the note on it.
  const Messages first = live.Play({{0x90, 62, 90}});
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(first[0], "0: B0 65 00");
  EXPECT_EQ(first[6], "0: E0" + bend(d - 62));
  EXPECT_EQ(first[7], "0: 90 3E 5A");
  // The next note takes channel 2, never used; the first one's release
  // goes to its channel.
  const Messages second = live.Play({{0x90, 65, 90}, {0x80, 62, 0}});
  ASSERT_EQ(second.size(), 9u);
  EXPECT_EQ(second[0], "0: B1 65 00");
  EXPECT_EQ(second[6], "0: E1" + bend(72 - fifth - 65));
  EXPECT_EQ(second[7], "0: 91 41 5A");
  EXPECT_EQ(second[8], "10: 80 3E 00");
  // The channel allocation of every MIDI writer: a free channel that
  // carries the note's input channel first (channel 1, free again), then
  // the one released longest ago (never used: 3 to 10, 12 to 16, not the
  // drums').
  std::vector<std::string> status;
  for (int k = 0; k < 14; ++k) {
    const Messages m = live.Play({{0x90, 72, 90}});
    status.push_back(m.empty() ? "none" : m.back().substr(0, 5));
  }
  EXPECT_EQ(status, (Messages{"0: 90", "0: 92", "0: 93", "0: 94", "0: 95", "0: 96", "0: 97",
                              "0: 98", "0: 9A", "0: 9B", "0: 9C", "0: 9D", "0: 9E", "0: 9F"}));
  // The oldest c ends on channel 1, which the next note takes again with
  // only its bend before it.
  EXPECT_EQ(live.Play({{0x80, 72, 0}, {0x90, 74, 90}}),
            (Messages{"0: 80 48 00", "10: E0" + bend(d - 62), "10: 90 4A 5A"}));
  // Every channel sounds: the next note shares the one whose bend is
  // nearest its own, keeps that bend, and is told.
  const Messages shared = live.Play({{0x90, 77, 90}});
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(live.Notices().back().kind, uint32_t(LiveNoticeKind::SharedChannel));
  // The end: All Notes Off and the bend centred on the 15 channels used.
  const Messages end = live.Play({}, "", true);
  ASSERT_EQ(end.size(), 30u);
  EXPECT_EQ(end[0], "255: B0 7B 00");
  EXPECT_EQ(end[15], "255: E0 00 40");
  EXPECT_EQ(end[29], "255: EF 00 40");
}

TEST(LiveRetuning, NotesOnManyChannelsAreOneChord) {
  // Without MIDI channel declarations every channel but 10 plays on
  // instrument 0: D minor struck on channels 2, 3 and 4 (as an MPE
  // controller sends each note) re-anchors the scale on d, and the f of
  // channel 3 is re-pitched at the a's offset, in tuning program 0.
  Retuning live(MidiTuningMethod::TuningMessages);
  const double fifth = 12 * std::log2(1.5), third = 12 * std::log2(1.25);
  const double d = 60 + 2 * fifth - 12;
  const Messages sent = live.Play({{0x91, 62, 90}, {0x92, 65, 90}, {0x93, 69, 90}});
  const auto has = [&](const std::string& m) {
    return std::find(sent.begin(), sent.end(), m) != sent.end();
  };
  EXPECT_TRUE(has(Tune(20, 65, Value(d + fifth - third)))) << ::testing::PrintToString(sent);
  EXPECT_TRUE(has(Tune(20, 69, Value(d + fifth)))) << ::testing::PrintToString(sent);
  EXPECT_EQ(sent.back(), "20: 93 45 5A");
}

TEST(LiveRetuning, MpeZoneWithTheControllersOwnBends) {
  Retuning live(MidiTuningMethod::Mpe);
  const double fifth = 12 * std::log2(1.5);
  const double d = 60 + 2 * fifth - 12;
  const auto bend = [](double deviation) {
    const int v = BendValue(deviation, kLiveMpeBendRange);
    char text[16];
    std::snprintf(text, sizeof text, " %02X %02X", v & 0x7F, v >> 7);
    return std::string(text);
  };
  // The first cycle: the zone (RPN 6 on channel 1: 15 members), each
  // member's bend range (RPN 0: 48 semitones, the controller's own), then
  // the note on member channel 2 with its bend.
  const Messages first = live.Play({{0x91, 62, 90}});
  ASSERT_EQ(first.size(), 5u + 15 * 6 + 2);
  EXPECT_EQ(Messages(first.begin(), first.begin() + 5),
            (Messages{"0: B0 65 00", "0: B0 64 06", "0: B0 06 0F", "0: B0 65 7F", "0: B0 64 7F"}));
  EXPECT_EQ(Messages(first.begin() + 5, first.begin() + 11),
            (Messages{"0: B1 65 00", "0: B1 64 00", "0: B1 06 30", "0: B1 26 00", "0: B1 65 7F",
                      "0: B1 64 7F"}));
  EXPECT_EQ(first[5 + 14 * 6 + 2], "0: BF 06 30");
  EXPECT_EQ(first[first.size() - 2], "0: E1" + bend(d - 62));
  EXPECT_EQ(first.back(), "0: 91 3E 5A");
  // The controller bends its note a semitone (at its range of 48): the
  // member's bend is the tuning plus that semitone; its pressure follows
  // the note; a sustain pedal on channel 1 goes to the manager as it is.
  const int up = kBendCentre + kBendCentre / 48;
  const double semitone = double(up - kBendCentre) / kBendCentre * 48;
  EXPECT_EQ(live.Play({{0xE1, uint8_t(up & 0x7F), uint8_t(up >> 7)}, {0xD1, 64}, {0xB0, 64, 127}}),
            (Messages{"0: E1" + bend(d - 62 + semitone), "10: D1 40", "20: B0 40 7F"}));
  // A controller that sets its members' range to 24 is read at it.
  EXPECT_EQ(live.Play({{0xB1, 101, 0}, {0xB1, 100, 0}, {0xB1, 6, 24}, {0xE1, 0x00, 0x50}}),
            (Messages{"30: E1" + bend(d - 62 + double(0x2800 - kBendCentre) / kBendCentre * 24)}));
  // The end: All Notes Off on the manager and the members, each member's
  // bend centred.
  const Messages end = live.Play({{0x81, 62, 0}}, "", true);
  ASSERT_EQ(end.size(), 1u + 16 + 15);
  EXPECT_EQ(end[0], "0: 81 3E 00");
  EXPECT_EQ(end[1], "255: B0 7B 00");
  EXPECT_EQ(end[16], "255: BF 7B 00");
  EXPECT_EQ(end[17], "255: E1 00 40");
}

TEST(LiveRetuning, MpeChordOfTwentyNotesOnFifteenMembers) {
  // One note a member, the member released longest ago first; the five
  // notes beyond the 15 members share the member whose bend is nearest
  // theirs, each told (the run counts them in its warning). Nothing goes
  // to the manager channel but the zone.
  Retuning live(MidiTuningMethod::Mpe);
  live.Play({});
  std::vector<std::vector<uint8_t>> chord;
  // c, e and g over seven octaves: every key has its tone, and no minor
  // triad re-anchors the scale.
  for (int k = 0; k < 20; ++k)
    chord.push_back({0x90, uint8_t(36 + 12 * (k / 3) + (k % 3 == 0 ? 0 : k % 3 == 1 ? 4 : 7)), 80});
  const Messages sent = live.Play(chord);
  std::map<int, int> notesOn;  // member channel: notes
  for (const std::string& m : sent) {
    const size_t colon = m.find(": ");
    const int status = std::stoi(m.substr(colon + 2, 2), nullptr, 16);
    if ((status & 0xF0) == 0x90) ++notesOn[status & 0x0F];
  }
  EXPECT_EQ(notesOn.size(), 15u) << ::testing::PrintToString(sent);
  EXPECT_EQ(notesOn.count(0), 0u) << "no note on the manager channel";
  int notes = 0;
  for (const auto& [channel, count] : notesOn) notes += count;
  EXPECT_EQ(notes, 20) << "no note dropped";
  int shared = 0;
  for (const LiveNotice& n : live.Notices())
    shared += n.kind == uint32_t(LiveNoticeKind::SharedChannel);
  EXPECT_EQ(shared, 5);
}

}  // namespace
}  // namespace live
}  // namespace kvar
