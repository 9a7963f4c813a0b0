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
#pragma once

#include <string>
#include <type_traits>

#include "guido/frac.h"
#include "guido/token_tree.h"
#include "heads/tag_list.h"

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

// Appends the identifier character(s) of voice k (k >= 1) to id. Voices 1 to
// 254 append the single character with code k. Larger voice numbers append
// code 255, a length byte and base-255 digits (each 1..255), so identifiers
// stay unique, never contain a NUL, keep voice order when compared by
// character codes, and no voice code is a prefix of another.
void AppendVoiceCode(std::string& id, int k);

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
  std::string Id;
  char Turn = 0;  // phase of the current token (articulated walk)
  char SingleToken = 0;  // reads one segment voice: stops after its comma

  GisReadHead(GisReadHead* boss, GisToken* cursor, const std::string& id, char singleToken);
  // Destroys this head and every head after it in the list.
  virtual ~GisReadHead();
  GisReadHead(const GisReadHead&) = delete;
  GisReadHead& operator=(const GisReadHead&) = delete;

  // A new head of this head's class, inserted in front of boss.
  virtual GisReadHead* Build(GisReadHead* boss, GisToken* cursor, const std::string& id,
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
  TagListData* Intensity = nullptr;
  TagListData* Articulation = nullptr;
  TagListData* Octave = nullptr;
  TagListData* Alter = nullptr;

  // With an articulated boss, the four stacks start as copies of the boss's
  // current values and Box is the boss's.
  GisReadArtHead(GisReadHead* boss, GisToken* cursor, const std::string& id, char singleToken);
  ~GisReadArtHead() override;

  GisReadHead* Build(GisReadHead* boss, GisToken* cursor, const std::string& id,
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
frac GisReadArtHeadOn(GisReadArtHead** head, frac dTime, PhaseCallback<GisReadArtHead> proceed);

// The same walk for plain heads: turn 0 when a token begins, 1 when it ends.
frac GisReadHeadOn(GisReadHead** head, frac dTime, void (*proceed)(GisReadHead*, char turn));

// Callbacks that do nothing, for walks that only need the timing.
void GisReadArtDummy(GisReadArtHead*, char);
void GisReadDummy(GisReadHead*, char);

}  // namespace kvar
