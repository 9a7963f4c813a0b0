// Read heads: time-ordered traversal of a score tree.
//
// A walk call visits the flat list of active heads once. Heads waiting for
// their sub heads are skipped; every other head has its remaining time cut by
// the step, reports the phase changes that fall on the new instant, and takes
// up following tokens until one of them needs time again. Sub heads are
// inserted in front of their boss, so they are visited before it in the same
// call and a container that ends at this instant is reported after its
// voices. Nothing here recurses: nesting depth only makes identifiers longer.
#include "heads/read_heads.h"

namespace kvar {

const int ArticulationHold[5] = {80, 100, 90, 90, 60};

namespace {

const frac kZero(0, 1);

// ArticulationHold as reduced fractions, so the sounding part of a long note
// does not overflow on the way to being reduced.
frac HoldShare(int articulation) {
  static const frac shares[5] = {frac(4, 5), frac(1, 1), frac(9, 10), frac(9, 10), frac(3, 5)};
  if (articulation < 0 || articulation > 4) articulation = ARNormal;
  return shares[articulation];
}

bool IsZero(const frac& f) { return f == kZero; }

}  // namespace

void AppendVoiceCode(std::string& id, int k) {
  if (k >= 1 && k <= 254) {
    id += static_cast<char>(k);
    return;
  }
  unsigned v = k < 255 ? 0u : static_cast<unsigned>(k - 255);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>(v % 255 + 1));
    v /= 255;
  } while (v != 0);
  id += static_cast<char>(255);
  id += static_cast<char>(digits.size());
  id += digits;
}

// ---------------------------------------------------------------------------
// GisReadHead

GisReadHead::GisReadHead(GisReadHead* boss, GisToken* cursor, const std::string& id,
                         char singleToken)
    : Boss(boss), Cursor(cursor), Id(id), SingleToken(singleToken) {
  InsertInfrontOf(boss);
}

GisReadHead::~GisReadHead() {
  // The heads behind this one go with it; a loop, since lists can be long.
  GisReadHead* rest = Next;
  Next = nullptr;
  while (rest) {
    GisReadHead* following = rest->Next;
    rest->Next = nullptr;
    delete rest;
    rest = following;
  }
}

GisReadHead* GisReadHead::Build(GisReadHead* boss, GisToken* cursor, const std::string& id,
                                char singleToken) {
  return new GisReadHead(boss, cursor, id, singleToken);
}

void GisReadHead::InsertInfrontOf(GisReadHead* position) {
  if (!position) {
    Next = nullptr;
    Prev = nullptr;
    return;
  }
  Prev = position->Prev;
  if (Prev) *Prev = this;
  Next = position;
  position->Prev = &Next;
}

void GisReadHead::CutOut() {
  if (Prev) *Prev = Next;
  if (Next) Next->Prev = Prev;
  Next = nullptr;
  Prev = nullptr;
}

void GisReadHead::CursorNext() {
  if (!Cursor) return;
  if (SingleToken && Cursor->Type() == GTComma)
    Cursor = nullptr;
  else
    Cursor = Cursor->Next;
}

void GisReadHead::CreateSequenzSubs() {
  nSub = 1;
  std::string id = Id;
  AppendVoiceCode(id, 1);
  Build(this, static_cast<GisSequenz*>(Cursor)->Contents, id, 0);
}

void GisReadHead::CreateSegmentSubs() {
  nSub = 0;
  GisToken* voice = static_cast<GisSegment*>(Cursor)->Contents;
  int k = 0;
  while (voice) {
    ++k;
    nSub = k;
    std::string id = Id;
    AppendVoiceCode(id, k);
    Build(this, voice, id, 1);
    // The next voice starts after the comma that ends this one.
    GisToken* t = voice;
    while (t && t->Type() != GTComma) t = t->Next;
    voice = t ? t->Next : nullptr;
  }
}

