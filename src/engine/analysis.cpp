// Input analysis.
//
// A key press appends the key to the instrument's sounding keys and counts it
// in the pattern at its position in the current tone system; a release
// removes one entry (the last entry takes its place). After either, the
// harmony triggers are tried in list order: the global triggers of all
// logics first, then the local triggers of the instrument's active logic.
// The first harmony or harmony form that matches fires and ends the walk;
// default triggers fire whenever the walk reaches them. Only then is the note
// reported to the listener, so a retuning fired by the note itself already
// gives the note its pitch. A long list of fixed tables is walked through its
// index (harmony_index.h): the walk tries only the triggers that can match
// the sounding positions, in the same order, and so fires the same one. A
// short fixed list of harmonies and harmony forms without key bounds has
// the outcome of each walk kept (walk_remembered), so that a chord met
// again fires its trigger without the walk.
//
// Computer keys and MIDI bytes walk the key and MIDI trigger lists the same
// way; a MIDI trigger advances through its byte sequence one matching byte at
// a time and fires when it reaches the end mark.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace kvar {

namespace {

// Key numbers are 16-bit throughout the engine and the device. A key beyond
// that (a huge octave shift) has no pitch on the scale; it is ignored rather
// than wrapped into some other key.
bool is_key(int key) { return key >= INT16_MIN && key <= INT16_MAX; }

int upper_case(int key) { return (key >= 0 && key <= 255) ? std::toupper(key) : key; }

}  // namespace

// Keys of a box that has no engine state sound in the neutral tone system.
void Engine::pass_on(int box, int key, char turn) {
  if (box < INT16_MIN || box > INT16_MAX || key < INT16_MIN || key > INT16_MAX) return;
  if (turn == 0)
    listener_.note_on(static_cast<int16_t>(box), &neutral_tone_system, static_cast<int16_t>(key),
                      0);
  else
    listener_.note_off(static_cast<int16_t>(box), static_cast<int16_t>(key),
                       static_cast<int16_t>(turn));
}

int Engine::position(int instr, int key) const {
  return key_place(*instruments_[instr].tone_system, key).position;
}

// Fires the first key trigger of the current keyboard instrument for key:
// the global triggers first, then the active logic's. With kind -1 every
// trigger counts; otherwise a logic's own trigger counts only for kind 1
// and an instruction's only for kind 0.
void Engine::key_stroke(int key, int kind) {
  int i = key_instrument;
  if (!is_instrument(i)) return;
  int wanted = upper_case(key);
  auto fires = [&](const KeyTrigger* e) {
    if (static_cast<unsigned char>(e->key) != wanted) return false;
    if (kind >= 0 && kind != (e->logic_to_activate != nullptr ? 1 : 0)) return false;
    execute_actions(i, e->action);
    return true;
  };
  for (const KeyTrigger* e = tables_.key_triggers[i]; e != nullptr; e = e->next)
    if (fires(e)) return;
  for (const KeyTrigger* e = local_key_triggers(i); e != nullptr; e = e->next)
    if (fires(e)) return;
}

[[gnu::hot]] void Engine::play_score_note(int box, int key, char turn) {
  if (!is_instrument(box)) {
    pass_on(box, key, turn);
    return;
  }
  midi_instrument = static_cast<int16_t>(box);
  if (turn == 0)
    add_key(key, 0, box, box);
  else
    delete_key(key, turn, box, box);
}

[[gnu::hot]] void Engine::add_key(int key, int velocity, int instr, int org_instr) {
  if (!is_instrument(instr) || !is_key(key)) return;
  Instrument& in = instruments_[instr];
  if (in.sounding_key_count < kMaxSoundingKeys) {
    in.sounding_keys[in.sounding_key_count++] = static_cast<int16_t>(key);
    ++in.pattern.count[position(instr, key)];
    analyse_harmony(instr, &in.pattern);
  }
  if (is_instrument(org_instr))
    listener_.note_on(static_cast<int16_t>(org_instr), in.tone_system, static_cast<int16_t>(key),
                      static_cast<int16_t>(velocity));
}

[[gnu::hot]] void Engine::delete_key(int key, int velocity, int instr, int org_instr) {
  if (!is_instrument(instr) || !is_key(key)) return;
  Instrument& in = instruments_[instr];
  int16_t* keys = in.sounding_keys;
  int16_t& count = in.sounding_key_count;
  for (int i = 0; i < count; ++i) {
    if (keys[i] != key) continue;
    keys[i] = keys[--count];
    --in.pattern.count[position(instr, key)];
    analyse_harmony(instr, &in.pattern);
    break;
  }
  if (is_instrument(org_instr))
    listener_.note_off(static_cast<int16_t>(org_instr), static_cast<int16_t>(key),
                       static_cast<int16_t>(velocity));
}

