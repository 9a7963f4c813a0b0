// The recording of a live run (/record=FILE.mid): what came in and what
// went out, each message at its JACK frame time, kept on the run's own
// thread as the records arrive from the callback's queue, and written at
// the end as a Standard MIDI File of format 1 with two tracks, the input
// (with the keys typed, as text events "klangor key K") and the output.
//
// Time: one tick is one frame where the sample rate allows it (48 kHz:
// 24,000 ticks a quarter at 120 quarters a minute), so the file keeps the
// frame times exactly; at a rate that allows no such division, a tick is
// the nearest of 10,000 a quarter note. The first cycle of the run is
// tick 0.
//
// The file is encoded by the MIDI module's EncodeMidiFile, the encoder of
// the retuned files, and written through files/atomic_file like every
// output. The live run's own output (its tuning messages, its notes) will
// be encoded by the MIDI module as well; only what turns frame times and
// raw messages into that encoder's events is here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "live/live_record.h"

namespace kvar {
namespace live {

// One message of the recording.
struct RecordedMessage {
  uint64_t frame = 0;
  RecordKind kind = RecordKind::In;
  std::string bytes;
};

enum class RecordingError {
  None,
  TooLong,     // events past the last tick MIDI programs count
  NotWritten,  // the file could not be written (failure says why)
};

class LiveRecording {
 public:
  // Takes one record from the callback's queue; the records of a message
  // arrive in order, continued ones first.
  void Add(const LiveRecord& record);
  // Keys typed before the first cycle (the InitKeys of the command line):
  // one text event at tick 0, before everything else recorded.
  void AddStartKeys(const std::string& keys) {
    if (!keys.empty()) messages_.push_back({0, RecordKind::Key, keys});
  }
  const std::vector<RecordedMessage>& Messages() const { return messages_; }

  // The Standard MIDI File of the messages, startFrame being tick 0; false
  // with error TooLong when an event lies past the last tick a file may
  // hold (more than 12 hours at 48 kHz).
  bool Encode(uint32_t sampleRate, uint64_t startFrame, std::string& file,
              RecordingError* error) const;
  // Encodes and writes the file whole to path.
  bool Write(const std::string& path, uint32_t sampleRate, uint64_t startFrame,
             RecordingError* error, WriteFailure* failure) const;

 private:
  std::vector<RecordedMessage> messages_;
  bool continuing_ = false;  // the last record said its message goes on
};

// How frames map to ticks at a sample rate: ticks a quarter, the tempo in
// microseconds a quarter, and how many ticks a frame is (1 where exact).
struct RecordingClock {
  int ticksPerQuarter = 0;
  uint32_t microsecondsPerQuarter = 0;
  bool exact = false;  // a tick is a frame
  uint32_t sampleRate = 0;
  uint64_t Ticks(uint64_t frames) const;
};
RecordingClock ClockForRate(uint32_t sampleRate);

}  // namespace live
}  // namespace kvar
