// The MIDI file reader: the events it reads from small files built byte by
// byte, the table of refused files with their offsets, and the corpus read
// and encoded back to the same events.
#include "midi/midi_file.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "midi/testing/midi_files.h"

namespace kvar {
namespace {

using miditest::Be16;
using miditest::Be32;
using miditest::Bytes;
using miditest::kEnd;
using miditest::Smf;

// One line an event: tick, status, meta type, data bytes in hex.
std::string Dump(const MidiFile& f, const std::vector<const std::string*>* stores = nullptr) {
  // An event carries no data of its own: data and length mark a range in a store, which is f.bytes
  // when no stores are passed and otherwise the one the event's store index picks. The text shows
  // the bytes but not their offsets, so two files laid out differently compare equal when their
  // events agree.
  std::string s;
  char buf[16];
  for (size_t t = 0; t < f.tracks.size(); ++t) {
    s += "track " + std::to_string(t) + "\n";
    for (const MidiEvent& e : f.tracks[t].events) {
      std::snprintf(buf, sizeof buf, "%02X", e.status);
      s += std::to_string(e.tick) + " " + buf;
      // Meta events share the status FF, so the type byte is what tells a tempo (51) from an End
      // of Track (2F).
      if (e.status == 0xFF) std::snprintf(buf, sizeof buf, ":%02X", e.meta_type), s += buf;
      const std::string& store = stores ? *(*stores)[e.store] : f.bytes;
      // The cast to uint8_t matters for bytes from 80 up: where char is signed, F7 would widen to
      // a negative int and print as FFFFFFF7.
      for (uint32_t i = 0; i < e.length; ++i)
        std::snprintf(buf, sizeof buf, " %02X", uint8_t(store[e.data + i])), s += buf;
      s += "\n";
    }
  }
  return s;
}

TEST(MidiFileTest, ReadsEventsRunningStatusSysexAndMeta) {
  // Ticks are the running sum of the deltas. 0x60 is 96, and the two bytes 0x81 0x00 are 1 * 128 +
  // 0 = 128, so the sysex and all that follows it fall at 96 + 128 = 224. The junk lies inside the
  // track chunk, behind End of Track, and must yield no event.
  std::string track = Bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
                             0x00, 0x90, 60,   100,                     // note-on
                             0x60, 64,   90,                            // running status
                             0x81, 0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,  // sysex, delta 128
                             0x00, 62,   0,                 // running status kept across the sysex
                             0x00, 0xF7, 0x02, 0xF8, 0xFA,  // escape
                             0x00, 0xC3, 5}) +              // one data byte
                      kEnd +
                      "junk after the end";
  MidiFile f;
  MidiFileFault fault;
  // The file passed in is a temporary, gone by the time Dump runs, so the events must refer to
  // f.bytes and not to the argument.
  ASSERT_TRUE(ReadMidiFile(Smf(0, 96, {track}), f, fault)) << MidiFileErrorText(fault.error);
  EXPECT_EQ(f.format, 0);
  EXPECT_EQ(f.ticks_per_quarter, 96);
  // The length bytes of meta, sysex and escape events are not part of their data, while the sysex
  // keeps its closing F7. A note sent under running status shows the status it inherited.
  EXPECT_EQ(Dump(f),
            "track 0\n"
            "0 FF:51 07 A1 20\n"
            "0 90 3C 64\n"
            "96 90 40 5A\n"
            "224 F0 7E 7F F7\n"
            "224 90 3E 00\n"
            "224 F7 F8 FA\n"
            "224 C3 05\n"
            "224 FF:2F\n");
}

TEST(MidiFileTest, SkipsOtherChunksAndLongHeaders) {
  // The header declares 8 bytes where its fields take 6, so the next chunk starts at 8 + 8 = 16. A
  // reader that assumed 14 would take "xy" for the start of a chunk name.
  std::string header = "MThd" + Be32(8) + Be16(1) + Be16(2) + Be16(480) + "xy";
  std::string t1 = Bytes({0x00, 0x90, 60, 1}) + kEnd;
  std::string t2 = Bytes({0x10, 0x80, 60, 0}) + kEnd;
  // The skipped chunk has an odd length and no pad byte: MTrk follows its third byte directly,
  // unlike in a RIFF file. The header promises two tracks, and once both are read the text behind
  // them must not be taken for a chunk that runs past the end.
  std::string file = header + "XFIH" + Be32(3) + "abc" + "MTrk" + Be32(uint32_t(t1.size())) + t1 +
                     "MTrk" + Be32(uint32_t(t2.size())) + t2 + "trailing chunk";
  MidiFile f;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(file, f, fault)) << MidiFileErrorText(fault.error);
  EXPECT_EQ(Dump(f), "track 0\n0 90 3C 01\n0 FF:2F\ntrack 1\n16 80 3C 00\n16 FF:2F\n");
}

