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
#include "heads/token_phase.h"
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
  // Where the articulated walk is in the current token (the plain walk
  // leaves it at Start).
  enum class Stage : char {
    Start,     // the token has not begun
    Sounding,  // a note's sounding part runs (Time)
    Closing,   // a note's silent part runs, or a container waits for its voices
    Passed,    // a token without duration has been taken up
  };
  Stage Turn = Stage::Start;
  bool SingleToken = false;  // reads one segment voice: stops after its comma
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

  ReadHead(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, bool singleToken);
  // Destroys this head and every head after it in the list.
  virtual ~ReadHead();
  ReadHead(const ReadHead&) = delete;
  ReadHead& operator=(const ReadHead&) = delete;

  // A new head of this head's class, inserted in front of boss.
  virtual ReadHead* Build(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, bool singleToken);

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
  TagStack Intensity;
  TagStack Articulation;
  TagStack Octave;
  TagStack Alter;

  // With an articulated boss, the four stacks start as copies of the boss's
  // current values and Box is the boss's.
  ArticulatedReadHead(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, bool singleToken);
  ~ArticulatedReadHead() override;

  ReadHead* Build(ReadHead* boss, GuidoToken* cursor, const VoiceId& id, bool singleToken) override;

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
  PhaseCallback(void (*function)(Head*, TokenPhase))
      : function_(function) {}  // NOLINT: a function is a callback
  // (Not for a PhaseCallback itself, which is copied as it is.)
  template <class F, class C = std::remove_reference_t<F>,
            class = std::enable_if_t<!std::is_function_v<C> && !std::is_pointer_v<C> &&
                                     !std::is_same_v<std::remove_cv_t<C>, PhaseCallback>>>
  PhaseCallback(F&& callable)  // NOLINT: so is a callable object, for the call it is passed to
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* o, Head* h, TokenPhase turn) { (*static_cast<C*>(o))(h, turn); }) {}

  void operator()(Head* h, TokenPhase turn) const {
    if (function_ != nullptr)
      function_(h, turn);
    else
      call_(object_, h, turn);
  }

 private:
  void (*function_)(Head*, TokenPhase) = nullptr;
  void* object_ = nullptr;
  void (*call_)(void*, Head*, TokenPhase) = nullptr;
};

// Advances every head of the list anchored at *head by dTime, calls proceed
// for every phase change (Begins; a note's SoundingEnds; Ends of a note's
// duration or a container; a token without duration only begins) and
// returns the time to the next phase change, or -1/1 when no head is left
// (the anchor is then none).
// At one instant the heads are taken in list order. A list that begins as
// one head without boss is walked by its calendar: only the heads whose
// phase ends are touched, and the Time of the others is not brought up to
// date; any other list is stepped head by head.
frac AdvanceArticulatedHeads(ArticulatedReadHead** head, frac dTime,
                             PhaseCallback<ArticulatedReadHead> proceed);

// The heads of an articulated walk of a score, owned: the list the walk
// changes as heads are made and retire, begun as one root head at the
// score's first token. What is left when the list goes (nothing, once the
// walk has ended) goes with it.
class ArticulatedHeads {
 public:
  explicit ArticulatedHeads(GuidoToken* score)
      : first_(new ArticulatedReadHead(nullptr, score, VoiceId(), false)) {}
  ~ArticulatedHeads() { delete first_; }  // the heads after it go with it
  ArticulatedHeads(const ArticulatedHeads&) = delete;
  ArticulatedHeads& operator=(const ArticulatedHeads&) = delete;

  // One step of the walk (AdvanceArticulatedHeads).
  frac Advance(frac dTime, PhaseCallback<ArticulatedReadHead> proceed) {
    return AdvanceArticulatedHeads(&first_, dTime, proceed);
  }

 private:
  ArticulatedReadHead* first_;
};

// The same walk for plain heads: Begins when a token begins, Ends when it ends.
frac AdvanceReadHeads(ReadHead** head, frac dTime, PhaseCallback<ReadHead> proceed);

// Callbacks that do nothing, for walks that only need the timing.
void IgnoreArticulatedPhase(ArticulatedReadHead*, TokenPhase);
void IgnorePhase(ReadHead*, TokenPhase);

}  // namespace kvar
