// The MIDI file player: what it plays into a performance (a recording
// input shows the calls), and the channel routing read from the compiled
// routing table.
#include "midi/midi_player.h"

#include <gtest/gtest.h>

#include "midi/testing/midi_files.h"

namespace kvar {
namespace {

using miditest::Bytes;
using miditest::kEnd;
using miditest::Smf;

MidiChannelRouting Undeclared() {
  int16_t table[16][4];
  for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
  return MidiChannelRouting::FromTable(table, true);
}

std::vector<std::string> Play(const std::string& bytes, const MidiChannelRouting& routing) {
  MidiFile f;
  MidiFileFault fault;
  EXPECT_TRUE(ReadMidiFile(bytes, f, fault)) << MidiFileErrorText(fault.error);
  miditest::RecordingInput input;
  PlayMidiFile(f, routing, input, nullptr);
  return input.calls;
}

TEST(MidiPlayerTest, PlaysTracksInTimeOrderWithOverlapsAndVelocityZero) {
  // Track 0: a tempo and a note of channel 1 struck twice before release.
  std::string t0 = Bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60, 100, 0x60,
                          0x90, 60,   80,   0x60, 0x80, 60,   0,    0x60, 0x80, 60, 0}) +
                   kEnd;
  // Track 1: channel 2, a controller, a note ended by velocity 0 at the
  // same tick as track 0's second note, and a note never released.
  std::string t1 =
      Bytes({0x00, 0xB1, 64, 127, 0x30, 0x91, 67, 90, 0x30, 67, 0, 0x10, 0x91, 70, 50}) + kEnd;
  std::vector<std::string> expected = {
      "0/1 in 90 3C 64",  "0/1 on 0 i0 k60 v100",
      "0/1 in B1 40 7F",                           //
      "1/8 in 91 43 5A",  "1/8 on 1 i1 k67 v90",   //
      "1/4 in 90 3C 50",  "1/4 on 2 i0 k60 v80",   // track 0 first
      "1/4 in 91 43 00",  "1/4 off 1",             //
      "7/24 in 91 46 32", "7/24 on 3 i1 k70 v50",  //
      "1/2 in 80 3C 00",  "1/2 off 0",             // the oldest ends first
      "3/4 in 80 3C 00",  "3/4 off 2",             // note 3 is never released
  };
  EXPECT_EQ(Play(Smf(1, 96, {t0, t1}), Undeclared()), expected);
}

TEST(MidiPlayerTest, DrumChannelPassesThroughUnlessDeclared) {
  std::string t =
      Bytes({0x00, 0x99, 36, 100, 0x00, 0x90, 60, 100, 0x10, 0x89, 36, 0, 0x00, 0x80, 60, 0}) +
      kEnd;
  std::vector<std::string> undeclared = {"0/1 in 90 3C 64", "0/1 on 0 i0 k60 v100",
                                         "1/24 in 80 3C 00", "1/24 off 0"};
  EXPECT_EQ(Play(Smf(0, 96, {t}), Undeclared()), undeclared);

  int16_t table[16][4];
  for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
  table[9][0] = 1, table[9][1] = 4;  // MIDIKANAL 10 -> 1-4
  table[0][2] = 2;                   // channel 1 redirected to the row of channel 3
  MidiChannelRouting routing = MidiChannelRouting::FromTable(table, true);
  std::vector<std::string> declared = {
      "0/1 in 99 24 64",  "0/1 on 0 i9 k36 v100", "0/1 in 90 3C 64",  "0/1 on 1 i2 k60 v100",
      "1/24 in 89 24 00", "1/24 off 0",           "1/24 in 80 3C 00", "1/24 off 1"};
  EXPECT_EQ(Play(Smf(0, 96, {t}), routing), declared);
  EXPECT_EQ(routing.channels[9].pool, (std::vector<int>{0, 1, 2, 3}));
}

TEST(MidiPlayerTest, RoutingTableGivesInstrumentsAndPools) {
  int16_t table[16][4];
  for (auto& row : table) row[0] = 0, row[1] = 0, row[2] = -1, row[3] = -1;
  table[1][2] = 0;                     // MIDIKANAL 2 -> [1]: channel 2 plays instrument 0
  table[0][0] = 3, table[0][1] = 11;   // channel 1 plays on 3..11 (10 left out)
  table[4][0] = 10, table[4][1] = 10;  // only channel 10: no channel left, all others
  MidiChannelRouting r = MidiChannelRouting::FromTable(table, true);
  EXPECT_TRUE(r.channels[1].declared);
  EXPECT_EQ(r.channels[1].instrument, 0);
  EXPECT_EQ(r.channels[1].pool, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 10}));
  EXPECT_EQ(r.channels[0].pool, r.channels[1].pool);
  EXPECT_FALSE(r.channels[2].declared);
  EXPECT_EQ(r.channels[2].instrument, 2);
  EXPECT_EQ(r.channels[2].pool.size(), 15u);
  EXPECT_EQ(r.channels[4].pool.size(), 15u);
  EXPECT_FALSE(r.Plays(kDrumChannel));
}

TEST(MidiPlayerTest, TypedKeysOfTextEventsAndTheLiveNoteLimit) {
  // Text events "klangor key K" type K on instrument 0 at their tick; "&"
  // alone waits for the next key, which it makes a logic key. Other texts
  // play nothing.
  std::string t = Bytes({0x00, 0xFF, 0x01, 13}) + "klangor key j" + Bytes({0x10, 0xFF, 0x01, 13}) +
                  "klangor key &" + Bytes({0x00, 0xFF, 0x01, 13}) + "klangor key a" +
                  Bytes({0x00, 0xFF, 0x01, 5}) + "hello" + kEnd;
  std::vector<std::string> typed = {"0/1 keys 0 j", "1/24 keys 0 &a"};
  EXPECT_EQ(Play(Smf(0, 96, {t}), Undeclared()), typed);

  // A player limited to two sounding notes offers a third to the triggers
  // but starts no note, and counts it; a released one makes room again.
  const MidiChannelRouting routing = Undeclared();
  miditest::RecordingInput input;
  MidiInputPlayer player(routing, input);
  player.LimitNotes(2);
  const uint8_t on[][3] = {{0x90, 60, 9}, {0x90, 64, 9}, {0x90, 67, 9},
                           {0x80, 60, 0}, {0x90, 67, 9}, {0x99, 36, 9}};
  std::vector<MidiInputPlayer::Result> results;
  for (const auto& m : on) results.push_back(player.Play(ScoreTime(0), ByteSpan(m, 3)));
  using R = MidiInputPlayer::Result;
  EXPECT_EQ(results, (std::vector<R>{R::Played, R::Played, R::NoteRefused, R::Played, R::Played,
                                     R::NotPlayed}));
  EXPECT_EQ(player.NotesRefused(), 1u);
  EXPECT_EQ(input.calls,
            (std::vector<std::string>{"0/1 in 90 3C 09", "0/1 on 0 i0 k60 v9", "0/1 in 90 40 09",
                                      "0/1 on 1 i0 k64 v9", "0/1 in 90 43 09", "0/1 in 80 3C 00",
                                      "0/1 off 0", "0/1 in 90 43 09", "0/1 on 2 i0 k67 v9"}));
}

}  // namespace
}  // namespace kvar
