// Fuzzing harness for the MusicXML reader and writer: every input is the
// bytes of a score file (XML text or an .mxl archive). A refused input must
// carry a known error with a message. A score that was read is played
// through a small engine whose tone systems move every key by less than half
// a semitone (typing a digit in a "klangor key" direction changes the
// system and re-pitches what sounds, so notes get split; in system 8 every
// key k with k % 7 == 3 has no tone), written back (by the input's size
// with the default options, /cents or /semitones), and read again: the
// written score must read without error and sound the same notes (part,
// voice, onset, key, duration, tied chains joined), those of the keys that
// system 8 silences aside, and hold no rest in a chord that the input did
// not hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "musicxml/conversion.h"

namespace {

using kvar::NoteId;
using kvar::Pitch;
using kvar::ScoreTime;

// The keys that tone system 8 leaves without tone.
bool MaySilence(int key) { return ((key % 7) + 7) % 7 == 3; }

class NearEngine : public kvar::PerformanceInput {
 public:
  explicit NearEngine(kvar::PerformanceListener* l) : listener_(l) {}
  void type_keys(ScoreTime t, int instrument, std::string_view keys) override {
    for (char c : keys) {
      if (c < '0' || c > '9') continue;
      system_[instrument] = c - '0';
      for (auto& s : sounding_)
        if (s.second.first == instrument)
          listener_->note_retuned(t, s.first, PitchOf(instrument, s.second.second));
    }
  }
  void note_on(ScoreTime t, NoteId id, int instrument, int key, int) override {
    sounding_[id] = {instrument, key};
    listener_->note_started(t, id, instrument, key, PitchOf(instrument, key));
  }
  void note_off(ScoreTime t, NoteId id) override {
    if (sounding_.erase(id)) listener_->note_ended(t, id);
  }
  void midi_in(ScoreTime, kvar::ByteSpan) override {}

 private:
  Pitch PitchOf(int instrument, int key) {
    int system = system_[instrument];
    int cents = ((key * 7 + system * 13) % 91 + 91) % 91 - 45;
    Pitch p;
    if (system == 8 && MaySilence(key)) return p;  // silent
    p.silent = false;
    p.units = int64_t(key) * Pitch::kUnitsPerSemitone + cents * Pitch::kUnitsPerSemitone / 100;
    return p;
  }
  kvar::PerformanceListener* listener_;
  std::map<int, int> system_;
  std::map<NoteId, std::pair<int, int>> sounding_;
};

// The sounding notes, but those of keys that may be silent.
std::string Notes(const kvar::musicxml::Score& score) {
  std::multimap<std::string, int> lines;
  for (const kvar::musicxml::Sound& s : score.sounds) {
    if (MaySilence(s.key)) continue;
    const kvar::musicxml::NoteElement& e = score.notes[s.elements.front()];
    std::string line = std::to_string(s.part) + " " + e.voice + " " +
                       std::to_string(s.onset.numerator()) + "/" +
                       std::to_string(s.onset.denominator()) + " " + std::to_string(s.key) + " " +
                       std::to_string((s.end - s.onset).numerator()) + "/" +
                       std::to_string((s.end - s.onset).denominator());
    lines.insert({line, 0});
  }
  std::string dump;
  for (const auto& l : lines) dump += l.first + "\n";
  return dump;
}

// The chord notes that are rests or follow one.
int ChordsOnRests(const kvar::musicxml::Score& score) {
  using Kind = kvar::musicxml::NoteElement::Kind;
  int count = 0;
  for (const kvar::musicxml::NoteElement& e : score.notes)
    if (e.chord && (e.kind == Kind::Rest || score.notes[e.chord_head].kind == Kind::Rest)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  kvar::musicxml::Conversion conversion;
  kvar::musicxml::Error error;
  if (!conversion.Read(bytes, &error)) {
    if (error.code == kvar::musicxml::ErrorCode::None || error.Message().empty()) __builtin_trap();
    return 0;
  }
  NearEngine engine(conversion.Listener());
  conversion.Play(&engine);
  const std::string before = Notes(conversion.GetScore());
  const int chordsOnRests = ChordsOnRests(conversion.GetScore());
  kvar::musicxml::WriteOptions options;
  options.cents = size % 3 == 1;
  options.semitones = size % 3 == 2;
  std::string written;
  if (!conversion.Write(options, &written)) __builtin_trap();
  kvar::musicxml::Conversion again;
  if (!again.Read(written, &error)) {
    std::fprintf(stderr, "written score does not read back: %s\n", error.Message().c_str());
    __builtin_trap();
  }
  const std::string after = Notes(again.GetScore());
  if (after != before) {
    std::fprintf(stderr, "written score plays other notes:\n%s---\n%s", before.c_str(),
                 after.c_str());
    __builtin_trap();
  }
  if (ChordsOnRests(again.GetScore()) > chordsOnRests) {
    std::fprintf(stderr, "written score has a rest in a chord\n");
    __builtin_trap();
  }
  return 0;
}