int Engine::lowest_key(int instr) const {
  const Instrument& in = instruments_[instr];
  int k = 9999;
  for (int i = 0; i < in.sounding_key_count; ++i)
    if (in.sounding_keys[i] < k) k = in.sounding_keys[i];
  return k;
}

int Engine::highest_key(int instr) const {
  const Instrument& in = instruments_[instr];
  int k = 0;
  for (int i = 0; i < in.sounding_key_count; ++i)
    if (in.sounding_keys[i] > k) k = in.sounding_keys[i];
  return k;
}

int Engine::compare_harmony(int width, int start, const Pattern* runtime,
                            const Pattern* comparison) {
  if (width <= 0) return 1;
  // Harmony forms try every shift at every key event: the position of the
  // run-time pattern steps along and wraps at the width, without a division
  // per entry.
  int k = start % width;
  if (k < 0) k += width;
  for (int j = 0; j < width; ++j, ++k) {
    if (k == width) k = 0;
    int v = comparison->count[j];
    int c = runtime->count[k];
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
[[gnu::always_inline]] inline uint64_t sounding_positions(int width, const Pattern* runtime) {
  uint64_t bits = 0;
  const int16_t* t = runtime->count;
  int p = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Made at every key event: four entries at a time. Bit 15 of each 16-bit
  // lane becomes "lane != 0" (adding 0x7FFF to the low 15 bits carries into
  // bit 15 unless they are 0, and never out of the lane); the multiplication
  // moves the bits of lanes 0 to 3, at 0, 16, 32 and 48, to bits 48 to 51,
  // where no other product of the two lands.
  const uint64_t low = 0x7FFF7FFF7FFF7FFFull;
  for (; p + 4 <= width; p += 4) {
    uint64_t x;
    std::memcpy(&x, t + p, sizeof x);
    uint64_t nonzero = ((((x & low) + low) | x) & ~low) >> 15;
    bits |= (((nonzero * 0x0001000200040008ull) >> 48) & 0xF) << p;
  }
#endif
  for (; p < width; ++p) bits |= uint64_t(t[p] != 0) << p;
  return bits;
}

// Bits of the run-time positions start, start + 1, ... (wrapping at the
// width) as bits 0, 1, ...
uint64_t rotated(uint64_t bits, int width, int start) {
  if (start == 0) return bits;
  uint64_t full = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  return ((bits >> start) | (bits << (width - start))) & full;
}

// Whether the first bytes of a and b are the same; asked at every key event
// for a few dozen bytes, where a call of memcmp costs more than the
// comparison.
[[gnu::always_inline]] inline bool same_entries(const int16_t* a, const int16_t* b, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, reinterpret_cast<const char*>(a) + i, 8);
    std::memcpy(&y, reinterpret_cast<const char*>(b) + i, 8);
    if (x != y) return false;
  }
  for (; i < bytes; i += 2)
    if (a[i / 2] != b[i / 2]) return false;
  return true;
}

// The masks of a comparison pattern: the positions that must sound and the
// ones that must be silent. Comparison patterns stay the same while a score
// is played but are asked for at every key event, so the masks of the last
// few are kept with a copy of the entries they were made from, and used
// again while a pattern still holds those entries.
[[gnu::always_inline]] inline void mask_of(HarmonyFormCache& cache, const Pattern* pattern,
                                           int width, uint64_t& must, uint64_t& must_not) {
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(width);
  for (const HarmonyFormCache::PatternMasks& m : cache.masks) {
    if (m.pattern == pattern && m.width == width && same_entries(m.copy, pattern->count, bytes)) {
      must = m.must;
      must_not = m.must_not;
      return;
    }
  }
  must = must_not = 0;
  for (int j = 0; j < width; ++j) {
    int v = pattern->count[j];
    must_not |= uint64_t(v == 1) << j;
    must |= uint64_t(v != 0 && v != 1) << j;
  }
  HarmonyFormCache::PatternMasks& m = cache.masks[cache.next_masks];
  cache.next_masks = (cache.next_masks + 1) % 4;
  m.pattern = pattern;
  m.width = width;
  m.must = must;
  m.must_not = must_not;
  std::memcpy(m.copy, pattern->count, bytes);
}

