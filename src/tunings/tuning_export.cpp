// The writers of the tuning formats. Where each format is defined:
//
// - Scala scale (.scl) and keyboard mapping (.kbm): the Scala program's
//   documentation, "Scala scale file format" and the chapter on keyboard
//   mappings of its help ("Keyboard mapping files"). A .scl is comment
//   lines ("!"), a description line, the number of notes and one pitch a
//   line above the implied degree 0, cents when the value holds a "."; the
//   last is the period. A .kbm is the map size, the first and last MIDI
//   note to retune, the middle note (where the first entry is mapped),
//   the reference note and its frequency, the degree of the formal octave,
//   then one entry a key, a degree or "x" for a key left unmapped.
// - AnaMark tuning (.tun), version 2.00 of the format, which keeps the
//   sections of the AnaMark / VAZ 1.5 Plus files before it: [Tuning]
//   gives every MIDI note 0..127 in whole cents above 8.1757989 Hz (note
//   0 of A = 440 Hz) and must be written for older programs;
//   [Exact Tuning] gives them in cents with decimals above its BaseFreq.
//   Version 2 wraps the sections in [Scale Begin] (Format "AnaMark-TUN",
//   FormatVersion 200) and [Scale End]; ";" begins a comment.
// - Ableton's .ascl, as Ableton's help centre describes it: a .scl
//   in UTF-8 whose comment lines after the pitches hold directives after
//   "@ABL", arguments separated by blanks, in double quotes when they hold
//   one: REFERENCE_PITCH (octave, note index, frequency in Hz) and
//   NOTE_NAMES (a name for every note of the scale, degree 0 first). The
//   file's first comment names the tuning.
// - MIDI Tuning Standard bulk tuning dump (.syx), as MIDI 1.0 defines it:
//   the universal non-real-time system exclusive message F0 7E <device> 08 01
//   <program> with a name of 16 ASCII characters, three bytes for each of
//   the 128 keys (the semitone xx, then the fraction of a semitone in
//   units of 1/16384 as two 7-bit bytes yy zz; 7F 7F 7F means "no
//   change"), the checksum (the exclusive or of every byte from 7E to the
//   last data byte, in 7 bits) and F7.
//
// Every figure comes from the exact pitch of a key (1/2^24 semitone), so
// that a file read back gives each key within a millionth of a cent
// (.scl, .kbm, .ascl and .tun write cents with six decimals) or within
// half a step of 1/16384 semitone (the bulk dump).
#include "tunings/tuning_export.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvar {

namespace {

constexpr int kKeys = 128;
constexpr int64_t kSemitone = kUnitsPerSemitone;

const char* const kFormatNames[kTuningFormatCount] = {"scl", "tun", "ascl", "syx"};

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A pitch interval in cents with six decimals, rounded exactly from the
// units (10^8 / 2^24 = 390625 / 65536 micro-cents a unit): "-5.500000".
std::string Cents(int64_t units) {
  bool negative = units < 0;
  uint64_t magnitude = negative ? static_cast<uint64_t>(-units) : static_cast<uint64_t>(units);
  uint64_t micro = (magnitude * 390625u + 32768u) / 65536u;
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%06llu", negative && micro != 0 ? "-" : "",
                static_cast<unsigned long long>(micro / 1000000u),
                static_cast<unsigned long long>(micro % 1000000u));
  return text;
}

double Frequency(int64_t pitch) {
  return 440.0 * std::exp2((static_cast<double>(pitch) / kSemitone - 69.0) / 12.0);
}

// Description lines hold printable ASCII only: a .scl is Latin-1, an
// .ascl UTF-8, and file names may be either.
std::string Printable(const std::string& text) {
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    out += c >= 0x20 && c < 0x7F && ch != '"' ? ch : '?';
  }
  return out;
}

std::string Description(const ToneSystemExport& source) {
  std::string origin = source.origin;
  std::string::size_type slash = origin.rfind('/');
  if (slash != std::string::npos) origin = origin.substr(slash + 1);
  return Printable("Tone system " + source.name + (origin.empty() ? "" : " of " + origin) +
                   ", written by Kvar");
}

// The pitch of every MIDI key, a key without tone at its equal-tempered
// pitch (listed in withoutTone).
std::vector<int64_t> KeyPitches(const ToneSystem& ts, std::vector<int>& withoutTone) {
  std::vector<int64_t> pitches(kKeys);
  for (int key = 0; key < kKeys; ++key) {
    if (!KeyPitch(ts, key, pitches[key])) {
      pitches[key] = key * kSemitone;
      withoutTone.push_back(key);
    }
  }
  return pitches;
}

int SoundingPlaces(const ToneSystem& ts) {
  int count = 0;
  for (int i = 0; i < ts.width; ++i) count += ts.tone[i] != 0;
  return count;
}

