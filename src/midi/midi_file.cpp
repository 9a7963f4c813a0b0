// The Standard MIDI File reader and encoder. Reading walks the chunks with
// a cursor that knows the file's end and checks every length before it
// uses it, so that no fault reads outside the bytes; a fault is recorded
// with its offset and ends the read. Running status is kept across meta
// and sysex events, as most writers expect of their readers; a data byte
// with no channel status before it in the track is refused.
#include "midi/midi_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kvar {

namespace {

constexpr uint32_t kMaxStoreSize = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxDelta = 0x0FFFFFFF;  // the largest four-byte variable-length number

uint32_t BigEndian32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

uint32_t BigEndian16(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 8) | uint32_t(uint8_t(b[at + 1]));
}

// Number of data bytes of a channel message by its kind.
int DataBytes(int kind) { return kind == 0xC0 || kind == 0xD0 ? 1 : 2; }

// Reads the events of one track chunk, bytes [begin, end) of the file.
class TrackReader {
 public:
  TrackReader(const std::string& bytes, size_t begin, size_t end, MidiFileFault& fault)
      : b_(bytes), at_(begin), end_(end), fault_(fault) {}

  // Hands each event to add (a function of the event), in track order.
  template <class Add>
  bool Read(Add add) {
    uint64_t tick = 0;
    uint8_t running = 0;
    while (at_ < end_) {
      uint64_t delta;
      if (!VariableLength(delta)) return false;
      tick += delta;
      if (at_ >= end_) return Fail(MidiFileError::TruncatedTrack, at_);
      size_t eventAt = at_;
      uint8_t first = uint8_t(b_[at_]);
      MidiEvent e;
      e.tick = tick;
      if (first < 0x80) {
        if (running == 0) return Fail(MidiFileError::RunningStatusWithoutStatus, eventAt);
        e.status = running;
      } else {
        e.status = first;
        ++at_;
      }
      if (e.IsChannelMessage()) {
        running = e.status;
        int n = DataBytes(e.Kind());
        if (end_ - at_ < size_t(n)) return Fail(MidiFileError::TruncatedTrack, at_);
        for (int i = 0; i < n; ++i)
          if (uint8_t(b_[at_ + i]) >= 0x80) return Fail(MidiFileError::DataByteExpected, at_ + i);
        e.data = uint32_t(at_);
        e.length = uint32_t(n);
        at_ += n;
      } else if (e.status == 0xF0 || e.status == 0xF7 || e.status == 0xFF) {
        if (e.status == 0xFF) {
          if (at_ >= end_) return Fail(MidiFileError::TruncatedTrack, at_);
          e.meta_type = uint8_t(b_[at_++]);
        }
        uint64_t length;
        if (!VariableLength(length)) return false;
        if (length > end_ - at_) return Fail(MidiFileError::TruncatedTrack, end_);
        e.data = uint32_t(at_);
        e.length = uint32_t(length);
        at_ += length;
      } else {
        return Fail(MidiFileError::UnknownStatus, eventAt);
      }
      add(e);
      // Whatever follows the end of the track inside its chunk is no event.
      if (e.IsEndOfTrack()) return true;
    }
    // A track without End of Track gets one when it is written again.
    return true;
  }

 private:
  bool Fail(MidiFileError error, size_t offset) {
    fault_.error = error;
    fault_.offset = offset;
    return false;
  }

  bool VariableLength(uint64_t& n) {
    size_t start = at_;
    n = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ >= end_) return Fail(MidiFileError::TruncatedTrack, at_);
      uint8_t c = uint8_t(b_[at_++]);
      n = (n << 7) | (c & 0x7F);
      if (!(c & 0x80)) return true;
    }
    return Fail(MidiFileError::LongNumber, start);
  }

  const std::string& b_;
  size_t at_;
  size_t end_;
  MidiFileFault& fault_;
};

}  // namespace

