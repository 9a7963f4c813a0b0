// Storage of the engine's global state and the pitch conversions.
//
// The tone-system pool starts out holding the neutral tone system in every
// entry (not zeros), so that an engine call made before the first
// global_reset still finds widths of at least 1. Key positions use floor
// division so keys below the anchor get non-negative positions; pitch sums
// are done in unsigned 32-bit arithmetic, which wraps like the fixed-point
// scale is meant to, without signed-overflow undefined behaviour.
#include "engine/runtime.h"

#include <cmath>
#include <limits>

namespace kvar {

namespace {

constexpr TSYS neutrales_tonsystem() {
  TSYS t{};
  t.anker = 60;
  t.breite = 1;
  t.periode = EINHEITEN_PRO_HALBTON;
  t.ton[0] = 60 * EINHEITEN_PRO_HALBTON;
  return t;
}

constexpr double LN2_DURCH_12 = 0.05776226504666211;
constexpr double ZWOELF_DURCH_LN2 = 17.312340490667562;

// Truncates toward zero into 32 bits, saturating where the value does not fit.
int32_t abschneiden(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

bool passt_in_32_bit(double x) {
  return std::isfinite(x) && x > -2147483649.0 && x < 2147483648.0;
}

double frequenz_roh(double hz) {
  return (std::log(hz / 440.0) / LN2_DURCH_12 + 69.0) * EINHEITEN_PRO_HALBTON;
}

double faktor_roh(double faktor) {
  return std::log(faktor) * ZWOELF_DURCH_LN2 * EINHEITEN_PRO_HALBTON;
}

}  // namespace

const TSYS tonsystem_init = neutrales_tonsystem();

TSYS tonsystem_memory[ANZAHL_INSTRUMENTE + 1] = {
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem()};

TSYS* aktuelles_tonsystem[ANZAHL_INSTRUMENTE] = {
    &tonsystem_memory[0],  &tonsystem_memory[1],  &tonsystem_memory[2],
    &tonsystem_memory[3],  &tonsystem_memory[4],  &tonsystem_memory[5],
    &tonsystem_memory[6],  &tonsystem_memory[7],  &tonsystem_memory[8],
    &tonsystem_memory[9],  &tonsystem_memory[10], &tonsystem_memory[11],
    &tonsystem_memory[12], &tonsystem_memory[13], &tonsystem_memory[14],
    &tonsystem_memory[15]};
TSYS* freies_tonsystem = &tonsystem_memory[ANZAHL_INSTRUMENTE];

PTRN pattern[ANZAHL_INSTRUMENTE];
int16_t liegende_tasten[ANZAHL_INSTRUMENTE][MAX_LIEGENDE_TASTEN];
int16_t liegende_tasten_max[ANZAHL_INSTRUMENTE];
int16_t laufzeit_abstand[ANZAHL_INSTRUMENTE];
int16_t laufzeit_zentrum[ANZAHL_INSTRUMENTE];

harmonie_ereignis* first_harmonie[ANZAHL_INSTRUMENTE];
keyboard_ereignis* first_keyboard[ANZAHL_INSTRUMENTE];
midi_ereignis* first_midi[ANZAHL_INSTRUMENTE];
harmonie_ereignis** last_global_harmonie[ANZAHL_INSTRUMENTE];
keyboard_ereignis** last_global_keyboard[ANZAHL_INSTRUMENTE];
midi_ereignis** last_global_midi[ANZAHL_INSTRUMENTE];
harmonie_ereignis** first_lokal_harmonie;
keyboard_ereignis** first_lokal_keyboard;
midi_ereignis** first_lokal_midi;

int16_t aktuelles_keyboard_instrument;
int16_t aktuelles_midi_instrument;
OutDevice* OutDevices[ANZAHL_INSTRUMENTE];
int16_t ausgabe_instrument[ANZAHL_INSTRUMENTE][4];
struct cache_konstanten* cache_konstanten;

interpreter_parameter_liste zentrums_knoten = {laufzeit_zentrum, nullptr};
interpreter_parameter_liste abstands_knoten = {laufzeit_abstand, &zentrums_knoten};
interpreter_parameter_liste* start_parameter_liste = &abstands_knoten;

tasten_lage lage_der_taste(const TSYS& ts, int taste) {
  // Asked for every key event, re-anchoring and re-pitch: one division
  // gives both the period count and the position.
  int d = taste - ts.anker;
  int b = ts.breite;
  int q = d / b;
  int p = d - q * b;
  if (p < 0) {
    p += b;
    q -= 1;
  }
  return {p, q};
}

int32_t tonhoehe_der_taste(const TSYS& ts, int taste) {
  tasten_lage l = lage_der_taste(ts, taste);
  int32_t ton = ts.ton[l.position];
  if (ton == 0) return 0;
  uint32_t v = static_cast<uint32_t>(ton) +
               static_cast<uint32_t>(l.perioden) * static_cast<uint32_t>(ts.periode);
  return static_cast<int32_t>(v);
}

int32_t tonhoehe_aus_frequenz(double hz) {
  if (!(hz > 0)) return std::numeric_limits<int32_t>::min();
  return abschneiden(frequenz_roh(hz));
}

int32_t intervall_aus_faktor(double faktor) {
  if (!(faktor > 0)) return std::numeric_limits<int32_t>::min();
  return abschneiden(faktor_roh(faktor));
}

bool frequenz_passt(double hz) { return hz > 0 && passt_in_32_bit(frequenz_roh(hz)); }

bool faktor_passt(double faktor) { return faktor > 0 && passt_in_32_bit(faktor_roh(faktor)); }

}  // namespace kvar
