// Tone-system tables. A row is computed from the key's pitch value by the
// one definition of the run-time model (pitch_of_key): the frequency
// is 440 Hz * 2^((pitch - 69) / 12) and the deviation the distance of the
// pitch from the key's own tempered pitch, both from the fixed-point value,
// so the table shows what the engine plays rather than what was declared.
//
// TableWriter hears every tone-system change through notes_correct, which the
// action execution calls after each action list, nested lists too (a
// logic's initial tuning). It prints only when the system differs from the
// last one it printed for that instrument, so a list and the list it ran
// inside give one table; the names of the actions reported since the last call
// go into the heading.
#include "writers/out_table.h"

#include <cmath>
#include <cstdio>

namespace kvar {

namespace {

std::string Fixed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Padded(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

bool Same(const ToneSystem& a, const ToneSystem& b) {
  if (a.anchor != b.anchor || a.width != b.width || a.period != b.period) return false;
  for (int i = 0; i < a.width && i < kMaxWidth; ++i)
    if (a.tone[i] != b.tone[i]) return false;
  return true;
}

// Two decimals, and never "-0.00" for a deviation that rounds to nothing.
std::string Cents(double cents) {
  double rounded = std::round(cents * 100.0) / 100.0;
  if (rounded == 0) rounded = 0;
  return Fixed("%+.2f", rounded);
}

std::string TimeText(const ScoreTime& t) {
  if (t.denominator() == 1) return std::to_string(t.numerator());
  return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator());
}

}  // namespace

void PrintToneSystemTable(std::ostream& out, const std::string& title, const ToneSystem& ts,
                          NoteNaming naming) {
  const double unit = kUnitsPerSemitone;
  // The note column holds "c#-5", or "C#-1 / c#-5" in the scientific naming.
  const std::size_t noteWidth = naming == NoteNaming::Score ? 6 : 12;
  std::string text = "\nTone system " + title + ": anchor " + std::to_string(ts.anchor) + ", " +
                     std::to_string(ts.width) + (ts.width == 1 ? " place" : " places") +
                     ", period " + Fixed("%.3f", ts.period / unit * 100.0) + " cents\n";
  text += "    key  " + Padded("note", noteWidth, false) + "          Hz      cents\n";
  for (int i = 0; i < ts.width && i < kMaxWidth; ++i) {
    int key = ts.anchor + i;
    int32_t pitch = pitch_of_key(ts, key);
    std::string row = Padded(std::to_string(key), 7, true) + "  " +
                      Padded(note_name(key, naming), noteWidth, false);
    if (pitch == 0) {
      row += Padded("-", 12, true) + Padded("-", 11, true);
    } else {
      double semitones = pitch / unit;
      row += Padded(Fixed("%.3f", 440.0 * std::exp2((semitones - 69.0) / 12.0)), 12, true);
      row += Padded(Cents((semitones - key) * 100.0), 11, true);
    }
    text += row + "\n";
  }
  out << text;
}

void TableWriter::Start(const ToneSystem* const current[kInstrumentCount]) {
  for (int i = 0; i < kInstrumentCount; ++i) {
    Last[i] = *current[i];
    Actions[i].clear();
  }
}

void TableWriter::action_executed(ScoreTime, int instr, std::string_view name) {
  if (!is_instrument(instr)) return;
  if (!Actions[instr].empty()) Actions[instr] += ", ";
  Actions[instr] += name;
}

void TableWriter::tone_system_changed(ScoreTime now, int instr, const ToneSystem& tones) {
  if (!is_instrument(instr)) return;
  if (!Same(Last[instr], tones)) {
    Last[instr] = tones;
    std::string title = "of instrument " + std::to_string(instr + 1) + " at " + TimeText(now);
    if (!Actions[instr].empty()) title += " after " + Actions[instr];
    if (AfterOpenLine) Out << "\n";
    PrintToneSystemTable(Out, title, tones, Naming);
  }
  Actions[instr].clear();
}

}  // namespace kvar