// The shifts at which a harmony form's masks fit the sounding positions, as
// bit s for shift s. A chorale repeats a few chords over and over, so the
// same sounding positions meet the same form again and again; the sets of
// the last ones are kept, found by a hash of what they depend on.
[[gnu::always_inline]] inline uint64_t fitting_shifts(HarmonyFormCache& cache, uint64_t sounding,
                                                      int width, uint64_t must, uint64_t must_not) {
  uint64_t h = (sounding * 0x9E3779B97F4A7C15ull) ^ (must * 0xC2B2AE3D27D4EB4Full) ^
               (must_not * 0x165667B19E3779F9ull) ^ static_cast<uint64_t>(width);
  HarmonyFormCache::ShiftMatch& t = cache.shifts[(h ^ (h >> 29)) & 255];
  if (t.width == width && t.sounding == sounding && t.must == must && t.must_not == must_not)
    return t.shifts;
  uint64_t shifts = 0;
  // Up to 32 positions, the bits twice in a row give every rotation with
  // one shift.
  const uint64_t twice = width <= 32 ? sounding | (sounding << width) : 0;
  const uint64_t full = width <= 32 ? (uint64_t(1) << width) - 1 : 0;
  for (int s = 0; s < width; ++s) {
    uint64_t place = width <= 32 ? (twice >> s) & full : rotated(sounding, width, s);
    if ((place & must_not) == 0 && (must & ~place) == 0) shifts |= uint64_t(1) << s;
  }
  t.sounding = sounding;
  t.must = must;
  t.must_not = must_not;
  t.width = width;
  t.shifts = shifts;
  return shifts;
}

}  // namespace

// What one walk of the harmony triggers knows while it goes.
struct Engine::HarmonyWalk {
  int instr;
  const Pattern* pattern;
  // The lowest and highest key, only needed by triggers with a pre-key or
  // post-key; the sounding keys do not change during the walk.
  bool bounds = false;
  int lowest = 0, highest = 0;
  // The sounding positions as bits, made for the first harmony form or
  // index lookup and again after a default trigger, whose actions may change
  // the pattern.
  bool sounding_valid = false;
  uint64_t sounding = 0;
};

// Tries one trigger: fired when it fired (the walk ends), default_ran when a
// default trigger ran its actions (the walk goes on, but the pattern and the
// tone system may have changed), else not_fired. Inlined into both walks: as
// a call of its own it costs the trigger-by-trigger walk, which every note
// takes, a fifth more.
[[gnu::always_inline]] inline Engine::Attempt Engine::attempt_harmony(HarmonyWalk& w,
                                                                      const HarmonyTrigger* e) {
  const int instr = w.instr;
  Instrument& in = instruments_[instr];
  if ((e->lowest_position >= 0 || e->highest_position >= 0) && !w.bounds) {
    w.lowest = lowest_key(instr);
    w.highest = highest_key(instr);
    w.bounds = true;
  }
  const int L = w.lowest, H = w.highest;
  // Read afresh for every trigger: a default trigger that fired may have
  // changed the tone system, and the pattern follows it.
  const int b = in.tone_system->width;
  switch (e->form) {
    case 0:
      if (e->pattern == nullptr) break;
      if (e->lowest_position >= 0 && position(instr, L) != e->lowest_position) break;
      if (e->highest_position >= 0 && position(instr, H) != e->highest_position) break;
      if (compare_harmony(b, 0, w.pattern, e->pattern)) {
        execute_actions(instr, e->action);
        return Attempt::fired;
      }
      break;
    case 1: {
      if (e->pattern == nullptr) break;
      auto fires = [&](int s) {
        if (e->lowest_position >= 0 && position(instr, L - s) != e->lowest_position) return false;
        if (e->highest_position >= 0 && position(instr, H - s) != e->highest_position) return false;
        in.center = static_cast<int16_t>(s);
        in.distance = static_cast<int16_t>(s);
        execute_actions(instr, e->action);
        return true;
      };
      if (b <= 64) {
        if (!w.sounding_valid) {
          w.sounding = sounding_positions(b, w.pattern);
          w.sounding_valid = true;
        }
        uint64_t must = 0, must_not = 0;
        mask_of(harmony_cache_, e->pattern, b, must, must_not);
        // The fitting shifts in rising order, as the walk over all shifts
        // meets them.
        for (uint64_t m = fitting_shifts(harmony_cache_, w.sounding, b, must, must_not); m != 0;
             m &= m - 1)
          if (fires(__builtin_ctzll(m))) return Attempt::fired;
      } else {
        for (int s = 0; s < b; ++s)
          if (compare_harmony(b, s, w.pattern, e->pattern) && fires(s)) return Attempt::fired;
      }
      break;
    }
    case 2:
      execute_actions(instr, e->action);
      w.sounding_valid = false;
      return Attempt::default_ran;
    default:
      break;
  }
  return Attempt::not_fired;
}