TEST(MidiFileTest, RefusesBadFilesNamingTheOffset) {
  std::string ok = Bytes({0x00, 0x90, 60, 1}) + kEnd;
  // The offsets follow from the layout Smf builds: format at 8, track count at 10, division at 12,
  // the track's MTrk at 14, its length at 18 and its first event at 22. So a status after a
  // one-byte delta is at 23. The track ok is 8 bytes long, which ends a one-track file at 22 + 8 =
  // 30, where a second promised track is missed.
  struct Case {
    const char* name;
    std::string bytes;
    MidiFileError error;
    size_t offset;
  } cases[] = {
      {"no MThd", "RIFF....", MidiFileError::NoHeader, 0},
      {"empty", "", MidiFileError::NoHeader, 0},
      {"header cut", "MThd" + Be32(6) + Be16(0), MidiFileError::ChunkPastEnd, 4},
      {"header short", "MThd" + Be32(4) + Be16(0) + Be16(1), MidiFileError::ShortHeader, 4},
      {"only MThd", "MThd", MidiFileError::TruncatedChunk, 4},
      {"format 2", Smf(2, 96, {ok}), MidiFileError::Format2, 8},
      {"format 7", Smf(7, 96, {ok}), MidiFileError::UnknownFormat, 8},
      {"SMPTE", Smf(1, 0xE728, {ok}), MidiFileError::SmpteDivision, 12},
      {"division 0", Smf(1, 0, {ok}), MidiFileError::ZeroDivision, 12},
      {"no tracks", Smf(1, 96, {}), MidiFileError::NoTracks, 10},
      {"missing track", Smf(1, 96, {ok}).replace(10, 2, Be16(2)), MidiFileError::MissingTrack, 30},
      {"chunk header cut", Smf(1, 96, {ok}).replace(10, 2, Be16(2)) + "MTr",
       MidiFileError::TruncatedChunk, 30},
      {"track past end", Smf(0, 96, {ok}).substr(0, 26), MidiFileError::ChunkPastEnd, 18},
      {"event cut", Smf(0, 96, {Bytes({0x00, 0x90, 60})}), MidiFileError::TruncatedTrack, 24},
      {"delta cut", Smf(0, 96, {Bytes({0x00, 0x90, 60, 1, 0x81})}), MidiFileError::TruncatedTrack,
       27},
      {"running status without status", Smf(0, 96, {Bytes({0x00, 60, 1}) + kEnd}),
       MidiFileError::RunningStatusWithoutStatus, 23},
      {"five-byte number", Smf(0, 96, {Bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}) + kEnd}),
       MidiFileError::LongNumber, 22},
      {"sysex past track end", Smf(0, 96, {Bytes({0x00, 0xF0, 0x7F, 0x01})}),
       MidiFileError::TruncatedTrack, 26},
      {"meta type cut", Smf(0, 96, {Bytes({0x00, 0xFF})}), MidiFileError::TruncatedTrack, 24},
      {"data byte high", Smf(0, 96, {Bytes({0x00, 0x90, 60, 0x90}) + kEnd}),
       MidiFileError::DataByteExpected, 25},
      {"system common", Smf(0, 96, {Bytes({0x00, 0xF2, 1, 2}) + kEnd}),
       MidiFileError::UnknownStatus, 23},
  };
  for (const Case& c : cases) {
    // A fresh fault for each case keeps an error left by the case before from passing for this
    // one's.
    MidiFile f;
    MidiFileFault fault;
    EXPECT_FALSE(ReadMidiFile(c.bytes, f, fault)) << c.name;
    EXPECT_EQ(int(fault.error), int(c.error)) << c.name << ": " << MidiFileErrorText(fault.error);
    EXPECT_EQ(fault.offset, c.offset) << c.name;
  }
}

