// Chord notes: writing retuned notes with their \alter and \tie ranges.
//
// A written note is placed at the cursor while it sounds and the cursor moves
// past it only when it ends, so a note that ends at the instant it began can
// be taken out again. \alter ranges stay open over following pieces of the
// same deviation and close when the deviation changes or the chord is
// written; a closing ")" takes over the separator of the token before it, so
// the score's line layout survives the extra brackets.
#include "heads/chord_notes.h"

#include "heads/write_heads.h"

namespace kvar {

namespace {
const frac kZero(0, 1);
}

GuidoNote* NewRest(SmallPool& pool, frac duration, std::string* comments) {
  if (!comments || comments->empty()) return new (pool) GuidoNote("_", nullptr, 0, duration, " ");
  GuidoNote* rest = new (pool) GuidoNote("_", nullptr, 0, duration, comments->c_str());
  comments->clear();
  return rest;
}

bool StrCmp(const char* s1, const char* s2) {
  if (!s1 || !s2) return s1 != s2;
  return std::string(s1) != s2;
}

bool CmpNote(GuidoToken* note1, GuidoToken* note2) {
  if (TypeOfToken(note1) != TokenNote || TypeOfToken(note2) != TokenNote) return false;
  GuidoNote* a = static_cast<GuidoNote*>(note1);
  GuidoNote* b = static_cast<GuidoNote*>(note2);
  return !StrCmp(a->Name, b->Name) && !StrCmp(a->Accidentals, b->Accidentals) &&
         a->Octave == b->Octave;
}

[[gnu::hot]] ChordNote::ChordNote(WriteHead* boss) { Init(boss, boss->CurrentTime); }

// The first voice's leading rest reaches back to the boss's last finished
// token (ChordPos). A further voice is written at the same place, so its rest
// must cover the same span, which is the boss's CurrentTime now.
[[gnu::hot]] ChordNote::ChordNote(ChordNote* first) { Init(first->Boss, first->Boss->CurrentTime); }

[[gnu::hot]] void ChordNote::Init(WriteHead* boss, frac leadingRest) {
  Boss = boss;
  Cursor = Data.Link();
  if (leadingRest != kZero) AddToken(NewRest(boss->TokenPool(), leadingRest, &boss->RestComments));
  CurrentTime = kZero;
  boss->ChordPos = boss->Cursor;
  LastSep = nullptr;
  TieBegin = Cursor;
}

[[gnu::hot]] ChordNote::~ChordNote() {
  // The chord notes after this one go with it, one by one, not by a
  // recursion along Next (most chords of a head have one note).
  if (!Next) return;
  std::unique_ptr<ChordNote> rest = std::move(Next);
  while (rest) rest = std::move(rest->Next);
}

void ChordNote::CountOnTime(FracStep& step) {
  for (ChordNote* n = this; n; n = n->Next.get()) {
    step.AddTo(n->CurrentTime);
  }
}

void ChordNote::AddToken(GuidoToken* token) {
  *Cursor = token;
  Cursor = &token->Next;
  LastSep = &token->Sep;
  CurrentTime = kZero;
}

[[gnu::hot]] int ChordNote::StartNote(int key, double pitch, int instrId, int engineKey,
                                      const char* sep) {
  if (Status & StatusSounding) return 1;
  SepIsPlaceholder = false;
  if (Pitch != pitch && key != NoKey) {
    CheckCloseAlter();
    SepBefore = LastSep;
    AlterBegin = Cursor;
    SmallPool& pool = Boss->TokenPool();
    AddToken(new (pool) GuidoTagBegin(TagAlter, new (pool) GuidoParamReal(pitch, ">("), "<"));
    Status |= StatusAlterOpen;
    Pitch = pitch;
  } else {
    SepBefore = LastSep;
  }
  GuidoNote* note =
      new (Boss->TokenPool()) GuidoNote(key, Boss->GetOctave(), Boss->GetKeySig(), sep);
  *Cursor = note;
  LastSep = &note->Sep;
  InstrId = instrId;
  EngineKey = engineKey;
  Key = key;
  Status |= StatusSounding;
  Boss->NoteOn++;
  if (nTie != 0) nTie++;
  return 0;
}

[[gnu::hot]] int ChordNote::EndNote() {
  if (!(Status & StatusSounding) || TypeOfToken(*Cursor) != TokenNote) return 1;
  Boss->Sync();  // the length it sounded
  GuidoNote* note = static_cast<GuidoNote*>(*Cursor);
  if (CurrentTime != kZero) {
    note->Duration = CurrentTime;
    Cursor = &note->Next;
  } else {
    // Began and ended at the same instant: nothing to write.
    char* removedSep = note->Sep;
    note->Sep = nullptr;
    delete note;
    *Cursor = nullptr;
    if ((Status & StatusAlterOpen) && AlterBegin && *AlterBegin && !(*AlterBegin)->Next) {
      delete *AlterBegin;
      *AlterBegin = nullptr;
      Cursor = AlterBegin;
      Status &= ~StatusAlterOpen;
      Pitch = 0;
    }
    // A continuation taken out again hands the score note's separator back
    // to the piece before it, which only held a blank in its place.
    if (SepIsPlaceholder && SepBefore) {
      Clear(SepBefore);
      *SepBefore = removedSep;
      removedSep = nullptr;
    }
    Clear(&removedSep);
    LastSep = SepBefore;
    SepBefore = nullptr;
    SepIsPlaceholder = false;
    if (nTie != 0) nTie--;
  }
  CurrentTime = kZero;
  Status &= ~StatusSounding;
  Boss->NoteOn--;
  return 0;
}

void ChordNote::CloseRange(GuidoTagBegin* begin) {
  char** last = LastSep;
  GuidoTagEnd* end = new (Boss->TokenPool()) GuidoTagEnd(begin, last ? *last : nullptr);
  if (begin) begin->End = end;
  if (last) Clear(last);
  AddToken(end);
}

[[gnu::hot]] void ChordNote::CheckCloseAlter() {
  if (!(Status & StatusAlterOpen)) return;
  CloseRange(static_cast<GuidoTagBegin*>(*AlterBegin));
  Status &= ~StatusAlterOpen;
  Pitch = 0;
}

[[gnu::hot]] void ChordNote::CheckCloseTie() {
  if (nTie > 1) {
    CheckCloseAlter();
    GuidoTagBegin* tie = new (Boss->TokenPool()) GuidoTagBegin(TagTie, nullptr, "(", *TieBegin);
    *TieBegin = tie;
    CloseRange(tie);
  }
  TieBegin = Cursor;
  nTie = 0;
}

void ChordNote::Restrike(int key, double pitch) {
  if (!(Status & StatusSounding) || TypeOfToken(*Cursor) != TokenNote) return;
  Boss->Sync();  // the length of the piece that ends
  if (RestrikeInPlace(key, pitch)) return;
  GuidoToken* piece = *Cursor;
  char* scoreSep = piece->Sep;
  piece->Sep = CopyText(&Boss->TokenPool(), " ");
  int instrId = InstrId;
  int engineKey = EngineKey;
  // nTie counts the pieces of the note. The sounding piece is counted when
  // the collection starts; after that StartNote counts each new piece. Adding
  // one here on every re-strike would count a piece twice, and a note
  // re-pitched twice at the instant it ends would be left as a tie around a
  // single note.
  if (nTie == 0) nTie = 1;
  // The piece before the new one holds a blank in place of the score
  // note's separator when the sounding piece is kept, and also when the
  // sounding piece, taken out, was itself such a continuation: its removal
  // handed the blank back to the piece before it.
  bool pieceKept = CurrentTime != kZero;  // else EndNote takes it out
  bool placeholder = pieceKept || SepIsPlaceholder;
  EndNote();
  StartNote(key, pitch, instrId, engineKey, scoreSep);
  Clear(&scoreSep);
  SepIsPlaceholder = placeholder;
}

// A retuning fires several times at one instant while the voices of a chord
// change one after the other, and every time each sounding note is
// re-struck. A piece that began at this very instant is then taken out and
// written again with the same written key, and the long way of Restrike
// ends with the same tokens and the same state as before, but for the value
// of an \alter range that holds only this piece. This does that in place:
// - the piece stands alone in its own range (which the long way takes out
//   with it and opens again for a deviation other than 0): the range gets
//   the new value;
// - the piece continues an open range, or stands outside any, and the
//   deviation stays the same: nothing changes but the counts.
// Every other case (another written key, a range to close or to drop)
// takes the long way.
bool ChordNote::RestrikeInPlace(int key, double pitch) {
  if (CurrentTime != kZero || key != Key || key == NoKey) return false;
  bool ownRange =
      (Status & StatusAlterOpen) && AlterBegin && *AlterBegin && Cursor == &(*AlterBegin)->Next;
  if (ownRange) {
    if (pitch == 0) return false;
    GuidoToken* value = static_cast<GuidoTagBegin*>(*AlterBegin)->Params;
    if (TypeOfToken(value) != TokenParamReal || value->Next) return false;
    static_cast<GuidoParamReal*>(value)->x = pitch;
    Pitch = pitch;
  } else if (Pitch != pitch) {
    return false;
  }
  // The counts of the long way: the sounding piece counted, taken out,
  // and its continuation counted while a collection runs.
  int pieces = nTie == 0 ? 1 : nTie;
  pieces -= 1;
  if (pieces != 0) pieces += 1;
  nTie = pieces;
  // The long way hands the blank of the piece before back to it (the same
  // text), which keeps standing in for the score note's separator.
  return true;
}

void ChordNote::SetNoteOn(GuidoToken* note) {
  GuidoNote* n = static_cast<GuidoNote*>(note);
  GuidoNote* copy =
      new (Boss->TokenPool()) GuidoNote(n->Name, n->Accidentals, n->Octave, kZero, n->Sep);
  *Cursor = copy;
  LastSep = &copy->Sep;
  Status |= StatusSounding;
  Boss->NoteOn++;
}

bool ChordNote::HasWrittenPiece() const {
  Boss->Sync();
  return CurrentTime != kZero || nTie != 0;
}

bool ChordNote::SetNoteOff(GuidoToken* note) {
  Boss->Sync();  // the lengths they sounded (all of one head)
  for (ChordNote* c = this; c; c = c->Next.get()) {
    if ((c->Status & StatusSounding) && CmpNote(*c->Cursor, note)) {
      GuidoNote* n = static_cast<GuidoNote*>(*c->Cursor);
      n->Duration = c->CurrentTime;
      c->Cursor = &n->Next;
      c->CurrentTime = kZero;
      c->Status &= ~StatusSounding;
      c->Boss->NoteOn--;
      return true;
    }
  }
  return false;
}

}  // namespace kvar
