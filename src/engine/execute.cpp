// Action execution.
//
// execute_actions walks a run-time action list for one instrument. Tone-system
// actions work on the instrument's current tone system in place, except
// re-anchoring, which builds the new system in the spare pool entry and swaps
// it in, so the old one can be read while the new one is written. Logic
// activation runs the logic's initial tuning and then makes the logic the
// instrument's active one: its local triggers are walked after the global
// ones, in place of the previously active logic's. Every action is reported
// to the listener (the action log); after the list the listener re-pitches
// the notes that sound on the instrument.
//
// Pitch values are 32-bit fixed point, and nothing wraps: tones, periods and
// the shifts between them are computed exactly in 64 bits. A tone whose
// exact value lies beyond the 32-bit scale cannot be held: it falls silent
// and is marked out of range (ToneSystem::out_of_range), so that the
// performance can tell its notes from those of a tone made silent on
// purpose and count them. A marked tone stays silent until an action sets it
// (a tone system, an absolute or silent tone setting): its value is lost,
// so a later shift or relative setting has nothing to move. A period beyond
// the scale cannot be held either: the period stays, and every tone of the
// system falls silent, marked. Widths and anchors are computed in int so
// that no 16-bit product or sum wraps into a valid-looking value before it
// is range-checked.
#include "engine/engine.h"

