// The retuning tables: what a compile gives the engine. The table generator
// (compiler/table_generator.h) builds them from the compiled declarations:
// actions, tone systems in fixed-point form, comparison patterns, the trigger
// lists of every instrument and of every logic, the constant cache and the
// MIDI channel routing. The engine only reads them; everything that changes
// while a score plays (the current tone systems, the sounding keys, the
// active logics, the scan positions of MIDI triggers) is the engine's own.
//
// All run-time pitch arithmetic is integer arithmetic on one scale: a pitch
// value is a 32-bit signed number of 1/2^24 semitones on the key-number scale,
// 69 semitones being 440 Hz; 0 means "no tone". Intervals (differences of
// pitch values, periods) use the same unit. The position and pitch of a key in
// a tone system are defined here once (key_place, pitch_of_key) and every
// part of the engine and the score writers use them.
//
// The records live in the compiler's syntax arena, which hands out
// zero-filled memory and keeps them until the next compile; a RetuningTables
// object is the index into them and must not outlive that compile.
#pragma once

#include <cstdint>
#include <vector>

namespace kvar {

struct MidiByteList;  // a declared MIDI byte list (compiler/declarations.h)
struct LogicDecl;     // a compiled logic declaration (compiler/declarations.h)

// Number of instruments; every per-instrument array has this many entries,
// indexed by instrument number 0..15. Messages show instrument + 1.
constexpr int kInstrumentCount = 16;
// Number of tone slots of a tone system and of entries of a pattern.
constexpr int kMaxWidth = 72;
// Pitch-value units per semitone.
constexpr int32_t kUnitsPerSemitone = 16777216;

// A tone system in run-time form.
struct ToneSystem {
  int16_t anchor;           // the key that plays tone 0
  int16_t width;            // tones per period, 1..72
  int32_t period;           // interval value: rise of the pitch from one period to the next
  int32_t tone[kMaxWidth];  // pitch values of one period; 0 = silent; from width on stale
  // The tones that a retuning would have moved beyond the 32-bit pitch
  // scale: they are silent (0), and bit position % 64 of word position / 64
  // says why. Compiled tone systems have none; from width on stale.
  uint64_t out_of_range[2];
};

// Whether the tone at position of ts is silent because a retuning would
// have moved it beyond the pitch scale.
inline bool tone_out_of_range(const ToneSystem& ts, int position) {
  return (ts.out_of_range[position / 64] >> (position % 64)) & 1;
}

// A harmony pattern, indexed by position in the tone system. As the
// comparison pattern of a trigger: 0 = don't care, 1 = no key may sound there,
// 2 = a key must sound there. As an instrument's run-time pattern: the number
// of sounding keys at that position.
struct Pattern {
  int16_t count[kMaxWidth];
};

enum ActionKind {
  action_logic = 0,
  action_tone_system = 1,
  action_anchor_absolute = 2,
  action_width_absolute = 3,
  action_period_absolute = 4,
  action_period_relative = 5,
  action_anchor_relative = 6,
  action_width_relative = 7,
  action_tones_changed = 8,
  action_case = 9,
  action_midi_out = 10,
};

enum ToneSettingKind {
  tone_silent = 0,    // make the tone silent
  tone_kept = 1,      // leave it
  tone_absolute = 2,  // set it to value (a pitch value)
  tone_relative = 3,  // add value (an interval value) to it
};

// One tone setting of a tone-changing action; the n-th element of a list
// applies to tone[n].
struct ToneSetting {
  enum ToneSettingKind kind;
  union {
    struct {
      int32_t value;
    } tone_absolute;
    struct {
      int32_t value;
    } tone_relative;
  } u;
  ToneSetting* next;
};

// The numeric argument of an action, per instrument: a value array of 16
// entries (a cached constant, all entries equal) or one of the run-time
// parameters ABSTAND (distance) and ZENTRUM (center) of the instrument the
// action runs on, which the engine keeps.
// Trivial, so that it can live in the actions' union; zero-filled it is an
// array source without an array.
struct ValueRef {
  enum Source : int8_t { array, distance, center };
  Source source;
  const int16_t* values;  // source array: 16 entries

