// The run-time model of the retuning engine: the records the table generator
// builds from the compiled declarations (actions, tone systems in fixed-point
// form, harmony patterns, triggers), the output interface OutDevice, the
// global per-instrument state and the pitch conversions.
//
// All run-time pitch arithmetic is integer arithmetic on one scale: a pitch
// value is a 32-bit signed number of 1/2^24 semitones on the key-number scale,
// 69 semitones being 440 Hz; 0 means "no tone". Intervals (differences of
// pitch values, periods) use the same unit. The position and pitch of a key in
// a tone system are defined here once (`lage_der_taste`, `tonhoehe_der_taste`)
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
constexpr int ANZAHL_INSTRUMENTE = 16;
// Number of tone slots of a tone system and of entries of a pattern.
constexpr int MAX_BREITE = 72;
// Sounding keys kept per instrument; further keys are ignored (see add_key).
constexpr int MAX_LIEGENDE_TASTEN = 64;
// Pitch-value units per semitone.
constexpr int32_t EINHEITEN_PRO_HALBTON = 16777216;

// A tone system in run-time form.
struct TSYS {
  int16_t anker;    // the key that plays tone 0
  int16_t breite;   // tones per period, 1..72
  int32_t periode;  // interval value: rise of the pitch from one period to the next
  int32_t ton[MAX_BREITE];  // pitch values of one period; 0 = silent; from breite on stale
};

// A harmony pattern, indexed by position in the tone system. As the
// comparison pattern of a trigger: 0 = don't care, 1 = no key may sound there,
// 2 = a key must sound there. As an instrument's run-time pattern: the number
// of sounding keys at that position.
struct PTRN {
  int16_t tonigkeit[MAX_BREITE];
};

enum aufruf_typ {
  aufruf_logik = 0,
  aufruf_tonsystem = 1,
  aufruf_umst_taste_abs = 2,
  aufruf_umst_breite_abs = 3,
  aufruf_umst_wiederholung_abs = 4,
  aufruf_umst_wiederholung_rel = 5,
  aufruf_umst_taste_rel = 6,
  aufruf_umst_breite_rel = 7,
  aufruf_umst_toene_veraendert = 8,
  aufruf_umst_umst_bund = 9,  // never produced by the generator; has no effect
  aufruf_umst_umst_case = 10,
  aufruf_midi_out = 11,
};

enum ton_einstell_typ {
  einstell_stumm = 0,     // make the tone silent
  einstell_gleich = 1,    // leave it
  einstell_absolut = 2,   // set it to wert (a pitch value)
  einstell_relativ = 3,   // add wert (an interval value) to it
};

// One tone setting of a tone-changing action; the n-th element of a list
// applies to ton[n].
struct ton_einstell {
  enum ton_einstell_typ ton_einstell_typ;
  union {
    struct { int32_t wert; } einstell_absolut;
    struct { int32_t wert; } einstell_relativ;
  } u;
  ton_einstell* next;
};

struct do_aktion;

// One branch of a case action.
struct case_element {
  int16_t case_wert;
  char is_default;  // non-zero for the default branch
  do_aktion* case_aktion;
  case_element* next;
};

struct harmonie_ereignis;
struct keyboard_ereignis;
struct midi_ereignis;