// The sounding key nearest the anchor among the MIDI keys (there is one
// when any place sounds, since a period of keys is at most 72 wide).
int ReferenceKey(const ToneSystem& ts) {
  int64_t pitch = 0;
  for (int distance = 0; distance < kKeys; ++distance) {
    for (int key : {ts.anchor + distance, ts.anchor - distance})
      if (key >= 0 && key < kKeys && KeyPitch(ts, key, pitch)) return key;
  }
  return ts.anchor;
}

// .scl and .kbm: the sounding places of one period from the anchor are the
// scale's degrees, in the order of the places; the mapping puts them on the
// keys from the anchor (or a period from it, for a middle note in 0..127),
// the other places "x", and the scale's period is its formal octave.
void WriteScala(const ToneSystemExport& source, TuningExport& out) {
  const ToneSystem& ts = source.tones;
  std::vector<int> degreeOf(ts.width, -1);
  std::vector<int> places;
  for (int i = 0; i < ts.width; ++i) {
    if (ts.tone[i] == 0) continue;
    degreeOf[i] = static_cast<int>(places.size());
    places.push_back(i);
  }
  const int64_t base = ts.tone[places[0]];
  std::string scale = "! " + source.name + ".scl\n!\n" + Description(source) + "\n " +
                      std::to_string(places.size()) + "\n!\n";
  for (std::size_t j = 1; j < places.size(); ++j)
    scale += " " + Cents(static_cast<int64_t>(ts.tone[places[j]]) - base) + "\n";
  scale += " " + Cents(ts.period) + "\n";

  int middle = ts.anchor;
  while (middle > kKeys - 1) middle -= ts.width;
  while (middle < 0) middle += ts.width;
  const int reference = ReferenceKey(ts);
  int64_t referencePitch = 0;
  KeyPitch(ts, reference, referencePitch);
  std::string mapping = "! " + source.name + ".kbm\n!\n! " + Description(source) +
                        "\n! Map size\n" + std::to_string(ts.width) +
                        "\n! First MIDI note number to retune\n0\n"
                        "! Last MIDI note number to retune\n127\n"
                        "! Middle note where the first entry of the mapping is mapped to\n" +
                        std::to_string(middle) +
                        "\n! Reference note for which frequency is given\n" +
                        std::to_string(reference) + "\n! Frequency to tune the above note to\n" +
                        Printed("%.6f", Frequency(referencePitch)) +
                        "\n! Scale degree to consider as formal octave\n" +
                        std::to_string(places.size()) + "\n! Mapping\n";
  for (int i = 0; i < ts.width; ++i) {
    int degree = degreeOf[static_cast<std::size_t>(key_place(ts, middle + i).position)];
    mapping += degree < 0 ? std::string("x\n") : std::to_string(degree) + "\n";
  }
  out.files.push_back({"scl", scale});
  out.files.push_back({"kbm", mapping});
}

// .ascl: its notes lie on consecutive keys, degree 0 of octave 3 on key 60,
// so the scale is the tone system's period of keys from key 60, a place
// without tone at the equal-tempered pitch of its key there (which the
// period then repeats; for a key beyond 127, of the MIDI key a period
// down), and the reference pitch the first of them that sounds.
void WriteAbleton(const ToneSystemExport& source, TuningExport& out) {
  const ToneSystem& ts = source.tones;
  std::vector<int64_t> pitch(ts.width);
  int reference = -1;
  for (int j = 0; j < ts.width; ++j) {
    if (KeyPitch(ts, 60 + j, pitch[j])) {
      if (reference < 0) reference = j;
    } else if (60 + j < kKeys) {
      pitch[j] = (60 + j) * kSemitone;
    } else {
      pitch[j] = (60 + j - ts.width) * kSemitone + ts.period;
    }
  }
  std::string text = "! " + source.name + ".ascl\n!\n" + Description(source) + "\n " +
                     std::to_string(ts.width) + "\n!\n";
  for (int j = 1; j < ts.width; ++j) text += " " + Cents(pitch[j] - pitch[0]) + "\n";
  text += " " + Cents(ts.period) + "\n!\n";
  text += "! @ABL REFERENCE_PITCH 3 " + std::to_string(reference) + " " +
          Printed("%.6f", Frequency(pitch[reference])) + "\n";
  text += "! @ABL NOTE_NAMES";
  for (int j = 0; j < ts.width; ++j) {
    std::size_t place = static_cast<std::size_t>(key_place(ts, 60 + j).position);
    std::string name = place < source.toneNames.size() ? source.toneNames[place] : "";
    text += " \"" + (name.empty() ? std::to_string(j) : Printable(name)) + "\"";
  }
  text += "\n";
  out.files.push_back({"ascl", text});
  for (int key = 0; key < kKeys; ++key) {
    int64_t p = 0;
    if (!KeyPitch(ts, key, p)) out.keysWithoutTone.push_back(key);
  }
}