// The walk of the global triggers, then the local ones of the logic that is
// active when the walk gets there (an action of a local trigger that
// activates another logic leaves the walk in the list it is in). With
// kIndexed, a list that has an index is walked through it.
template <bool kIndexed>
[[gnu::always_inline]] inline void Engine::walk_harmony_triggers(int instr,
                                                                 const Pattern* pattern) {
  HarmonyWalk w{instr, pattern};
  const HarmonyTrigger* e = tables_.harmony_triggers[instr];
  HarmonyListIndex* index = kIndexed ? global_harmony_index_[instr] : nullptr;
  bool local = false;
  for (;;) {
    if (kIndexed && index != nullptr) {
      bool fired = false;
      e = walk_indexed(instr, pattern, *index, fired);
      if (fired) return;
      index = nullptr;
    }
    if (e == nullptr) {
      if (local) return;
      local = true;
      e = local_harmony_triggers(instr);
      if (kIndexed) index = local_harmony_index(instr);
      continue;
    }
    if (attempt_harmony(w, e) == Attempt::fired) return;
    e = e->next;
  }
}

[[gnu::hot]] void Engine::analyse_harmony(int instr, const Pattern* pattern) {
  if (!is_instrument(instr)) return;
  // Most programs have no list long enough for an index; their walk, which
  // every key event takes, does not look for one.
  if (harmony_indexes_.empty()) {
    if (remembers_walks_ && walk_remembered(instr, pattern)) return;
    walk_harmony_triggers<false>(instr, pattern);
  } else
    walk_harmony_triggers_indexed(instr, pattern);
}

[[gnu::noinline]] void Engine::walk_harmony_triggers_indexed(int instr, const Pattern* pattern) {
  walk_harmony_triggers<true>(instr, pattern);
}

// An indexed list: only the candidates the index gives for the sounding
// positions are tried, in list order. After a default trigger the state may
// differ, so the rest of the list is looked up again. In a tone system too
// wide for the index the rest of the list is walked trigger by trigger: the
// trigger to go on with is returned (none when the list is done). The walk
// keeps its own state: what it finds again (the key bounds, the sounding
// positions) is the same. Never inlined, so that the walk of a short list,
// which every note of most programs takes, keeps its state in registers.
[[gnu::noinline]] const HarmonyTrigger* Engine::walk_indexed(int instr, const Pattern* pattern,
                                                             HarmonyListIndex& index, bool& fired) {
  HarmonyWalk w{instr, pattern};
  uint32_t from = 0;
  for (;;) {
    const int b = instruments_[w.instr].tone_system->width;
    if (b < 1 || b > kIndexedMaxWidth) break;
    if (!w.sounding_valid) {
      w.sounding = sounding_positions(b, w.pattern);
      w.sounding_valid = true;
    }
    HarmonyListIndex::Candidates next = index.candidates(b, w.sounding, from);
    Attempt result = Attempt::not_fired;
    uint32_t k;
    while ((k = next.take()) != HarmonyListIndex::kNone)
      if ((result = attempt_harmony(w, index.trigger(k))) != Attempt::not_fired) break;
    if (result == Attempt::fired) {
      fired = true;
      return nullptr;
    }
    if (result == Attempt::not_fired) return nullptr;
    from = k + 1;
  }
  return from < index.size() ? index.trigger(from) : nullptr;
}

