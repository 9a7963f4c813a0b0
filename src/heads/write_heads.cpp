// Write heads: assembling the output score voice by voice.
//
// Every head has a chain and a cursor link into it. Copied tokens are placed
// at the cursor; a copied container stays open at the cursor until its input
// container ends, and then receives the chains of the sub heads, which follow
// their boss in the sorted head list. Collecting nested voices is done with
// an explicit stack, never by recursion, so deep nesting is safe.
//
// The clock counts the time of the whole list once per step; a head's own
// times are its times when it was last used plus what the clock counted
// since (Sync). Only the chord notes of sounding heads are counted at every
// step: they are few, and they are not told when they are used.
#include "heads/write_heads.h"

#include <cstdint>
#include <cstring>
#include <numeric>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace kvar {

// The clock's time is a count of ticks of 1/scale whole notes, the scale a
// multiple of every step's denominator. While the scale and the count stay
// below 2^31, every time of a head (a sum of steps, no later than the
// clock's time) is a reduced fraction of 32-bit parts, so adding the steps
// one by one, as each head once did, gives exactly what one difference of
// the clock's times gives. Steps that would leave that range hand the clock
// over: every head is brought up to date, and from then on every step is
// added to every head, and approximates as it always did.
class WriteClock {
 public:
  bool stepwise = false;
  int64_t scale = 1;
  int64_t ticks = 0;
  frac now;
  GisWriteHead* firstSounding = nullptr;
  GisWriteHead* firstOfClock = nullptr;
};

namespace {

const frac kZero(0, 1);
constexpr int64_t kTickLimit = INT32_MAX;

// The clock's time after the step, when it stays in the exact range.
bool AdvanceClock(WriteClock& clock, const frac& step) {
  int64_t n = step.n, d = step.d;
  if (d == 0) return false;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  if (n < 0) return false;
  int64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  int64_t scale = clock.scale;
  int64_t ticks = clock.ticks;
  if (scale % d != 0) {
    scale = scale / std::gcd(scale, d) * d;
    if (scale > kTickLimit) return false;
    int64_t factor = scale / clock.scale;
    if (ticks > kTickLimit / factor) return false;
    ticks *= factor;
  }
  if (n > kTickLimit) return false;
  int64_t add = n * (scale / d);
  if (add > kTickLimit - ticks) return false;
  ticks += add;
  clock.scale = scale;
  clock.ticks = ticks;
  g = std::gcd(ticks, scale);
  clock.now = frac(ticks / g, scale / g);
  return true;
}

bool IsContainer(GisType t) { return t == GTSequenz || t == GTSegment; }

GisToken** ContentsOf(GisToken* container) {
  if (container->Type() == GTSequenz) return &static_cast<GisSequenz*>(container)->Contents;
  return &static_cast<GisSegment*>(container)->Contents;
}


// What GetMatchingHeader knows about the list it was last asked about (the
// anchor LastAnchor, whose first head was LastFirst): the head it found or
// made last, and every head it found or made there that is still in the
// list, by identifier. Voices ask for their head again and again, and a new
// head's boss is nearly always the head asked for just before, so the lookup
// starts there; a head asked for again is found by its identifier (deeply
// nested voices would otherwise compare the long identifiers of all levels
// above for every token). Set by GetMatchingHeader; a head is forgotten when
// it is linked anew, cut out of its list or destroyed, and everything when
// another list is asked about or the list got another first head.
GisWriteHead** LastAnchor = nullptr;
GisWriteHead* LastFirst = nullptr;
GisWriteHead* LastFound = nullptr;
// The head made last in that list. BossesExact: every head's Boss is still
// the longest head in the list whose identifier is a prefix of its own, as
// it was when the head was made. That holds while every head is made
// before the voices nested in it, and no head leaves the list before them
// (the walk of a new voice after LastMade then climbs the bosses).
GisWriteHead* LastMade = nullptr;
bool BossesExact = false;
std::unordered_map<std::string, GisWriteHead*>* Known =
    new std::unordered_map<std::string, GisWriteHead*>();  // never released: heads may outlive statics

void Remember(GisWriteHead** anchor, GisWriteHead* found) {
  LastAnchor = anchor;
  LastFirst = *anchor;
  LastFound = found;
  (*Known)[found->Id] = found;
}

void Forget(const GisWriteHead* h) {
  if (LastFound == h) LastFound = nullptr;
  if (LastMade == h) LastMade = nullptr;
  if (Known->empty()) return;
  auto known = Known->find(h->Id);
  if (known != Known->end() && known->second == h) Known->erase(known);
}

// Compares the identifier of h with id (idLength bytes), which agree in
// their first `from` bytes: the order, as std::string's, whether h's
// identifier is a prefix of id (equal included), and in shared the length
// of their common beginning. Identifiers are mostly a few bytes: compared
// here rather than by a call.
int CompareId(const GisWriteHead* h, const char* id, size_t idLength, size_t from, bool& prefix,
              size_t& shared) {
  const size_t length = h->Id.size();
  const size_t common = length < idLength ? length : idLength;
  const unsigned char* mine = reinterpret_cast<const unsigned char*>(h->Id.data());
  const unsigned char* wanted = reinterpret_cast<const unsigned char*>(id);
  for (size_t i = from; i < common; ++i) {
    if (mine[i] != wanted[i]) {
      prefix = false;
      shared = i;
      return mine[i] < wanted[i] ? -1 : 1;
    }
  }
  shared = common;
  prefix = length <= idLength;
  return length == idLength ? 0 : (length < idLength ? -1 : 1);
}

// The length of the common beginning of a and b.
size_t SharedLength(const std::string& a, const std::string& b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  size_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  return i;
}

// The last link of a chain: the Next field of its last token, or first.
GisToken** ChainEnd(GisToken** first) {
  while (*first) first = &(*first)->Next;
  return first;
}

}  // namespace

