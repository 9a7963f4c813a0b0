// Read heads: time-ordered traversal of a score tree.
//
// At every instant the heads whose phase ends there report it and take up
// following tokens until one of them needs time again; heads waiting for
// their sub heads and heads in the middle of a phase do nothing. Sub heads
// are inserted in front of their boss, so they are taken before it at the
// same instant and a container that ends at this instant is reported after
// its voices. The order in which the heads of one instant are taken is the
// order of the list, because it decides which note of a chord reaches the
// engine first.
//
// The articulated walk keeps a calendar (ReadWalk): every head that reads
// has the instant at which its current phase ends as an integer count of
// ticks, in a heap, so a walk call takes only the heads due at the new
// instant, and a head that waits for its voices costs nothing until the last
// of them ends. The heads of one instant are sorted by a number (Order)
// that grows along the list; new sub heads get numbers between their
// neighbours', and the whole list is numbered anew when there is no room.
// The plain walk and lists that do not begin as one root head are stepped
// head by head, every head at every call. Nothing here recurses, and a sub
// head's identifier is its boss's shared node plus one code, so nesting
// depth costs one node a level.
#include "heads/read_heads.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace kvar {

// Times in the calendar are integers: ticks of 1/scale whole notes, where
// scale is a multiple of the denominator of every time met so far (it grows,
// and the ticks held with it, when a new denominator comes). While scale and
// every instant stay below 2^31 ticks, every time that the head-by-head walk
// computes (a remaining time less a step, each a reduced fraction of 32-bit
// parts) is exact, so the calendar finds the same instants, the same
// remaining times and the same steps. A score whose times leave that range
// (tuplets of many large primes, enormous lengths) is handed over to the
// head-by-head walk at the instant it would leave it, with every head's
// remaining time, and its fractions then approximate as they always did.
class ReadWalk {
 public:
  bool stepwise = false;  // handed over to the head-by-head walk
  bool handOver = false;  // hand over when the current instant is done
  int64_t scale = 1;      // ticks per whole note
  int64_t now = 0;        // the current instant in ticks
  int64_t maxTicks = 0;   // the latest instant held so far
  // Heads in the middle of a phase, by the instant it ends: a heap of
  // buckets, the earliest on top. A chord or the voices of a segment end
  // their phases together, so most instants hold several heads; the heads
  // that one instant schedules for one later instant form a bucket, in list
  // order. Buckets of the same instant made at different instants are
  // merged and sorted when they come due.
  struct Bucket {
    int64_t due;
    ReadHead* first;  // the heads, linked through NextDue
    ReadHead* last;
  };
  std::vector<Bucket> calendar;
  // The heads scheduled at the current instant, in list order (the order
  // they were taken in), put into buckets when the instant is done. While
  // they are all due at one instant (stagedDue), they are linked into one
  // bucket through NextDue as they come, when each head is at hand: a
  // chord of 80,000 voices then needs no walk over heads scattered over
  // megabytes to be put into the calendar.
  std::vector<ReadHead*> staged;
  bool stagedAtOneInstant = true;
  int64_t stagedDue = 0;
  // A large bucket (a chord of many voices) keeps its heads in a vector as
  // well, the one they were staged in, found by the bucket's first head: so
  // taking them when they come due is a copy, not a walk along NextDue from
  // one head to the next through megabytes of heads. An entry without
  // first is free; the vectors go round between the staged heads, these
  // and the due heads, so their memory is reused.
  struct Spill {
    ReadHead* first = nullptr;
    std::vector<ReadHead*> heads;
  };
  std::vector<Spill> spills;
  static constexpr size_t kSpillFrom = 64;
  // The heads due at the current instant, in list order, and those that
  // the instant sets going (new sub heads, a boss whose last voice ended),
  // in a heap with the lowest Order first. The sub heads of a container
  // follow each other in the list with nothing else between their numbers,
  // so they go into the heap as one run (first to last along Next), which
  // stands there for its first head not yet taken: a segment of 80,000
  // voices is one entry, not 80,000 whose ordering reads a head scattered
  // over megabytes at every step.
  std::vector<ReadHead*> due;
  struct Run {
    ReadHead* first;
    ReadHead* last;
  };
  std::vector<Run> instant;
  // The last steps returned, in ticks and as fractions (a score has few
  // distinct ones, and reducing them costs a division loop).
  static constexpr int kSteps = 4;
  int64_t stepTicks[kSteps] = {-1, -1, -1, -1};
  frac steps[kSteps];
  int nextStep = 0;
  // The step returned last, which the next call mostly gets back.
  frac returned;
  int64_t returnedTicks = -1;
  // The denominator converted last and its ticks per unit (scale / d): a
  // score has few lengths, and the division is slow.
  int32_t lastDenominator = 0;
  int64_t lastTicksPerUnit = 0;
};

