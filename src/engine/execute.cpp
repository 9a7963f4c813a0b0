// Action execution.
//
// execute_actions walks a run-time action list for one instrument. Tone-system
// actions work on the instrument's current ToneSystem in place, except re-anchoring,
// which builds the new system in the spare pool entry and swaps it in, so the
// old one can be read while the new one is written. Logic activation runs the
// logic's initial tuning and then hangs the logic's local trigger lists into
// the link slot after the instrument's global triggers, which replaces the
// previously active logic's triggers. After the list the device re-pitches the
// notes that sound on the instrument. Each action logged is also told to the
// instrument's device (ActionLogged), for devices that show the actions.
//
// Arithmetic on pitch values wraps in 32 bits like the fixed-point scale is
// defined; widths and anchors are computed in int so that no 16-bit product or
// sum wraps into a valid-looking value before it is range-checked.
#include "engine/execute.h"

#include <charconv>
#include <cstring>
#include <string>

#include "engine/echo.h"
#include "engine/out_midi.h"

namespace kvar {

int action_log_lines = 0;

namespace {

int32_t addiere(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t subtrahiere(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void notes_correct(int instrument) {
  OutDevice* device = OutDevices[instrument];
  if (device != nullptr) device->NotesCorrect(static_cast<int16_t>(instrument), current_tone_system[instrument]);
}

// The log entry of an action, "\n  Action: #<instrument + 1> : <name>",
// written at once. An adaptive tuning logs an action at nearly every chord of
// a score, so the entry is put together in one buffer that keeps its
// storage, from pieces of known length.
void log_aktion(int instrument, const char* name) {
  static const char kopf[] = "\n  Action: #";
  static const char trenner[] = " : ";
  static std::string entry;
  char number[16];
  std::to_chars_result r = std::to_chars(number, number + sizeof number, instrument + 1);
  const size_t ziffern = static_cast<size_t>(r.ptr - number);
  const size_t name_laenge = name ? std::strlen(name) : 0;
  const size_t laenge = (sizeof kopf - 1) + ziffern + (sizeof trenner - 1) + name_laenge;
  if (entry.size() < laenge) entry.resize(laenge);
  char* p = &entry[0];
  std::memcpy(p, kopf, sizeof kopf - 1);
  p += sizeof kopf - 1;
  std::memcpy(p, number, ziffern);
  p += ziffern;
  std::memcpy(p, trenner, sizeof trenner - 1);
  p += sizeof trenner - 1;
  if (name_laenge) std::memcpy(p, name, name_laenge);
  Echo->write(entry.data(), static_cast<std::streamsize>(laenge));
  ++action_log_lines;
  if (OutDevice* device = OutDevices[instrument]) device->ActionLogged(static_cast<int16_t>(instrument), name);
}

void toene_veraendern(ToneSystem& t, const ToneSetting* e) {
  // A list never reaches beyond the 72 tones (the compiler refuses longer
  // ones); the bound keeps that true for hand-built lists too.
  for (int i = 0; e != nullptr && i < kMaxWidth; e = e->next, ++i) {
    switch (e->kind) {
      case tone_silent: t.tone[i] = 0; break;
      case tone_kept: break;
      case tone_absolute: t.tone[i] = e->u.tone_absolute.value; break;
      case tone_relative: t.tone[i] = addiere(t.tone[i], e->u.tone_relative.value); break;
    }
  }
}

}  // namespace

void reset_engine() {
  for (ToneSystem& t : tone_system_pool) t = neutral_tone_system;
  for (int i = 0; i < kInstrumentCount; ++i) {
    if (global_harmony_end[i] != nullptr) *global_harmony_end[i] = nullptr;
    if (global_key_end[i] != nullptr) *global_key_end[i] = nullptr;
    if (global_midi_end[i] != nullptr) *global_midi_end[i] = nullptr;
    sounding_key_count[i] = 0;
    for (int16_t& n : pattern[i].count) n = 0;
  }
}

void update_pattern(int instr) {
  const ToneSystem& t = *current_tone_system[instr];
  Pattern& p = pattern[instr];
  for (int i = 0; i < t.width; ++i) p.count[i] = 0;
  for (int i = 0; i < sounding_key_count[instr]; ++i)
    ++p.count[key_place(t, sounding_keys[instr][i]).position];
}

// Re-anchoring keeps the intervals of the tones relative to each other and
// moves them by one shift: every sounding tone i becomes ton[i] + shift,
// silent tones stay silent. The shift is what makes a reference key keep its
// pitch: normally key neu, which takes the pitch it had before (shift =
// pitch(neu) - ton[0]). When tone 0 or key neu is silent there is no such
// reference at position 0, so the first position j at which both tone j and
// key neu + j sound serves instead: key neu + j keeps its pitch. In a system
// where every tone sounds this is the same shift. When no position offers a
// reference, the tones keep their pitch values (shift 0) and only move to the
// new anchor.
void change_anchor(int instr, int neu) {
  ToneSystem& t = *current_tone_system[instr];
  const int b = t.width;

  int z = runtime_center[instr] - (neu - t.anchor);
  z %= b;
  if (z < 0) z += b;
  runtime_center[instr] = static_cast<int16_t>(z);

  if (neu < 36) neu += ((36 - neu + b - 1) / b) * b;
  if (neu > 96) neu -= ((neu - 96 + b - 1) / b) * b;

  int32_t shift = 0;
  for (int j = 0; j < b; ++j) {
    int32_t v = pitch_of_key(t, neu + j);
    if (t.tone[j] != 0 && v != 0) {
      shift = subtrahiere(v, t.tone[j]);
      break;
    }
  }

  ToneSystem& s = *spare_tone_system;
  for (int i = 0; i < b; ++i) s.tone[i] = t.tone[i] == 0 ? 0 : addiere(t.tone[i], shift);
  s.anchor = static_cast<int16_t>(neu);
  s.width = static_cast<int16_t>(b);
  s.period = t.period;
  current_tone_system[instr] = &s;
  spare_tone_system = &t;
}

// The new period is the distance, in the old system, from key anker + j to
// key anker + j + neu: for j = 0 from tone 0 to the old tone neu. When one of
// the two keys is silent, the first j (below neu) at which both sound is
// used; in a system where every tone sounds every j gives the same distance.
// When no pair sounds, the period stays as it was.
void change_width(int instr, int neu) {
  if (neu < 1 || neu > kMaxWidth - 1) return;
  ToneSystem& t = *current_tone_system[instr];
  const int b = t.width;

  if (neu > b)
    for (int i = b; i < neu; ++i) t.tone[i] = pitch_of_key(t, t.anchor + i);

  for (int j = 0; j < neu; ++j) {
    int32_t p0 = pitch_of_key(t, t.anchor + j);
    int32_t p1 = pitch_of_key(t, t.anchor + j + neu);
    if (p0 != 0 && p1 != 0) {
      t.period = subtrahiere(p1, p0);
      break;
    }
  }
  t.width = static_cast<int16_t>(neu);
}

void execute_actions(int instrument, const Action* aktion) {
  if (!is_instrument(instrument)) return;
  for (; aktion != nullptr; aktion = aktion->next) {
    log_aktion(instrument, aktion->name);
    ToneSystem& t = *current_tone_system[instrument];
    switch (aktion->kind) {
      case action_logic: {
        const auto& a = aktion->u.action_logic;
        execute_actions(instrument, a.initial_tuning);
        if (global_key_end[instrument] && a.local_keys)
          *global_key_end[instrument] = *a.local_keys;
        if (global_harmony_end[instrument] && a.local_harmony)
          *global_harmony_end[instrument] = *a.local_harmony;
        if (global_midi_end[instrument] && a.local_midi)
          *global_midi_end[instrument] = *a.local_midi;
        break;
      }
      case action_tone_system:
        t = *aktion->u.action_tone_system.tone_system;
        update_pattern(instrument);
        break;
      case action_anchor_absolute:
        change_anchor(instrument, aktion->u.action_anchor_absolute.value[instrument]);
        update_pattern(instrument);
        break;
      case action_width_absolute:
        change_width(instrument, aktion->u.action_width_absolute.value[instrument]);
        update_pattern(instrument);
        break;
      case action_period_absolute:
        t.period = aktion->u.action_period_absolute.interval;
        break;
      case action_period_relative:
        t.period = addiere(t.period, aktion->u.action_period_relative.interval);
        break;
      case action_anchor_relative: {
        const auto& a = aktion->u.action_anchor_relative;
        int w = a.value[instrument];
        int neu = t.anchor;
        if (a.op == '+') neu = t.anchor + w;
        else if (a.op == '-') neu = t.anchor - w;
        change_anchor(instrument, neu);
        update_pattern(instrument);
        break;
      }
      case action_width_relative: {
        const auto& a = aktion->u.action_width_relative;
        int w = a.value[instrument];
        int neu = t.width;
        switch (a.op) {
          case '*': neu = t.width * w; break;
          case '+': neu = t.width + w; break;
          case '-': neu = t.width - w; break;
          case '/': if (w != 0) neu = t.width / w; break;  // by 0: the width stays
          default: break;
        }
        change_width(instrument, neu);
        update_pattern(instrument);
        break;
      }
      case action_tones_changed:
        toene_veraendern(t, aktion->u.action_tones_changed.tones);
        break;
      case action_bundle:
        break;
      case action_case: {
        const auto& a = aktion->u.action_case;
        int c = a.value[instrument];
        for (const CaseBranch* e = a.branches; e != nullptr; e = e->next) {
          if (e->label == c || e->is_default) {
            execute_actions(instrument, e->actions);
            return;
          }
        }
        break;
      }
      case action_midi_out:
        // The bytes go to the MIDI file, when one is written, at the time
        // the action runs.
        send_midi_out(aktion->u.action_midi_out.bytes);
        break;
    }
  }
  notes_correct(instrument);
}

void init_action_log() { action_log_lines = 0; }

void log_action_message(const std::string& Meldung) {
  // One write for the whole entry: the stream's checks run once, not for
  // every piece.
  static std::string entry;
  entry.assign("\n  Action: ");
  entry.append(Meldung);
  Echo->write(entry.data(), static_cast<std::streamsize>(entry.size()));
  ++action_log_lines;
}

}  // namespace kvar
