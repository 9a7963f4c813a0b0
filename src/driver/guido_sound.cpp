// The GUIDO score's sound: its tempo marks read from the texts of \tempo,
// and the programs and velocities of \instr and \intens kept by voice.
#include "driver/guido_sound.h"

#include <cctype>
#include <cmath>

#include "guido/tag_table.h"
#include "midi/general_midi.h"

namespace kvar {

// Scans a text for the first metronome mark and turns it into microseconds per quarter, which
// TagBegins passes on to details_ at once. Instrument and intensity tags are instead remembered in
// voices_, from which NoteBegins gives each later note its voice's values, so a tag must arrive
// before the notes it governs.
bool TempoOfMetronomeMark(const char* text, int32_t& micros_per_quarter) {
  if (!text) return false;
  auto number = [](const char*& q, double& v) {
    bool any = false;
    v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*q)); ++q) {
      // Past 1e9 further digits are consumed but not added, so a long run of digits cannot
      // overflow v.
      if (v < 1e9) v = v * 10 + (*q - '0');
      any = true;
    }
    return any;
  };
  for (const char* p = text; *p; ++p) {
    const char* q = p;
    if (*q == '[') ++q;
    double num, den, bpm;
    bool hasNum = number(q, num);
    if (*q != '/') continue;
    ++q;
    if (!number(q, den)) continue;
    int dots = 0;
    for (; *q == '.'; ++q) ++dots;
    if (*q == ']') ++q;
    while (*q == ' ') ++q;
    if (*q != '=') continue;
    ++q;
    while (*q == ' ') ++q;
    if (!number(q, bpm)) continue;
    if (*q == '.') {
      ++q;
      double scale = 0.1;
      for (; std::isdigit(static_cast<unsigned char>(*q)); ++q, scale /= 10)
        bpm += (*q - '0') * scale;
    }
    // A bare "/4" counts as 1/4.
    if (!hasNum) num = 1;
    if (num <= 0 || den <= 0 || bpm <= 0) return false;
    // A dotted value lasts 1.5 (two dots 1.75, ...) times as long.
    double length = num / den * (2 - std::pow(0.5, dots));
    // "1/4.=80" has length 0.375, so 60e6 / 80 * 0.25 / 0.375 gives 500000.
    double micros = 60e6 / bpm * 0.25 / length;
    // The upper bound is the largest tempo MIDI's three bytes hold.
    if (!(micros >= 1 && micros <= 0xFFFFFF)) return false;
    micros_per_quarter = static_cast<int32_t>(std::lround(micros));
    return true;
  }
  return false;
}

void GuidoSound::NoteBegins(const VoiceId& voice, NoteId id) {
  if (voices_.empty()) return;
  auto found = voices_.find(voice);
  if (found != voices_.end()) details_.NoteSound(id, found->second.program, found->second.velocity);
}

void GuidoSound::TagBegins(const VoiceId& voice, const GuidoTag& tag, ScoreTime time) {
  if (tag.Id == TagTempo) {
    for (GuidoToken* p = tag.Params; p; p = p->Next) {
      int32_t micros;
      // Texts without a usable mark, such as "Allegro", are passed over.
      if (TypeOfToken(p) == TokenParamText &&
          TempoOfMetronomeMark(static_cast<GuidoParamText*>(p)->s, micros)) {
        details_.Tempo(time, micros);
        return;
      }
    }
    return;
  }
  if (tag.Id != TagInstr && tag.Id != TagIntens) return;
  // The first text names the program or the dynamic.
  for (GuidoToken* p = tag.Params; p; p = p->Next) {
    if (TypeOfToken(p) != TokenParamText) continue;
    const char* text = static_cast<GuidoParamText*>(p)->s;
    int value = tag.Id == TagInstr ? GeneralMidiProgram(text) : DynamicVelocity(text);
    // An unknown name leaves the voice's earlier value in force, and later texts are not tried.
    if (value < 0) return;
    VoiceSound& sound = voices_[voice];
    (tag.Id == TagInstr ? sound.program : sound.velocity) = value;
    return;
  }
}

}  // namespace kvar