namespace kvar {

namespace {

int32_t add_wrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void mark_out_of_range(ToneSystem& t, int i, bool lost) {
  const uint64_t bit = uint64_t(1) << (i % 64);
  if (lost)
    t.out_of_range[i / 64] |= bit;
  else
    t.out_of_range[i / 64] &= ~bit;
}

// Tone i becomes the exact value v, or silent and out of range when v does
// not fit the scale.
void set_tone(ToneSystem& t, int i, int64_t v) {
  const bool fits = fits_pitch_scale(v);
  t.tone[i] = fits ? static_cast<int32_t>(v) : 0;
  mark_out_of_range(t, i, !fits);
}

// A system whose period lies beyond the scale: every tone that sounds falls
// silent, out of range.
void lose_every_tone(ToneSystem& t) {
  for (int i = 0; i < t.width; ++i) {
    if (t.tone[i] == 0) continue;
    t.tone[i] = 0;
    mark_out_of_range(t, i, true);
  }
}

void change_period(ToneSystem& t, int64_t period) {
  if (fits_pitch_scale(period))
    t.period = static_cast<int32_t>(period);
  else
    lose_every_tone(t);
}

// An adaptive tuning re-anchors at nearly every chord: the b tones of t go
// to s shifted in 32 bits, which the compiler does several at a time; false
// when a sum overflowed (its sign differs from both operands'), and then
// shift_tones_exactly does it again one by one. Silent tones, out of range
// or not, stay silent.
bool shift_tones(const ToneSystem& t, ToneSystem& s, int b, int64_t shift) {
  if (!fits_pitch_scale(shift)) return false;
  const int32_t d = static_cast<int32_t>(shift);
  uint32_t overflowed = 0;
  for (int i = 0; i < b; ++i) {
    const int32_t v = t.tone[i];
    const int32_t sum = add_wrapping(v, d);
    overflowed |= static_cast<uint32_t>((v ^ sum) & (d ^ sum));
    s.tone[i] = v == 0 ? 0 : sum;
  }
  return (overflowed >> 31) == 0;
}

[[gnu::noinline]] void shift_tones_exactly(const ToneSystem& t, ToneSystem& s, int b,
                                           int64_t shift) {
  for (int i = 0; i < b; ++i) {
    if (t.tone[i] == 0)
      s.tone[i] = 0;
    else
      set_tone(s, i, t.tone[i] + shift);
  }
}

void change_tones(ToneSystem& t, const ToneSetting* e) {
  // A list never reaches beyond the 72 tones (the compiler refuses longer
  // ones); the bound keeps that true for hand-built lists too.
  for (int i = 0; e != nullptr && i < kMaxWidth; e = e->next, ++i) {
    switch (e->kind) {
      case tone_silent:
        set_tone(t, i, 0);
        break;
      case tone_kept:
        break;
      case tone_absolute:
        set_tone(t, i, e->u.tone_absolute.value);
        break;
      case tone_relative:
        if (!tone_out_of_range(t, i)) set_tone(t, i, int64_t(t.tone[i]) + e->u.tone_relative.value);
        break;
    }
  }
}

}  // namespace

int Engine::value(const ValueRef& v, int instr) const {
  switch (v.source) {
    case ValueRef::distance:
      return instruments_[instr].distance;
    case ValueRef::center:
      return instruments_[instr].center;
    case ValueRef::array:
      break;
  }
  return v.values[instr];
}

void Engine::update_pattern(int instr) {
  Instrument& in = instruments_[instr];
  const ToneSystem& t = *in.tone_system;
  Pattern& p = in.pattern;
  for (int i = 0; i < t.width; ++i) p.count[i] = 0;
  for (int i = 0; i < in.sounding_key_count; ++i)
    ++p.count[key_place(t, in.sounding_keys[i]).position];
}

// Re-anchoring keeps the intervals of the tones relative to each other and
// moves them by one shift: every sounding tone i becomes tone[i] + shift,
// silent tones stay silent. The shift is what makes a reference key keep its
// pitch: normally key anchor, which takes the pitch it had before (shift =
// pitch(anchor) - tone[0]). When tone 0 or key anchor is silent there is no such
// reference at position 0, so the first position j at which both tone j and
// key anchor + j sound serves instead: key anchor + j keeps its pitch. In a system
// where every tone sounds this is the same shift. When no position offers a
// reference, the tones keep their pitch values (shift 0) and only move to the
// new anchor.
void Engine::change_anchor(int instr, int anchor) {
  Instrument& in = instruments_[instr];
  ToneSystem& t = *in.tone_system;
  const int b = t.width;

  int z = in.center - (anchor - t.anchor);
  z %= b;
  if (z < 0) z += b;
  in.center = static_cast<int16_t>(z);

  if (anchor < 36) anchor += ((36 - anchor + b - 1) / b) * b;
  if (anchor > 96) anchor -= ((anchor - 96 + b - 1) / b) * b;

  int64_t shift = 0;
  for (int j = 0; j < b; ++j) {
    int64_t v = exact_pitch_of_key(t, anchor + j);
    if (t.tone[j] != 0 && v != 0) {
      shift = v - t.tone[j];
      break;
    }
  }

  ToneSystem& s = *spare_tone_system_;
  s.out_of_range[0] = t.out_of_range[0];
  s.out_of_range[1] = t.out_of_range[1];
  if (!shift_tones(t, s, b, shift)) shift_tones_exactly(t, s, b, shift);
  s.anchor = static_cast<int16_t>(anchor);
  s.width = static_cast<int16_t>(b);
  s.period = t.period;
  in.tone_system = &s;
  spare_tone_system_ = &t;
}

// The new period is the distance, in the old system, from key anchor + j to
// key anchor + j + width: for j = 0 from tone 0 to the old tone width. When one of
// the two keys is silent, the first j (below width) at which both sound is
// used; in a system where every tone sounds every j gives the same distance.
// When no pair sounds, the period stays as it was.
void Engine::change_width(int instr, int width) {
  if (width < 1 || width > kMaxWidth - 1) return;
  ToneSystem& t = *instruments_[instr].tone_system;
  const int b = t.width;

  // The new places continue the system upward; a place whose tone in the
  // old system is out of range is out of range in the new one too.
  if (width > b) {
    for (int i = b; i < width; ++i) {
      set_tone(t, i, exact_pitch_of_key(t, t.anchor + i));
      if (tone_out_of_range(t, key_place(t, t.anchor + i).position)) mark_out_of_range(t, i, true);
    }
  }

  int64_t period = t.period;
  for (int j = 0; j < width; ++j) {
    int64_t p0 = exact_pitch_of_key(t, t.anchor + j);
    int64_t p1 = exact_pitch_of_key(t, t.anchor + j + width);
    if (p0 != 0 && p1 != 0) {
      period = p1 - p0;
      break;
    }
  }
  t.width = static_cast<int16_t>(width);
  change_period(t, period);
}

void Engine::execute_actions(int instrument, const Action* action) {
  if (!is_instrument(instrument)) return;
  // The pattern follows the tone system, but nothing reads it while the
  // list runs: it is recounted once, when the list is done, however many
  // of its actions changed the system (an adaptive retuning sets a system
  // and re-anchors it, two recounts of every sounding key).
  bool recount = false;
  for (; action != nullptr; action = action->next) {
    listener_.action_run(instrument, action->name);
    ToneSystem& t = *instruments_[instrument].tone_system;
    switch (action->kind) {
      case action_logic: {
        const auto& a = action->u.action_logic;
        execute_actions(instrument, a.initial_tuning);
        instruments_[instrument].active_logic = a.logic;
        break;
      }
      case action_tone_system:
        t = *action->u.action_tone_system.tone_system;
        recount = true;
        break;
      case action_anchor_absolute:
        change_anchor(instrument, value(action->u.action_anchor_absolute.value, instrument));
        recount = true;
        break;
      case action_width_absolute:
        change_width(instrument, value(action->u.action_width_absolute.value, instrument));
        recount = true;
        break;
      case action_period_absolute:
        t.period = action->u.action_period_absolute.interval;
        break;
      case action_period_relative:
        change_period(t, int64_t(t.period) + action->u.action_period_relative.interval);
        break;
      case action_anchor_relative: {
        const auto& a = action->u.action_anchor_relative;
        int w = value(a.value, instrument);
        int target = t.anchor;
        if (a.op == '+')
          target = t.anchor + w;
        else if (a.op == '-')
          target = t.anchor - w;
        change_anchor(instrument, target);
        recount = true;
        break;
      }
      case action_width_relative: {
        const auto& a = action->u.action_width_relative;
        int w = value(a.value, instrument);
        int target = t.width;
        switch (a.op) {
          case '*':
            target = t.width * w;
            break;
          case '+':
            target = t.width + w;
            break;
          case '-':
            target = t.width - w;
            break;
          case '/':
            if (w != 0) target = t.width / w;
            break;  // by 0: the width stays
          default:
            break;
        }
        change_width(instrument, target);
        recount = true;
        break;
      }
      case action_tones_changed:
        change_tones(t, action->u.action_tones_changed.tones);
        break;
      case action_case: {
        const auto& a = action->u.action_case;
        int c = value(a.value, instrument);
        for (const CaseBranch* e = a.branches; e != nullptr; e = e->next) {
          if (e->label == c || e->is_default) {
            if (recount) update_pattern(instrument);
            execute_actions(instrument, e->actions);
            return;
          }
        }
        break;
      }
      case action_midi_out:
        // The bytes go to the MIDI file, when one is written, at the time
        // the action runs.
        listener_.midi_out(action->u.action_midi_out.bytes);
        break;
    }
  }
  if (recount) update_pattern(instrument);
  listener_.notes_correct(static_cast<int16_t>(instrument), instruments_[instrument].tone_system);
}

}  // namespace kvar
