// The recording: records reassembled into messages (a long system-exclusive
// message over several records), the clock that makes a tick a frame at
// the usual sample rates, and the file as midicsv (an independent reader)
// lists it: two tracks, every message at its tick, the bytes a file cannot
// hold as such kept in escape events, the keys as text events. And its
// faults: a recording past the last tick, a file that cannot be written.
#include "live/recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "live/jack_test_util.h"
#include "live/live_test_util.h"

namespace kvar {
namespace live {
namespace {

// Feeds a message through the queue as the callback would.
void Feed(LiveRecording& recording, RecordKind kind, uint64_t frame, const std::string& bytes) {
  RecordQueue queue(64);
  ASSERT_TRUE(PushMessage(queue, kind, frame, reinterpret_cast<const uint8_t*>(bytes.data()),
                          bytes.size()));
  LiveRecord record;
  while (queue.TryPop(record)) recording.Add(record);
}

using testing::Midicsv;

TEST(RecordingClock, ATickIsAFrameAtTheUsualRates) {
  struct Case {
    uint32_t rate;
    int ticksPerQuarter;
    uint32_t tempo;
    bool exact;
  };
  const Case cases[] = {
      {48000, 24000, 500000, true},  {44100, 22050, 500000, true},  {96000, 24000, 250000, true},
      {88200, 22050, 250000, true},  {192000, 24000, 125000, true}, {22050, 22050, 1000000, true},
      {44099, 10000, 500000, false},  // no exact division: the nearest tick
  };
  for (const Case& c : cases) {
    const RecordingClock clock = ClockForRate(c.rate);
    EXPECT_EQ(clock.ticksPerQuarter, c.ticksPerQuarter) << c.rate;
    EXPECT_EQ(clock.microsecondsPerQuarter, c.tempo) << c.rate;
    EXPECT_EQ(clock.exact, c.exact) << c.rate;
    // A second of frames is two quarters at the tempo written.
    EXPECT_EQ(clock.Ticks(c.rate), uint64_t(2 * c.ticksPerQuarter) * 1000000 / (2 * c.tempo))
        << c.rate;
  }
}

TEST(LiveRecording, LongMessagesArriveWholeThroughTheQueue) {
  LiveRecording recording;
  std::string sysex = "\xF0\x7E\x7F\x08\x02\x00\x01";
  for (int i = 0; i < 60; ++i) sysex += char(i);
  sysex += '\xF7';
  Feed(recording, RecordKind::Out, 7, sysex);
  Feed(recording, RecordKind::In, 8, "\x90\x3C\x64");
  ASSERT_EQ(recording.Messages().size(), 2u);
  EXPECT_EQ(recording.Messages()[0].bytes, sysex);
  EXPECT_EQ(recording.Messages()[0].frame, 7u);
  EXPECT_EQ(recording.Messages()[1].bytes, "\x90\x3C\x64");
  // A queue without room for all of a message's records takes none.
  RecordQueue small(2);
  EXPECT_FALSE(PushMessage(small, RecordKind::Out, 0,
                           reinterpret_cast<const uint8_t*>(sysex.data()), sysex.size()));
  EXPECT_EQ(small.ApproximateSize(), 0u);
}

TEST(LiveRecording, TheFileHoldsBothTracksAsTheyCameAndWent) {
  if (testing::FindProgram("midicsv").empty())
    GTEST_SKIP() << "midicsv is missing (package midicsv)";
  LiveRecording recording;
  const uint64_t start = 1000000;
  Feed(recording, RecordKind::Key, start, "j");
  Feed(recording, RecordKind::In, start + 10, std::string("\x90\x3C\x64", 3));
  Feed(recording, RecordKind::Out, start + 10, std::string("\xF0\x7F\x7F\x08\x02\xF7", 6));
  Feed(recording, RecordKind::Out, start + 10, std::string("\x90\x3C\x64", 3));
  Feed(recording, RecordKind::In, start + 480, std::string("\xFE", 1));  // active sensing
  Feed(recording, RecordKind::In, start + 48000, std::string("\x80\x3C\x00", 3));
  Feed(recording, RecordKind::Out, start + 48000, std::string("\x80\x3C\x00", 3));
  char name[] = "/tmp/kvar_recording_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  RecordingError error;
  WriteFailure failure;
  ASSERT_TRUE(recording.Write(name, 48000, start, &error, &failure));
  EXPECT_EQ(Midicsv(name),
            "0, 0, Header, 1, 2, 24000\n"
            "1, 0, Start_track\n"
            "1, 0, Title_t, \"Kvar live: in\"\n"
            "1, 0, Tempo, 500000\n"
            "1, 0, Text_t, \"klangor key j\"\n"
            "1, 10, Note_on_c, 0, 60, 100\n"
            "1, 480, System_exclusive_packet, 1, 254\n"
            "1, 48000, Note_off_c, 0, 60, 0\n"
            "1, 48000, End_track\n"
            "2, 0, Start_track\n"
            "2, 0, Title_t, \"Kvar live: out\"\n"
            "2, 10, System_exclusive, 5, 127, 127, 8, 2, 247\n"
            "2, 10, Note_on_c, 0, 60, 100\n"
            "2, 48000, Note_off_c, 0, 60, 0\n"
            "2, 48000, End_track\n"
            "0, 0, End_of_file\n");
  unlink(name);
}

TEST(LiveRecording, FaultsAreToldNotHidden) {
  LiveRecording recording;
  Feed(recording, RecordKind::In, 0, "\x90\x3C\x64");
  RecordingError error;
  WriteFailure failure;
  EXPECT_FALSE(recording.Write("/nonexistent-folder/take.mid", 48000, 0, &error, &failure));
  EXPECT_EQ(error, RecordingError::NotWritten);
  EXPECT_EQ(failure.error, ENOENT);
  // 2^31 ticks are 12.4 hours at 48 kHz.
  Feed(recording, RecordKind::In, uint64_t(1) << 31, "\x80\x3C\x00");
  std::string file;
  EXPECT_FALSE(recording.Encode(48000, 0, file, &error));
  EXPECT_EQ(error, RecordingError::TooLong);
}

}  // namespace
}  // namespace live
}  // namespace kvar