const int ArticulationHold[5] = {80, 100, 90, 90, 60};

namespace {

const frac kZero(0, 1);

// ArticulationHold as reduced fractions, so the sounding part of a long note
// does not overflow on the way to being reduced.
frac HoldShare(int articulation) {
  static const frac shares[5] = {frac(4, 5), frac(1, 1), frac(9, 10), frac(9, 10), frac(3, 5)};
  if (articulation < 0 || articulation > 4) articulation = ArticulationNormal;
  return shares[articulation];
}

// f == kZero, which compares d * 0 with n * 1: the numerator alone decides.
// Asked for several times for every phase of the walk.
bool IsZero(const frac& f) { return f.n == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// ReadHead

ReadHead::ReadHead(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, bool singleToken)
    : Boss(boss), Cursor(cursor), Voice(id), SingleToken(singleToken) {
  InsertInFrontOf(boss);
  if (boss) Walk = boss->Walk;
}

ReadHead::~ReadHead() {
  // The heads behind this one go with it; a loop, since lists can be long.
  ReadHead* rest = Next;
  Next = nullptr;
  while (rest) {
    ReadHead* following = rest->Next;
    rest->Next = nullptr;
    delete rest;
    rest = following;
  }
}

ReadHead* ReadHead::Build(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, bool singleToken) {
  return new ReadHead(boss, cursor, id, singleToken);
}

void ReadHead::InsertInFrontOf(ReadHead* position) {
  if (!position) {
    Next = nullptr;
    Prev = nullptr;
    return;
  }
  Prev = position->Prev;
  if (Prev) *Prev = this;
  Next = position;
  position->Prev = &Next;
  Before = position->Before;
  position->Before = this;
}

void ReadHead::CutOut() {
  if (Prev) *Prev = Next;
  if (Next) {
    Next->Prev = Prev;
    Next->Before = Before;
  }
  Next = nullptr;
  Prev = nullptr;
  Before = nullptr;
}

[[gnu::hot]] void ReadHead::CursorNext() {
  if (!Cursor) return;
  if (SingleToken && Cursor->Type() == TokenComma)
    Cursor = nullptr;
  else
    Cursor = Cursor->Next;
}

void ReadHead::CreateSequenceSubs() {
  nSub = 1;
  Build(this, static_cast<GuidoSequence*>(Cursor)->Contents, VoiceId(Voice, 1), false);
}

void ReadHead::CreateSegmentSubs() {
  nSub = 0;
  GuidoToken* voice = static_cast<GuidoSegment*>(Cursor)->Contents;
  int k = 0;
  while (voice) {
    ++k;
    nSub = k;
    Build(this, voice, VoiceId(Voice, k), true);
    // The next voice starts after the comma that ends this one.
    GuidoToken* t = voice;
    while (t && t->Type() != TokenComma) t = t->Next;
    voice = t ? t->Next : nullptr;
  }
}

void ReadHead::Read() {
  if (!Cursor) return;
  switch (Cursor->Type()) {
    case TokenSequence:
      CreateSequenceSubs();
      break;
    case TokenSegment:
      CreateSegmentSubs();
      break;
    case TokenNote:
      Time = static_cast<GuidoNote*>(Cursor)->Duration;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// ArticulatedReadHead

ArticulatedReadHead::ArticulatedReadHead(ReadHead* boss, GuidoToken* cursor, const VoiceId& id,
                                         bool singleToken)
    : ReadHead(boss, cursor, id, singleToken) {
  if (auto* artBoss = dynamic_cast<ArticulatedReadHead*>(boss)) {
    Intensity = TagStack::TopOf(artBoss->Intensity);
    Articulation = TagStack::TopOf(artBoss->Articulation);
    Octave = TagStack::TopOf(artBoss->Octave);
    Alter = TagStack::TopOf(artBoss->Alter);
    Box = artBoss->Box;
  }
}

ArticulatedReadHead::~ArticulatedReadHead() = default;

ReadHead* ArticulatedReadHead::Build(ReadHead* boss, GuidoToken* cursor, const VoiceId& id,
                                     bool singleToken) {
  return new ArticulatedReadHead(boss, cursor, id, singleToken);
}

int ArticulatedReadHead::GetArticulation() const {
  return Articulation ? Articulation->Data.ch : ArticulationNormal;
}

int ArticulatedReadHead::GetOctave() const { return Octave ? Octave->Data.i : 0; }

[[gnu::hot]] void ArticulatedReadHead::Read() {
  if (!Cursor) return;
  Turn = Stage::Passed;
  switch (Cursor->Type()) {
    case TokenSequence:
      CreateSequenceSubs();
      Turn = Stage::Closing;
      break;
    case TokenSegment:
      CreateSegmentSubs();
      Turn = Stage::Closing;
      break;
    case TokenNote: {
      Time2 = static_cast<GuidoNote*>(Cursor)->Duration;
      Time = Time2 * HoldShare(GetArticulation());
      Time2 = Time2 - Time;
      Turn = Stage::Sounding;
      break;
    }
    case TokenTag:
    case TokenTagBegin: {
      GuidoTag* tag = static_cast<GuidoTag*>(Cursor);
      switch (tag->Id) {
        case TagIntens:
          if (tag->GetParamType(2) != TokenParamText)
            Intensity.Add(tag)->Data.ch = TruncToInt(GetReal(tag->GetParam(2)) * 127);
          break;
        case TagAccent:
          Intensity.Add(tag)->Data.ch = 120;
          break;
        case TagStacc:
          Articulation.Add(tag)->Data.ch = ArticulationStaccato;
          break;
        case TagTen:
          Articulation.Add(tag)->Data.ch = ArticulationTenuto;
          break;
        case TagOct:
          if (tag->GetParamType(1) == TokenParamInt)
            Octave.Add(tag)->Data.i = static_cast<GuidoParamInt*>(tag->GetParam(1))->i;
          break;
        case TagAlter:
          if (tag->GetParamType(1) != TokenParamText)
            Alter.Add(tag)->Data.i = TruncToInt(GetReal(tag->GetParam(1)) * 8191);
          break;
        default:
          break;
      }
      break;
    }
    case TokenTagEnd: {
      GuidoTagEnd* end = static_cast<GuidoTagEnd*>(Cursor);
      if (!end->Begin) break;
      switch (end->Begin->Id) {
        case TagIntens:
        case TagAccent:
          Intensity.End(end);
          break;
        case TagStacc:
        case TagTen:
          Articulation.End(end);
          break;
        case TagOct:
          Octave.End(end);
          break;
        case TagAlter:
          Alter.End(end);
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

// What the stage a head leaves reports: the end of a note's sounding part,
// or the end of the token. (Start and Passed are never left by NextPhase.)
TokenPhase PhaseEnding(ReadHead::Stage stage) {
  return stage == ReadHead::Stage::Sounding ? TokenPhase::SoundingEnds : TokenPhase::Ends;
}

// One phase of an articulated head's current token is over: report it and
// step to the next phase (after a note's sounding part its silent part,
// after the end of the token the next token).
[[gnu::hot]] inline void NextPhase(ArticulatedReadHead* h,
                                   const PhaseCallback<ArticulatedReadHead>& proceed) {
  proceed(h, PhaseEnding(h->Turn));
  if (h->Turn == ReadHead::Stage::Sounding) {
    h->Turn = ReadHead::Stage::Closing;
    h->Time = h->Time2;
    h->Time2 = kZero;
  } else {
    h->Turn = ReadHead::Stage::Start;
    h->CursorNext();
  }
}

// Unlinks a finished head, tells its boss and destroys it. The walk it
// shares goes to keep when the head held the last reference to it (the
// root head, the last to finish), so that the walk call running now can
// finish with it.
void Retire(ReadHead* h, std::shared_ptr<ReadWalk>& keep) {
  h->CutOut();
  if (h->Boss) h->Boss->nSub--;
  if (h->Walk && h->Walk.use_count() == 1) keep = std::move(h->Walk);
  delete h;
}

// The head-by-head walk: every head of the list anchored at anchor (which
// refers to it through its Prev) has its remaining time cut by dTime.
frac StepwiseArtWalk(ReadHead*& anchor, frac dTime,
                     const PhaseCallback<ArticulatedReadHead>& proceed,
                     std::shared_ptr<ReadWalk>& keep) {
  frac minTime(-1, 1);
  bool haveMin = false;
  ReadHead** link = &anchor;
  while (*link) {
    // Every head of a list started from an articulated head is articulated:
    // sub heads are made by their boss's Build.
    ArticulatedReadHead* h = static_cast<ArticulatedReadHead*>(*link);
    if (h->nSub > 0) {
      link = &h->Next;
      continue;
    }
    if (h->nSub == 0) {  // all subs finished: the container ends
      proceed(h, PhaseEnding(h->Turn));
      h->Turn = ReadHead::Stage::Start;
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
      if (h->Turn != ReadHead::Stage::Start) {
        NextPhase(h, proceed);
      } else if (!h->Cursor) {
        Retire(h, keep);
        relinked = true;
        break;
      } else {
        proceed(h, TokenPhase::Begins);
        h->Read();
        if (h->nSub != -1) {  // subs start at this same instant
          relinked = true;
          break;
        }
        if (IsZero(h->Time)) {
          h->Turn = ReadHead::Stage::Start;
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
  return minTime;
}

constexpr int64_t kTickLimit = INT32_MAX;

// f as a reduced fraction n/d with d > 0; false when f is undefined or
// negative.
bool Normalized(const frac& f, int64_t& n, int64_t& d) {
  n = f.n;
  d = f.d;
  if (d == 0) return false;
  if (d < 0) {
    n = -n;
    d = -d;
  }
  if (n < 0) return false;
  int64_t g = std::gcd(n, d);
  n /= g;
  d /= g;
  return true;
}

// The time t in ticks; the scale grows first when t needs a finer one. False
// when t or the grown scale leaves the range in which the calendar is exact.
bool ToTicksSlowly(ReadWalk& w, const frac& t, int64_t& ticks);

// Inline for the common case: the denominator, reduced or not, divides the
// scale.
inline bool ToTicks(ReadWalk& w, const frac& t, int64_t& ticks) {
  if (t.n >= 0 && t.d == w.lastDenominator && t.d > 0) {
    ticks = int64_t(t.n) * w.lastTicksPerUnit;
    return ticks <= kTickLimit;
  }
  if (t.d > 0 && t.n >= 0 && w.scale % t.d == 0) {
    w.lastDenominator = t.d;
    w.lastTicksPerUnit = w.scale / t.d;
    ticks = int64_t(t.n) * w.lastTicksPerUnit;
    return ticks <= kTickLimit;
  }
  return ToTicksSlowly(w, t, ticks);
}

bool ToTicksSlowly(ReadWalk& w, const frac& t, int64_t& ticks) {
  int64_t n, d;
  if (!Normalized(t, n, d)) return false;
  if (w.scale % d != 0) {
    int64_t scale = w.scale / std::gcd(w.scale, d) * d;
    if (scale > kTickLimit) return false;
    int64_t factor = scale / w.scale;
    if (w.maxTicks > kTickLimit / factor) return false;
    w.now *= factor;
    w.maxTicks *= factor;
    for (ReadWalk::Bucket& bucket : w.calendar) {
      bucket.due *= factor;
      for (ReadHead* h = bucket.first; h; h = h->NextDue) h->Due *= factor;
    }
    for (ReadHead* h : w.staged) h->Due *= factor;
    w.stagedDue *= factor;
    w.scale = scale;
    w.lastDenominator = 0;
    for (int64_t& step : w.stepTicks) step = -1;
    w.returnedTicks = -1;
  }
  if (n > kTickLimit) return false;
  ticks = n * (w.scale / d);
  return ticks <= kTickLimit;
}

// ticks / scale as the reduced fraction the head-by-head walk computes.
frac TicksToFrac(int64_t ticks, int64_t scale) {
  int64_t g = std::gcd(ticks, scale);
  return frac(ticks / g, scale / g);
}

// The order of the heap of heads set going at an instant, as a function
// object so that the heap algorithms inline it (a function passed by
// pointer is called).
struct LowerOrderFirst {
  bool operator()(const ReadWalk::Run& a, const ReadWalk::Run& b) const {
    return a.first->Order > b.first->Order;
  }
};
constexpr LowerOrderFirst LowerOrder;

// The calendar's buckets are written field by field, in place: a bucket
// built on the stack and copied in twice (into the vector, then by the
// heap's sift) was read back in halves before its stores had landed, a
// stall at every event.
void PlaceBucket(ReadWalk::Bucket& at, int64_t due, ReadHead* first, ReadHead* last) {
  at.due = due;
  at.first = first;
  at.last = last;
}

// Adds the bucket of the heads first..last, due at `due`, to the calendar,
// a heap with the earliest bucket on top.
[[gnu::hot]] void PushBucket(ReadWalk& w, int64_t due, ReadHead* first, ReadHead* last) {
  std::vector<ReadWalk::Bucket>& heap = w.calendar;
  size_t hole = heap.size();
  heap.emplace_back();
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    const ReadWalk::Bucket& up = heap[parent];
    if (up.due <= due) break;
    PlaceBucket(heap[hole], up.due, up.first, up.last);
    hole = parent;
  }
  PlaceBucket(heap[hole], due, first, last);
}

// Takes the earliest bucket off the calendar and returns its first head.
// Any order of buckets due at the same instant will do: the heads of
// several buckets that come due together are sorted by their order.
[[gnu::hot]] ReadHead* PopBucket(ReadWalk& w) {
  std::vector<ReadWalk::Bucket>& heap = w.calendar;
  ReadHead* first = heap.front().first;
  const size_t size = heap.size() - 1;
  const int64_t due = heap[size].due;
  ReadHead* const moved = heap[size].first;
  ReadHead* const movedLast = heap[size].last;
  heap.pop_back();
  if (size == 0) return first;
  size_t hole = 0;
  for (;;) {
    size_t child = 2 * hole + 1;
    if (child >= size) break;
    if (child + 1 < size && heap[child + 1].due < heap[child].due) ++child;
    const ReadWalk::Bucket& down = heap[child];
    if (down.due >= due) break;
    PlaceBucket(heap[hole], down.due, down.first, down.last);
    hole = child;
  }
  PlaceBucket(heap[hole], due, moved, movedLast);
  return first;
}

// Puts the heads scheduled at this instant into buckets, one per instant
// they are due at, each in list order.
[[gnu::hot]] void FlushStaged(ReadWalk& w) {
  if (w.staged.empty()) return;
  if (w.stagedAtOneInstant) {  // the most frequent case, one voice moved on among it
    PushBucket(w, w.stagedDue, w.staged.front(), w.staged.back());
    if (w.staged.size() >= ReadWalk::kSpillFrom) {
      ReadWalk::Spill* spill = nullptr;
      for (ReadWalk::Spill& s : w.spills)
        if (!s.first) spill = &s;
      if (!spill) spill = &w.spills.emplace_back();
      spill->first = w.staged.front();
      spill->heads.swap(w.staged);
    }
    w.staged.clear();
    return;
  }
  auto earlier = [](const ReadHead* a, const ReadHead* b) { return a->Due < b->Due; };
  if (w.staged.size() <= 16) {
    // A few voices, as in a chorale: sorted in place, equal instants kept
    // in list order.
    for (size_t k = 1; k < w.staged.size(); ++k)
      for (size_t j = k; j > 0 && earlier(w.staged[j], w.staged[j - 1]); --j)
        std::swap(w.staged[j], w.staged[j - 1]);
  } else {
    std::stable_sort(w.staged.begin(), w.staged.end(), earlier);
  }
  for (size_t k = 0; k < w.staged.size();) {
    ReadHead* bucketFirst = w.staged[k];
    ReadHead* bucketLast = bucketFirst;
    for (++k; k < w.staged.size() && w.staged[k]->Due == bucketFirst->Due; ++k) {
      bucketLast->NextDue = w.staged[k];
      bucketLast = w.staged[k];
    }
    bucketLast->NextDue = nullptr;
    PushBucket(w, bucketFirst->Due, bucketFirst, bucketLast);
  }
  w.staged.clear();
}

// The heads first to last, which follow each other in the list, are taken
// at this instant.
void TakeAtThisInstant(ReadWalk& w, ReadHead* first, ReadHead* last) {
  w.instant.push_back({first, last});
  std::push_heap(w.instant.begin(), w.instant.end(), LowerOrder);
}
void TakeAtThisInstant(ReadWalk& w, ReadHead* h) { TakeAtThisInstant(w, h, h); }

// The head of the run with the lowest Order, taken out of the heap; the rest
// of the run stays in it. The head after it is found before it is taken up
// (it may retire), and taking it up changes nothing after it in the list.
ReadHead* TakeFirstOfInstant(ReadWalk& w) {
  std::pop_heap(w.instant.begin(), w.instant.end(), LowerOrder);
  ReadWalk::Run& run = w.instant.back();
  ReadHead* h = run.first;
  if (h == run.last) {
    w.instant.pop_back();
  } else {
    run.first = h->Next;
    std::push_heap(w.instant.begin(), w.instant.end(), LowerOrder);
  }
  return h;
}

// Numbers the whole list anew, evenly spread.
void Renumber(ReadHead* first) {
  uint64_t count = 0;
  for (ReadHead* h = first; h; h = h->Next) ++count;
  const uint64_t spacing = UINT64_MAX / (count + 1);
  uint64_t order = 0;
  for (ReadHead* h = first; h; h = h->Next) h->Order = order += spacing;
}

// h has just made its sub heads, which stand directly before it: they get
// numbers between the head before them and h.
void NumberSubs(ReadHead* anchor, ReadHead* h) {
  const uint64_t count = static_cast<uint64_t>(h->nSub);
  if (count == 0) return;
  ReadHead* first = h;
  for (uint64_t k = 0; k < count; ++k) first = first->Before;
  const uint64_t low = first->Before ? first->Before->Order : 0;
  const uint64_t gap = h->Order - low;
  if (gap - 1 < count) {
    Renumber(anchor);
    return;
  }
  const uint64_t spacing = gap / (count + 1);
  uint64_t order = low;
  for (ReadHead* s = first; s != h; s = s->Next) s->Order = order += spacing;
}

// Hands the walk over to the head-by-head walk: every head in the calendar
// gets its remaining time.
void HandOver(ReadWalk& w) {
  FlushStaged(w);
  for (ReadWalk::Bucket& bucket : w.calendar)
    for (ReadHead* h = bucket.first; h; h = h->NextDue)
      h->Time = TicksToFrac(h->Due - w.now, w.scale);
  w.calendar.clear();
  w.spills.clear();
  w.stepwise = true;
}

// h's current phase needs time: into the calendar, or, when its end leaves
// the exact range, the walk is handed over at the end of this instant (and h
// keeps its remaining time in Time).
[[gnu::hot]] void Schedule(ReadWalk& w, ReadHead* h) {
  if (w.handOver) return;
  int64_t ticks;
  if (!ToTicks(w, h->Time, ticks) || ticks > kTickLimit - w.now) {
    w.handOver = true;
    return;
  }
  h->Due = w.now + ticks;
  if (h->Due > w.maxTicks) w.maxTicks = h->Due;
  h->NextDue = nullptr;
  if (w.staged.empty()) {
    w.stagedAtOneInstant = true;
    w.stagedDue = h->Due;
  } else if (w.stagedAtOneInstant) {
    if (h->Due == w.stagedDue)
      w.staged.back()->NextDue = h;
    else
      w.stagedAtOneInstant = false;  // FlushStaged links the buckets
  }
  w.staged.push_back(h);
}

// One walk call by the calendar: the step, then the heads due at the new
// instant and whatever they set going, in list order. Each head is taken as
// the head-by-head walk takes it, less the skipping of those that have
// nothing to do.
[[gnu::hot]] frac CalendarArtWalk(ReadWalk& w, ReadHead*& anchor, frac dTime,
                                  const PhaseCallback<ArticulatedReadHead>& proceed,
                                  std::shared_ptr<ReadWalk>& keep) {
  if (dTime != kZero) {
    // The caller passes the step returned last, mostly.
    int64_t step = w.returnedTicks;
    if (dTime.n != w.returned.n || dTime.d != w.returned.d || step < 0)
      if (dTime < kZero || !ToTicks(w, dTime, step)) step = -1;
    if (step < 0 || step > kTickLimit - w.now) {
      HandOver(w);
      return StepwiseArtWalk(anchor, dTime, proceed, keep);
    }
    w.now += step;
    if (w.now > w.maxTicks) w.maxTicks = w.now;
  }
  // The heads due: normally one bucket; a step longer than the one the last
  // call returned can bring several.
  w.due.clear();
  bool sorted = true;
  while (!w.calendar.empty() && w.calendar.front().due <= w.now) {
    if (!w.due.empty()) sorted = false;
    ReadHead* first = PopBucket(w);
    ReadWalk::Spill* spill = nullptr;
    for (ReadWalk::Spill& s : w.spills)
      if (s.first == first) spill = &s;
    if (!spill) {
      for (ReadHead* h = first; h; h = h->NextDue) w.due.push_back(h);
      continue;
    }
    if (w.due.empty())
      w.due.swap(spill->heads);
    else
      w.due.insert(w.due.end(), spill->heads.begin(), spill->heads.end());
    spill->heads.clear();
    spill->first = nullptr;
  }
  if (!sorted)
    std::sort(w.due.begin(), w.due.end(),
              [](const ReadHead* a, const ReadHead* b) { return a->Order < b->Order; });
  size_t next = 0;
  const size_t dueCount = w.due.size();  // the heads below do not add to it
  while (next < dueCount || !w.instant.empty()) {
    ArticulatedReadHead* h;
    if (!w.instant.empty() &&
        (next == dueCount || w.instant.front().first->Order < w.due[next]->Order)) {
      h = static_cast<ArticulatedReadHead*>(TakeFirstOfInstant(w));
    } else {
      h = static_cast<ArticulatedReadHead*>(w.due[next++]);
    }
    if (h->nSub == 0) {  // all subs finished: the container ends
      proceed(h, PhaseEnding(h->Turn));
      h->Turn = ReadHead::Stage::Start;
      h->CursorNext();
      h->Time = kZero;
    } else if (!IsZero(h->Time)) {  // its phase has run out
      h->Time = kZero;
      NextPhase(h, proceed);
    }
    h->nSub = -1;
    bool done = false;  // h is gone, or waits for the subs it made
    while (IsZero(h->Time)) {
      if (h->Turn != ReadHead::Stage::Start) {
        NextPhase(h, proceed);
      } else if (!h->Cursor) {
        ReadHead* boss = h->Boss;
        Retire(h, keep);
        if (boss && boss->nSub == 0) TakeAtThisInstant(w, boss);
        done = true;
        break;
      } else {
        proceed(h, TokenPhase::Begins);
        h->Read();
        if (h->nSub != -1) {  // subs start at this same instant
          NumberSubs(anchor, h);
          if (h->nSub > 0) {
            ReadHead* first = h;
            for (int k = 0; k < h->nSub; ++k) first = first->Before;
            TakeAtThisInstant(w, first, h->Before);
          } else {
            TakeAtThisInstant(w, h);  // an empty segment ends at once
          }
          done = true;
          break;
        }
        if (IsZero(h->Time)) {
          h->Turn = ReadHead::Stage::Start;
          h->CursorNext();
        }
      }
    }
    if (!done) Schedule(w, h);
  }
  if (w.handOver) {
    HandOver(w);
    frac minTime(-1, 1);
    bool haveMin = false;
    for (ReadHead* h = anchor; h; h = h->Next) {
      if (h->nSub > 0 || IsZero(h->Time)) continue;
      if (!haveMin || h->Time < minTime) {
        minTime = h->Time;
        haveMin = true;
      }
    }
    return minTime;
  }
  FlushStaged(w);
  if (w.calendar.empty()) return frac(-1, 1);
  const int64_t step = w.calendar.front().due - w.now;
  w.returnedTicks = step;
  for (int k = 0; k < ReadWalk::kSteps; ++k)
    if (w.stepTicks[k] == step) return w.returned = w.steps[k];
  const int k = w.nextStep;
  w.nextStep = (k + 1) % ReadWalk::kSteps;
  w.stepTicks[k] = step;
  w.steps[k] = TicksToFrac(step, w.scale);
  return w.returned = w.steps[k];
}

}  // namespace

[[gnu::hot]] frac AdvanceArticulatedHeads(ArticulatedReadHead** head, frac dTime,
                                          PhaseCallback<ArticulatedReadHead> proceed) {
  // The list is anchored in a local link of the base type for the duration
  // of the call and handed back to the caller's anchor at the end.
  ReadHead* anchor = *head;
  if (anchor) anchor->Prev = &anchor;
  // The walk lives in its heads; the head that holds the last reference
  // hands it to keep when it retires, so no reference is counted per call.
  std::shared_ptr<ReadWalk> keep;
  ReadWalk* walk = anchor ? anchor->Walk.get() : nullptr;
  if (!walk && anchor && !anchor->Next && !anchor->Boss && anchor->nSub == -1 &&
      IsZero(anchor->Time) && anchor->Turn == ReadHead::Stage::Start) {
    // A root head that has not been walked yet: the walk by calendar begins.
    anchor->Walk = std::make_shared<ReadWalk>();
    walk = anchor->Walk.get();
    anchor->Order = uint64_t(1) << 63;
    TakeAtThisInstant(*walk, anchor);
  }
  frac minTime = walk && !walk->stepwise ? CalendarArtWalk(*walk, anchor, dTime, proceed, keep)
                                         : StepwiseArtWalk(anchor, dTime, proceed, keep);
  *head = static_cast<ArticulatedReadHead*>(anchor);
  // The local anchor goes out of scope; the next call anchors the list again.
  if (anchor) anchor->Prev = nullptr;
  return minTime;
}

frac AdvanceReadHeads(ReadHead** head, frac dTime, PhaseCallback<ReadHead> proceed) {
  std::shared_ptr<ReadWalk> keep;  // the plain walk has none; Retire asks for it
  frac minTime(-1, 1);
  bool haveMin = false;
  if (*head) (*head)->Prev = head;
  ReadHead** link = head;
  while (*link) {
    ReadHead* h = *link;
    if (h->nSub > 0) {
      link = &h->Next;
      continue;
    }
    if (h->nSub == 0) {
      proceed(h, TokenPhase::Ends);
      h->CursorNext();
      h->Time = kZero;
    }
    if (!IsZero(h->Time)) {
      h->Time -= dTime;
      if (h->Time <= kZero) {
        h->Time = kZero;
        proceed(h, TokenPhase::Ends);
        h->CursorNext();
      }
    }
    h->nSub = -1;
    bool relinked = false;
    while (IsZero(h->Time)) {
      if (!h->Cursor) {
        Retire(h, keep);
        relinked = true;
        break;
      }
      proceed(h, TokenPhase::Begins);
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

void IgnoreArticulatedPhase(ArticulatedReadHead*, TokenPhase) {}
void IgnorePhase(ReadHead*, TokenPhase) {}

}  // namespace kvar