namespace {

// clang-format off
// The reasons a file is refused, by MidiFileError.
const MessageTexts kErrorTexts[] = {
    /* None */ {"kein Fehler", "no error"},
    /* NoHeader */
    {"keine MIDI-Datei: sie beginnt nicht mit \"MThd\"",
     "not a MIDI file: it does not begin with \"MThd\""},
    /* ShortHeader */ {"der Kopf ist k\xFCrzer als 6 Bytes", "the header chunk is shorter than 6 bytes"},
    /* Format2 */
    {"Format 2 (unabh\xE4ngige Sequenzen) wird nicht gespielt",
     "format 2 (independent sequences) is not supported"},
    /* UnknownFormat */ {"unbekanntes Format", "unknown format number"},
    /* SmpteDivision */
    {"SMPTE-Zeiteinteilung wird nicht unterst\xFCtzt", "SMPTE time division is not supported"},
    /* ZeroDivision */
    {"die Zeiteinteilung ist 0 Ticks je Viertel", "the time division is 0 ticks a quarter note"},
    /* NoTracks */ {"der Kopf nennt keine Spur", "the header declares no track"},
    /* TruncatedChunk */ {"die Datei endet in einem Block-Kopf", "the file ends inside a chunk header"},
    /* ChunkPastEnd */
    {"die L\xE4nge des Blocks reicht \xFC" "ber das Dateiende",
     "the chunk length runs past the end of the file"},
    /* MissingTrack */
    {"die Datei endet vor der letzten Spur", "the file ends before all declared tracks"},
    /* TruncatedTrack */ {"die Spur endet in einem Ereignis", "the track ends inside an event"},
    /* LongNumber */
    {"eine Zahl variabler L\xE4nge mit mehr als 4 Bytes",
     "a variable-length number of more than 4 bytes"},
    /* RunningStatusWithoutStatus */
    {"ein Datenbyte ohne Status davor", "a data byte with no running status before it"},
    /* DataByteExpected */ {"hier wird ein Datenbyte erwartet", "a data byte was expected"},
    /* UnknownStatus */
    {"ein Statusbyte, das in keiner MIDI-Datei stehen darf",
     "a status byte that a MIDI file may not hold"},
    /* TooBig */ {"die Datei ist 4 GB gro\xDF oder gr\xF6\xDF" "er", "the file is 4 GB or larger"},
    /* RiffWithoutData */
    {"eine RIFF-MIDI-Datei (RMID) ohne Block \"data\"",
     "a RIFF MIDI file (RMID) without a \"data\" chunk"},
};
// clang-format on

constexpr int kErrorCount = static_cast<int>(sizeof kErrorTexts / sizeof kErrorTexts[0]);
static_assert(kErrorCount == static_cast<int>(MidiFileError::RiffWithoutData) + 1,
              "a text for every MidiFileError");

}  // namespace

const MessageTexts* MidiFileErrorTexts(MidiFileError error) {
  int index = static_cast<int>(error);
  return index > 0 && index < kErrorCount ? &kErrorTexts[index] : nullptr;
}

const char* MidiFileErrorText(MidiFileError error) {
  const MessageTexts* texts = MidiFileErrorTexts(error);
  return texts ? texts->english : "no error";
}

Message MidiFileMessage(const MidiFileFault& fault) {
  Message message(MessageTable::MidiFile, static_cast<int>(fault.error),
                  MidiFileErrorTexts(fault.error));
  message.offset = static_cast<int64_t>(fault.offset);
  return message;
}

bool LooksLikeMidiFile(const std::string& bytes) {
  return bytes.compare(0, 4, "MThd") == 0 || IsRiffMidiFile(bytes);
}

bool IsRiffMidiFile(const std::string& bytes) {
  return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "RMID") == 0;
}

namespace {

uint32_t LittleEndian32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) |
         (uint32_t(uint8_t(b[at + 2])) << 16) | (uint32_t(uint8_t(b[at + 3])) << 24);
}

// Where the Standard MIDI File inside an RMID file begins: the content of
// its "data" chunk. The file inside ends where its own chunks say; the
// chunk's length is not needed, and writers are known to get it wrong.
// False with fault when no chunk "data" begins inside the file.
bool FindRiffMidiData(const std::string& b, size_t& begin, MidiFileFault& fault) {
  size_t at = 12;
  while (b.size() - at >= 8) {
    if (b.compare(at, 4, "data") == 0) {
      begin = at + 8;
      return true;
    }
    uint64_t next = uint64_t(at) + 8 + LittleEndian32(b, at + 4);
    next += next & 1;  // chunks are padded to an even length
    if (next >= b.size()) break;
    at = size_t(next);
  }
  fault.error = MidiFileError::RiffWithoutData;
  fault.offset = 12;
  return false;
}

