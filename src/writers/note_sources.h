// Where the notes of a GUIDO performance come from. The walk of the score
// numbers every note it plays and records its voice and separator here
// before it hands the note to the engine; the GUIDO writers look the note up
// when the engine reports it, and the walk forgets it once it has ended. So
// the reports need carry nothing of GUIDO, and only the notes that sound are
// held.
#pragma once

#include <cstdint>

#include "engine/note_id_map.h"
#include "engine/performance.h"
#include "heads/voice_id.h"

namespace kvar {

struct NoteSource {
  VoiceId voice;  // the voice the note was read in
  const char* separator =
      nullptr;  // the text before the note in the input (owned by the input tree)
};

class NoteSources {
 public:
  // A new note id for a note of voice with its separator.
  NoteId add(const VoiceId& voice, const char* separator) {
    NoteId id = ++last_;
    notes_.set(id, NoteSource{voice, separator});
    return id;
  }
  // The note's source; none for an id never added or already removed.
  const NoteSource* find(NoteId id) const { return notes_.find(id); }
  void remove(NoteId id) { notes_.erase(id); }

 private:
  NoteId last_ = 0;
  NoteIdMap<NoteSource> notes_;
};

}  // namespace kvar