GisWriteHead::GisWriteHead(GisWriteHead* boss, const std::string& id) : Boss(boss), Id(id) {
  Cursor = &Data;
  if (boss) {
    boss->Sync();
    boss->nSub = boss->nSub == -1 ? 1 : boss->nSub + 1;
    CurrentTime = boss->CurrentTime;
    TotalTime = boss->CurrentTime;
    Octave = Copy(boss->Octave);
    Key = Copy(boss->Key);
    Clock = boss->Clock;
  } else {
    Clock = std::make_shared<WriteClock>();
  }
  SyncedAt = Clock->now;
  NextOfClock = Clock->firstOfClock;
  if (NextOfClock) NextOfClock->PrevOfClock = this;
  Clock->firstOfClock = this;
}

GisWriteHead::~GisWriteHead() {
  Forget(this);
  delete ChordNotes;
  ChordNotes = nullptr;
  UpdateSounding();
  if (PrevOfClock)
    PrevOfClock->NextOfClock = NextOfClock;
  else
    Clock->firstOfClock = NextOfClock;
  if (NextOfClock) NextOfClock->PrevOfClock = PrevOfClock;
  Erase(Octave);
  Erase(Key);
  GisWriteHead* rest = Next;
  Next = nullptr;
  while (rest) {
    GisWriteHead* following = rest->Next;
    rest->Next = nullptr;
    delete rest;
    rest = following;
  }
}

void GisWriteHead::InsertAfter(GisWriteHead* position) {
  Forget(this);
  if (!position) {
    Next = nullptr;
    Prev = nullptr;
    return;
  }
  Prev = &position->Next;
  Next = position->Next;
  if (Next) Next->Prev = &Next;
  position->Next = this;
  SharedWithPrev = SharedLength(position->Id, Id);
  if (Next) Next->SharedWithPrev = SharedLength(Id, Next->Id);
}

void GisWriteHead::CutOut() {
  Forget(this);
  // Heads of nested voices that stay would keep this one as their Boss.
  if (Next && Next->SharedWithPrev >= Id.size()) BossesExact = false;
  if (Prev) *Prev = Next;
  if (Next) {
    Next->Prev = Prev;
    // In a sorted list the heads on both sides share the shorter of the two
    // beginnings they share with this one.
    if (SharedWithPrev < Next->SharedWithPrev) Next->SharedWithPrev = SharedWithPrev;
  }
  Next = nullptr;
  Prev = nullptr;
  SharedWithPrev = 0;
}

void GisWriteHead::Sync() {
  if (Clock->stepwise || SyncedAt == Clock->now) return;
  const frac elapsed = Clock->now - SyncedAt;
  TotalTime += elapsed;
  CurrentTime += elapsed;
  SyncedAt = Clock->now;
}

GisWriteHead* GisWriteHead::FirstSounding() const { return Clock->firstSounding; }

