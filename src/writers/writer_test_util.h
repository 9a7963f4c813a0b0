// Test support for the writers: reports of a performance made from the
// engine's point of view. A test says that a key of an instrument starts or
// stops, or that an instrument's tone system changed, in the voice and with
// the separator it has set; KeyReports numbers the notes, records their
// sources and reports them to the writer as the Performance would: each
// sounding note of an instrument retuned after a change, a silent note
// never again.
#pragma once

#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "engine/engine_performance.h"
#include "engine/performance.h"
#include "writers/note_sources.h"

namespace kvar {
namespace testutil {

class KeyReports {
 public:
  KeyReports(PerformanceListener& writer, NoteSources& sources)
      : writer_(writer), sources_(sources) {}

  // The voice and the separator of the notes that start from now on.
  VoiceId voice;
  const char* sep = nullptr;
  ScoreTime now;

  NoteId note_on(int instr, const ToneSystem* tones, int key) {
    NoteId id = sources_.add(voice, sep);
    Pitch p = PitchInToneSystem(*tones, key);
    sounding_.push_back(Sounding{id, instr, key, voice, p.silent});
    writer_.note_started(now, id, instr, key, p);
    return id;
  }
  // The first sounding note of instr on key in the current voice ends;
  // none, nothing happens.
  void note_off(int instr, int key) {
    for (size_t i = 0; i < sounding_.size(); ++i) {
      Sounding& s = sounding_[i];
      if (s.instr != instr || s.key != key || !(s.voice == voice)) continue;
      NoteId id = s.id;
      sounding_.erase(sounding_.begin() + static_cast<long>(i));
      writer_.note_ended(now, id);
      sources_.remove(id);
      return;
    }
  }
  void notes_correct(int instr, const ToneSystem* tones) {
    writer_.tone_system_changed(now, instr, *tones);
    for (Sounding& s : sounding_) {
      if (s.instr != instr || s.silent) continue;
      Pitch p = PitchInToneSystem(*tones, s.key);
      s.silent = p.silent;
      writer_.note_retuned(now, s.id, p);
    }
  }
  // The id of the first sounding note of key in the current voice, 0 when none.
  NoteId id_of(int key) const {
    for (const Sounding& s : sounding_)
      if (s.key == key && s.voice == voice) return s.id;
    return 0;
  }

 private:
  struct Sounding {
    NoteId id;
    int instr;
    int key;
    VoiceId voice;
    bool silent;
  };
  PerformanceListener& writer_;
  NoteSources& sources_;
  std::vector<Sounding> sounding_;
};

}  // namespace testutil
}  // namespace kvar
