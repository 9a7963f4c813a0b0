// The run-time protocol.
//
// Pitch values are shown as frequencies (440 Hz times 1.059463094 to the
// power of semitones above 69), intervals in cents (divided by 167772.13),
// and beside a frequency the upper 16 bits of the pitch value read as 8.8
// fixed point, the semitone number cut to 1/256. The buffer grows as needed:
// a report of a wide tone system is kept whole rather than losing the lines
// that would not fit a fixed buffer.
#include "engine/protocol.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/runtime.h"

namespace kvar {

// Builds text reports about one instrument's tone system and sounding keys. A report function
// empties the shared buffer, adds its lines if the instrument number is valid, and leaves the
// result in protokoll_string, so an invalid number yields an empty text rather than the previous
// report. Formatted lines pass through laufzeit_protokoll to laufzeit_message, which appends them
// and keeps the count in step.
std::string protokoll_string;
int protokoll_ausgabezeile = 0;

namespace {

double frequenz(int32_t v) { return 440.0 * std::pow(1.059463094, double(v) / EINHEITEN_PRO_HALBTON - 69.0); }

double cent(int32_t intervall) { return intervall / 167772.13; }

// The top byte is the whole semitone and the next byte the fraction: 61.5 semitones has the bytes
// 61 and 128, giving 61.50. The value is read as unsigned, so a pitch of -1 semitone shows as
// 255.00.
double halbton_nummer(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return ((u >> 24) & 0xFF) + ((u >> 16) & 0xFF) / 256.0;
}

// Subtracts in unsigned arithmetic so that a difference beyond 32 bits wraps instead of being
// signed overflow, which is undefined.
int32_t differenz(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

void init_laufzeit_protokoll() {
  protokoll_string.clear();
  protokoll_ausgabezeile = 0;
}

void laufzeit_message(const std::string& Meldung) {
  // The line count decides on the separator, not the text: after an empty first line the text is
  // still empty, yet a line break is due.
  if (protokoll_ausgabezeile != 0) protokoll_string += '\n';
  protokoll_string += Meldung;
  ++protokoll_ausgabezeile;
}

void laufzeit_protokoll(const char* formatstring, ...) {
  va_list args;
  va_start(args, formatstring);
  va_list kopie;
  // The first vsnprintf, which only measures, uses up its argument list, so the second pass needs
  // its own.
  va_copy(kopie, args);
  int n = std::vsnprintf(nullptr, 0, formatstring, kopie);
  va_end(kopie);
  // n leaves out the terminating zero, hence the extra byte. If formatting fails, n is negative
  // and an empty line is added.
  std::vector<char> text(n > 0 ? n + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), formatstring, args);
  va_end(args);
  laufzeit_message(text.data());
}

void exit_laufzeit_protokoll() {}

void protokoll_aktuelles_tonsystem(int instr) {
  init_laufzeit_protokoll();
  if (ist_instrument(instr)) {
    const TSYS& t = *aktuelles_tonsystem[instr];
    laufzeit_protokoll("Tonsystem: (#%d)", instr + 1);
    laufzeit_protokoll("Anker= %d", t.anker);
    laufzeit_protokoll("Breite= %d", t.breite);
    laufzeit_protokoll("Periode= %.1f cent", cent(t.periode));
    for (int i = 0; i < t.breite; ++i) {
      // 0 marks a silent tone; without this test it would be printed as about 8.2 Hz.
      if (t.ton[i] != 0)
        laufzeit_protokoll("%2d : %.1f Hz (%.2f)", i, frequenz(t.ton[i]), halbton_nummer(t.ton[i]));
      else
        laufzeit_protokoll("%2d : %%", i);
    }
  }
  exit_laufzeit_protokoll();
}

void protokoll_liegende_frequenzen(int instr) {
  init_laufzeit_protokoll();
  if (ist_instrument(instr)) {
    const TSYS& t = *aktuelles_tonsystem[instr];
    laufzeit_protokoll("Liegende T\xF6ne: (#%d)", instr + 1);
    for (int i = 0; i < liegende_tasten_max[instr]; ++i) {
      int k = liegende_tasten[instr][i];
      int32_t v = tonhoehe_der_taste(t, k);
      if (v != 0)
        laufzeit_protokoll("%2d : %8.1f Hz (%6.2f)", k, frequenz(v), halbton_nummer(v));
      else
        laufzeit_protokoll("%2d : %%", k);
    }
  }
  exit_laufzeit_protokoll();
}

void protokoll_aktuelle_relationen(int instr) {
  init_laufzeit_protokoll();
  if (ist_instrument(instr)) {
    const TSYS& t = *aktuelles_tonsystem[instr];
    // Finds the first tone that is not silent as the reference. If all are silent, r ends at
    // breite, the heading shows that number and no tone lines follow.
    int r = 0;
    while (r < t.breite && t.ton[r] == 0) ++r;
    laufzeit_protokoll("Aktuelle Relationen: (#%d)", instr + 1);
    laufzeit_protokoll("bzgl. [%d]", r);
    for (int j = r + 1; j < t.breite; ++j) {
      if (t.ton[j] != 0)
        laufzeit_protokoll("%2d:%.1f cent", j, cent(differenz(t.ton[j], t.ton[r])));
      else
        laufzeit_protokoll("%2d:%%", j);
    }
  }
  exit_laufzeit_protokoll();
}

void protokoll_liegende_relationen(int instr) {
  init_laufzeit_protokoll();
  if (ist_instrument(instr)) {
    const TSYS& t = *aktuelles_tonsystem[instr];
    laufzeit_protokoll("Liegende Relationen (#%d):", instr + 1);
    // Comparing i + 1 keeps the successor inside the list; with no key or one key only the heading
    // appears.
    for (int i = 0; i + 1 < liegende_tasten_max[instr]; ++i) {
      int32_t a = tonhoehe_der_taste(t, liegende_tasten[instr][i + 1]);
      int32_t b = tonhoehe_der_taste(t, liegende_tasten[instr][i]);
      if (a == 0)
        laufzeit_protokoll("  %%");
      else
        laufzeit_protokoll("%.2f cent", cent(differenz(a, b)));
    }
  }
  exit_laufzeit_protokoll();
}

}  // namespace kvar
