// The run-time model of the retuning engine: the records the table generator
// builds from the compiled declarations (actions, tone systems in fixed-point
// form, harmony patterns, triggers), the output interface OutDevice, the
// global per-instrument state and the pitch conversions.
//
// All run-time pitch arithmetic is integer arithmetic on one scale: a pitch
// value is a 32-bit signed number of 1/2^24 semitones on the key-number scale,
// 69 semitones being 440 Hz; 0 means "no tone". Intervals (differences of
// pitch values, periods) use the same unit. The position and pitch of a key in
// a tone system are defined here once (`key_place`, `pitch_of_key`)
// and every part of the engine and the output device uses them.
//
// The records built by the table generator live in the compiler's syntax
// arena, which hands out zero-filled memory; the global arrays are static.
#pragma once

#include <cstdint>

namespace kvar {

class GisToken;  // a score token (guido/)
class frac;      // an exact score time (guido/)
struct midiliste;  // a declared MIDI byte list (compiler/)
struct logik;      // a compiled logic declaration (compiler/)

// Number of instruments; every per-instrument array has this many entries,
// indexed by instrument number 0..15. Messages show instrument + 1.
constexpr int kInstrumentCount = 16;
// Number of tone slots of a tone system and of entries of a pattern.
constexpr int kMaxWidth = 72;
// Sounding keys kept per instrument; further keys are ignored (see add_key).
constexpr int kMaxSoundingKeys = 64;
// Pitch-value units per semitone.
constexpr int32_t kUnitsPerSemitone = 16777216;

// A tone system in run-time form.
struct ToneSystem {
  int16_t anchor;  // the key that plays tone 0
  int16_t width;   // tones per period, 1..72
  int32_t period;  // interval value: rise of the pitch from one period to the next
  int32_t tone[kMaxWidth];  // pitch values of one period; 0 = silent; from width on stale
};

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
  action_bundle = 9,  // never produced by the generator; has no effect
  action_case = 10,
  action_midi_out = 11,
};

enum ToneSettingKind {
  tone_silent = 0,     // make the tone silent
  tone_kept = 1,    // leave it
  tone_absolute = 2,   // set it to wert (a pitch value)
  tone_relative = 3,   // add wert (an interval value) to it
};

// One tone setting of a tone-changing action; the n-th element of a list
// applies to ton[n].
struct ToneSetting {
  enum ToneSettingKind kind;
  union {
    struct { int32_t value; } tone_absolute;
    struct { int32_t value; } tone_relative;
  } u;
  ToneSetting* next;
};

struct Action;

// One branch of a case action.
struct CaseBranch {
  int16_t label;
  char is_default;  // non-zero for the default branch
  Action* actions;
  CaseBranch* next;
};

struct HarmonyTrigger;
struct KeyTrigger;
struct MidiTrigger;

