// The Performance: a reader's notes, keys and MIDI bytes played on an Engine,
// reported per note id. See engine_performance.h for how note ids are kept.
#include "engine/engine_performance.h"

namespace kvar {

// A tone of 0 in the table marks a position that does not sound, so p goes back as it was made.
// Otherwise a period of 1200, a place 5 periods up and a tone of 700 give 5 * 1200 + 700 = 6700
// units.
[[gnu::hot]] Pitch PitchInToneSystem(const ToneSystem& tones, int key) {
  KeyPlace place = key_place(tones, key);
  Pitch p;
  int32_t tone = tones.tone[place.position];
  if (tone == 0) return p;  // silent
  p.silent = false;
  p.units = int64_t(tones.period) * place.periods + tone;
  return p;
}

// The engine keeps references to tables and reports_, so tables must outlive the Performance. The
// slots and the note map are built after engine_, which works because the Engine constructor
// reports nothing.
Performance::Performance(const RetuningTables& tables, PerformanceListener& listener)
    : listener_(listener), reports_(*this), engine_(tables, reports_) {
  midi_out_bytes_.reserve(static_cast<size_t>(tables.longest_midi_out));
}

void Performance::reserve_notes(size_t notes) {
  slots_.reserve(notes);
  slot_of_.reserve(notes);
}

// An "&" sends only the character after it to the active logic: in "a&bc", b goes to
// analyse_key_of_kind and a and c to analyse_key. The flag is local, so an "&" at the end of one
// string does not reach into the next.
void Performance::type_keys(ScoreTime time, int instrument, std::string_view keys) {
  now_ = time;
  engine_.key_instrument = static_cast<int16_t>(instrument);
  bool for_logic = false;  // the character before was "&"
  for (char ch : keys) {
    if (ch == '&') {
      for_logic = true;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= '0' && c <= 'z') {
      if (for_logic)
        engine_.analyse_key_of_kind(ch, 0);
      else
        engine_.analyse_key(c);
    }
    // A character outside '0'..'z' uses up the "&" too: in "& a" the space clears it and a is an
    // ordinary key.
    for_logic = false;
  }
}

// The note gets its slot inside play_score_note, when EngineReports::note_on reads pending_note_.
// If the engine ignores the key, no slot is made and the later note_off finds nothing.
[[gnu::hot]] void Performance::note_on(ScoreTime time, NoteId id, int instrument, int key,
                                       int velocity) {
  now_ = time;
  (void)velocity;
  pending_note_ = SoundingNote{id, instrument, key, false};
  pending_slot_ = -1;
  pending_ = true;
  engine_.play_score_note(instrument, key, 0);
  pending_ = false;
}

[[gnu::hot]] void Performance::note_off(ScoreTime time, NoteId id) {
  now_ = time;
  const int* found = slot_of_.find(id);
  if (!found) return;
  // A copy, because the slot is released while the engine call below is still running.
  const SoundingNote note = slots_[static_cast<size_t>(*found)].note;
  pending_note_ = note;
  pending_slot_ = *found;
  pending_ = true;
  engine_.play_score_note(note.instrument, note.key, 2);
  pending_ = false;
}

// The slot released last is reused first: after releasing 1 and then 0, the next two notes get 0
// and 1, and only then does the array grow.
[[gnu::hot]] int Performance::add_sounding(const SoundingNote& note) {
  int slot = free_slot_;
  if (slot >= 0) {
    free_slot_ = slots_[static_cast<size_t>(slot)].next;
  } else {
    slot = static_cast<int>(slots_.size());
    slots_.emplace_back();
  }
  const int l = list_of(note.instrument);
  List& list = sounding_[l];
  // Taken only after emplace_back, which may move the whole array.
  Slot& s = slots_[static_cast<size_t>(slot)];
  s.note = note;
  s.list = l;
  s.previous = list.last;
  s.next = -1;
  if (list.last >= 0)
    slots_[static_cast<size_t>(list.last)].next = slot;
  else
    list.first = slot;
  list.last = slot;
  return slot;
}

// Unlinks the slot only; the caller must also erase the note id from slot_of_, or the id would
// lead to a reused slot.
[[gnu::hot]] void Performance::remove_sounding(int slot) {
  Slot& s = slots_[static_cast<size_t>(slot)];
  List& list = sounding_[s.list];
  if (s.previous >= 0)
    slots_[static_cast<size_t>(s.previous)].next = s.next;
  else
    list.first = s.next;
  if (s.next >= 0)
    slots_[static_cast<size_t>(s.next)].previous = s.previous;
  else
    list.last = s.previous;
  // From here next links free slots, so both neighbours must have been joined first.
  s.next = free_slot_;
  free_slot_ = slot;
}

void Performance::midi_in(ScoreTime time, ByteSpan bytes) {
  now_ = time;
  if (!engine_.hears_midi()) return;
  for (uint8_t b : bytes) engine_.analyse_midi_byte(b);
}

[[gnu::cold]] void Performance::count_if_out_of_range(const ToneSystem& tones, int key) {
  if (!tone_out_of_range(tones, key_place(tones, key).position)) return;
  // Tests the count before the increment, so first keeps the time of the first such note.
  if (out_of_range_.count++ == 0) out_of_range_.first = now_;
}

// Silent notes get a slot and are reported as well, so that their end can be reported. The
// listener gets the reader's instrument and key; the engine's key only sets the pitch.
[[gnu::hot]] void Performance::EngineReports::note_on(int16_t, const ToneSystem* tones, int16_t key,
                                                      int16_t) {
  if (!p_.pending_ || !tones) return;
  SoundingNote note = p_.pending_note_;
  Pitch pitch = PitchInToneSystem(*tones, key);
  note.silent = pitch.silent;
  if (__builtin_expect(pitch.silent, 0)) p_.count_if_out_of_range(*tones, key);
  p_.slot_of_.set(note.id, p_.add_sounding(note));
  p_.listener_.note_started(p_.now_, note.id, note.instrument, note.key, pitch);
}

[[gnu::hot]] void Performance::EngineReports::note_off(int16_t, int16_t, int16_t) {
  // The engine releases a key while the performance ends a note: the one
  // the performance found. A key released by a note's start (the engine
  // never does that) has no slot and is not reported.
  if (!p_.pending_ || p_.pending_slot_ < 0) return;
  NoteId id = p_.pending_note_.id;
  p_.remove_sounding(p_.pending_slot_);
  p_.pending_slot_ = -1;  // reported once
  p_.slot_of_.erase(id);
  p_.listener_.note_ended(p_.now_, id);
}

// The listener hears of the new tone system first, then of each note in starting order.
void Performance::EngineReports::notes_correct(int16_t instr, const ToneSystem* tones) {
  if (!tones || !is_instrument(instr)) return;
  p_.listener_.tone_system_changed(p_.now_, instr, *tones);
  for (int slot = p_.sounding_[instr].first; slot >= 0;) {
    SoundingNote& n = p_.slots_[static_cast<size_t>(slot)].note;
    // Moves on before the silence test, so that continue cannot stay on the same slot.
    slot = p_.slots_[static_cast<size_t>(slot)].next;
    // A retuning that silences a note is reported once with the silent pitch; later ones pass it
    // by, which also keeps it from being counted twice.
    if (n.silent) continue;
    Pitch pitch = PitchInToneSystem(*tones, n.key);
    n.silent = pitch.silent;
    if (pitch.silent) p_.count_if_out_of_range(*tones, n.key);
    p_.listener_.note_retuned(p_.now_, n.id, pitch);
  }
}

// Remembers the instrument because a midi_out report carries none. A null name becomes an empty
// view, as a string_view must not be made from a null pointer.
void Performance::EngineReports::action_run(int instr, const char* name) {
  p_.last_action_instrument_ = instr;
  p_.listener_.action_executed(p_.now_, instr, name ? std::string_view(name) : std::string_view());
}

void Performance::EngineReports::midi_out(const MidiByteList* bytes) {
  // The list's entries are numbers of the program; only byte values are
  // sent. The buffer has room for the tables' longest list (it grows only
  // for tables made by hand that do not say how long theirs are).
  std::vector<uint8_t>& out = p_.midi_out_bytes_;
  // Clearing keeps the capacity. The next report overwrites these bytes, so a listener that needs
  // them later must copy them. Entries 144, 300, -1, 60 go out as 144, 60.
  out.clear();
  for (const MidiByteList* b = bytes; b; b = b->next)
    if (b->midi_bytes >= 0 && b->midi_bytes <= 255)
      out.push_back(static_cast<uint8_t>(b->midi_bytes));
  p_.listener_.midi_out(p_.now_, p_.last_action_instrument_, ByteSpan(out));
}

// Note reports go only to listeners whose hears_notes() was true when they were added; it is not
// asked again. The listeners are not owned and must outlive the fan-out.
[[gnu::hot]] void ListenerFanOut::note_started(ScoreTime t, NoteId id, int instrument, int key,
                                               Pitch pitch) {
  for (PerformanceListener* l : note_listeners_) l->note_started(t, id, instrument, key, pitch);
}
void ListenerFanOut::note_retuned(ScoreTime t, NoteId id, Pitch pitch) {
  for (PerformanceListener* l : note_listeners_) l->note_retuned(t, id, pitch);
}
[[gnu::hot]] void ListenerFanOut::note_ended(ScoreTime t, NoteId id) {
  for (PerformanceListener* l : note_listeners_) l->note_ended(t, id);
}
// This and the two reports below reach every added listener, whether it hears notes or not.
void ListenerFanOut::action_executed(ScoreTime t, int instrument, std::string_view name) {
  for (PerformanceListener* l : listeners_) l->action_executed(t, instrument, name);
}
void ListenerFanOut::tone_system_changed(ScoreTime t, int instrument, const ToneSystem& tones) {
  for (PerformanceListener* l : listeners_) l->tone_system_changed(t, instrument, tones);
}
void ListenerFanOut::midi_out(ScoreTime t, int instrument, ByteSpan bytes) {
  for (PerformanceListener* l : listeners_) l->midi_out(t, instrument, bytes);
}

}  // namespace kvar
