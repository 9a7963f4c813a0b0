// Write heads: assembling the output score voice by voice.
//
// Every head has a chain and a cursor link into it. Copied tokens are placed
// at the cursor; a copied container stays open at the cursor until its input
// container ends, and then receives the chains of the sub heads, which follow
// their boss in the sorted head list. Collecting nested voices is done with
// an explicit stack, never by recursion, so deep nesting is safe.
//
// The heads of one list share a WriteList. Its clock counts the time of the
// whole list once per step; a head's own times are its times when it was
// last used plus what the clock counted since (Sync). Only the chord notes
// of sounding heads are counted at every step: they are few, and they are
// not told when they are used. Heads are found by their identifier's node in
// a hash table, and a new head finds its boss by climbing the nodes of its
// identifier and its place in the list from the tree of heads (Placed), so
// no identifier text is compared or copied, however deep the voice.
#include "heads/write_heads.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "guido/token_writer.h"

namespace kvar {

// The clock's time is a count of ticks of 1/scale whole notes, the scale a
// multiple of every step's denominator. While the scale and the count stay
// below 2^31, every time of a head (a sum of steps, no later than the
// clock's time) is a reduced fraction of 32-bit parts, so adding the steps
// one by one, as each head once did, gives exactly what one difference of
// the clock's times gives. Steps that would leave that range hand the clock
// over: every head is brought up to date, and from then on every step is
// added to every head, and approximates as it always did.
namespace {

// A stream buffer that appends what is written to a string, through a put
// area of its own (without one, every character would be a virtual call).
// Finish appends what the put area holds.
class StringAppendBuffer : public std::streambuf {
 public:
  explicit StringAppendBuffer(std::string& text) : text_(text) {
    setp(area_, area_ + sizeof area_);
  }
  void Finish() {
    text_.append(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(area_, area_ + sizeof area_);
  }

 protected:
  int_type overflow(int_type c) override {
    Finish();
    if (c != traits_type::eof()) sputc(static_cast<char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Finish();
    text_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::string& text_;
  char area_[1024];
};

}  // namespace

// The registered heads by identifier: equal identifiers, not only equal
// nodes, find the same head. An open-addressed table of the identifiers'
// nodes with their hashes (linear probing, removal by shifting back), so a
// look-up is mostly one slot and no node: a score of 80,000 voices makes
// and collects 80,000 heads, and a node-based hash map took three cache
// misses for each of those look-ups once its nodes outgrew the caches.
class HeadsByVoice {
 public:
  // The head registered for node's identifier, or none.
  WriteHead* Find(const VoiceNode* node) const {
    if (count_ == 0) return nullptr;
    const Entry& e = entries_[SlotOf(node)];
    return e.node ? e.head : nullptr;
  }
  // Registers head for node's identifier; false, changing nothing, when
  // the identifier has a head already.
  bool Insert(const VoiceNode* node, WriteHead* head) {
    if ((count_ + 1) * 4 > entries_.size() * 3) Grow();
    Entry& e = entries_[SlotOf(node)];
    if (e.node) return false;
    e = Entry{VoiceId::HashOf(node), node, head};
    ++count_;
    return true;
  }
  // Removes the entry of node's identifier when it is head's.
  void Erase(const VoiceNode* node, const WriteHead* head) {
    if (count_ == 0) return;
    size_t gap = SlotOf(node);
    if (!entries_[gap].node || entries_[gap].head != head) return;
    const size_t mask = entries_.size() - 1;
    for (size_t next = (gap + 1) & mask; entries_[next].node; next = (next + 1) & mask) {
      const size_t home = HomeOf(entries_[next].hash);
      // It stays when its home lies cyclically in (gap, next].
      if (gap < next ? (home > gap && home <= next) : (home > gap || home <= next)) continue;
      entries_[gap] = entries_[next];
      gap = next;
    }
    entries_[gap] = Entry();
    --count_;
  }

 private:
  struct Entry {
    uint64_t hash = 0;
    const VoiceNode* node = nullptr;  // none: a free slot
    WriteHead* head = nullptr;
  };
  size_t HomeOf(uint64_t hash) const {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // The slot of node's identifier, or the free slot where it would go.
  size_t SlotOf(const VoiceNode* node) const {
    const uint64_t hash = VoiceId::HashOf(node);
    const size_t mask = entries_.size() - 1;
    size_t i = HomeOf(hash);
    while (entries_[i].node &&
           (entries_[i].hash != hash || !VoiceId::SamePath(entries_[i].node, node)))
      i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<Entry> old(entries_.empty() ? 16 : entries_.size() * 2);
    old.swap(entries_);
    shift_ = 64;
    for (size_t size = entries_.size(); size > 1; size /= 2) --shift_;
    for (const Entry& e : old)
      if (e.node) entries_[SlotOf(e.node)] = e;
  }
  std::vector<Entry> entries_;
  size_t count_ = 0;
  unsigned shift_ = 64;  // 64 less the table's size in bits
};

class WriteList {
 public:
  // The clock.
  bool stepwise = false;
  int64_t scale = 1;
  int64_t ticks = 0;
  WriteHead* firstSounding = nullptr;
  WriteHead* firstOfList = nullptr;
  // The time a head caught up by last, in ticks and reduced.
  int64_t lastElapsedTicks = -1;
  frac lastElapsed;
  // The registered heads by identifier, but for the one with the empty
  // identifier.
  HeadsByVoice heads;
  WriteHead* emptyHead = nullptr;
  // The heads placed under no other, by their whole identifiers' codes.
  decltype(WriteHead::Placed) top;
  // Set while a head destroys the heads after it: their tree goes with them.
  bool tearingDown = false;
  // Where the heads make the tokens they write and their chord notes.
  SmallPool pool;
  // Turning finished chains into text (CompactWrittenText), when asked for:
  // every how many placed tokens, the state the text is written with (its
  // kept real texts shared by all heads) and the stream it is written to.
  struct TextWriting {
    size_t every = 32;
    GuidoWriteState state;
    std::string text;
    StringAppendBuffer buffer{text};
    std::ostream out{&buffer};
  };
  std::unique_ptr<TextWriting> textWriting;

  // Counts the step; false, changing nothing, when the time would leave the
  // exact range.
  bool Advance(const frac& step);
  // time + elapsedTicks of the clock, reduced: what adding the steps one by one
  // gives while the clock is exact. A time of the list is a whole number
  // of ticks, so the sum is made in ticks and reduced once, without the
  // two divisor searches of a fraction sum.
  frac Later(const frac& time, int64_t elapsedTicks);
  // elapsedTicks of the clock as a reduced fraction.
  const frac& Elapsed(int64_t elapsedTicks);
  // The denominator of the time made later last and the ticks per unit of
  // it (scale / denominator); 0 when unknown.
  int32_t laterDenominator = 0;
  int64_t laterTicksPerUnit = 0;
};

namespace {

const frac kZero(0, 1);
constexpr int64_t kTickLimit = INT32_MAX;

bool IsContainer(TokenType t) { return t == TokenSequence || t == TokenSegment; }

GuidoToken** ContentsOf(GuidoToken* container) {
  if (container->Type() == TokenSequence) return &static_cast<GuidoSequence*>(container)->Contents;
  return &static_cast<GuidoSegment*>(container)->Contents;
}

// The last link of a chain: the Next field of its last token, or first.
GuidoToken** ChainEnd(GuidoToken** first) {
  while (*first) first = &(*first)->Next;
  return first;
}

// The codes of id below its first `depth` levels, one character each.
std::u32string CodesBelow(const VoiceId& id, size_t depth) {
  std::u32string codes(id.Depth() > depth ? id.Depth() - depth : 0, U'\0');
  const VoiceNode* n = id.Node();
  for (size_t k = codes.size(); k > 0; --k, n = n->parent) codes[k - 1] = n->code;
  return codes;
}

bool StartsWith(const std::u32string& codes, const std::u32string& prefix) {
  return codes.size() >= prefix.size() && codes.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The clock's time after the step, when it stays in the exact range.
[[gnu::hot]] bool WriteList::Advance(const frac& step) {
  WriteList& clock = *this;
  // Nearly always the step's denominator, reduced or not, divides the scale.
  if (step.d > 0 && step.n >= 0 && clock.scale % step.d == 0) {
    const int64_t add = int64_t(step.n) * (clock.scale / step.d);
    if (add > kTickLimit - clock.ticks) return false;
    clock.ticks += add;
    return true;
  }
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
  int64_t new_scale = clock.scale;
  int64_t new_ticks = clock.ticks;
  int64_t factor = 1;
  if (new_scale % d != 0) {
    new_scale = new_scale / std::gcd(new_scale, d) * d;
    if (new_scale > kTickLimit) return false;
    factor = new_scale / clock.scale;
    if (new_ticks > kTickLimit / factor) return false;
    new_ticks *= factor;
  }
  if (n > kTickLimit) return false;
  int64_t add = n * (new_scale / d);
  if (add > kTickLimit - new_ticks) return false;
  // A finer scale: the heads' instants are counted in it too.
  if (factor != 1) {
    for (WriteHead* h = clock.firstOfList; h; h = h->NextOfList) h->SyncedTicks *= factor;
    clock.lastElapsedTicks = -1;
    clock.laterDenominator = 0;
  }
  clock.scale = new_scale;
  clock.ticks = new_ticks + add;
  return true;
}

const frac& WriteList::Elapsed(int64_t elapsedTicks) {
  // Voices that move together catch up by the same time, reduced once.
  if (elapsedTicks != lastElapsedTicks) {
    const int64_t g = std::gcd(elapsedTicks, scale);
    lastElapsedTicks = elapsedTicks;
    lastElapsed = frac(elapsedTicks / g, scale / g);
  }
  return lastElapsed;
}

[[gnu::hot]] frac WriteList::Later(const frac& time, int64_t elapsedTicks) {
  if (time.d != laterDenominator || laterDenominator == 0) {
    if (time.d <= 0 || scale % time.d != 0) return time + Elapsed(elapsedTicks);
    laterDenominator = time.d;
    laterTicksPerUnit = scale / time.d;
  }
  if (time.n < 0) return time + Elapsed(elapsedTicks);
  // Both parts lie within the clock's range, below 2^31 ticks.
  const int64_t total = int64_t(time.n) * laterTicksPerUnit + elapsedTicks;
  const int64_t g = std::gcd(total % scale, scale);
  return frac(total / g, scale / g);
}

WriteHead::WriteHead(WriteHead* boss, const VoiceId& id) : Boss(boss), Voice(id) {
  Cursor = Data.Link();
  if (boss) {
    boss->Sync();
    boss->nSub = boss->nSub == -1 ? 1 : boss->nSub + 1;
    CurrentTime = boss->CurrentTime;
    Octave = TagStack::TopOf(boss->Octave);
    Key = TagStack::TopOf(boss->Key);
    List = boss->List;
  } else {
    List = std::make_shared<WriteList>();
  }
  ListTicks = &List->ticks;
  SyncedTicks = List->ticks;
  NextOfList = List->firstOfList;
  if (NextOfList) NextOfList->PrevOfList = this;
  List->firstOfList = this;
  Register();
}

WriteHead::~WriteHead() {
  // Destroyed on its own, the head leaves the tree of heads; destroyed with
  // the heads before it (the whole list, say), the tree goes as a whole.
  const bool alone = !List->tearingDown;
  if (alone) {
    Unregister();
    List->tearingDown = true;
  } else if (Registered) {
    if (!Voice.Empty()) List->heads.Erase(Voice.Node(), this);
    if (!Voice.Empty() && Voice.Node()->hint == this) Voice.Node()->hint = nullptr;
    if (List->emptyHead == this) List->emptyHead = nullptr;
    if (!Placement) List->top.erase(PlaceKey);
    Registered = false;
  }
  Chord.reset();
  UpdateSounding();
  if (PrevOfList)
    PrevOfList->NextOfList = NextOfList;
  else
    List->firstOfList = NextOfList;
  if (NextOfList) NextOfList->PrevOfList = PrevOfList;
  WriteHead* rest = Next;
  Next = nullptr;
  while (rest) {
    WriteHead* following = rest->Next;
    rest->Next = nullptr;
    delete rest;
    rest = following;
  }
  if (alone) List->tearingDown = false;
}

void WriteHead::Register() {
  if (Registered) return;
  Registered = true;
  WriteList& list = *List;
  if (Voice.Empty()) {
    if (!list.emptyHead) list.emptyHead = this;
  } else if (list.heads.Insert(Voice.Node(), this)) {
    Voice.Node()->hint = this;
  }
  // Placed under the nearest registered head of an enclosing voice.
  Placement = nullptr;
  for (const VoiceNode* n = Voice.Node() ? Voice.Node()->parent : nullptr;; n = n->parent) {
    if (!n) {
      if (!Voice.Empty() && list.emptyHead) Placement = list.emptyHead;
      break;
    }
    if (WriteHead* found = list.heads.Find(n)) {
      Placement = found;
      break;
    }
  }
  PlaceKey = CodesBelow(Voice, Placement ? Placement->Voice.Depth() : 0);
  auto& siblings = Placement ? Placement->Placed : list.top;
  // Voices mostly come in order: the new one is then the last sibling, and
  // no head placed before it can be of a voice nested in it.
  if (siblings.empty() || siblings.rbegin()->first < PlaceKey) {
    siblings.emplace_hint(siblings.end(), PlaceKey, this);
    return;
  }
  auto at = siblings.emplace(PlaceKey, this).first;
  // Heads of voices nested in this one that were placed under the same head
  // (made while this one was not there) now go under this one.
  for (auto next = std::next(at); next != siblings.end() && StartsWith(next->first, PlaceKey);) {
    WriteHead* h = next->second;
    h->Placement = this;
    h->PlaceKey.erase(h->PlaceKey.begin(), h->PlaceKey.begin() + PlaceKey.size());
    Placed.emplace(h->PlaceKey, h);
    next = siblings.erase(next);
  }
}

void WriteHead::Unregister() {
  if (!Registered) return;
  Registered = false;
  WriteList& list = *List;
  if (Voice.Empty()) {
    if (list.emptyHead == this) list.emptyHead = nullptr;
  } else {
    list.heads.Erase(Voice.Node(), this);
    if (Voice.Node()->hint == this) Voice.Node()->hint = nullptr;
  }
  auto& siblings = Placement ? Placement->Placed : list.top;
  // Voices are mostly collected in order, the first sibling first.
  if (!siblings.empty() && siblings.begin()->second == this)
    siblings.erase(siblings.begin());
  else
    siblings.erase(PlaceKey);
  // The heads placed under this one go under its own place.
  for (auto& entry : Placed) {
    WriteHead* h = entry.second;
    h->Placement = Placement;
    h->PlaceKey.insert(h->PlaceKey.begin(), PlaceKey.begin(), PlaceKey.end());
    siblings.emplace(h->PlaceKey, h);
  }
  Placed.clear();
  Placement = nullptr;
}

void WriteHead::InsertAfter(WriteHead* position) {
  if (!position) {
    Next = nullptr;
    Prev = nullptr;
    return;
  }
  Prev = &position->Next;
  Next = position->Next;
  if (Next) Next->Prev = &Next;
  position->Next = this;
}

void WriteHead::CutOut() {
  Unregister();
  if (Prev) *Prev = Next;
  if (Next) Next->Prev = Prev;
  Next = nullptr;
  Prev = nullptr;
}

[[gnu::hot]] void WriteHead::CatchUp() {
  WriteList& list = *List;
  if (list.stepwise) return;
  const int64_t ticks = list.ticks - SyncedTicks;
  CurrentTime = list.Later(CurrentTime, ticks);
  // The chord notes were made while the head was in time and have been
  // brought up with it since: they catch up by the same time.
  for (ChordNote* n = Chord.get(); n; n = n->Next.get())
    n->CurrentTime = list.Later(n->CurrentTime, ticks);
  SyncedTicks = List->ticks;
}

WriteHead* WriteHead::FirstSounding() const { return List->firstSounding; }

[[gnu::hot]] void WriteHead::UpdateSounding() {
  const bool sounding = Chord != nullptr;
  if (sounding == Sounding) return;
  Sounding = sounding;
  if (sounding) {
    PrevSounding = nullptr;
    NextSounding = List->firstSounding;
    if (NextSounding) NextSounding->PrevSounding = this;
    List->firstSounding = this;
    return;
  }
  if (PrevSounding)
    PrevSounding->NextSounding = NextSounding;
  else
    List->firstSounding = NextSounding;
  if (NextSounding) NextSounding->PrevSounding = PrevSounding;
  NextSounding = PrevSounding = nullptr;
}

int WriteHead::GetOctave() const { return Octave ? Octave->Data.i : 0; }
int WriteHead::GetKeySig() const { return Key ? Key->Data.i : 0; }

[[gnu::hot]] WriteHead* FindOrMakeHead(WriteHead** head, const VoiceId& id) {
  if (!*head) return nullptr;
  WriteList& list = *(*head)->List;
  if (id.Empty()) {
    if (list.emptyHead) return list.emptyHead;
  } else {
    // The node the head was made with knows it.
    auto* hinted = static_cast<WriteHead*>(id.Node()->hint);
    if (hinted && hinted->List.get() == &list) return hinted;
    if (WriteHead* found = list.heads.Find(id.Node())) return found;
  }
  // The boss: the head of the nearest enclosing voice that has one.
  WriteHead* boss = nullptr;
  if (!id.Empty()) {
    for (const VoiceNode* n = id.Node()->parent;; n = n->parent) {
      if (!n) {
        boss = list.emptyHead;
        break;
      }
      if (WriteHead* found = list.heads.Find(n)) {
        boss = found;
        break;
      }
    }
  }
  WriteHead* made = new WriteHead(boss, id);
  if (!boss) made->JoinListOf(*head);
  // Its place: behind everything placed under the sibling before it, or
  // directly behind the head it is placed under, or at the front.
  auto& siblings = made->Placement ? made->Placement->Placed : list.top;
  auto at = std::prev(siblings.end());
  if (at->second != made) at = siblings.find(made->PlaceKey);
  WriteHead* after = nullptr;
  if (at != siblings.begin()) {
    after = std::prev(at)->second;
    while (!after->Placed.empty()) after = after->Placed.rbegin()->second;
  } else
    after = made->Placement;
  if (after) {
    made->InsertAfter(after);
  } else {
    made->Prev = head;
    made->Next = *head;
    (*head)->Prev = &made->Next;
    *head = made;
  }
  return made;
}

[[gnu::hot]] WriteHead* GetMatchingHeader(WriteHead** head, const VoiceId& id) {
  WriteHead* h = FindOrMakeHead(head, id);
  if (h) h->Sync();
  return h;
}

HeadResult PassTokenToHead(WriteHead** head, const VoiceId& id, GuidoToken* token,
                           TokenPhase turn) {
  WriteHead* h = GetMatchingHeader(head, id);
  return h ? h->ProceedToken(token, turn) : HeadResult::NoToken;
}

void WriteHead::JoinListOf(const WriteHead* other) {
  if (other->List == List) return;
  Unregister();
  if (PrevOfList)
    PrevOfList->NextOfList = NextOfList;
  else
    List->firstOfList = NextOfList;
  if (NextOfList) NextOfList->PrevOfList = PrevOfList;
  List = other->List;
  ListTicks = &List->ticks;
  SyncedTicks = List->ticks;
  PrevOfList = nullptr;
  NextOfList = List->firstOfList;
  if (NextOfList) NextOfList->PrevOfList = this;
  List->firstOfList = this;
  Register();
}

void WriteHead::PlaceAndPass(GuidoToken* token) {
  *Cursor = token;
  Cursor = &token->Next;
  CountPlaced();
}

SmallPool& WriteHead::TokenPool() { return List->pool; }

void WriteHead::CompactWrittenText(bool wideSyntax, size_t every) {
  List->textWriting = std::make_unique<WriteList::TextWriting>();
  List->textWriting->every = every == 0 ? 1 : every;
  List->textWriting->state.WideSyntax = wideSyntax;
}

[[gnu::hot]] void WriteHead::CountPlaced() {
  const WriteList::TextWriting* writing = List->textWriting.get();
  if (!writing || ++PlacedSinceText < writing->every || Chord) return;
  PlacedSinceText = 0;
  TurnIntoText();
}

namespace {

// After a note that is not a rest (and, in the wider syntax, has a length),
// the state of writing is the note's own octave and duration, nothing
// carried, whatever was written before it.
bool DecidesState(GuidoToken* t, bool wideSyntax) {
  if (TypeOfToken(t) != TokenNote) return false;
  const GuidoNote* note = static_cast<GuidoNote*>(t);
  if (note->Name && note->Name[0] == '_') return false;
  return !(wideSyntax && note->Duration.n == 0);
}

// A container of a few tokens and no written text (a chord, a short voice)
// may become part of the text around it; one that holds written text is
// written as it is, so no text is copied twice.
bool SmallWithoutText(GuidoToken* container) {
  constexpr int kMostTokens = 256;
  int seen = 0;
  std::vector<GuidoToken*> todo{*ContentsOf(container)};
  while (!todo.empty()) {
    GuidoToken* t = todo.back();
    todo.pop_back();
    for (; t; t = t->Next) {
      if (++seen > kMostTokens || t->Type() == TokenText) return false;
      if (IsContainer(t->Type())) todo.push_back(*ContentsOf(t));
    }
  }
  return true;
}

}  // namespace

// The chain is final up to the last placed token (whose Next is the
// cursor): nothing is placed before the cursor any more while no chord is
// open. That token stays, as the text of the token before it may depend on
// what it is.
void WriteHead::TurnIntoText() {
  const bool wide = List->textWriting->state.WideSyntax;
  GuidoToken** link = TextLink;
  while (link != Cursor && *link && &(*link)->Next != Cursor) {
    if (!TextStateKnown) {
      GuidoToken* t = *link;
      if (DecidesState(t, wide)) {
        const GuidoNote* note = static_cast<GuidoNote*>(t);
        TextState = GuidoCarriedValues();
        TextState.LastOctave = note->Octave;
        TextState.LastDuration = note->Duration;
        TextAfterTag = false;
        TextStateKnown = true;
      }
      link = &t->Next;
      TextLink = link;
      continue;
    }
    // The tokens from link on, up to the last placed one or a container
    // that stays a token.
    GuidoToken* last = nullptr;
    GuidoToken* r = *link;
    for (; &r->Next != Cursor; r = r->Next) {
      if (IsContainer(r->Type()) && !SmallWithoutText(r)) break;
      last = r;
    }
    if (last) {
      MakeText(link, last);
      link = TextLink;
    }
    if (&r->Next == Cursor) break;
    // A container that stays: what follows it waits for its next note.
    link = &r->Next;
    TextLink = link;
    TextStateKnown = false;
  }
}

void WriteHead::MakeText(GuidoToken** link, GuidoToken* last) {
  WriteList::TextWriting& w = *List->textWriting;
  GuidoToken* first = *link;
  GuidoToken* after = last->Next;
  static_cast<GuidoCarriedValues&>(w.state) = TextState;
  w.text.clear();
  bool afterTag = TextAfterTag;
  first->StreamUntil(after, w.out, true, w.state, afterTag);
  w.buffer.Finish();
  TextState = w.state;
  TextAfterTag = afterTag;
  // The range begins of the text are gone; their ends find none.
  for (GuidoToken* t = first; t != after; t = t->Next)
    if (t->Type() == TokenTagBegin)
      for (auto& open : OpenRanges)
        if (open.second == t) open.second = nullptr;
  // Text of a few kilobytes each: appended to the text before while that is
  // short, so that a long voice is a chain of a few hundred tokens.
  constexpr size_t kTextPiece = 4096;
  GuidoWrittenText* text = LastText;
  if (text && &text->Next == link && text->Text.size() < kTextPiece) {
    text->Text += w.text;
  } else {
    if (text) text->Text.shrink_to_fit();
    text = new (List->pool) GuidoWrittenText();
    text->Text = w.text;
    text->StartsWithNote = BeginsWithNote(first);
    *link = text;
    LastText = text;
  }
  text->After = TextState;
  text->EndsWithTag = TextAfterTag;
  text->Next = after;
  last->Next = nullptr;
  delete first;
  TextLink = &text->Next;
}

HeadResult WriteHead::ProceedToken(GuidoToken* token, TokenPhase turn) {
  if (turn == TokenPhase::SoundingEnds) return HeadResult::Done;
  Sync();
  CommaAtEnd = false;
  if (turn == TokenPhase::Begins) {
    HeadResult closed = CloseCurrentToken(true);
    if (closed != HeadResult::Done) return closed;
    switch (TypeOfToken(token)) {
      case TokenNone:
      case TokenText:  // written text is never read
        return HeadResult::NoToken;
      case TokenPlain:
        PlaceAndPass(token->Copy(List->pool));
        break;
      case TokenSequence: {
        GuidoSequence* copy = new (List->pool) GuidoSequence(nullptr, token->Sep);
        copy->Sep2 = CopyText(&List->pool, static_cast<GuidoSequence*>(token)->Sep2);
        *Cursor = copy;
        break;
      }
      case TokenSegment: {
        GuidoSegment* copy = new (List->pool) GuidoSegment(nullptr, token->Sep);
        copy->Sep2 = CopyText(&List->pool, static_cast<GuidoSegment*>(token)->Sep2);
        *Cursor = copy;
        break;
      }
      case TokenTag:
      case TokenTagBegin: {
        GuidoTag* tag = static_cast<GuidoTag*>(token);
        GuidoToken* copy = tag->Copy(List->pool);
        // Stack entries are keyed by the input tag, which is what the input's
        // range end refers to; its copy in the output has the same type.
        if (tag->Id == TagOct && tag->GetParamType(1) == TokenParamInt)
          Octave.Add(tag)->Data.i = static_cast<GuidoParamInt*>(tag->GetParam(1))->i;
        if (tag->Id == TagKey && tag->GetParamType(1) == TokenParamInt)
          Key.Add(tag)->Data.i = static_cast<GuidoParamInt*>(tag->GetParam(1))->i;
        if (tag->Type() == TokenTagBegin)
          OpenRanges.emplace_back(static_cast<GuidoTagBegin*>(tag),
                                  static_cast<GuidoTagBegin*>(copy));
        PlaceAndPass(copy);
        break;
      }
      case TokenTagEnd: {
        GuidoTagEnd* end = static_cast<GuidoTagEnd*>(token);
        GuidoTagBegin* copiedBegin = nullptr;
        for (auto it = OpenRanges.rbegin(); it != OpenRanges.rend(); ++it) {
          if (it->first == end->Begin) {
            copiedBegin = it->second;
            OpenRanges.erase(std::next(it).base());
            break;
          }
        }
        GuidoTagEnd* copy = new (List->pool) GuidoTagEnd(copiedBegin, token->Sep);
        if (copiedBegin) copiedBegin->End = copy;
        PlaceAndPass(copy);
        if (end->Begin && end->Begin->Id == TagOct) Octave.End(end);
        if (end->Begin && end->Begin->Id == TagKey) Key.End(end);
        break;
      }
      case TokenNote: {
        ChordNote* n = GetFreeNote();
        if (!n) return HeadResult::NotClosed;
        n->SetNoteOn(token);
        break;
      }
      case TokenParamInt:
      case TokenParamReal:
      case TokenParamText:
        return HeadResult::Parameter;
      case TokenComma:
        PlaceAndPass(new (List->pool) GuidoComma(token->Sep));
        CommaAtEnd = true;
        break;
    }
    return HeadResult::Done;
  }
  // The token ends.
  if (!token) return HeadResult::NoToken;
  TokenType atCursor = TypeOfToken(*Cursor);
  if (atCursor != token->Type() && token->Type() != TokenNote) return HeadResult::NotOpen;
  if (token->Type() != TokenNote) return CloseCurrentToken(true);
  HeadResult result = HeadResult::NotClosed;
  if (Chord && Chord->SetNoteOff(token)) result = HeadResult::Done;
  if (Chord && NoteOn == 0) WriteChord();
  return result;
}

HeadResult WriteHead::CloseCurrentToken(bool insertRest) {
  Sync();
  if (Chord) {
    WriteChord();
    return HeadResult::Done;
  }
  switch (TypeOfToken(*Cursor)) {
    case TokenNone:
      if (insertRest && CurrentTime != kZero) {
        PlaceAndPass(new (List->pool) GuidoNote("_", "", 0, CurrentTime,
                                                RestComments.empty() ? " " : RestComments.c_str()));
        RestComments.clear();
        CurrentTime = kZero;
      }
      return HeadResult::Done;
    case TokenSequence:
    case TokenSegment:
      CloseSubs();
      CurrentTime = kZero;
      Cursor = &(*Cursor)->Next;
      CountPlaced();
      return HeadResult::Done;
    case TokenNote:
    case TokenComma:
      return HeadResult::Done;
    default:
      return HeadResult::NotClosed;
  }
}

void WriteHead::AddRestComment(const char* sep) {
  if (sep && std::strpbrk(sep, "(%")) RestComments += sep;
}

void WriteHead::FlushRestComments() {
  if (RestComments.empty()) return;
  GuidoToken** end = ChainEnd(Data.Link());
  *end = new (List->pool) GuidoToken(RestComments.c_str());
  RestComments.clear();
}

std::unique_ptr<GuidoToken> WriteHead::TakeChain() {
  std::unique_ptr<GuidoToken> chain(Data.Release());
  Cursor = Data.Link();
  ChordPos = nullptr;
  TextLink = Data.Link();
  TextStateKnown = false;
  LastText = nullptr;
  PlacedSinceText = 0;
  return chain;
}

int WriteHead::ReadyForBoss() {
  CloseCurrentToken(false);
  return 0;
}

int WriteHead::CloseSubs() {
  Sync();
  if (!IsContainer(TypeOfToken(*Cursor))) return nSub;
  // One frame per head whose open container is being filled: where the next
  // voice goes, whether that voice needs a comma in front of it, whether a
  // voice collected so far reaches the container's end, and the time after
  // the last token of the voice collected last.
  struct Frame {
    WriteHead* head;
    GuidoToken** place;
    bool commaPending;
    bool reachesEnd;
    frac tail;
    std::string comments;  // rest comments of the voices collected, not yet placed
  };
  // Rest comments not taken by a rest stand on their own, where they are.
  SmallPool& pool = List->pool;
  auto placeComments = [&pool](Frame& f) {
    if (f.comments.empty()) return;
    *f.place = new (pool) GuidoToken(f.comments.c_str());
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
  auto fillToEnd = [&placeComments, &pool](Frame& f) {
    const frac& length = f.head->CurrentTime;  // since the container was opened
    if (!f.reachesEnd && length != kZero) {
      *f.place = NewRest(pool, f.commaPending ? f.tail : length, &f.comments);
      f.place = &(*f.place)->Next;
    }
    placeComments(f);
  };
  std::vector<Frame> frames{{this, ContentsOf(*Cursor), false, false, kZero, {}}};
  for (;;) {
    Frame& f = frames.back();
    WriteHead* boss = f.head;
    WriteHead* h = boss->Next;
    if (h && boss->nSub > 0 && h->Boss == boss) {
      h->Sync();
      if (h->Chord) {
        h->WriteChord();
      } else if (IsContainer(TypeOfToken(*h->Cursor))) {
        // The sub head's own container is still open: fill it first.
        if (h->Next && h->nSub > 0 && h->Next->Boss == h) {
          frames.push_back({h, ContentsOf(*h->Cursor), false, false, kZero, {}});
          continue;
        }
        h->CurrentTime = kZero;
        h->Cursor = &(*h->Cursor)->Next;
      }
      if (h->Data.First()) {
        placeComments(f);
        if (f.commaPending) {
          *f.place = new (pool) GuidoComma(" ");
          f.place = &(*f.place)->Next;
        }
        // Once the head's last token is closed its cursor is the last link
        // of its chain, which saves walking a voice of perhaps a million
        // tokens to find the end; in any other state the walk finds it.
        GuidoToken** end = h->Cursor != h->Data.Link() && !*h->Cursor ? h->Cursor : nullptr;
        *f.place = h->Data.Release();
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

[[gnu::hot]] ChordNote* WriteHead::GetFreeNote() {
  Sync();
  if (!Chord) {
    Chord.reset(new (List->pool) ChordNote(this));
    UpdateSounding();
    return Chord.get();
  }
  ChordNote* last = nullptr;
  for (ChordNote* n = Chord.get(); n; n = n->Next.get()) {
    if (!(n->Status & ChordNote::StatusSounding)) {
      if (n->CurrentTime != kZero) n->AddToken(NewRest(List->pool, n->CurrentTime, &RestComments));
      return n;
    }
    last = n;
  }
  last->Next.reset(new (List->pool) ChordNote(Chord.get()));
  return last->Next.get();
}

ChordNote* WriteHead::GetNote(int instrId, int engineKey) {
  for (ChordNote* n = Chord.get(); n; n = n->Next.get())
    if (n->InstrId == instrId && n->EngineKey == engineKey) return n;
  return nullptr;
}

[[gnu::hot]] void WriteHead::AddTime(frac dTime) {
  WriteList& clock = *List;
  if (!clock.stepwise) {
    if (clock.Advance(dTime)) return;  // the heads and their chord notes catch up when used
    // Hand over: every head is brought up to date, and from now on counts
    // every step itself.
    for (WriteHead* h = clock.firstOfList; h; h = h->NextOfList) h->Sync();
    clock.stepwise = true;
  }
  FracStep step(dTime);
  for (WriteHead* h = clock.firstOfList; h; h = h->NextOfList) step.AddTo(h->CurrentTime);
  for (WriteHead* h = clock.firstSounding; h; h = h->NextSounding) h->Chord->CountOnTime(step);
}

[[gnu::hot]] void WriteHead::WriteChord() {
  if (!Chord) return;
  Sync();
  // Every chord note's chain is made complete first. A note still sounding
  // when the chord must be written (the voice moves on) ends here.
  // This runs for every written note, and almost always one voice has
  // tokens; the list of voices is only made when there are more.
  ChordNote* single = nullptr;
  size_t withTokens = 0;
  for (ChordNote* n = Chord.get(); n; n = n->Next.get()) {
    if (n->Status & ChordNote::StatusSounding) n->EndNote();
    n->CheckCloseAlter();
    n->CheckCloseTie();
    if (n->Data.First() && withTokens++ == 0) single = n;
  }
  GuidoToken* first = nullptr;
  GuidoToken** end = nullptr;
  if (withTokens == 1) {
    end = ChainEnd(single->Cursor);
    first = single->Data.Release();
  } else if (withTokens > 1) {
    std::vector<ChordNote*> voices;
    for (ChordNote* n = Chord.get(); n; n = n->Next.get())
      if (n->Data.First()) voices.push_back(n);
    // Simultaneous notes of one voice: a chord, one segment voice per chord
    // note. The separator of each voice's last token moves behind the comma
    // (or the closing brace) that follows it.
    GuidoSegment* chord = new (List->pool) GuidoSegment(nullptr);
    GuidoToken** place = &chord->Contents;
    for (size_t k = 0; k < voices.size(); ++k) {
      *place = voices[k]->Data.Release();
      GuidoToken* last = *place;
      while (last->Next) last = last->Next;
      char* sep = last->Sep;
      last->Sep = nullptr;
      if (k + 1 < voices.size()) {
        GuidoComma* comma = new (List->pool) GuidoComma(sep ? sep : " ");
        last->Next = comma;
        place = &comma->Next;
      } else {
        chord->Sep2 = CopyText(&List->pool, sep);
      }
      Clear(&sep);
    }
    first = chord;
    end = &chord->Next;
  }
  if (first) {
    GuidoToken** at = ChordPos ? ChordPos : Cursor;
    bool cursorAtChord = Cursor == at;
    *end = *at;
    *at = first;
    if (cursorAtChord) Cursor = end;
  }
  Chord.reset();
  UpdateSounding();
  NoteOn = 0;
  CurrentTime = kZero;
  if (first) CountPlaced();
}

}  // namespace kvar