// Reads the header of a Standard MIDI File and hands each track chunk's
// bytes [begin, end) and offset to track (a function returning false to
// stop); false with fault on the first fault.
template <class Track>
bool WalkMidiFile(const std::string& b, int& format, int& ticks_per_quarter, MidiFileFault& fault,
                  Track track) {
  auto fail = [&](MidiFileError error, size_t offset) {
    fault.error = error;
    fault.offset = offset;
    return false;
  };
  if (b.compare(0, 4, "MThd") != 0) return fail(MidiFileError::NoHeader, 0);
  if (b.size() >= kMaxStoreSize) return fail(MidiFileError::TooBig, 0);
  if (b.size() < 8) return fail(MidiFileError::TruncatedChunk, b.size());
  uint32_t headerLength = BigEndian32(b, 4);
  if (headerLength < 6) return fail(MidiFileError::ShortHeader, 4);
  if (headerLength > b.size() - 8) return fail(MidiFileError::ChunkPastEnd, 4);
  uint32_t declaredFormat = BigEndian16(b, 8);
  uint32_t tracks = BigEndian16(b, 10);
  uint32_t division = BigEndian16(b, 12);
  if (declaredFormat == 2) return fail(MidiFileError::Format2, 8);
  if (declaredFormat > 2) return fail(MidiFileError::UnknownFormat, 8);
  if (division & 0x8000) return fail(MidiFileError::SmpteDivision, 12);
  if (division == 0) return fail(MidiFileError::ZeroDivision, 12);
  if (tracks == 0) return fail(MidiFileError::NoTracks, 10);
  format = int(declaredFormat);
  ticks_per_quarter = int(division);

  size_t at = 8 + size_t(headerLength);
  for (uint32_t read = 0; read < tracks;) {
    if (at == b.size()) return fail(MidiFileError::MissingTrack, at);
    if (b.size() - at < 8) return fail(MidiFileError::TruncatedChunk, at);
    uint32_t length = BigEndian32(b, at + 4);
    if (length > b.size() - at - 8) return fail(MidiFileError::ChunkPastEnd, at + 4);
    size_t begin = at + 8, end = begin + length;
    // Chunks of other types are skipped, as the format asks of readers.
    if (b.compare(at, 4, "MTrk") == 0) {
      if (!track(begin, end, at)) return false;
      ++read;
    }
    at = end;
  }
  // What follows the declared tracks (more chunks, padding) is not read.
  return true;
}

}  // namespace

bool ReadMidiFile(std::string bytes, MidiFile& file, MidiFileFault& fault) {
  file = MidiFile();
  // An RMID file is read as the file inside it; faults are reported at
  // their offset in the whole file.
  size_t inside = 0;
  if (IsRiffMidiFile(bytes)) {
    if (!FindRiffMidiData(bytes, inside, fault)) return false;
    bytes.erase(0, inside);
  }
  file.bytes = std::move(bytes);
  const std::string& b = file.bytes;
  bool read = WalkMidiFile(
      b, file.format, file.ticks_per_quarter, fault, [&](size_t begin, size_t end, size_t offset) {
        MidiTrack track;
        track.offset = offset;
        // An event takes three bytes or more but for
        // a few: reserved ahead, the events are not
        // copied as they come (a huge track grows).
        track.events.reserve(std::min<size_t>((end - begin) / 3 + 1, size_t(1) << 22));
        if (!TrackReader(b, begin, end, fault).Read([&](const MidiEvent& e) {
              track.events.push_back(e);
            }))
          return false;
        file.tracks.push_back(std::move(track));
        return true;
      });
  if (!read) fault.offset += inside;
  return read;
}

bool MeasureMidiFile(const std::string& bytes, MidiFileLength& length, MidiFileFault& fault) {
  length = MidiFileLength();
  int format = 0, tpq = 0;
  struct Tempo {
    uint64_t tick;
    uint32_t micros_per_quarter;
  };
  std::vector<Tempo> tempos;
  bool read = WalkMidiFile(bytes, format, tpq, fault, [&](size_t begin, size_t end, size_t) {
    return TrackReader(bytes, begin, end, fault).Read([&](const MidiEvent& e) {
      length.last_tick = std::max(length.last_tick, e.tick);
      if (e.status == 0xFF && e.meta_type == 0x51 && e.length == 3)
        tempos.push_back({e.tick, (uint32_t(uint8_t(bytes[e.data])) << 16) |
                                      (uint32_t(uint8_t(bytes[e.data + 1])) << 8) |
                                      uint32_t(uint8_t(bytes[e.data + 2]))});
    });
  });
  if (!read) return false;
  // A tempo of any track holds from its tick on, as players take it.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
  uint64_t tick = 0;
  double micros = 500000, seconds = 0;
  for (const Tempo& t : tempos) {
    if (t.tick >= length.last_tick) break;
    seconds += double(t.tick - tick) * micros / 1e6 / tpq;
    tick = t.tick;
    micros = t.micros_per_quarter;
  }
  length.seconds = seconds + double(length.last_tick - tick) * micros / 1e6 / tpq;
  return true;
}

