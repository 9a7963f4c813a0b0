// Storage of the engine's global state and the pitch conversions.
//
// The tone-system pool starts out holding the neutral tone system in every
// entry (not zeros), so that an engine call made before the first
// reset_engine still finds widths of at least 1. Key positions use floor
// division so keys below the anchor get non-negative positions; pitch sums
// are done in unsigned 32-bit arithmetic, which wraps like the fixed-point
// scale is meant to, without signed-overflow undefined behaviour.
#include "engine/runtime.h"

#include <cmath>
#include <limits>

namespace kvar {

namespace {

constexpr ToneSystem neutrales_tonsystem() {
  ToneSystem t{};
  t.anchor = 60;
  t.width = 1;
  t.period = kUnitsPerSemitone;
  t.tone[0] = 60 * kUnitsPerSemitone;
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
  return (std::log(hz / 440.0) / LN2_DURCH_12 + 69.0) * kUnitsPerSemitone;
}

double faktor_roh(double faktor) {
  return std::log(faktor) * ZWOELF_DURCH_LN2 * kUnitsPerSemitone;
}

}  // namespace

const ToneSystem neutral_tone_system = neutrales_tonsystem();

ToneSystem tone_system_pool[kInstrumentCount + 1] = {
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem(), neutrales_tonsystem(),
    neutrales_tonsystem(), neutrales_tonsystem()};

ToneSystem* current_tone_system[kInstrumentCount] = {
    &tone_system_pool[0],  &tone_system_pool[1],  &tone_system_pool[2],
    &tone_system_pool[3],  &tone_system_pool[4],  &tone_system_pool[5],
    &tone_system_pool[6],  &tone_system_pool[7],  &tone_system_pool[8],
    &tone_system_pool[9],  &tone_system_pool[10], &tone_system_pool[11],
    &tone_system_pool[12], &tone_system_pool[13], &tone_system_pool[14],
    &tone_system_pool[15]};
ToneSystem* spare_tone_system = &tone_system_pool[kInstrumentCount];

Pattern pattern[kInstrumentCount];
int16_t sounding_keys[kInstrumentCount][kMaxSoundingKeys];
int16_t sounding_key_count[kInstrumentCount];
int16_t runtime_distance[kInstrumentCount];
int16_t runtime_center[kInstrumentCount];

HarmonyTrigger* harmony_triggers[kInstrumentCount];
KeyTrigger* key_triggers[kInstrumentCount];
MidiTrigger* midi_triggers[kInstrumentCount];
HarmonyTrigger** global_harmony_end[kInstrumentCount];
KeyTrigger** global_key_end[kInstrumentCount];
MidiTrigger** global_midi_end[kInstrumentCount];
HarmonyTrigger** local_harmony_triggers;
KeyTrigger** local_key_triggers;
MidiTrigger** local_midi_triggers;

int16_t current_key_instrument;
int16_t current_midi_instrument;
OutDevice* OutDevices[kInstrumentCount];
int16_t channel_routing[kInstrumentCount][4];
ConstantValues* constant_cache;

ParameterBinding center_binding = {runtime_center, nullptr};
ParameterBinding distance_binding = {runtime_distance, &center_binding};
ParameterBinding* runtime_parameter_binding = &distance_binding;

KeyPlace key_place(const ToneSystem& ts, int taste) {
  // Asked for every key event, re-anchoring and re-pitch: one division
  // gives both the period count and the position.
  int d = taste - ts.anchor;
  int b = ts.width;
  int q = d / b;
  int p = d - q * b;
  if (p < 0) {
    p += b;
    q -= 1;
  }
  return {p, q};
}

int32_t pitch_of_key(const ToneSystem& ts, int taste) {
  KeyPlace l = key_place(ts, taste);
  int32_t ton = ts.tone[l.position];
  if (ton == 0) return 0;
  uint32_t v = static_cast<uint32_t>(ton) +
               static_cast<uint32_t>(l.periods) * static_cast<uint32_t>(ts.period);
  return static_cast<int32_t>(v);
}

int32_t pitch_of_frequency(double hz) {
  if (!(hz > 0)) return std::numeric_limits<int32_t>::min();
  return abschneiden(frequenz_roh(hz));
}

int32_t interval_of_ratio(double faktor) {
  if (!(faktor > 0)) return std::numeric_limits<int32_t>::min();
  return abschneiden(faktor_roh(faktor));
}

bool frequency_fits(double hz) { return hz > 0 && passt_in_32_bit(frequenz_roh(hz)); }

bool ratio_fits(double faktor) { return faktor > 0 && passt_in_32_bit(faktor_roh(faktor)); }

}  // namespace kvar
