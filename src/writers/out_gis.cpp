// GuidoWriter: the engine's note reports to retuned score notes.
//
// The writer keeps no state of its own beyond the root write head: a note
// that starts finds the write head of its voice, takes a free chord note and
// writes the note there; a note that ends is ended and the head's chord is
// written once nothing of it sounds any more. A retuned note whose pitch
// changes is ended at the current instant and continued with the same
// written key; the chord note ties the pieces together. A note that began
// at this very instant is written afresh instead, and a note whose pitch
// stays goes on whole.
#include "writers/out_gis.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvar {

static_assert(NoKey == kSilentKey, "a silent pitch is written as a rest");

GuidoWriter::GuidoWriter(const char* id, const NoteSources& sources)
    : Heads(std::make_unique<WriteHead>(nullptr, id ? id : "")), Sources(sources) {}

GuidoWriter::~GuidoWriter() = default;

[[gnu::hot]] void GuidoWriter::note_started(ScoreTime, NoteId id, int instrument, int engineKey,
                                            Pitch sounding) {
  const NoteSource* source = Sources.find(id);
  if (!source) return;
  int key;
  double pitch, exact;
  written_key_of(sounding, key, pitch, &exact, &Deviations);
  WriteHead* h = GetMatchingHeader(Heads.Anchor(), source->voice);
  if (!h) return;
  h->CommaAtEnd = false;
  ChordNote* n = h->GetFreeNote();
  n->CheckCloseTie();
  if (n->StartNote(key, pitch, instrument, engineKey, source->separator) == 0)
    n->SoundingPitch = exact;
  n->Note = id;
}

std::unique_ptr<GuidoToken> GuidoWriter::TakeScore() {
  Heads.First()->FlushRestComments();
  return Heads.First()->TakeChain();
}

void GuidoWriter::RestComment(const VoiceId& voice, const char* sep) {
  if (!sep || !std::strpbrk(sep, "(%")) return;  // no head is made for a plain rest
  if (WriteHead* h = GetMatchingHeader(Heads.Anchor(), voice)) h->AddRestComment(sep);
}

[[gnu::hot]] ChordNote* GuidoWriter::SoundingNote(NoteId id) {
  const NoteSource* source = Sources.find(id);
  if (!source) return nullptr;
  // Synced: the note's piece is written with the time it has sounded.
  WriteHead* h = GetMatchingHeader(Heads.Anchor(), source->voice);
  if (!h) return nullptr;
  for (ChordNote* n = h->ChordNotes(); n; n = n->Next.get())
    if (n->Note == id && (n->Status & ChordNote::StatusSounding)) return n;
  return nullptr;
}

[[gnu::hot]] void GuidoWriter::note_ended(ScoreTime, NoteId id) {
  ChordNote* n = SoundingNote(id);
  if (!n) return;
  n->EndNote();
  n->CheckCloseTie();
  if (n->Boss->NoteOn == 0) n->Boss->WriteChord();
}

void GuidoWriter::note_retuned(ScoreTime, NoteId id, Pitch sounding) {
  ChordNote* n = SoundingNote(id);
  if (!n) return;
  if (n->Key == NoKey) return;  // a silent note is never re-struck
  int key;
  double pitch, exact;
  written_key_of(sounding, key, pitch, &exact, &Deviations);
  if (key != NoKey) {
    // A pitch the retuning leaves as it was, or moves by less than a
    // millionth of a semitone (the creep of the fixed-point pitch values),
    // needs no new piece: the note goes on whole, with the deviation it was
    // written with.
    if (std::fabs(exact - n->SoundingPitch) < PitchUnchanged) return;
    // A piece already written with a length is continued, tied, with its
    // written key, and carries the whole change in its deviation. A note
    // that began at this instant has none: it is written afresh as the
    // nearest semitone of its pitch, as every other note is, so the notes
    // of a chord retuned by its last note are spelled alike.
    if (n->HasWrittenPiece()) {
      pitch = pitch + (key - n->Key);
      key = n->Key;
    }
  }
  n->Restrike(key, pitch);
  n->SoundingPitch = exact;
}

void GuidoWriter::PassToken(const VoiceId& voice, GuidoToken* token, TokenPhase turn) {
  PassTokenToHead(Heads.Anchor(), voice, token, turn);
}

[[gnu::hot]] void GuidoWriter::AddTime(frac time) { Heads.First()->AddTime(time); }

}  // namespace kvar