void AppendVariableLength(std::string& out, uint64_t n) {
  char buffer[10];
  int count = 0;
  do {
    buffer[count++] = char(n & 0x7F);
    n >>= 7;
  } while (n != 0);
  while (count > 1) out += char(buffer[--count] | 0x80);
  out += buffer[0];
}

namespace {

// Puts v in big-endian order into size bytes at p.
void PutBigEndian(char* p, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) p[i] = char((v >> (8 * (size - 1 - i))) & 0xFF);
}

// Puts n as a variable-length number at p; the byte after it.
char* PutVariableLength(char* p, uint64_t n) {
  char buffer[10];
  int count = 0;
  do {
    buffer[count++] = char(n & 0x7F);
    n >>= 7;
  } while (n != 0);
  while (count > 1) *p++ = char(buffer[--count] | 0x80);
  *p++ = buffer[0];
  return p;
}

// The most bytes an event's delta, status, meta type and length take.
constexpr size_t kLongestEventHead = 12;

}  // namespace

MidiFileEncoder::MidiFileEncoder(int format, int ticks_per_quarter, size_t tracks, size_t size_hint,
                                 uint64_t longest_track)
    : longest_track_(longest_track) {
  out_.reserve(size_hint);
  char* p = Room(14);
  std::memcpy(p, "MThd", 4);
  PutBigEndian(p + 4, 6, 4);
  PutBigEndian(p + 8, uint32_t(format), 2);
  PutBigEndian(p + 10, uint32_t(tracks), 2);
  PutBigEndian(p + 12, uint32_t(ticks_per_quarter), 2);
  used_ += 14;
}

void MidiFileEncoder::Grow(size_t n) {
  // Resizing within the reserved capacity only clears the new room.
  out_.resize(std::max(used_ + n, out_.size() + (size_t(1) << 16)));
}

void MidiFileEncoder::Put(const char* bytes, size_t n) {
  std::memcpy(Room(n), bytes, n);
  used_ += n;
}

void MidiFileEncoder::BeginTrack() {
  Put("MTrk\0\0\0\0", 8);  // the length is written when the track ends
  track_start_ = used_ - 4;
  tick_ = 0;
  running_ = 0;
  ended_ = false;
}

void MidiFileEncoder::Add(const MidiEvent& e, const char* data) {
  if (ended_) return;
  uint64_t delta = e.tick >= tick_ ? e.tick - tick_ : 0;
  // A delta time has at most four bytes (28 bits). A longer pause (the
  // events within it left out, say) is bridged by empty text events.
  while (delta > kMaxDelta) {
    Put("\xFF\xFF\xFF\x7F\xFF\x01\x00", 7);
    running_ = 0;
    delta -= kMaxDelta;
  }
  if (e.tick > tick_) tick_ = e.tick;
  char* const start = Room(kLongestEventHead + e.length);
  char* p = PutVariableLength(start, delta);
  if (e.IsChannelMessage()) {
    if (e.status != running_) *p++ = char(e.status);
    running_ = e.status;
  } else {
    // Running status is not carried over a sysex or meta event, so that
    // every reader reads the file alike.
    running_ = 0;
    *p++ = char(e.status);
    if (e.status == 0xFF) *p++ = char(e.meta_type);
    p = PutVariableLength(p, e.length);
    ended_ = e.IsEndOfTrack();
  }
  // Most events are channel messages of one or two data bytes: copied by
  // hand, without a call.
  if (e.length <= 2) {
    if (e.length > 0) p[0] = data[0];
    if (e.length > 1) p[1] = data[1];
  } else {
    std::memcpy(p, data, e.length);
  }
  used_ += size_t(p - start) + e.length;
}

bool MidiFileEncoder::EndTrack() {
  if (!ended_) Put("\x00\xFF\x2F\x00", 4);
  size_t length = used_ - track_start_ - 4;
  if (length > longest_track_) return false;
  PutBigEndian(&out_[track_start_], uint32_t(length), 4);
  return true;
}

}  // namespace kvar
