// The GUIDO writer: turns the notes the engine reports into retuned notes of
// the output score. Each note goes to the write head of the voice it was
// read from (its NoteSource); its written key is
// the nearest semitone of its pitch in the tone system in force, and the
// remaining deviation goes into an \alter range. When a tone system changes
// while notes sound, every sounding note of that instrument whose pitch
// changes is ended and continued in a tied piece that carries the new
// deviation.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>

#include "engine/performance.h"
#include "engine/written_pitch.h"
#include "guido/frac.h"
#include "guido/token_tree.h"
#include "heads/write_heads.h"
#include "writers/note_sources.h"

namespace kvar {

// Pitches closer than this (a millionth of a semitone) are the same pitch to
// re-pitching: a sounding note is not split for such a move.
constexpr double PitchUnchanged = 1e-6;

class GuidoWriter : public PerformanceListener {
 public:
  // The writer's heads begin with a root head of identifier id; the output
  // score is the root's chain (TakeScore). The notes reported are looked up
  // in sources, which must outlive the writer.
  GuidoWriter(const char* id, const NoteSources& sources);
  ~GuidoWriter() override;
  // The root write head.
  WriteHead* Head() const { return Heads.First(); }
  GuidoWriter(const GuidoWriter&) = delete;
  GuidoWriter& operator=(const GuidoWriter&) = delete;

  // A note starts: it is written in its voice as the nearest semitone of
  // its pitch, with the rest in an \alter range.
  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  // A retuning while the note sounds: a note whose pitch moves is ended
  // and continued, tied, in a piece that carries the new deviation.
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime time, NoteId id) override;

  // From now on the finished parts of the written score become text as the
  // walk goes on (WriteHead::CompactWrittenText), written in wideSyntax.
  void CompactWrittenText(bool wideSyntax) { Head()->CompactWrittenText(wideSyntax); }
  // The written score's token pool takes its blocks from blocks (see
  // SmallPool::TakeBlocksFrom).
  void TakeBlocksFrom(PoolBlocks* blocks) { Head()->TokenPool().TakeBlocksFrom(blocks); }
  // The written score, once the walk has ended: the root head's chain with
  // the rest comments still waiting at its end, handed over.
  std::unique_ptr<GuidoToken> TakeScore();

  // A score token of voice that is not a note, handed on by the walk.
  void PassToken(const VoiceId& voice, GuidoToken* token, TokenPhase turn);
  // The score time has advanced by time.
  void AddTime(frac time);
  // A rest of the input in voice, with its separator: the comments in it go
  // with the rest that writes its time.
  void RestComment(const VoiceId& voice, const char* sep);

 private:
  // The sounding chord note of a reported note, or none.
  ChordNote* SoundingNote(NoteId id);
  WriteHeadList Heads;
  const NoteSources& Sources;
  DeviationCache Deviations;
};

}  // namespace kvar