void GisWriteHead::UpdateSounding() {
  const bool sounding = ChordNotes != nullptr;
  if (sounding == Sounding) return;
  Sounding = sounding;
  if (sounding) {
    PrevSounding = nullptr;
    NextSounding = Clock->firstSounding;
    if (NextSounding) NextSounding->PrevSounding = this;
    Clock->firstSounding = this;
    return;
  }
  if (PrevSounding)
    PrevSounding->NextSounding = NextSounding;
  else
    Clock->firstSounding = NextSounding;
  if (NextSounding) NextSounding->PrevSounding = PrevSounding;
  NextSounding = PrevSounding = nullptr;
}

int GisWriteHead::GetOctave() const { return Octave ? Octave->Data.i : 0; }
int GisWriteHead::GetKeySig() const { return Key ? Key->Data.i : 0; }

namespace {

GisWriteHead* FindOrMake(GisWriteHead** head, const char* id) {
  if (!*head) return nullptr;
  GisWriteHead* lastHead = nullptr;
  GisWriteHead* boss = nullptr;
  // Every note and token of the score asks here, so the identifier is
  // measured once and a head compared costs one comparison of bytes, which
  // gives the order, whether the head's identifier is a prefix of id and
  // how much of it they share.
  const size_t idLength = std::char_traits<char>::length(id);
  GisWriteHead* start = *head;
  // The head found last answers at once when it is the one asked for. When
  // its identifier is a prefix of id, the walk can start at it: every head
  // before it sorts before id, and a longer prefix of id would sort after
  // it, so the walk finds the same boss and the same place. Without this,
  // deeply nested voices made every lookup walk and compare all the heads
  // of all the levels above.
  if (LastAnchor != head || LastFirst != *head) {
    LastAnchor = head;
    LastFirst = *head;
    LastFound = nullptr;
    LastMade = nullptr;
    BossesExact = !(*head)->Next;  // a list of one head, as every list begins
    Known->clear();
  }
  if (LastFound) {
    bool prefix;
    size_t shared;
    int order = CompareId(LastFound, id, idLength, 0, prefix, shared);
    if (order == 0) return LastFound;
    if (prefix) start = LastFound;
  }
  if (!Known->empty()) {
    auto known = Known->find(std::string(id, idLength));
    if (known != Known->end()) {
      LastFound = known->second;
      return known->second;
    }
  }
  // A new voice after the one made last (its next sibling, mostly) can
  // start the walk at that head when it sorts before id: every head before
  // it that is a prefix of id is one of its own prefixes, and so no longer
  // than what the two share; with exact bosses the longest of them is the
  // first boss up its chain that short. Without this, each new voice of a
  // segment with many voices walked past all the voices before it.
  if (LastMade && BossesExact && LastMade != start) {
    bool prefix;
    size_t shared;
    if (CompareId(LastMade, id, idLength, 0, prefix, shared) < 0 &&
        (start == *head || LastMade->Id.compare(start->Id) > 0)) {
      GisWriteHead* b = LastMade->Boss;
      while (b && b->Id.size() > shared) b = b->Boss;
      start = LastMade;
      boss = b;
    }
  }
  // What the next head shares with the last one passed (SharedWithPrev)
  // often decides without a comparison: less, and it differs from id where it
  // rises above the last head, so it sorts after id; more, and it differs
  // from id where the last head does, so it sorts before id and is no
  // prefix of it. Only an equal length needs the bytes after it compared.
  // Without this, the siblings of a deeply nested voice compared the long
  // identifiers of every head above them, for each new sibling.
  size_t shared = 0;  // what the head passed last shares with id
  for (GisWriteHead* h = start; h; h = h->Next) {
    if (lastHead) {
      if (h->SharedWithPrev < shared) break;
      if (h->SharedWithPrev > shared) {
        lastHead = h;
        continue;
      }
    }
    bool prefix;
    size_t sharedHere;
    int order = CompareId(h, id, idLength, lastHead ? shared : 0, prefix, sharedHere);
    if (order == 0) {
      Remember(head, h);
      return h;
    }
    if (prefix && (!boss || h->Id.size() > boss->Id.size())) boss = h;
    if (order > 0) break;
    lastHead = h;
    shared = sharedHere;
  }
  GisWriteHead* made = new GisWriteHead(boss, id);
  if (!boss) made->ShareClockOf(*head);
  if (lastHead) {
    made->InsertAfter(lastHead);
  } else {
    made->Prev = head;
    made->Next = *head;
    (*head)->Prev = &made->Next;
    (*head)->SharedWithPrev = SharedLength(made->Id, (*head)->Id);
    *head = made;
  }
  Remember(head, made);
  LastMade = made;
  // Made after voices nested in it: their bosses are no longer the longest.
  if (made->Next && made->Next->SharedWithPrev >= made->Id.size()) BossesExact = false;
  return made;
}

}  // namespace

