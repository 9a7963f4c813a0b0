// Standard MIDI Files in memory: the reader that turns a file's bytes into
// tracks of time-stamped events, and the encoder that turns tracks back
// into bytes.
//
// The reader checks the whole file before anything is played: a header
// chunk "MThd" of format 0 or 1 with a metrical division, then the declared
// number of "MTrk" chunks; chunks of any other type are skipped. Inside a
// track, delta times are variable-length numbers of at most four bytes,
// channel messages may use running status, and sysex (F0, F7) and meta
// events (FF) carry a variable-length length. A fault stops reading with
// the byte offset where it was found. Events do not copy their bytes: each
// refers to its data inside a byte store (the file's own bytes, or the
// bytes a writer added), so that a file of millions of events costs little
// more than its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messages/message.h"

namespace kvar {

// One event of a track. The data are the bytes after the status byte: the
// one or two data bytes of a channel message, the bytes of a sysex event
// after its length (F0 ... F7 without the F0), or the data of a meta event.
struct MidiEvent {
  uint64_t tick = 0;      // from the start of the track
  uint32_t data = 0;      // offset of the data in the byte store
  uint32_t length = 0;    // number of data bytes
  uint8_t status = 0;     // 0x80..0xEF, 0xF0, 0xF7 or 0xFF
  uint8_t meta_type = 0;  // for status 0xFF: the meta event's type
  uint8_t store = 0;      // which byte store holds the data (0: the file)

  bool IsChannelMessage() const { return status >= 0x80 && status < 0xF0; }
  int Channel() const { return status & 0x0F; }
  int Kind() const { return status & 0xF0; }  // 0x80 note-off, 0x90 note-on, ...
  bool IsEndOfTrack() const { return status == 0xFF && meta_type == 0x2F; }
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order; the last is End of Track
  size_t offset = 0;              // byte offset of the track's chunk header
};

struct MidiFile {
  int format = 0;             // 0 or 1
  int ticks_per_quarter = 0;  // the metrical division
  std::vector<MidiTrack> tracks;
  std::string bytes;  // byte store 0: the file's bytes
};

// The last tick a written file may hold an event at: players count a
// file's ticks in 31 bits (FluidSynth among them), so a later one is never
// played where it belongs. At 960 ticks a quarter and 120 quarters a
// minute it is more than 12 days.
constexpr uint64_t kMidiLastTick = 0x7FFFFFFF;

// Why a file was refused.
enum class MidiFileError {
  None,
  NoHeader,                    // the file does not begin with an MThd chunk
  ShortHeader,                 // the MThd chunk is shorter than six bytes
  Format2,                     // format 2 (independent sequences) is not played
  UnknownFormat,               // a format number other than 0, 1 and 2
  SmpteDivision,               // time in SMPTE frames, not in parts of a quarter
  ZeroDivision,                // zero ticks a quarter note
  NoTracks,                    // the header declares no track
  TruncatedChunk,              // the file ends inside a chunk header
  ChunkPastEnd,                // a chunk's length runs past the end of the file
  MissingTrack,                // the file ends before all declared tracks
  TruncatedTrack,              // a track ends inside an event
  LongNumber,                  // a variable-length number of more than four bytes
  RunningStatusWithoutStatus,  // a data byte where no status is in force
  DataByteExpected,            // a channel message's data byte has its high bit set
  UnknownStatus,               // a status byte that a file may not hold (F1..F6, F8..FE)
  TooBig,                      // a file or an event of 4 GB or more
  RiffWithoutData,             // an RMID file without a "data" chunk
};

struct MidiFileFault {
  MidiFileError error = MidiFileError::None;
  size_t offset = 0;  // where in the file it was found
};

// The texts of an error in both languages, without the offset (nullptr for
// None).
const MessageTexts* MidiFileErrorTexts(MidiFileError error);
// Its English text, for tests and logs.
const char* MidiFileErrorText(MidiFileError error);
// The program's message of a fault: its number and the offset.
Message MidiFileMessage(const MidiFileFault& fault);

// Whether bytes begin as a Standard MIDI File does ("MThd"), or as a RIFF
// MIDI file (RMID: a RIFF form of type "RMID" that holds a Standard MIDI
// File in its "data" chunk), whatever the file is called. The first 12
// bytes tell.
bool LooksLikeMidiFile(const std::string& bytes);
bool IsRiffMidiFile(const std::string& bytes);

// Reads bytes into file (its byte store takes them; of an RMID file, the
// Standard MIDI File inside). False with fault set when the file is
// refused; file is then incomplete and must not be used.
bool ReadMidiFile(std::string bytes, MidiFile& file, MidiFileFault& fault);

// How long a Standard MIDI File plays: the tick of its last event and the
// time to it in seconds, after the tempo changes of all its tracks.
struct MidiFileLength {
  uint64_t last_tick = 0;
  double seconds = 0;
};
// Measures bytes without keeping their events; false with fault set when
// the file is refused.
bool MeasureMidiFile(const std::string& bytes, MidiFileLength& length, MidiFileFault& fault);

// Writes a Standard MIDI File of the given format and division, track by
// track, event by event, straight into the file's bytes: each track with
// delta times from the ticks of its events (an earlier tick than the one
// before counts as that one), running status where the status repeats,
// and an End of Track added when the last event is not one. A track's
// length is a 32-bit number in the file: one of 4 GB or more is refused.
constexpr uint64_t kLongestMidiTrack = 0xFFFFFFFF;
class MidiFileEncoder {
 public:
  // size_hint: about how many bytes the file will have (more is better
  // than less: the bytes are reserved, and only the written ones touched).
  // longest_track is the longest track written; only tests name another.
  MidiFileEncoder(int format, int ticks_per_quarter, size_t tracks, size_t size_hint,
                  uint64_t longest_track = kLongestMidiTrack);
  void BeginTrack();
  // An event whose data bytes are data (its length). After an End of
  // Track, the track takes no more events.
  void Add(const MidiEvent& event, const char* data);
  // False when the track is 4 GB or longer; the file is then not to be used.
  bool EndTrack();
  // The file, handed over.
  std::string TakeFile() {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  // Room for n more bytes after what is written: where they go. The
  // bytes are written in place, not appended, and the room grows in steps
  // of its own.
  char* Room(size_t n) {
    if (out_.size() - used_ < n) Grow(n);
    return &out_[used_];
  }
  void Grow(size_t n);
  void Put(const char* bytes, size_t n);

  std::string out_;  // the file so far: its first used_ bytes
  size_t used_ = 0;
  uint64_t longest_track_;
  size_t track_start_ = 0;  // where the current track's length goes
  uint64_t tick_ = 0;
  uint8_t running_ = 0;
  bool ended_ = false;
};

// Appends n as a variable-length number (7 bits a byte, high bit set on all
// but the last).
void AppendVariableLength(std::string& out, uint64_t n);

}  // namespace kvar