// One run-time action. Every numeric argument `wert` refers to a value array
// of 16 entries indexed by instrument: a cached constant (all entries equal)
// or one of the run-time parameter arrays runtime_distance/runtime_center.
struct Action {
  const char* name;  // shown in the action log
  enum ActionKind kind;
  union {
    struct {
      Action* initial_tuning;  // the logic's initial tuning, or none
      // Slots of local_..._triggers: the logic's local trigger lists.
      HarmonyTrigger** local_harmony;
      KeyTrigger** local_keys;
      MidiTrigger** local_midi;
    } action_logic;
    struct { ToneSystem* tone_system; } action_tone_system;
    struct { int16_t* value; } action_anchor_absolute;
    struct { int16_t* value; } action_width_absolute;
    struct { int32_t interval; } action_period_absolute;
    struct { int32_t interval; } action_period_relative;
    struct { int16_t* value; char op; } action_anchor_relative;
    struct { int16_t* value; char op; } action_width_relative;
    struct { ToneSetting* tones; } action_tones_changed;
    struct { int16_t* value; CaseBranch* branches; } action_case;
    struct { midiliste* bytes; } action_midi_out;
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
  logik* logic_to_activate;  // global triggers only: the logic they activate
  HarmonyTrigger* next;
};

// A computer-key trigger.
struct KeyTrigger {
  char key;  // upper case for letters
  const char* name;
  Action* action;
  logik* logic_to_activate;
  KeyTrigger* next;
};

// A MIDI-input trigger: a byte sequence ended by -1 and a scan position in it.
struct MidiTrigger {
  int16_t* first_byte;
  int16_t* scan;
  const char* name;
  Action* action;
  logik* logic_to_activate;
  MidiTrigger* next;
};

// The engine's output interface: where notes and tone-system changes of an
// instrument go. OutGis (engine/out_gis.h) is the one implementation.
class OutDevice {
 public:
  virtual void Open() = 0;
  virtual void Close() = 0;
  // A key of instr starts to sound in tone system tonsys.
  virtual void NoteOn(int16_t instr, const ToneSystem* tonsys, int16_t taste, int16_t velo) = 0;
  virtual void NoteOff(int16_t instr, int16_t taste, int16_t velo) = 0;
  // The tone system of instr has changed: re-pitch what sounds on it.
  virtual void NotesCorrect(int16_t instr, const ToneSystem* tonsys) = 0;
  // A score token that is not a note, handed on by the driver.
  virtual void Gis(GisToken* token, char turn) = 0;
  // The score time has advanced by time.
  virtual void AddTime(frac time) = 0;
  // The action execution ran the action called name on instr (the entry of
  // the action log). Only devices that show actions need it.
  virtual void ActionLogged(int16_t /*instr*/, const char* /*name*/) {}
  // Devices are owned through this interface, so they must be destroyed
  // through it safely.
  virtual ~OutDevice() = default;
};

// A constant value array, shared by every action that uses the constant.
struct ConstantValues {
  int16_t values[kInstrumentCount];
  ConstantValues* next;
};

// The binding of the parameters of a retuning call, one record per argument.
struct ParameterBinding {
  int16_t* values;  // value array of 16 entries
  ParameterBinding* next;
};

// ---------------------------------------------------------------------------
// Pitch conversions and key positions.

// Where a key lies in a tone system: its position 0..width-1 and how many
// periods it lies above (or, negative, below) the period of the anchor.
struct KeyPlace {
  int position;
  int periods;
};

// d = taste - anker; position = d mod breite (non-negative residue),
// perioden = floor(d / breite).
KeyPlace key_place(const ToneSystem& ts, int taste);

// The pitch value of a key: ton[position] + perioden * periode in 32-bit
// arithmetic (wrapping), or 0 when the key's position is silent.
int32_t pitch_of_key(const ToneSystem& ts, int taste);

// Frequency in Hz to pitch value: trunc((ln(f/440) / (ln 2 / 12) + 69) * 2^24).
int32_t pitch_of_frequency(double hz);
// Frequency ratio to interval value: trunc(ln(x) * (12 / ln 2) * 2^24).
int32_t interval_of_ratio(double faktor);
// Whether a frequency or a ratio converts into the 32-bit range (positive,
// finite and small enough). The converters saturate otherwise; the table
// generator refuses such values before converting.
bool frequency_fits(double hz);
bool ratio_fits(double faktor);

// ---------------------------------------------------------------------------
// Global state. Changed by the table generator (trigger lists, local list
// heads, constant cache, routing table), by reset_engine and execute_actions
// (tone systems, trigger hooks, patterns) and by the input analysis (sounding
// keys, patterns, run-time parameters, current instruments, MIDI scan
// positions). The driver fills OutDevices.

// The neutral tone system: every key k sounds at pitch value k * 2^24.
extern const ToneSystem neutral_tone_system;
// Pool of tone-system buffers: 16 in use by the instruments, one spare.
// Every entry starts as neutral_tone_system.
extern ToneSystem tone_system_pool[kInstrumentCount + 1];
// The current tone system of each instrument, an entry of the pool. (Not
// called `tonsystem`: that is the compiler's record of a declared tone
// system, and a variable of the same name would hide it in every file that
// sees both.)
extern ToneSystem* current_tone_system[kInstrumentCount];
// The one pool entry no instrument uses; change_anchor builds into it and swaps.
extern ToneSystem* spare_tone_system;
// Per instrument: number of sounding keys per position of its tone system.
extern Pattern pattern[kInstrumentCount];
// Per instrument: the sounding keys, in no particular order, and their count.
extern int16_t sounding_keys[kInstrumentCount][kMaxSoundingKeys];
extern int16_t sounding_key_count[kInstrumentCount];
// Value arrays of the run-time parameters ABSTAND (number 0) and ZENTRUM (1).
extern int16_t runtime_distance[kInstrumentCount];
extern int16_t runtime_center[kInstrumentCount];
// Per instrument and kind: the trigger list (global triggers of all logics,
// then the hooked local triggers of the active logic).
extern HarmonyTrigger* harmony_triggers[kInstrumentCount];
extern KeyTrigger* key_triggers[kInstrumentCount];
extern MidiTrigger* midi_triggers[kInstrumentCount];
// Per instrument and kind: the link slot after the last global trigger, where
// the local triggers of the active logic are hung. None before the generator ran.
extern HarmonyTrigger** global_harmony_end[kInstrumentCount];
extern KeyTrigger** global_key_end[kInstrumentCount];
extern MidiTrigger** global_midi_end[kInstrumentCount];
// One list head per declared logic (declaration order): its local triggers.
extern HarmonyTrigger** local_harmony_triggers;
extern KeyTrigger** local_key_triggers;
extern MidiTrigger** local_midi_triggers;
// The instrument computer-key input is meant for.
extern int16_t current_key_instrument;
// The instrument of the latest MIDI status byte or score note.
extern int16_t current_midi_instrument;
// The output device of each instrument.
extern OutDevice* OutDevices[kInstrumentCount];
// Output routing per input channel (row = channel - 1): lowest and highest
// output channel, redirection row (-1 none), unused (-1).
extern int16_t channel_routing[kInstrumentCount][4];
// The constant cache: list of constant value arrays.
extern ConstantValues* constant_cache;
// The parameter binding of logic instructions: ABSTAND, then ZENTRUM.
extern ParameterBinding distance_binding;
extern ParameterBinding center_binding;
extern ParameterBinding* runtime_parameter_binding;

// Whether instr is one of the 16 engine instruments. Every engine entry point
// ignores other numbers, so no per-instrument array is indexed outside.
inline bool is_instrument(int instr) { return instr >= 0 && instr < kInstrumentCount; }

}  // namespace kvar