GisWriteHead* GetMatchingHeader(GisWriteHead** head, const char* id) {
  GisWriteHead* h = FindOrMake(head, id);
  if (h) h->Sync();
  return h;
}

int GisWriteHeadGis(GisWriteHead** head, const char* id, GisToken* token, char turn) {
  GisWriteHead* h = GetMatchingHeader(head, id);
  return h ? h->ProceedGis(token, turn) : 3;
}

void GisWriteHead::PlaceAndPass(GisToken* token) {
  *Cursor = token;
  Cursor = &token->Next;
}

void GisWriteHead::ShareClockOf(const GisWriteHead* other) {
  if (other->Clock == Clock) return;
  if (PrevOfClock)
    PrevOfClock->NextOfClock = NextOfClock;
  else
    Clock->firstOfClock = NextOfClock;
  if (NextOfClock) NextOfClock->PrevOfClock = PrevOfClock;
  Clock = other->Clock;
  SyncedAt = Clock->now;
  PrevOfClock = nullptr;
  NextOfClock = Clock->firstOfClock;
  if (NextOfClock) NextOfClock->PrevOfClock = this;
  Clock->firstOfClock = this;
}

int GisWriteHead::ProceedGis(GisToken* token, char turn) {
  if (turn == 1) return 0;
  Sync();
  CommaAtEnd = 0;
  if (turn == 0) {
    int closed = CloseCurrentToken(1);
    if (closed != 0) return closed;
    switch (GetGisType(token)) {
      case GTNull:
        return 3;
      case GTUnknown:
        PlaceAndPass(token->Copy());
        break;
      case GTSequenz: {
        GisSequenz* copy = new GisSequenz(nullptr, token->Sep);
        copy->Sep2 = CopyText(static_cast<GisSequenz*>(token)->Sep2);
        *Cursor = copy;
        break;
      }
      case GTSegment: {
        GisSegment* copy = new GisSegment(nullptr, token->Sep);
        copy->Sep2 = CopyText(static_cast<GisSegment*>(token)->Sep2);
        *Cursor = copy;
        break;
      }
      case GTTag:
      case GTTagBegin: {
        GisTag* tag = static_cast<GisTag*>(token);
        GisToken* copy = tag->Copy();
        // Stack entries are keyed by the input tag, which is what the input's
        // range end refers to; its copy in the output has the same type.
        if (tag->Id == 37 && tag->GetParaType(1) == GTParaInt)
          AddTag(&Octave, tag)->Data.i = static_cast<GisParaInt*>(tag->GetPara(1))->i;
        if (tag->Id == 36 && tag->GetParaType(1) == GTParaInt)
          AddTag(&Key, tag)->Data.i = static_cast<GisParaInt*>(tag->GetPara(1))->i;
        if (tag->Type() == GTTagBegin)
          OpenRanges.emplace_back(static_cast<GisTagBegin*>(tag), static_cast<GisTagBegin*>(copy));
        PlaceAndPass(copy);
        break;
      }
      case GTTagEnd: {
        GisTagEnd* end = static_cast<GisTagEnd*>(token);
        GisTagBegin* copiedBegin = nullptr;
        for (auto it = OpenRanges.rbegin(); it != OpenRanges.rend(); ++it) {
          if (it->first == end->Begin) {
            copiedBegin = it->second;
            OpenRanges.erase(std::next(it).base());
            break;
          }
        }
        GisTagEnd* copy = new GisTagEnd(copiedBegin, token->Sep);
        if (copiedBegin) copiedBegin->End = copy;
        PlaceAndPass(copy);
        if (end->Begin && end->Begin->Id == 37) EndTag(&Octave, end);
        if (end->Begin && end->Begin->Id == 36) EndTag(&Key, end);
        break;
      }
      case GTNote: {
        ChordNote* n = GetFreeNote();
        if (!n) return 1;
        n->SetNoteOn(token);
        break;
      }
      case GTParaInt:
      case GTParaReal:
      case GTParaStr:
        return 4;
      case GTComma:
        PlaceAndPass(new GisComma(token->Sep));
        CommaAtEnd = 1;
        break;
    }
    return 0;
  }
  // turn 2: a token ends
  if (!token) return 3;
  GisType atCursor = GetGisType(*Cursor);
  if (atCursor != token->Type() && token->Type() != GTNote) return 2;
  if (token->Type() != GTNote) return CloseCurrentToken(1);
  int result = 1;
  if (ChordNotes) result = ChordNotes->SetNoteOff(token) ? 0 : 1;
  if (ChordNotes && NoteOn == 0) WriteChord();
  return result;
}