void GisReadHead::Read() {
  if (!Cursor) return;
  switch (Cursor->Type()) {
    case GTSequenz:
      CreateSequenzSubs();
      break;
    case GTSegment:
      CreateSegmentSubs();
      break;
    case GTNote:
      Time = static_cast<GisNote*>(Cursor)->Duration;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// GisReadArtHead

GisReadArtHead::GisReadArtHead(GisReadHead* boss, GisToken* cursor, const std::string& id,
                               char singleToken)
    : GisReadHead(boss, cursor, id, singleToken) {
  if (auto* artBoss = dynamic_cast<GisReadArtHead*>(boss)) {
    Intensity = kvar::Copy(artBoss->Intensity);
    Articulation = kvar::Copy(artBoss->Articulation);
    Octave = kvar::Copy(artBoss->Octave);
    Alter = kvar::Copy(artBoss->Alter);
    Box = artBoss->Box;
  }
}

GisReadArtHead::~GisReadArtHead() {
  Erase(Intensity);
  Erase(Articulation);
  Erase(Octave);
  Erase(Alter);
}

GisReadHead* GisReadArtHead::Build(GisReadHead* boss, GisToken* cursor, const std::string& id,
                                   char singleToken) {
  return new GisReadArtHead(boss, cursor, id, singleToken);
}

int GisReadArtHead::GetArticulation() const {
  return Articulation ? Articulation->Data.ch : ARNormal;
}

int GisReadArtHead::GetOctave() const { return Octave ? Octave->Data.i : 0; }

void GisReadArtHead::Read() {
  if (!Cursor) return;
  Turn = 3;
  switch (Cursor->Type()) {
    case GTSequenz:
      CreateSequenzSubs();
      Turn = 2;
      break;
    case GTSegment:
      CreateSegmentSubs();
      Turn = 2;
      break;
    case GTNote: {
      Time2 = static_cast<GisNote*>(Cursor)->Duration;
      Time = Time2 * HoldShare(GetArticulation());
      Time2 = Time2 - Time;
      Turn = 1;
      break;
    }
    case GTTag:
    case GTTagBegin: {
      GisTag* tag = static_cast<GisTag*>(Cursor);
      switch (tag->Id) {
        case 1:  // intens
          if (tag->GetParaType(2) != GTParaStr)
            AddTag(&Intensity, tag)->Data.ch = TruncToInt(GetReal(tag->GetPara(2)) * 127);
          break;
        case 22:  // accent
          AddTag(&Intensity, tag)->Data.ch = 120;
          break;
        case 21:  // stacc
          AddTag(&Articulation, tag)->Data.ch = ARStaccatto;
          break;
        case 23:  // ten
          AddTag(&Articulation, tag)->Data.ch = ARTenuto;
          break;
        case 37:  // oct
          if (tag->GetParaType(1) == GTParaInt)
            AddTag(&Octave, tag)->Data.i = static_cast<GisParaInt*>(tag->GetPara(1))->i;
          break;
        case 50:  // alter
          if (tag->GetParaType(1) != GTParaStr)
            AddTag(&Alter, tag)->Data.i = TruncToInt(GetReal(tag->GetPara(1)) * 8191);
          break;
        default:
          break;
      }
      break;
    }
    case GTTagEnd: {
      GisTagEnd* end = static_cast<GisTagEnd*>(Cursor);
      if (!end->Begin) break;
      switch (end->Begin->Id) {
        case 1:
        case 22:
          EndTag(&Intensity, end);
          break;
        case 21:
        case 23:
          EndTag(&Articulation, end);
          break;
        case 37:
          EndTag(&Octave, end);
          break;
        case 50:
          EndTag(&Alter, end);
          break;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Walks

namespace {

// One phase of an articulated head's current token is over: report it and
// step to the next phase (turn 2 starts the silent part of a note, after
// turn 2 the head moves to the next token).
void NextPhase(GisReadArtHead* h, const PhaseCallback<GisReadArtHead>& proceed) {
  proceed(h, h->Turn);
  h->Turn++;
  if (h->Turn == 2) {
    h->Time = h->Time2;
    h->Time2 = kZero;
  } else if (h->Turn > 2) {
    h->Turn = 0;
    h->CursorNext();
  }
}

// Unlinks a finished head, tells its boss and destroys it.
void Retire(GisReadHead* h) {
  h->CutOut();
  if (h->Boss) h->Boss->nSub--;
  delete h;
}

}  // namespace

frac GisReadArtHeadOn(GisReadArtHead** head, frac dTime,
                      PhaseCallback<GisReadArtHead> proceed) {
  // The list is anchored in a local link of the base type for the duration
  // of the call and handed back to the caller's anchor at the end.
  GisReadHead* anchor = *head;
  if (anchor) anchor->Prev = &anchor;
  frac minTime(-1, 1);
  bool haveMin = false;
  GisReadHead** link = &anchor;
  while (*link) {
    // Every head of a list started from an articulated head is articulated:
    // sub heads are made by their boss's Build.
    GisReadArtHead* h = static_cast<GisReadArtHead*>(*link);
    if (h->nSub > 0) {
      link = &h->Next;
      continue;
    }
    if (h->nSub == 0) {  // all subs finished: the container ends
      proceed(h, h->Turn);
      h->Turn = 0;
      h->CursorNext();
      h->Time = kZero;
    }
    if (!IsZero(h->Time)) {
      h->Time -= dTime;
      if (h->Time <= kZero) {
        h->Time = kZero;
        NextPhase(h, proceed);
      }
    }
    h->nSub = -1;
    bool relinked = false;  // *link now refers to another head
    while (IsZero(h->Time)) {
      if (h->Turn != 0) {
        NextPhase(h, proceed);
      } else if (!h->Cursor) {
        Retire(h);
        relinked = true;
        break;
      } else {
        proceed(h, 0);
        h->Read();
        if (h->nSub != -1) {  // subs start at this same instant
          relinked = true;
          break;
        }
        if (IsZero(h->Time)) {
          h->Turn = 0;
          h->CursorNext();
        }
      }
    }
    if (relinked) continue;
    if (!haveMin || h->Time < minTime) {
      minTime = h->Time;
      haveMin = true;
    }
    link = &h->Next;
  }
  *head = static_cast<GisReadArtHead*>(anchor);
  // The local anchor goes out of scope; the next call anchors the list again.
  if (anchor) anchor->Prev = nullptr;
  return minTime;
}

frac GisReadHeadOn(GisReadHead** head, frac dTime, void (*proceed)(GisReadHead*, char turn)) {
  frac minTime(-1, 1);
  bool haveMin = false;
  if (*head) (*head)->Prev = head;
  GisReadHead** link = head;
  while (*link) {
    GisReadHead* h = *link;
    if (h->nSub > 0) {
      link = &h->Next;
      continue;
    }
    if (h->nSub == 0) {
      proceed(h, 1);
      h->CursorNext();
      h->Time = kZero;
    }
    if (!IsZero(h->Time)) {
      h->Time -= dTime;
      if (h->Time <= kZero) {
        h->Time = kZero;
        proceed(h, 1);
        h->CursorNext();
      }
    }
    h->nSub = -1;
    bool relinked = false;
    while (IsZero(h->Time)) {
      if (!h->Cursor) {
        Retire(h);
        relinked = true;
        break;
      }
      proceed(h, 0);
      h->Read();
      if (h->nSub != -1) {
        relinked = true;
        break;
      }
      if (IsZero(h->Time)) h->CursorNext();
    }
    if (relinked) continue;
    if (!haveMin || h->Time < minTime) {
      minTime = h->Time;
      haveMin = true;
    }
    link = &h->Next;
  }
  return minTime;
}

void GisReadArtDummy(GisReadArtHead*, char) {}
void GisReadDummy(GisReadHead*, char) {}

}  // namespace kvar