// One run-time action. Every numeric argument `wert` refers to a value array
// of 16 entries indexed by instrument: a cached constant (all entries equal)
// or one of the run-time parameter arrays laufzeit_abstand/laufzeit_zentrum.
struct do_aktion {
  const char* name;  // shown in the action log
  enum aufruf_typ aufruf_typ;
  union {
    struct {
      do_aktion* einstimmung;  // the logic's initial tuning, or none
      // Slots of first_lokal_...: the logic's local trigger lists.
      harmonie_ereignis** lokal_harmonie;
      keyboard_ereignis** lokal_keyboard;
      midi_ereignis** lokal_midi;
    } aufruf_logik;
    struct { TSYS* tonsystem; } aufruf_tonsystem;
    struct { int16_t* wert; } aufruf_umst_taste_abs;
    struct { int16_t* wert; } aufruf_umst_breite_abs;
    struct { int32_t faktor; } aufruf_umst_wiederholung_abs;
    struct { int32_t faktor; } aufruf_umst_wiederholung_rel;
    struct { int16_t* wert; char rechenzeichen; } aufruf_umst_taste_rel;
    struct { int16_t* wert; char rechenzeichen; } aufruf_umst_breite_rel;
    struct { ton_einstell* tonliste; } aufruf_umst_toene_veraendert;
    struct { int16_t* wert; case_element* umst_case; } aufruf_umst_umst_case;
    struct { midiliste* out_liste; } aufruf_midi_out;
  } u;
  do_aktion* next;
};

// A harmony trigger.
struct harmonie_ereignis {
  PTRN* pattern;          // comparison pattern; none for a default trigger
  char ist_harmonieform;  // 0 harmony, 1 harmony form (any shift), 2 default trigger
  int16_t vortaste;       // required position of the lowest key, -1 = none
  int16_t nachtaste;      // required position of the highest key, -1 = none
  const char* name;       // the logic the trigger belongs to
  do_aktion* aktion;
  logik* the_logik_to_expand;  // global triggers only: the logic they activate
  harmonie_ereignis* next;
};

// A computer-key trigger.
struct keyboard_ereignis {
  char taste;  // upper case for letters
  const char* name;
  do_aktion* aktion;
  logik* the_logik_to_expand;
  keyboard_ereignis* next;
};

// A MIDI-input trigger: a byte sequence ended by -1 and a scan position in it.
struct midi_ereignis {
  int16_t* first_pos;
  int16_t* scan_pos;
  const char* name;
  do_aktion* aktion;
  logik* the_logik_to_expand;
  midi_ereignis* next;
};

