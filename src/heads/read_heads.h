// Read heads walk a score tree in time order, the way a performer plays it.
// Every voice being read has its own head; all active heads form one flat,
// doubly linked list, so a walk step is a loop over that list and nesting
// depth never turns into recursion. A head that meets a sequence or segment
// builds sub heads for its contents, inserts them directly in front of
// itself, and waits until they have all finished.
//
// The articulated head also keeps the state that tags set for the notes that
// follow (intensity, articulation, octave shift, alteration) in tag stacks,
// plus the instrument number `Box`; sub heads start from a copy of their
// boss's current values.
//
// The articulated walk does not visit every head at every event: a head that
// is reading keeps the instant at which its current phase ends in a
// calendar, and heads waiting for their sub heads are not in it at all, so
// the work per event follows the heads that have something to do at that
// instant (see ReadWalk in the source).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "guido/frac.h"
#include "guido/token_tree.h"
#include "heads/tag_list.h"
#include "heads/voice_id.h"

namespace kvar {

enum ArticulationKind {
  ArticulationNormal = 0,
  ArticulationSlur = 1,
  ArticulationTenuto = 2,
  ArticulationPortato = 3,
  ArticulationStaccato = 4,
};

// Percentage of its duration for which a note sounds, by articulation.
extern const int ArticulationHold[5];

// The calendar of an articulated walk; shared by all heads of the walk.
class ReadWalk;

class ReadHead {
 public:
  ReadHead* Next = nullptr;
  // The link that refers to this head: its predecessor's Next, or for the
  // first head the list's anchor.
  ReadHead** Prev = nullptr;
  ReadHead* Boss = nullptr;
  int nSub = -1;                 // active sub heads; -1 while the head reads tokens itself
  GuidoToken* Cursor = nullptr;  // current token, not owned; none when done
  frac Time;                     // time left in the current phase of the current token
  VoiceId Voice;                 // shares the boss's identifier, plus this voice's code
  char Turn = 0;                 // phase of the current token (articulated walk)
  char SingleToken = 0;          // reads one segment voice: stops after its comma
  // The head before this one in the list, none for the first.
  ReadHead* Before = nullptr;
  // Bookkeeping of the articulated walk: the walk's calendar (none before
  // the first call and for lists the walk steps head by head), the instant
  // at which the current phase ends, in the calendar's units, while the head
  // is in it (Time is then not kept up to date), and a number that grows
  // along the list, so heads due at one instant are taken in list order.
  std::shared_ptr<ReadWalk> Walk;
  int64_t Due = 0;
  uint64_t Order = 0;
  ReadHead* NextDue = nullptr;  // the next head due at the same instant

  ReadHead(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, char singleToken);
  // Destroys this head and every head after it in the list.
  virtual ~ReadHead();
  ReadHead(const ReadHead&) = delete;
  ReadHead& operator=(const ReadHead&) = delete;

  // A new head of this head's class, inserted in front of boss.
  virtual ReadHead* Build(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, char singleToken);

  void InsertInFrontOf(ReadHead* position);
  void CutOut();
  void CursorNext();
  void CreateSequenceSubs();
  void CreateSegmentSubs();
  // Takes up the current token: sub heads for containers, the duration of a
  // note as Time.
  void Read();
};

class ArticulatedReadHead : public ReadHead {
 public:
  frac Time2;   // of a note: the silent part that follows the sounding part
  int Box = 0;  // instrument of this voice, set by the driver's tag handling
  // The performance's id of the note this head plays, while it plays one,
  // and the token it was started from.
  uint32_t PlayingNote = 0;
  const GuidoToken* PlayingToken = nullptr;
  TagListData* Intensity = nullptr;
  TagListData* Articulation = nullptr;
  TagListData* Octave = nullptr;
  TagListData* Alter = nullptr;

  // With an articulated boss, the four stacks start as copies of the boss's
  // current values and Box is the boss's.
  ArticulatedReadHead(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, char singleToken);
  ~ArticulatedReadHead() override;

  ReadHead* Build(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, char singleToken) override;

  // Top of the articulation stack, ArticulationNormal when empty.
  int GetArticulation() const;
  // Top of the octave stack (octave shift), 0 when empty.
  int GetOctave() const;

  // Takes up the current token and updates the tag state; sets Turn.
  void Read();
};

// What the walk of the art heads calls back at every phase change: a
// function, or a callable object (a lambda with captures, which gives the
// callback its context) that outlives the walk's call. Not owned.
template <class Head>
class PhaseCallback {
 public:
  PhaseCallback(void (*function)(Head*, char))
      : function_(function) {}  // NOLINT: a function is a callback
  template <class F, class C = std::remove_reference_t<F>,
            class = std::enable_if_t<!std::is_function_v<C> && !std::is_pointer_v<C>>>
  PhaseCallback(F&& callable)  // NOLINT: so is a callable object, for the call it is passed to
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* o, Head* h, char turn) { (*static_cast<C*>(o))(h, turn); }) {}

  void operator()(Head* h, char turn) const {
    if (function_ != nullptr)
      function_(h, turn);
    else
      call_(object_, h, turn);
  }

 private:
  void (*function_)(Head*, char) = nullptr;
  void* object_ = nullptr;
  void (*call_)(void*, Head*, char) = nullptr;
};

// Advances every head of the list anchored at *head by dTime, calls proceed
// for every phase change (turn 0 a token begins, 1 a note's sounding part
// ends, 2 a note's duration or a container ends) and returns the time to the
// next phase change, or -1/1 when no head is left (the anchor is then none).
// At one instant the heads are taken in list order. A list that begins as
// one head without boss is walked by its calendar: only the heads whose
// phase ends are touched, and the Time of the others is not brought up to
// date; any other list is stepped head by head.
frac AdvanceArticulatedHeads(ArticulatedReadHead** head, frac dTime,
                             PhaseCallback<ArticulatedReadHead> proceed);

// The same walk for plain heads: turn 0 when a token begins, 1 when it ends.
frac AdvanceReadHeads(ReadHead** head, frac dTime, PhaseCallback<ReadHead> proceed);

// Callbacks that do nothing, for walks that only need the timing.
void IgnoreArticulatedPhase(ArticulatedReadHead*, char);
void IgnorePhase(ReadHead*, char);

}  // namespace kvar