int GisWriteHead::CloseCurrentToken(char insertRest) {
  Sync();
  if (ChordNotes) {
    WriteChord();
    return 0;
  }
  switch (GetGisType(*Cursor)) {
    case GTNull:
      if (insertRest && CurrentTime != kZero) {
        PlaceAndPass(new GisNote("_", "", 0, CurrentTime,
                                 RestComments.empty() ? " " : RestComments.c_str()));
        RestComments.clear();
        CurrentTime = kZero;
      }
      return 0;
    case GTSequenz:
    case GTSegment:
      CloseSubs();
      CurrentTime = kZero;
      Cursor = &(*Cursor)->Next;
      return 0;
    case GTNote:
    case GTComma:
      return 0;
    default:
      return 1;
  }
}

void GisWriteHead::AddRestComment(const char* sep) {
  if (sep && std::strpbrk(sep, "(%")) RestComments += sep;
}

void GisWriteHead::FlushRestComments() {
  if (RestComments.empty()) return;
  GisToken** end = ChainEnd(&Data);
  *end = new GisToken(RestComments.c_str());
  RestComments.clear();
}

int GisWriteHead::ReadyForBoss() {
  CloseCurrentToken(0);
  return 0;
}

int GisWriteHead::CloseSubs() {
  Sync();
  if (!IsContainer(GetGisType(*Cursor))) return nSub;
  // One frame per head whose open container is being filled: where the next
  // voice goes, whether that voice needs a comma in front of it, whether a
  // voice collected so far reaches the container's end, and the time after
  // the last token of the voice collected last.
  struct Frame {
    GisWriteHead* head;
    GisToken** place;
    bool commaPending;
    bool reachesEnd;
    frac tail;
    std::string comments;  // rest comments of the voices collected, not yet placed
  };
  // Rest comments not taken by a rest stand on their own, where they are.
  auto placeComments = [](Frame& f) {
    if (f.comments.empty()) return;
    *f.place = new GisToken(f.comments.c_str());
    f.place = &(*f.place)->Next;
    f.comments.clear();
  };
  // Rests are not copied, so a voice that ends with rests ends early in its
  // chain. That is harmless while another voice fills the container, but
  // when none does the container would come out shorter than it is and
  // everything after it would move earlier. Voices that end with a comma
  // have their rests written before it, so only the last voice can fall
  // short: it gets a rest up to the container's end, or, when it has no
  // chain at all (rests only), a rest as long as the container.
  auto fillToEnd = [&placeComments](Frame& f) {
    const frac& length = f.head->CurrentTime;  // since the container was opened
    if (!f.reachesEnd && length != kZero) {
      *f.place = NewRest(f.commaPending ? f.tail : length, &f.comments);
      f.place = &(*f.place)->Next;
    }
    placeComments(f);
  };
  std::vector<Frame> frames{{this, ContentsOf(*Cursor), false, false, kZero, {}}};
  for (;;) {
    Frame& f = frames.back();
    GisWriteHead* boss = f.head;
    GisWriteHead* h = boss->Next;
    if (h && boss->nSub > 0 && h->Boss == boss) {
      h->Sync();
      if (h->ChordNotes) {
        h->WriteChord();
      } else if (IsContainer(GetGisType(*h->Cursor))) {
        // The sub head's own container is still open: fill it first.
        if (h->Next && h->nSub > 0 && h->Next->Boss == h) {
          frames.push_back({h, ContentsOf(*h->Cursor), false, false, kZero, {}});
          continue;
        }
        h->CurrentTime = kZero;
        h->Cursor = &(*h->Cursor)->Next;
      }
      if (h->Data) {
        placeComments(f);
        if (f.commaPending) {
          *f.place = new GisComma(" ");
          f.place = &(*f.place)->Next;
        }
        // Once the head's last token is closed its cursor is the last link
        // of its chain, which saves walking a voice of perhaps a million
        // tokens to find the end; in any other state the walk finds it.
        GisToken** end = h->Cursor != &h->Data && !*h->Cursor ? h->Cursor : nullptr;
        *f.place = h->Data;
        h->Data = nullptr;
        f.place = end ? end : ChainEnd(f.place);
        f.commaPending = !h->CommaAtEnd;
        if (h->CurrentTime == kZero) f.reachesEnd = true;
        f.tail = h->CurrentTime;
      }
      f.comments += h->RestComments;
      boss->nSub--;
      h->CutOut();
      delete h;
      continue;
    }
    fillToEnd(f);
    if (frames.size() == 1) return nSub;
    // An inner container is complete; close it as CloseCurrentToken would.
    boss->CurrentTime = kZero;
    boss->Cursor = &(*boss->Cursor)->Next;
    frames.pop_back();
  }
}

