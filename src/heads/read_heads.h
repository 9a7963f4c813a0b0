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

enum ARType {
  ARNormal = 0,
  ARSlur = 1,
  ARTenuto = 2,
  ARPortato = 3,
  ARStaccatto = 4,
};

// Percentage of its duration for which a note sounds, by articulation.
extern const int ArticulationHold[5];

// The calendar of an articulated walk; shared by all heads of the walk.
class ReadWalk;

class GisReadHead {
 public:
  GisReadHead* Next = nullptr;
  // The link that refers to this head: its predecessor's Next, or for the
  // first head the list's anchor.
  GisReadHead** Prev = nullptr;
  GisReadHead* Boss = nullptr;
  int nSub = -1;  // active sub heads; -1 while the head reads tokens itself
  GisToken* Cursor = nullptr;  // current token, not owned; none when done
  frac Time;      // time left in the current phase of the current token
  VoiceId Voice;  // shares the boss's identifier, plus this voice's code
  char Turn = 0;  // phase of the current token (articulated walk)
  char SingleToken = 0;  // reads one segment voice: stops after its comma
  // The head before this one in the list, none for the first.
  GisReadHead* Before = nullptr;
  // Bookkeeping of the articulated walk: the walk's calendar (none before
  // the first call and for lists the walk steps head by head), the instant
  // at which the current phase ends, in the calendar's units, while the head
  // is in it (Time is then not kept up to date), and a number that grows
  // along the list, so heads due at one instant are taken in list order.
  std::shared_ptr<ReadWalk> Walk;
  int64_t Due = 0;
  uint64_t Order = 0;
  GisReadHead* NextDue = nullptr;  // the next head due at the same instant

  GisReadHead(GisReadHead* boss, GisToken* cursor, const VoiceId& id, char singleToken);
  // Destroys this head and every head after it in the list.
  virtual ~GisReadHead();
  GisReadHead(const GisReadHead&) = delete;
  GisReadHead& operator=(const GisReadHead&) = delete;

  // A new head of this head's class, inserted in front of boss.
  virtual GisReadHead* Build(GisReadHead* boss, GisToken* cursor, const VoiceId& id,
                             char singleToken);

  void InsertInfrontOf(GisReadHead* position);
  void CutOut();
  void CursorNext();
  void CreateSequenzSubs();
  void CreateSegmentSubs();
  // Takes up the current token: sub heads for containers, the duration of a
  // note as Time.
  void Read();
};

class GisReadArtHead : public GisReadHead {
 public:
  frac Time2;  // of a note: the silent part that follows the sounding part
  int Box = 0;  // instrument of this voice, set by the driver's tag handling
  // The performance's id of the note this head plays, while it plays one.
  uint32_t PlayingNote = 0;
  TagListData* Intensity = nullptr;
  TagListData* Articulation = nullptr;
  TagListData* Octave = nullptr;
  TagListData* Alter = nullptr;

  // With an articulated boss, the four stacks start as copies of the boss's
  // current values and Box is the boss's.
  GisReadArtHead(GisReadHead* boss, GisToken* cursor, const VoiceId& id, char singleToken);
  ~GisReadArtHead() override;

  GisReadHead* Build(GisReadHead* boss, GisToken* cursor, const VoiceId& id,
                     char singleToken) override;

  // Top of the articulation stack, ARNormal when empty.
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
  PhaseCallback(void (*function)(Head*, char)) : function_(function) {}  // NOLINT: a function is a callback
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
frac GisReadArtHeadOn(GisReadArtHead** head, frac dTime,
                      PhaseCallback<GisReadArtHead> proceed);

// The same walk for plain heads: turn 0 when a token begins, 1 when it ends.
frac GisReadHeadOn(GisReadHead** head, frac dTime, void (*proceed)(GisReadHead*, char turn));

// Callbacks that do nothing, for walks that only need the timing.
void GisReadArtDummy(GisReadArtHead*, char);
void GisReadDummy(GisReadHead*, char);

}  // namespace kvar