void WriteAnaMark(const ToneSystemExport& source, TuningExport& out) {
  std::vector<int64_t> pitches = KeyPitches(source.tones, out.keysWithoutTone);
  // The format cannot say that a key has no tone; the comment tells Kvar.
  std::string text =
      "; " + source.name + ".tun: " + Description(source) +
      "\n; AnaMark tuning file, format version 2\n;\n" +
      (out.keysWithoutTone.empty()
           ? std::string()
           : "; Kvar: keys without tone: " + KeyList(out.keysWithoutTone) + "\n;\n") +
      "[Scale Begin]\nFormat = \"AnaMark-TUN\"\nFormatVersion = 200\n\n"
      "[Info]\nName = \"" +
      Printable(source.name) + "\"\nDescription = \"" + Description(source) +
      "\"\n\n"
      "; Whole cents above 8.1757989156 Hz (note 0 of A = 440 Hz), for older "
      "programs\n[Tuning]\n";
  for (int key = 0; key < kKeys; ++key) {
    int64_t cents = static_cast<int64_t>(
        std::llround(static_cast<double>(pitches[key]) * 100.0 / static_cast<double>(kSemitone)));
    text += "note " + std::to_string(key) + " = " + std::to_string(cents) + "\n";
  }
  text +=
      "\n; The same in cents with decimals above BaseFreq\n[Exact Tuning]\n"
      "BaseFreq = 8.1757989156437073\n";
  for (int key = 0; key < kKeys; ++key)
    text += "note " + std::to_string(key) + " = " + Cents(pitches[key]) + "\n";
  text += "\n[Scale End]\n";
  out.files.push_back({"tun", text});
}

void WriteMidiTuning(const ToneSystemExport& source, TuningExport& out) {
  std::vector<int64_t> pitches = KeyPitches(source.tones, out.keysWithoutTone);
  // Steps of 1/16384 semitone from key 0; the highest, 7F 7F 7F, says "no
  // change".
  constexpr int64_t kStep = kSemitone / 16384;
  constexpr int64_t kHighest = 128 * 16384 - 2;
  std::string bytes = {'\xF0', '\x7E', '\x7F', '\x08', '\x01', static_cast<char>(source.program)};
  std::string name = Printable(source.name).substr(0, 16);
  name.resize(16, ' ');
  bytes += name;
  for (int key = 0; key < kKeys; ++key) {
    int64_t steps = pitches[key] >= 0 ? (pitches[key] + kStep / 2) / kStep
                                      : -((-pitches[key] + kStep / 2) / kStep);
    if (steps < 0 || steps > kHighest) {
      out.keysOutOfRange.push_back(key);
      steps = steps < 0 ? 0 : kHighest;
    }
    bytes += static_cast<char>(steps / 16384);
    bytes += static_cast<char>((steps / 128) % 128);
    bytes += static_cast<char>(steps % 128);
  }
  unsigned char checksum = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) checksum ^= static_cast<unsigned char>(bytes[i]);
  bytes += static_cast<char>(checksum & 0x7F);
  bytes += '\xF7';
  out.files.push_back({"syx", bytes});
}

}  // namespace

const char* TuningFormatName(TuningFormat format) { return kFormatNames[static_cast<int>(format)]; }

bool TuningFormatOfName(const std::string& name, TuningFormat& format) {
  std::string lower;
  for (char ch : name) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  for (int i = 0; i < kTuningFormatCount; ++i) {
    if (lower == kFormatNames[i]) {
      format = static_cast<TuningFormat>(i);
      return true;
    }
  }
  return false;
}

bool KeyPitch(const ToneSystem& ts, int key, int64_t& pitch) {
  KeyPlace place = key_place(ts, key);
  if (ts.tone[place.position] == 0) return false;
  pitch = static_cast<int64_t>(ts.tone[place.position]) +
          static_cast<int64_t>(place.periods) * static_cast<int64_t>(ts.period);
  return true;
}

std::string KeyList(const std::vector<int>& keys) {
  std::string text;
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t end = i;
    while (end + 1 < keys.size() && keys[end + 1] == keys[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(keys[i]);
    if (end >= i + 2) {
      text += "-" + std::to_string(keys[end]);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return text;
}

TuningExport ExportToneSystem(const ToneSystemExport& source, TuningFormat format) {
  TuningExport out;
  const ToneSystem& ts = source.tones;
  if (ts.width < 1 || ts.width > kMaxWidth || SoundingPlaces(ts) == 0) {
    out.refusal = ExportRefusal::NoTone;
    return out;
  }
  switch (format) {
    case TuningFormat::Scala:
    case TuningFormat::Ableton:
      if (ts.period <= 0) {
        out.refusal = ExportRefusal::PeriodNotAbove0;
        return out;
      }
      if (format == TuningFormat::Scala)
        WriteScala(source, out);
      else
        WriteAbleton(source, out);
      break;
    case TuningFormat::AnaMark:
      WriteAnaMark(source, out);
      break;
    case TuningFormat::MidiTuning:
      if (source.program < 0 || source.program > 127) {
        out.refusal = ExportRefusal::ProgramOutOfRange;
        return out;
      }
      WriteMidiTuning(source, out);
      break;
  }
  return out;
}

}  // namespace kvar
