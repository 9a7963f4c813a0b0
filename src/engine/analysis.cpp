// Input analysis.
//
// A key press appends the key to the instrument's sounding keys and counts it
// in the pattern at its position in the current tone system; a release
// removes one entry (the last entry takes its place). After either, the
// harmony triggers are tried in list order: the global triggers of all
// logics first, then the local triggers of the active logic that
// execute_actions hooked behind them. The first harmony or harmony form that
// matches fires and ends the walk; default triggers fire whenever the walk
// reaches them. Only then is the note passed to the device, so a retuning
// fired by the note itself already gives the note its pitch.
//
// Computer keys and MIDI bytes walk the key and MIDI trigger lists the same
// way; a MIDI trigger advances through its byte sequence one matching byte at
// a time and fires when it reaches the end mark.
#include "engine/analysis.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "engine/execute.h"

namespace kvar {

namespace {

// Keys of a box that has no engine state sound in the neutral tone system.
void durchreichen(int box, int key, char turn) {
  OutDevice* device = OutDevices[0];
  if (device == nullptr || box < INT16_MIN || box > INT16_MAX || key < INT16_MIN || key > INT16_MAX) return;
  if (turn == 0)
    device->NoteOn(static_cast<int16_t>(box), &neutral_tone_system, static_cast<int16_t>(key), 0);
  else
    device->NoteOff(static_cast<int16_t>(box), static_cast<int16_t>(key), static_cast<int16_t>(turn));
}

OutDevice* device_of(int org_instr) {
  return is_instrument(org_instr) ? OutDevices[org_instr] : nullptr;
}

int position(int instr, int taste) {
  return key_place(*current_tone_system[instr], taste).position;
}

// Key numbers are 16-bit throughout the engine and the device. A key beyond
// that (a huge octave shift) has no pitch on the scale; it is ignored rather
// than wrapped into some other key.
bool ist_taste(int taste) { return taste >= INT16_MIN && taste <= INT16_MAX; }

int grossbuchstabe(int taste) {
  return (taste >= 0 && taste <= 255) ? std::toupper(taste) : taste;
}

// Fires the first key trigger of the current keyboard instrument for taste.
// With art -1 every trigger counts; otherwise a logic's own trigger counts
// only for art 1 and an instruction's only for art 0.
void tastendruck(int taste, int art) {
  int i = current_key_instrument;
  if (!is_instrument(i)) return;
  int gesucht = grossbuchstabe(taste);
  for (KeyTrigger* e = key_triggers[i]; e != nullptr; e = e->next) {
    if (static_cast<unsigned char>(e->key) != gesucht) continue;
    if (art >= 0 && art != (e->logic_to_activate != nullptr ? 1 : 0)) continue;
    execute_actions(i, e->action);
    return;
  }
}

}  // namespace

void play_score_note(int box, int key, char turn) {
  if (!is_instrument(box)) {
    durchreichen(box, key, turn);
    return;
  }
  current_midi_instrument = static_cast<int16_t>(box);
  if (turn == 0)
    add_key(key, 0, box, box);
  else
    delete_key(key, turn, box, box);
}

void add_key(int taste, int velo, int instr, int org_instr) {
  if (!is_instrument(instr) || !ist_taste(taste)) return;
  if (sounding_key_count[instr] < kMaxSoundingKeys) {
    sounding_keys[instr][sounding_key_count[instr]++] = static_cast<int16_t>(taste);
    ++pattern[instr].count[position(instr, taste)];
    analyse_harmony(instr, &pattern[instr]);
  }
  if (OutDevice* device = device_of(org_instr))
    device->NoteOn(static_cast<int16_t>(org_instr), current_tone_system[instr], static_cast<int16_t>(taste),
                   static_cast<int16_t>(velo));
}

void delete_key(int taste, int velo, int instr, int org_instr) {
  if (!is_instrument(instr) || !ist_taste(taste)) return;
  int16_t* tasten = sounding_keys[instr];
  int16_t& anzahl = sounding_key_count[instr];
  for (int i = 0; i < anzahl; ++i) {
    if (tasten[i] != taste) continue;
    tasten[i] = tasten[--anzahl];
    --pattern[instr].count[position(instr, taste)];
    analyse_harmony(instr, &pattern[instr]);
    break;
  }
  if (OutDevice* device = device_of(org_instr))
    device->NoteOff(static_cast<int16_t>(org_instr), static_cast<int16_t>(taste), static_cast<int16_t>(velo));
}

int lowest_key(int instr) {
  int k = 9999;
  for (int i = 0; i < sounding_key_count[instr]; ++i)
    if (sounding_keys[instr][i] < k) k = sounding_keys[instr][i];
  return k;
}

int highest_key(int instr) {
  int k = 0;
  for (int i = 0; i < sounding_key_count[instr]; ++i)
    if (sounding_keys[instr][i] > k) k = sounding_keys[instr][i];
  return k;
}

int compare_harmony(int width, int startindex, const Pattern* laufzeit, const Pattern* vergleich) {
  if (width <= 0) return 1;
  // Harmony forms try every shift at every key event: the position of the
  // run-time pattern steps along and wraps at the width, without a division
  // per entry.
  int k = startindex % width;
  if (k < 0) k += width;
  for (int j = 0; j < width; ++j, ++k) {
    if (k == width) k = 0;
    int v = vergleich->count[j];
    int c = laufzeit->count[k];
    if ((v == 1 && c != 0) || (v != 0 && v != 1 && c == 0)) return 0;
  }
  return 1;
}

namespace {

// A harmony form is tried at every shift of the width at every key event.
// For widths up to 64 the patterns become bit sets: the positions that
// sound, and the comparison's positions that must sound and that must be
// silent, so that a shift is tested with a rotation and two masks instead of
// an entry-by-entry comparison. Both give the result of compare_harmony.
uint64_t belegte_lagen(int width, const Pattern* laufzeit) {
  uint64_t bits = 0;
  const int16_t* t = laufzeit->count;
  int p = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Made at every key event: four entries at a time. Bit 15 of each 16-bit
  // lane becomes "lane != 0" (adding 0x7FFF to the low 15 bits carries into
  // bit 15 unless they are 0, and never out of the lane); the multiplication
  // moves the bits of lanes 0 to 3, at 0, 16, 32 and 48, to bits 48 to 51,
  // where no other product of the two lands.
  const uint64_t tief = 0x7FFF7FFF7FFF7FFFull;
  for (; p + 4 <= width; p += 4) {
    uint64_t x;
    std::memcpy(&x, t + p, sizeof x);
    uint64_t belegt = ((((x & tief) + tief) | x) & ~tief) >> 15;
    bits |= (((belegt * 0x0001000200040008ull) >> 48) & 0xF) << p;
  }
#endif
  for (; p < width; ++p) bits |= uint64_t(t[p] != 0) << p;
  return bits;
}

// Bits of the run-time positions start, start + 1, ... (wrapping at the
// width) as bits 0, 1, ...
uint64_t gedreht(uint64_t bits, int width, int start) {
  if (start == 0) return bits;
  uint64_t voll = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  return ((bits >> start) | (bits << (width - start))) & voll;
}

// The masks of a comparison pattern: the positions that must sound and the
// ones that must be silent. Comparison patterns stay the same while a score
// is played but are asked for at every key event, so the masks of the last
// few are kept here with a copy of the entries they were made from, and used
// again while a pattern still holds those entries. Only this file uses it.
struct MusterMasken {
  const Pattern* muster = nullptr;
  int width = 0;
  uint64_t muss = 0, darf_nicht = 0;
  int16_t kopie[64] = {};
};
MusterMasken masken_vorrat[4];
int masken_naechste = 0;

void masken_holen(const Pattern* muster, int width, uint64_t& muss, uint64_t& darf_nicht) {
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(width);
  for (const MusterMasken& m : masken_vorrat) {
    if (m.muster == muster && m.width == width && std::memcmp(m.kopie, muster->count, bytes) == 0) {
      muss = m.muss;
      darf_nicht = m.darf_nicht;
      return;
    }
  }
  muss = darf_nicht = 0;
  for (int j = 0; j < width; ++j) {
    int v = muster->count[j];
    darf_nicht |= uint64_t(v == 1) << j;
    muss |= uint64_t(v != 0 && v != 1) << j;
  }
  MusterMasken& m = masken_vorrat[masken_naechste];
  masken_naechste = (masken_naechste + 1) % 4;
  m.muster = muster;
  m.width = width;
  m.muss = muss;
  m.darf_nicht = darf_nicht;
  std::memcpy(m.kopie, muster->count, bytes);
}

// The shifts at which a harmony form's masks fit the sounding positions, as
// bit s for shift s. A chorale repeats a few chords over and over, so the
// same sounding positions meet the same form again and again; the sets of
// the last ones are kept here, found by a hash of what they depend on.
// Only this file uses it.
struct SchiebungsTreffer {
  uint64_t klingend = 0, muss = 0, darf_nicht = 0;
  int width = 0;  // 0: the entry is empty
  uint64_t schiebungen = 0;
};
SchiebungsTreffer treffer_vorrat[256];

uint64_t passende_schiebungen(uint64_t klingend, int width, uint64_t muss, uint64_t darf_nicht) {
  uint64_t h = (klingend * 0x9E3779B97F4A7C15ull) ^ (muss * 0xC2B2AE3D27D4EB4Full) ^
               (darf_nicht * 0x165667B19E3779F9ull) ^ static_cast<uint64_t>(width);
  SchiebungsTreffer& t = treffer_vorrat[(h ^ (h >> 29)) & 255];
  if (t.width == width && t.klingend == klingend && t.muss == muss && t.darf_nicht == darf_nicht)
    return t.schiebungen;
  uint64_t schiebungen = 0;
  // Up to 32 positions, the bits twice in a row give every rotation with
  // one shift.
  const uint64_t doppelt = width <= 32 ? klingend | (klingend << width) : 0;
  const uint64_t voll = width <= 32 ? (uint64_t(1) << width) - 1 : 0;
  for (int s = 0; s < width; ++s) {
    uint64_t lage = width <= 32 ? (doppelt >> s) & voll : gedreht(klingend, width, s);
    if ((lage & darf_nicht) == 0 && (muss & ~lage) == 0) schiebungen |= uint64_t(1) << s;
  }
  t.klingend = klingend;
  t.muss = muss;
  t.darf_nicht = darf_nicht;
  t.width = width;
  t.schiebungen = schiebungen;
  return schiebungen;
}

}  // namespace

void analyse_harmony(int instr, const Pattern* pattern) {
  if (!is_instrument(instr)) return;
  // The lowest and highest key are only needed by triggers with a pre-key or
  // post-key; the sounding keys do not change during the walk.
  bool grenzen = false;
  int L = 0, H = 0;
  auto grenzen_holen = [&]() {
    if (grenzen) return;
    L = lowest_key(instr);
    H = highest_key(instr);
    grenzen = true;
  };
  // The sounding positions as bits, made for the first harmony form and
  // again after a default trigger, whose actions may change the pattern.
  bool lagen_gueltig = false;
  uint64_t klingend = 0;
  for (HarmonyTrigger* e = harmony_triggers[instr]; e != nullptr; e = e->next) {
    if (e->lowest_position >= 0 || e->highest_position >= 0) grenzen_holen();
    // Read afresh for every trigger: a default trigger that fired may have
    // changed the tone system, and the pattern follows it.
    const int b = current_tone_system[instr]->width;
    switch (e->form) {
      case 0:
        if (e->pattern == nullptr) break;
        if (e->lowest_position >= 0 && position(instr, L) != e->lowest_position) break;
        if (e->highest_position >= 0 && position(instr, H) != e->highest_position) break;
        if (compare_harmony(b, 0, pattern, e->pattern)) {
          execute_actions(instr, e->action);
          return;
        }
        break;
      case 1: {
        if (e->pattern == nullptr) break;
        auto treffer = [&](int s) {
          if (e->lowest_position >= 0 && position(instr, L - s) != e->lowest_position) return false;
          if (e->highest_position >= 0 && position(instr, H - s) != e->highest_position) return false;
          runtime_center[instr] = static_cast<int16_t>(s);
          runtime_distance[instr] = static_cast<int16_t>(s);
          execute_actions(instr, e->action);
          return true;
        };
        if (b <= 64) {
          if (!lagen_gueltig) {
            klingend = belegte_lagen(b, pattern);
            lagen_gueltig = true;
          }
          uint64_t muss = 0, darf_nicht = 0;
          masken_holen(e->pattern, b, muss, darf_nicht);
          // The fitting shifts in rising order, as the walk over all shifts
          // meets them.
          for (uint64_t m = passende_schiebungen(klingend, b, muss, darf_nicht); m != 0; m &= m - 1)
            if (treffer(__builtin_ctzll(m))) return;
        } else {
          for (int s = 0; s < b; ++s)
            if (compare_harmony(b, s, pattern, e->pattern) && treffer(s)) return;
        }
        break;
      }
      case 2:
        execute_actions(instr, e->action);
        lagen_gueltig = false;
        break;
      default:
        break;
    }
  }
}

void analyse_key(int taste) { tastendruck(taste, -1); }

void analyse_midi_byte(int midibyte) {
  // Only byte values can match; anything else (-1 in particular, the end
  // mark of every sequence) would let a scan run past its end.
  if (midibyte < 0 || midibyte > 255) return;
  if (midibyte >= 128 && midibyte < 240) {
    current_midi_instrument = static_cast<int16_t>(midibyte % 16);
    midibyte &= 0xFFF0;
  }
  int i = current_midi_instrument;
  if (!is_instrument(i)) return;
  for (MidiTrigger* e = midi_triggers[i]; e != nullptr; e = e->next) {
    if (*e->scan != midibyte) e->scan = e->first_byte;
    if (*e->scan == midibyte) {
      ++e->scan;
      if (*e->scan == -1) {
        execute_actions(i, e->action);
        return;
      }
    }
  }
}

}  // namespace kvar

extern "C" void analyse_key_of_kind(char taste, char isLogic) {
  // Any flag other than 0 and 1 matches no trigger.
  kvar::tastendruck(static_cast<unsigned char>(taste), static_cast<unsigned char>(isLogic));
}
