// What the MIDI file and the audio hear of a GUIDO score beyond the
// engine's reports: its tempo marks (\tempo with a metronome mark in one of
// its texts) and what each voice's \instr and \intens set for its later
// notes (a General MIDI program, a velocity). The GUIDO walk hands it the
// tags as they begin and each note before it starts; it tells the outputs
// through ScoreDetails, as plain values.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "driver/output_stage.h"
#include "engine/performance.h"
#include "guido/token_tree.h"
#include "heads/voice_id.h"

namespace kvar {

// The tempo a text gives as a metronome mark "n/d = bpm" ("1/4=60",
// "[1/4] = 85", "[/4] = 144", "Allegro [1/8.] = 90"), in microseconds per
// quarter note. False when the text holds no such mark or its tempo does not
// fit a MIDI tempo.
bool TempoOfMetronomeMark(const char* text, int32_t& micros_per_quarter);

class GuidoSound {
 public:
  // details must want the sound (ScoreDetails::WantsSound).
  explicit GuidoSound(ScoreDetails& details) : details_(details) {}

  // The walk calls these only when the MIDI file or the audio hears the
  // score: never in a conversion without them, so they stay off the path
  // of its notes ([[gnu::cold]], see docs/architecture.md).
  //
  // A tag of voice begins at time: \tempo sets the tempo, \instr and
  // \intens the program and velocity of the voice's later notes (by the
  // first text; a name the tables do not know changes nothing).
  [[gnu::cold]] void TagBegins(const VoiceId& voice, const GuidoTag& tag, ScoreTime time);
  // Note id of voice starts next.
  [[gnu::cold]] void NoteBegins(const VoiceId& voice, NoteId id);

 private:
  // What a voice's \instr and \intens set; -1 for nothing.
  struct VoiceSound {
    int program = -1;
    int velocity = -1;
  };
  struct VoiceHash {
    size_t operator()(const VoiceId& voice) const { return VoiceId::HashOf(voice.Node()); }
  };
  ScoreDetails& details_;
  // By voice, so that a score of many voices, each with its tag, finds
  // each voice's at once.
  std::unordered_map<VoiceId, VoiceSound, VoiceHash> voices_;
};

}  // namespace kvar