ChordNote* GisWriteHead::GetFreeNote() {
  Sync();
  if (!ChordNotes) {
    ChordNotes = new ChordNote(this);
    UpdateSounding();
    return ChordNotes;
  }
  ChordNote* last = nullptr;
  for (ChordNote* n = ChordNotes; n; n = n->Next) {
    if (!(n->Status & ChordNote::StatusSounding)) {
      if (n->CurrentTime != kZero) n->AddGis(NewRest(n->CurrentTime, &RestComments));
      return n;
    }
    last = n;
  }
  last->Next = new ChordNote(ChordNotes);
  return last->Next;
}

ChordNote* GisWriteHead::GetNote(int instrId, int taste) {
  for (ChordNote* n = ChordNotes; n; n = n->Next)
    if (n->InstrId == instrId && n->Taste == taste) return n;
  return nullptr;
}

void GisWriteHead::AddTime(frac dTime) {
  WriteClock& clock = *Clock;
  FracStep step(dTime);
  if (!clock.stepwise && !AdvanceClock(clock, dTime)) {
    // Hand over: every head is brought up to date, and from now on counts
    // every step itself.
    for (GisWriteHead* h = clock.firstOfClock; h; h = h->NextOfClock) h->Sync();
    clock.stepwise = true;
  }
  if (clock.stepwise) {
    for (GisWriteHead* h = clock.firstOfClock; h; h = h->NextOfClock) {
      step.AddTo(h->TotalTime);
      step.AddTo(h->CurrentTime);
    }
  }
  for (GisWriteHead* h = clock.firstSounding; h; h = h->NextSounding)
    h->ChordNotes->CountOnTime(step);
}

void GisWriteHead::WriteChord() {
  if (!ChordNotes) return;
  Sync();
  // Every chord note's chain is made complete first. A note still sounding
  // when the chord must be written (the voice moves on) ends here.
  // This runs for every written note, and almost always one voice has
  // tokens; the list of voices is only made when there are more.
  ChordNote* single = nullptr;
  size_t withTokens = 0;
  for (ChordNote* n = ChordNotes; n; n = n->Next) {
    if (n->Status & ChordNote::StatusSounding) n->KlgNoteOff();
    n->CheckCloseAlter();
    n->CheckCloseTie();
    if (n->Data && withTokens++ == 0) single = n;
  }
  GisToken* first = nullptr;
  GisToken** end = nullptr;
  if (withTokens == 1) {
    first = single->Data;
    end = ChainEnd(single->Cursor);
    single->Data = nullptr;
  } else if (withTokens > 1) {
    std::vector<ChordNote*> voices;
    for (ChordNote* n = ChordNotes; n; n = n->Next)
      if (n->Data) voices.push_back(n);
    // Simultaneous notes of one voice: a chord, one segment voice per chord
    // note. The separator of each voice's last token moves behind the comma
    // (or the closing brace) that follows it.
    GisSegment* chord = new GisSegment(nullptr);
    GisToken** place = &chord->Contents;
    for (size_t k = 0; k < voices.size(); ++k) {
      *place = voices[k]->Data;
      voices[k]->Data = nullptr;
      GisToken* last = *place;
      while (last->Next) last = last->Next;
      char* sep = last->Sep;
      last->Sep = nullptr;
      if (k + 1 < voices.size()) {
        GisComma* comma = new GisComma(sep ? sep : " ");
        last->Next = comma;
        place = &comma->Next;
      } else {
        chord->Sep2 = CopyText(sep);
      }
      Clear(&sep);
    }
    first = chord;
    end = &chord->Next;
  }
  if (first) {
    GisToken** at = ChordPos ? ChordPos : Cursor;
    bool cursorAtChord = Cursor == at;
    *end = *at;
    *at = first;
    if (cursorAtChord) Cursor = end;
  }
  delete ChordNotes;
  ChordNotes = nullptr;
  UpdateSounding();
  NoteOn = 0;
  CurrentTime = kZero;
}

}  // namespace kvar