// A walk of lists that hold only harmonies and harmony forms without a
// lowest or highest key depends on nothing but the sounding positions, the
// width and the two lists: which trigger fires first, and a harmony form's
// shift, are the lowest fitting ones as the walk meets them, and nothing
// changes before one fires. A MIDI file or a chorale meets the same chords
// again and again, so the outcome of each walk is remembered by what it
// depends on, and the next walk of the same is a lookup: the trigger found
// fires as the walk would have fired it. False when the walk is not one
// of these (the caller walks then).
[[gnu::hot]] bool Engine::walk_remembered(int instr, const Pattern* pattern) {
  Instrument& in = instruments_[instr];
  const int b = in.tone_system->width;
  if (b < 1 || b > 64 || !global_walk_remembered_[instr]) return false;
  const HarmonyTrigger* local = nullptr;
  const int logic = in.active_logic;
  if (logic >= 0 && static_cast<std::size_t>(logic) < local_walk_remembered_.size()) {
    if (!local_walk_remembered_[static_cast<std::size_t>(logic)]) return false;
    local = tables_.local_harmony_triggers[static_cast<std::size_t>(logic)];
  }
  const HarmonyTrigger* global = tables_.harmony_triggers[instr];
  const uint64_t sounding = sounding_positions(b, pattern);
  uint64_t h = (sounding * 0x9E3779B97F4A7C15ull) ^
               (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(local)) * 0xC2B2AE3D27D4EB4Full) ^
               (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(global)) >> 4) ^
               static_cast<uint64_t>(b);
  HarmonyWalkMemo::Walk& m = walk_memo_.walks[(h ^ (h >> 29)) & 1023];
  if (m.width != b || m.sounding != sounding || m.global != global || m.local != local) {
    m.global = global;
    m.local = local;
    m.sounding = sounding;
    m.width = b;
    m.fired = nullptr;
    m.shift = 0;
    for (const HarmonyTrigger* list : {global, local}) {
      for (const HarmonyTrigger* e = list; e != nullptr && m.fired == nullptr; e = e->next) {
        if (e->pattern == nullptr) continue;
        uint64_t must = 0, must_not = 0;
        mask_of(harmony_cache_, e->pattern, b, must, must_not);
        if (e->form == 0) {
          if ((sounding & must_not) == 0 && (must & ~sounding) == 0) m.fired = e;
        } else if (uint64_t shifts = fitting_shifts(harmony_cache_, sounding, b, must, must_not)) {
          m.fired = e;
          m.shift = __builtin_ctzll(shifts);
        }
      }
      if (m.fired != nullptr) break;
    }
  }
  if (const HarmonyTrigger* e = m.fired) {
    if (e->form == 1) {
      in.center = static_cast<int16_t>(m.shift);
      in.distance = static_cast<int16_t>(m.shift);
    }
    execute_actions(instr, e->action);
  }
  return true;
}

void Engine::analyse_key(int key) { key_stroke(key, -1); }

void Engine::analyse_key_of_kind(char key, char is_logic) {
  // Any flag other than 0 and 1 matches no trigger.
  key_stroke(static_cast<unsigned char>(key), static_cast<unsigned char>(is_logic));
}

const int16_t* Engine::midi_scan(const MidiTrigger& trigger, int instr) const {
  const std::size_t slot =
      static_cast<std::size_t>(trigger.scan_slot + (trigger.per_instrument ? instr : 0));
  if (trigger.scan_slot < 0 || slot >= midi_scan_.size() || midi_scan_[slot] == nullptr)
    return trigger.first_byte;
  return midi_scan_[slot];
}

void Engine::analyse_midi_byte(int midi_byte) {
  // Only byte values can match; anything else (-1 in particular, the end
  // mark of every sequence) would let a scan run past its end.
  if (midi_byte < 0 || midi_byte > 255) return;
  if (midi_byte >= 128 && midi_byte < 240) {
    midi_instrument = static_cast<int16_t>(midi_byte % 16);
    midi_byte &= 0xFFF0;
  }
  int i = midi_instrument;
  if (!is_instrument(i)) return;
  auto fires = [&](const MidiTrigger* e) {
    if (e->scan_slot < 0) return false;
    const std::size_t slot = static_cast<std::size_t>(e->scan_slot + (e->per_instrument ? i : 0));
    if (slot >= midi_scan_.size()) midi_scan_.resize(slot + 1, nullptr);
    const int16_t*& scan = midi_scan_[slot];
    if (scan == nullptr) scan = e->first_byte;
    if (*scan != midi_byte) scan = e->first_byte;
    if (*scan == midi_byte) {
      ++scan;
      if (*scan == -1) {
        execute_actions(i, e->action);
        return true;
      }
    }
    return false;
  };
  for (const MidiTrigger* e = tables_.midi_triggers[i]; e != nullptr; e = e->next)
    if (fires(e)) return;
  for (const MidiTrigger* e = local_midi_triggers(i); e != nullptr; e = e->next)
    if (fires(e)) return;
}

}  // namespace kvar