// RIFF stores its lengths low byte first, the chunks of a MIDI file high byte first (Be32):
// Le32(100) gives 64 00 00 00.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}

// A RIFF MIDI file (RMID) is read as the Standard MIDI File in its "data"
// chunk, which ends where its own chunks say (writers get the chunk's
// length wrong); a fault inside it is reported at its offset in the whole
// file.
// Every reason a file is refused has its text in both languages, and its
// message carries the offset.
TEST(MidiFileTest, ErrorsInBothLanguages) {
  // The bounds rely on the order of the enumeration: an error whose value comes after
  // RiffWithoutData is not visited, so the upper bound has to move with it.
  for (int e = 1; e <= static_cast<int>(MidiFileError::RiffWithoutData); ++e) {
    const MessageTexts* texts = MidiFileErrorTexts(static_cast<MidiFileError>(e));
    // The lines below dereference texts, so a missing entry has to end the test here.
    ASSERT_NE(texts, nullptr) << e;
    EXPECT_NE(texts->german[0], '\0') << e;
    EXPECT_NE(texts->english[0], '\0') << e;
    EXPECT_STREQ(texts->english, MidiFileErrorText(static_cast<MidiFileError>(e)));
  }
  EXPECT_EQ(MidiFileErrorTexts(MidiFileError::None), nullptr);
  MidiFile f;
  MidiFileFault fault;
  // The explicit size is needed because the literal contains zero bytes, at the first of which a
  // plain conversion would stop. The chunk declares 2 bytes and has them, so it is too short for a
  // header but not cut off.
  ASSERT_FALSE(ReadMidiFile(std::string("MThd\0\0\0\2\0\0", 10), f, fault));
  Message message = MidiFileMessage(fault);
  EXPECT_EQ(message.table, MessageTable::MidiFile);
  EXPECT_EQ(message.offset, static_cast<int64_t>(fault.offset));
  // The text is Latin-1, where FC is the u with umlaut; a source editor must not turn it into
  // UTF-8.
  EXPECT_EQ(MessageText(message, false), "der Kopf ist k\xFCrzer als 6 Bytes");
  EXPECT_EQ(MessageText(message, true), "the header chunk is shorter than 6 bytes");
}

TEST(MidiFileTest, ReadsTheFileInsideARiffMidiFile) {
  std::string smf = Smf(0, 96, {Bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}) + kEnd});
  // The RIFF length counts the form type "RMID" and the chunks, hence the 4. The chunks start at
  // offset 12 of the result, and the contents of a first chunk at 20. A fault at the track length
  // of the inner file, its offset 18, is therefore expected at 20 + 18 = 38.
  auto rmid = [](const std::string& chunks) {
    return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "RMID" + chunks;
  };
  // The inner file is 14 + 8 + 12 = 34 bytes, an even length, so a chunk may follow it without a
  // pad byte. The LIST chunk of 5 bytes in the table needs one, which its length does not count.
  std::string data = "data" + Le32(uint32_t(smf.size())) + smf;
  struct Case {
    const char* name;
    std::string bytes;
    MidiFileError error;
    size_t offset;
  } cases[] = {
      {"the data chunk alone", rmid(data), MidiFileError::None, 0},
      {"after an INFO list, before a padded one",
       rmid("LIST" + Le32(5) + "INFOx" + std::string(1, '\0') + data + "LIST" + Le32(4) + "INFO"),
       MidiFileError::None, 0},
      {"a data chunk that declares too few bytes",
       rmid("data" + Le32(40) + smf).replace(4, 4, Le32(100)), MidiFileError::None, 0},
      {"no data chunk", rmid("LIST" + Le32(4) + "INFO"), MidiFileError::RiffWithoutData, 12},
      {"a chunk past the end", rmid("LIST" + Le32(400) + "INFO" + data),
       MidiFileError::RiffWithoutData, 12},
      {"no MThd in the data chunk", rmid("data" + Le32(4) + "MTrk"), MidiFileError::NoHeader, 20},
      {"a cut file inside", rmid("data" + Le32(30) + smf.substr(0, 30)),
       MidiFileError::ChunkPastEnd, 38},
  };
  // The bare file is the reference: wrapped in RIFF, it has to give the same events.
  MidiFile plain;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(smf, plain, fault));
  for (const Case& c : cases) {
    // This holds for the refused cases too: recognizing the kind of file does not depend on its
    // contents being readable.
    EXPECT_TRUE(LooksLikeMidiFile(c.bytes)) << c.name;
    MidiFile f;
    bool read = ReadMidiFile(c.bytes, f, fault);
    EXPECT_EQ(read, c.error == MidiFileError::None) << c.name;
    if (read) {
      EXPECT_EQ(Dump(f), Dump(plain)) << c.name;
      continue;
    }
    EXPECT_EQ(int(fault.error), int(c.error)) << c.name << ": " << MidiFileErrorText(fault.error);
    EXPECT_EQ(fault.offset, c.offset) << c.name;
  }
  EXPECT_FALSE(LooksLikeMidiFile("RIFF" + Le32(4) + "WAVE"));
}

