// The run-time protocol.
//
// Pitch values are shown as frequencies (440 Hz times 1.059463094 to the
// power of semitones above 69), intervals in cents (divided by 167772.13),
// and beside a frequency the upper 16 bits of the pitch value read as 8.8
// fixed point, the semitone number cut to 1/256. The buffer grows as needed:
// a report of a wide tone system is kept whole rather than losing the lines
// that would not fit a fixed buffer.
#include "engine/testing/protocol.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/engine.h"

namespace kvar {

namespace {

double frequency(int32_t v) {
  return 440.0 * std::pow(1.059463094, double(v) / kUnitsPerSemitone - 69.0);
}

double cent(int32_t interval) { return interval / 167772.13; }

double semitone_number(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return ((u >> 24) & 0xFF) + ((u >> 16) & 0xFF) / 256.0;
}

int32_t difference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

void RuntimeReport::begin() {
  text.clear();
  lines = 0;
}

void RuntimeReport::line(const std::string& message) {
  if (lines != 0) text += '\n';
  text += message;
  ++lines;
}

void RuntimeReport::format(const char* formatstring, ...) {
  va_list args;
  va_start(args, formatstring);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, formatstring, copy);
  va_end(copy);
  std::vector<char> formatted(n > 0 ? n + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(formatted.data(), formatted.size(), formatstring, args);
  va_end(args);
  line(formatted.data());
}

void RuntimeReport::end() {}

void RuntimeReport::tone_system(const Engine& engine, int instr) {
  begin();
  if (is_instrument(instr)) {
    const ToneSystem& t = *engine.instrument(instr).tone_system;
    format("Tonsystem: (#%d)", instr + 1);
    format("Anker= %d", t.anchor);
    format("Breite= %d", t.width);
    format("Periode= %.1f cent", cent(t.period));
    for (int i = 0; i < t.width; ++i) {
      if (t.tone[i] != 0)
        format("%2d : %.1f Hz (%.2f)", i, frequency(t.tone[i]), semitone_number(t.tone[i]));
      else
        format("%2d : %%", i);
    }
  }
  end();
}

void RuntimeReport::sounding_frequencies(const Engine& engine, int instr) {
  begin();
  if (is_instrument(instr)) {
    const ToneSystem& t = *engine.instrument(instr).tone_system;
    format("Liegende T\xF6ne: (#%d)", instr + 1);
    for (int i = 0; i < engine.instrument(instr).sounding_key_count; ++i) {
      int k = engine.instrument(instr).sounding_keys[i];
      int32_t v = pitch_of_key(t, k);
      if (v != 0)
        format("%2d : %8.1f Hz (%6.2f)", k, frequency(v), semitone_number(v));
      else
        format("%2d : %%", k);
    }
  }
  end();
}

void RuntimeReport::tone_relations(const Engine& engine, int instr) {
  begin();
  if (is_instrument(instr)) {
    const ToneSystem& t = *engine.instrument(instr).tone_system;
    int r = 0;
    while (r < t.width && t.tone[r] == 0) ++r;
    format("Aktuelle Relationen: (#%d)", instr + 1);
    format("bzgl. [%d]", r);
    for (int j = r + 1; j < t.width; ++j) {
      if (t.tone[j] != 0)
        format("%2d:%.1f cent", j, cent(difference(t.tone[j], t.tone[r])));
      else
        format("%2d:%%", j);
    }
  }
  end();
}

void RuntimeReport::sounding_intervals(const Engine& engine, int instr) {
  begin();
  if (is_instrument(instr)) {
    const ToneSystem& t = *engine.instrument(instr).tone_system;
    format("Liegende Relationen (#%d):", instr + 1);
    for (int i = 0; i + 1 < engine.instrument(instr).sounding_key_count; ++i) {
      int32_t a = pitch_of_key(t, engine.instrument(instr).sounding_keys[i + 1]);
      int32_t b = pitch_of_key(t, engine.instrument(instr).sounding_keys[i]);
      if (a == 0)
        format("  %%");
      else
        format("%.2f cent", cent(difference(a, b)));
    }
  }
  end();
}

}  // namespace kvar