  ValueRef() = default;
  ValueRef(const int16_t* a) : source(array), values(a) {}  // NOLINT: a value array is a ValueRef
  static ValueRef parameter(Source s) {
    ValueRef v(nullptr);
    v.source = s;
    return v;
  }
};

struct Action;

// One branch of a case action.
struct CaseBranch {
  int16_t label;
  char is_default;  // non-zero for the default branch
  Action* actions;
  CaseBranch* next;
};

// One run-time action.
struct Action {
  const char* name;  // shown in the action log
  enum ActionKind kind;
  union {
    struct {
      Action* initial_tuning;  // the logic's initial tuning, or none
      int logic;               // the logic's number: its local trigger lists
    } action_logic;
    struct {
      ToneSystem* tone_system;
    } action_tone_system;
    struct {
      ValueRef value;
    } action_anchor_absolute;
    struct {
      ValueRef value;
    } action_width_absolute;
    struct {
      int32_t interval;
    } action_period_absolute;
    struct {
      int32_t interval;
    } action_period_relative;
    struct {
      ValueRef value;
      char op;
    } action_anchor_relative;
    struct {
      ValueRef value;
      char op;
    } action_width_relative;
    struct {
      ToneSetting* tones;
    } action_tones_changed;
    struct {
      ValueRef value;
      CaseBranch* branches;
    } action_case;
    struct {
      MidiByteList* bytes;
    } action_midi_out;
  } u;
  Action* next;
};

// A harmony trigger.
struct HarmonyTrigger {
  Pattern* pattern;          // comparison pattern; none for a default trigger
  char form;                 // 0 harmony, 1 harmony form (any shift), 2 default trigger
  int16_t lowest_position;   // required position of the lowest key, -1 = none
  int16_t highest_position;  // required position of the highest key, -1 = none
  const char* name;          // the logic the trigger belongs to
  Action* action;
  LogicDecl* logic_to_activate;  // global triggers only: the logic they activate
  HarmonyTrigger* next;
};

// A computer-key trigger.
struct KeyTrigger {
  char key;  // upper case for letters
  const char* name;
  Action* action;
  LogicDecl* logic_to_activate;
  KeyTrigger* next;
};

// A MIDI-input trigger: a byte sequence ended by -1. The engine keeps how
// far each trigger has matched, under the trigger's scan slot: a logic's own
// trigger, in the global list all instruments share, has one slot per
// instrument (scan_slot + instrument, per_instrument set); a logic's local
// trigger has one slot whichever instrument activated the logic.
struct MidiTrigger {
  int16_t* first_byte;
  int scan_slot;
  const char* name;
  Action* action;
  LogicDecl* logic_to_activate;
  MidiTrigger* next;
  bool per_instrument;
};

// A constant value array, shared by every action that uses the constant.
struct ConstantValues {
  int16_t values[kInstrumentCount];
  ConstantValues* next;
};

// Output routing per input channel (row = channel - 1): lowest and highest
// output channel, redirection row (-1 none), unused (-1).
using ChannelRouting = int16_t[kInstrumentCount][4];

struct RetuningTables {
  // Per instrument and kind: the global triggers, the logics' own triggers
  // in declaration order. The generator gives all 16 instruments the same
  // list (the engine only reads it); hand-made tables may differ.
  HarmonyTrigger* harmony_triggers[kInstrumentCount] = {};
  KeyTrigger* key_triggers[kInstrumentCount] = {};
  MidiTrigger* midi_triggers[kInstrumentCount] = {};
  // Per logic (declaration order) and kind: the local triggers, walked
  // after the global ones while the logic is active on an instrument.
  std::vector<HarmonyTrigger*> local_harmony_triggers;
  std::vector<KeyTrigger*> local_key_triggers;
  std::vector<MidiTrigger*> local_midi_triggers;
  // Number of scan slots the MIDI triggers use.
  int midi_scan_slots = 0;
  // The most entries of one MIDIOUT action's byte list: room enough for the
  // bytes of any action, so that a performance can hold them without
  // growing a buffer while it plays (a live run may not allocate then).
  int longest_midi_out = 0;
  // Whether the trigger lists and their comparison patterns stay as they
  // are for as long as engines play the tables, so that an engine may index
  // them when it is made (engine/harmony_index.h). The generator's tables
  // do; tables made by hand leave it false unless they are complete before
  // an engine is made and never change after.
  bool lists_fixed = false;
  // The constant cache: the constant value arrays in the order of first use.
  ConstantValues* constants = nullptr;
  ChannelRouting channel_routing = {};
  // Whether the routing was declared by the tuning program; false when it
  // declares no MIDI channels and channel_routing holds the default route
  // 1 -> 1 - 16 (a MIDI file's channels then all play on instrument 0).
  bool channels_declared = false;
};

// ---------------------------------------------------------------------------
// Pitch conversions and key positions.

// The neutral tone system: every key k sounds at pitch value k * 2^24.
extern const ToneSystem neutral_tone_system;

// Where a key lies in a tone system: its position 0..width-1 and how many
// periods it lies above (or, negative, below) the period of the anchor.
struct KeyPlace {
  int position;
  int periods;
};

// d = key - anchor; position = d mod width (non-negative residue),
// periods = floor(d / width).
KeyPlace key_place(const ToneSystem& ts, int key);

// The pitch value of a key: tone[position] + periods * period in 32-bit
// arithmetic (wrapping), or 0 when the key's position is silent.
int32_t pitch_of_key(const ToneSystem& ts, int key);
// The same in 64 bits, which never wrap: the exact pitch value of the key
// (which may lie beyond the 32-bit scale), or 0 when its position is silent.
int64_t exact_pitch_of_key(const ToneSystem& ts, int key);
// Whether a pitch or interval value fits the 32-bit scale.
inline bool fits_pitch_scale(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Frequency in Hz to pitch value: trunc((ln(f/440) / (ln 2 / 12) + 69) * 2^24).
int32_t pitch_of_frequency(double hz);
// Frequency ratio to interval value: trunc(ln(x) * (12 / ln 2) * 2^24).
int32_t interval_of_ratio(double ratio);
// Whether a frequency or a ratio converts into the 32-bit range (positive,
// finite and small enough). The converters saturate otherwise; the table
// generator refuses such values before converting.
bool frequency_fits(double hz);
bool ratio_fits(double ratio);
// For messages, the bounds those tests keep to: the frequencies of 128
// semitones below and above key 0 (about 0.00503 and 13290 Hz) and the
// widest interval, 128 semitones (12800 cents).
double lowest_fitting_frequency();
double highest_fitting_frequency();
double widest_fitting_interval_cents();

// Whether instr is one of the 16 engine instruments. Every engine entry point
// ignores other numbers, so no per-instrument array is indexed outside.
inline bool is_instrument(int instr) { return instr >= 0 && instr < kInstrumentCount; }

}  // namespace kvar