// The engine's output interface: where notes and tone-system changes of an
// instrument go. OutGis (engine/out_gis.h) is the one implementation.
class OutDevice {
 public:
  virtual void Open() = 0;
  virtual void Close() = 0;
  // A key of instr starts to sound in tone system tonsys.
  virtual void NoteOn(int16_t instr, const TSYS* tonsys, int16_t taste, int16_t velo) = 0;
  virtual void NoteOff(int16_t instr, int16_t taste, int16_t velo) = 0;
  // The tone system of instr has changed: re-pitch what sounds on it.
  virtual void NotesCorrect(int16_t instr, const TSYS* tonsys) = 0;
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
struct cache_konstanten {
  int16_t konstante[ANZAHL_INSTRUMENTE];
  struct cache_konstanten* next;
};

// The binding of the parameters of a retuning call, one record per argument.
struct interpreter_parameter_liste {
  int16_t* werte_feld;  // value array of 16 entries
  interpreter_parameter_liste* next;
};

// ---------------------------------------------------------------------------
// Pitch conversions and key positions.

// Where a key lies in a tone system: its position 0..breite-1 and how many
// periods it lies above (or, negative, below) the period of the anchor.
struct tasten_lage {
  int position;
  int perioden;
};

// d = taste - anker; position = d mod breite (non-negative residue),
// perioden = floor(d / breite).
tasten_lage lage_der_taste(const TSYS& ts, int taste);

// The pitch value of a key: ton[position] + perioden * periode in 32-bit
// arithmetic (wrapping), or 0 when the key's position is silent.
int32_t tonhoehe_der_taste(const TSYS& ts, int taste);

// Frequency in Hz to pitch value: trunc((ln(f/440) / (ln 2 / 12) + 69) * 2^24).
int32_t tonhoehe_aus_frequenz(double hz);
// Frequency ratio to interval value: trunc(ln(x) * (12 / ln 2) * 2^24).
int32_t intervall_aus_faktor(double faktor);
// Whether a frequency or a ratio converts into the 32-bit range (positive,
// finite and small enough). The converters saturate otherwise; the table
// generator refuses such values before converting.
bool frequenz_passt(double hz);
bool faktor_passt(double faktor);

// ---------------------------------------------------------------------------
// Global state. Changed by the table generator (trigger lists, local list
// heads, constant cache, routing table), by global_reset and execute_aktion
// (tone systems, trigger hooks, patterns) and by the input analysis (sounding
// keys, patterns, run-time parameters, current instruments, MIDI scan
// positions). The driver fills OutDevices.

// The neutral tone system: every key k sounds at pitch value k * 2^24.
extern const TSYS tonsystem_init;
// Pool of tone-system buffers: 16 in use by the instruments, one spare.
// Every entry starts as tonsystem_init.
extern TSYS tonsystem_memory[ANZAHL_INSTRUMENTE + 1];
// The current tone system of each instrument, an entry of the pool. (Not
// called `tonsystem`: that is the compiler's record of a declared tone
// system, and a variable of the same name would hide it in every file that
// sees both.)
extern TSYS* aktuelles_tonsystem[ANZAHL_INSTRUMENTE];
// The one pool entry no instrument uses; change_anker builds into it and swaps.
extern TSYS* freies_tonsystem;
// Per instrument: number of sounding keys per position of its tone system.
extern PTRN pattern[ANZAHL_INSTRUMENTE];
// Per instrument: the sounding keys, in no particular order, and their count.
extern int16_t liegende_tasten[ANZAHL_INSTRUMENTE][MAX_LIEGENDE_TASTEN];
extern int16_t liegende_tasten_max[ANZAHL_INSTRUMENTE];
// Value arrays of the run-time parameters ABSTAND (number 0) and ZENTRUM (1).
extern int16_t laufzeit_abstand[ANZAHL_INSTRUMENTE];
extern int16_t laufzeit_zentrum[ANZAHL_INSTRUMENTE];
// Per instrument and kind: the trigger list (global triggers of all logics,
// then the hooked local triggers of the active logic).
extern harmonie_ereignis* first_harmonie[ANZAHL_INSTRUMENTE];
extern keyboard_ereignis* first_keyboard[ANZAHL_INSTRUMENTE];
extern midi_ereignis* first_midi[ANZAHL_INSTRUMENTE];
// Per instrument and kind: the link slot after the last global trigger, where
// the local triggers of the active logic are hung. None before the generator ran.
extern harmonie_ereignis** last_global_harmonie[ANZAHL_INSTRUMENTE];
extern keyboard_ereignis** last_global_keyboard[ANZAHL_INSTRUMENTE];
extern midi_ereignis** last_global_midi[ANZAHL_INSTRUMENTE];
// One list head per declared logic (declaration order): its local triggers.
extern harmonie_ereignis** first_lokal_harmonie;
extern keyboard_ereignis** first_lokal_keyboard;
extern midi_ereignis** first_lokal_midi;
// The instrument computer-key input is meant for.
extern int16_t aktuelles_keyboard_instrument;
// The instrument of the latest MIDI status byte or score note.
extern int16_t aktuelles_midi_instrument;
// The output device of each instrument.
extern OutDevice* OutDevices[ANZAHL_INSTRUMENTE];
// Output routing per input channel (row = channel - 1): lowest and highest
// output channel, redirection row (-1 none), unused (-1).
extern int16_t ausgabe_instrument[ANZAHL_INSTRUMENTE][4];
// The constant cache: list of constant value arrays.
extern struct cache_konstanten* cache_konstanten;
// The parameter binding of logic instructions: ABSTAND, then ZENTRUM.
extern interpreter_parameter_liste abstands_knoten;
extern interpreter_parameter_liste zentrums_knoten;
extern interpreter_parameter_liste* start_parameter_liste;

// Whether instr is one of the 16 engine instruments. Every engine entry point
// ignores other numbers, so no per-instrument array is indexed outside.
inline bool ist_instrument(int instr) { return instr >= 0 && instr < ANZAHL_INSTRUMENTE; }

}  // namespace kvar
