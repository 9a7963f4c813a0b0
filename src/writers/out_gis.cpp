// OutGis: engine notes to retuned score notes.
//
// The device keeps no state of its own beyond the root write head: a note-on
// finds the write head of the current voice, takes a free chord note and
// writes the note there; a note-off ends it and writes the head's chord once
// nothing of it sounds any more. Re-pitching (NotesCorrect) ends every
// sounding note of the instrument whose pitch changes at the current instant
// and continues it with the same written key; the chord note ties the pieces
// together. A note that began at this very instant is written afresh
// instead, and a note whose pitch stays goes on whole.
#include "writers/out_gis.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvar {

VoiceId CurrentId;
const char* CurrentSep = nullptr;

namespace {

double RoundDeviation(int32_t rest) {
  double pitch = static_cast<double>(rest) / 16777216.0;
  return std::floor(pitch * 1000000 + 0.5) / 1000000;
}

}  // namespace

double DeviationCache::Deviation(int32_t rest) {
  Entry& e = Entries[(static_cast<uint32_t>(rest) * 2654435761u) >> 22];
  if (e.Rest != rest) {
    e.Pitch = RoundDeviation(rest);
    e.Rest = rest;
  }
  return e.Pitch;
}

void GetKeyPitch(int taste, const ToneSystem& tonsystem, int& key, double& pitch, double* exact,
                 DeviationCache* cache) {
  int breite = tonsystem.width > 0 ? tonsystem.width : 1;
  int d = taste - tonsystem.anchor;
  int index = d % breite;
  int abstand = d / breite;
  if (index < 0) {
    index += breite;
    abstand -= 1;
  }
  int32_t tone = tonsystem.tone[index];
  if (tone == 0) {
    key = NoKey;
    pitch = 0.0;
    if (exact) *exact = 0.0;
    return;
  }
  // The pitch in 1/2^24 semitones is periode * abstand + tone, below 2^49
  // in magnitude (a 32-bit period times a distance of at most 2^17), so it,
  // its whole semitones (truncated towards zero) and the remainder are
  // exact in integers, and each is the same value that the floating-point
  // steps periode / 2^24 * abstand + tone / 2^24, trunc and the difference
  // give, since all of those are exact as well. The integers make the walk
  // over the sounding notes at every retuning shorter than a chain of
  // floating-point steps.
  const int64_t units = int64_t(tonsystem.period) * abstand + tone;
  const int64_t one = int64_t(1) << 24;
  if (exact) *exact = static_cast<double>(units) / static_cast<double>(one);  // exact: below 2^53
  int64_t whole = units / one;
  int64_t rest = units - whole * one;
  if (rest < -one / 2) {
    rest += one;
    whole -= 1;
  } else if (rest > one / 2) {
    rest -= one;
    whole += 1;
  }
  key = static_cast<int>(whole);
  pitch = cache ? cache->Deviation(static_cast<int32_t>(rest)) : RoundDeviation(static_cast<int32_t>(rest));
}

OutGis::OutGis(const char* id) : Head(new GisWriteHead(nullptr, id ? id : "")) {
  Head->Prev = &Head;
}

OutGis::~OutGis() { delete Head; }

void OutGis::Open() {}
void OutGis::Close() {}

void OutGis::note_on(int16_t instr, const ToneSystem* tonsys, int16_t taste, int16_t) {
  if (!tonsys) return;
  int key;
  double pitch, exact;
  GetKeyPitch(taste, *tonsys, key, pitch, &exact, &Deviations);
  GisWriteHead* h = GetMatchingHeader(&Head, CurrentId);
  if (!h) return;
  h->CommaAtEnd = 0;
  ChordNote* n = h->GetFreeNote();
  n->CheckCloseTie();
  if (n->KlgNoteOn(key, pitch, instr, taste, CurrentSep) == 0) n->SoundingPitch = exact;
}

void OutGis::RestComment(const char* sep) {
  if (!sep || !std::strpbrk(sep, "(%")) return;  // no head is made for a plain rest
  if (GisWriteHead* h = GetMatchingHeader(&Head, CurrentId)) h->AddRestComment(sep);
}

void OutGis::note_off(int16_t instr, int16_t taste, int16_t) {
  GisWriteHead* h = GetMatchingHeader(&Head, CurrentId);
  if (!h) return;
  ChordNote* n = h->GetNote(instr, taste);
  if (!n) return;
  n->KlgNoteOff();
  n->CheckCloseTie();
  if (n->Boss->NoteOn == 0) n->Boss->WriteChord();
}

void OutGis::notes_correct(int16_t instr, const ToneSystem* tonsys) {
  if (!tonsys) return;
  // Only heads with chord notes have sounding notes; each is re-struck on
  // its own, so the order of the heads does not matter.
  for (GisWriteHead* h = Head->FirstSounding(); h; h = h->NextSounding) {
    for (ChordNote* n = h->ChordNotes; n; n = n->Next) {
      if (n->InstrId != instr || !(n->Status & ChordNote::StatusSounding)) continue;
      if (n->Key == NoKey) continue;  // a silent note is never re-struck
      int key;
      double pitch, exact;
      GetKeyPitch(n->Taste, *tonsys, key, pitch, &exact, &Deviations);
      if (key != NoKey) {
        // A pitch the retuning leaves as it was, or moves by less than a
        // millionth of a semitone (the creep of the fixed-point pitch
        // values), needs no new piece: the note goes on whole, with the
        // deviation it was written with.
        if (std::fabs(exact - n->SoundingPitch) < PitchUnchanged) continue;
        // A piece already written with a length is continued, tied, with
        // its written key, and carries the whole change in its deviation.
        // A note that began at this instant has none: it is written afresh
        // as the nearest semitone of its pitch, as every other note is, so
        // the notes of a chord retuned by its last note are spelled alike.
        if (n->HasWrittenPiece()) {
          pitch = pitch + (key - n->Key);
          key = n->Key;
        }
      }
      n->Restrike(key, pitch);
      n->SoundingPitch = exact;
    }
  }
}

void OutGis::Gis(GisToken* token, char turn) {
  GisWriteHeadGis(&Head, CurrentId, token, turn);
}

void OutGis::AddTime(frac time) { Head->AddTime(time); }

}  // namespace kvar