// The length of a file to its last event, in ticks and in seconds after
// the tempo changes of every track: 96 ticks at the default 500,000
// microseconds a quarter, 96 at the 1,000,000 of track 0, 192 at the
// 250,000 of track 1.
TEST(MidiFileTest, MeasuresTheLengthAfterTheTempoOfEveryTrack) {
  // The tempo is three bytes, high byte first: 0F 42 40 is 1,000,000 microseconds a quarter, and
  // 03 D0 90 in the other track is 250,000.
  std::string conductor = Bytes({0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) + kEnd;
  std::string notes = Bytes({0x00, 0x90, 60, 100, 0x81, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,
                             0x81, 0x40, 0x80, 60, 0}) +
                      kEnd;
  MidiFileLength length;
  MidiFileFault fault;
  ASSERT_TRUE(MeasureMidiFile(Smf(1, 96, {conductor, notes}), length, fault));
  // The delta 0x81 0x40 is 128 + 64 = 192, so the second tempo comes at tick 192 and the last
  // event at 384. At 96 ticks a quarter that makes 0.5 + 1.0 + 2 * 0.25 = 2.0 seconds.
  EXPECT_EQ(length.last_tick, 384u);
  EXPECT_DOUBLE_EQ(length.seconds, 2.0);
  EXPECT_FALSE(MeasureMidiFile(Smf(0, 96, {Bytes({0x00, 0x90, 60})}), length, fault));
  EXPECT_EQ(int(fault.error), int(MidiFileError::TruncatedTrack));
}

// The file of these tracks, whose events' data lie in stores; empty when a
// track is longer than longest_track.
std::string EncodeMidiFile(int format, int tpq, const std::vector<std::vector<MidiEvent>>& tracks,
                           const std::vector<const std::string*>& stores,
                           uint64_t longest_track = kLongestMidiTrack) {
  // The encoder is told the number of tracks before the first one, so the loop below has to begin
  // and end exactly that many.
  MidiFileEncoder encoder(format, tpq, tracks.size(), 0, longest_track);
  for (const std::vector<MidiEvent>& events : tracks) {
    encoder.BeginTrack();
    // The event's store index picks the string and data the place in it, so stores needs an entry
    // for every index the events use.
    for (const MidiEvent& e : events) encoder.Add(e, stores[e.store]->data() + e.data);
    // One refused track gives up the whole file, so a caller never gets one with some tracks
    // missing.
    if (!encoder.EndTrack()) return std::string();
  }
  return encoder.TakeFile();
}

TEST(MidiFileTest, EncodesWithRunningStatusAndAddsEndOfTrack) {
  std::string store = Bytes({60, 100, 62, 100, 0x01, 0x02, 0xF7});
  std::vector<MidiEvent> events(3);
  events[0].tick = 0, events[0].status = 0x90, events[0].data = 0, events[0].length = 2;
  // The delta of 200 ticks is written as 0x81 0x48, 128 + 72. The status repeats that of the first
  // note and is left out of the expected bytes.
  events[1].tick = 200, events[1].status = 0x90, events[1].data = 2, events[1].length = 2;
  events[2].tick = 200, events[2].status = 0xF0, events[2].data = 4, events[2].length = 3;
  std::string out = EncodeMidiFile(1, 480, {events}, {&store});
  std::string body =
      Bytes({0x00, 0x90, 60, 100, 0x81, 0x48, 62, 100, 0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7}) + kEnd;
  EXPECT_EQ(out, Smf(1, 480, {body}));
}

// A track's length is a 32-bit number: a track that would be longer than
// that (here, than the limit a test names) is refused, not wrapped; one
// of exactly the limit is written.
TEST(MidiFileTest, RefusesATrackLongerThanItsLengthCanSay) {
  std::string store = Bytes({60, 100});
  std::vector<MidiEvent> events(1);
  events[0].status = 0x90, events[0].length = 2;
  // The track: the note (4 bytes) and End of Track (4 bytes).
  EXPECT_EQ(EncodeMidiFile(0, 96, {events}, {&store}, 8),
            Smf(0, 96, {Bytes({0x00, 0x90, 60, 100}) + kEnd}));
  EXPECT_EQ(EncodeMidiFile(0, 96, {events}, {&store}, 7), "");
  // The empty first track needs 4 bytes for its End of Track and fits within 7; the second needs 8
  // and does not. The result must still be empty, not a file with the first track alone.
  EXPECT_EQ(EncodeMidiFile(1, 96, {{}, events}, {&store}, 7), "");
}

TEST(MidiFileTest, EncodesPausesLongerThanADeltaTimeHolds) {
  // 2^29 + 5 ticks between two notes: more than a four-byte delta holds.
  std::string store = Bytes({60, 100, 60, 0});
  std::vector<MidiEvent> events(2);
  events[0].status = 0x90, events[0].data = 0, events[0].length = 2;
  // A delta holds at most 2^28 - 1 = 268,435,455 ticks. The pause of 536,870,917 is 7 more than
  // two such deltas, so one bridging event and the note's own delta cannot span it, and two
  // bridging events are needed.
  events[1].tick = (uint64_t(1) << 29) + 5, events[1].status = 0x90, events[1].data = 2;
  events[1].length = 2;
  MidiFile f;
  MidiFileFault fault;
  ASSERT_TRUE(ReadMidiFile(EncodeMidiFile(0, 96, {events}, {&store}), f, fault))
      << MidiFileErrorText(fault.error) << " at " << fault.offset;
  std::vector<std::string> notes;
  for (const MidiEvent& e : f.tracks[0].events)
    if (e.status == 0x90) notes.push_back(std::to_string(e.tick));
  EXPECT_EQ(notes, (std::vector<std::string>{"0", std::to_string((uint64_t(1) << 29) + 5)}));
  EXPECT_EQ(f.tracks[0].events.size(), 2u + 2 + 1);  // two bridging text events, End of Track
}

TEST(MidiFileTest, CorpusReadsAndEncodesBackToTheSameEvents) {
  int files = 0;
  DIR* dir = opendir(KVAR_MIDI_CORPUS_DIR);
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    // The name is copied because the next readdir may overwrite the entry.
    std::string name = entry->d_name;
    // The size is tested first: for a shorter name size() - 4 would wrap around and substr would
    // throw. The test also passes over the entries "." and "..".
    if (name.size() < 4 || name.substr(name.size() - 4) != ".mid") continue;
    ++files;
    std::string bytes = miditest::ReadAll(std::string(KVAR_MIDI_CORPUS_DIR) + "/" + name);
    EXPECT_TRUE(LooksLikeMidiFile(bytes)) << name;
    MidiFile f;
    MidiFileFault fault;
    ASSERT_TRUE(ReadMidiFile(bytes, f, fault))
        << name << ": " << MidiFileErrorText(fault.error) << " at " << fault.offset;
    std::vector<std::vector<MidiEvent>> tracks;
    for (const MidiTrack& t : f.tracks) tracks.push_back(t.events);
    // The events read already contain each track's End of Track, so the comparison below also
    // fails if the encoder adds a second one. Their data still lie in f.bytes, so f has to live
    // until the file is encoded.
    std::string again = EncodeMidiFile(f.format, f.ticks_per_quarter, tracks, {&f.bytes});
    MidiFile g;
    ASSERT_TRUE(ReadMidiFile(again, g, fault)) << name;
    // The events are compared, not the bytes: the same events can be written with or without
    // running status.
    EXPECT_EQ(Dump(f), Dump(g)) << name;
  }
  closedir(dir);
  // Without the count, a directory with no .mid files would pass. It has to change whenever a file
  // is added to the corpus or removed.
  EXPECT_EQ(files, 8);
}

}  // namespace
}  // namespace kvar
