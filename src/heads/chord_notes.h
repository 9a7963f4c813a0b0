// Chord notes: the voices in which a write head writes the notes the
// retuning engine reports. A chord note keeps its own short token chain: a
// leading rest for the time since its head last finished a token, then the
// written notes, each inside an \alter range when its deviation from the
// written semitone is not 0, and \tie ranges joining the pieces of a note
// that was re-pitched while it sounded. The write head splices the chain into
// its own output when the chord is over.
//
// Places in chains are links (the address of a Next field or of Data), so a
// note can stand at the cursor while it sounds and be removed again if it
// ends at the instant it began.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "guido/frac.h"
#include "guido/small_pool.h"
#include "guido/token_tree.h"

namespace kvar {

class WriteHead;

// The key number that stands for "no key": a silent key, written as a rest.
constexpr int NoKey = -32000;

class ChordNote {
 public:
  std::unique_ptr<ChordNote> Next;  // the next voice of the same write head
  TokenChain Data;                  // this voice's chain
  GuidoToken** Cursor = nullptr;    // where the next token goes
  WriteHead* Boss = nullptr;
  // Since the last finished token; while sounding, the note's length. Right
  // after the head's Sync (see WriteHead::Sync), which the methods here
  // that need it do first.
  frac CurrentTime;
  int InstrId = -1;
  char Status = 0;                    // StatusAlterOpen | StatusSounding
  GuidoToken** AlterBegin = nullptr;  // holds the open \alter range's begin
  GuidoToken** TieBegin = nullptr;    // where a \tie range would begin
  int nTie = 0;              // pieces of the current note to be tied; 0 when not collecting
  char** LastSep = nullptr;  // separator field of the last token placed, or none
  int EngineKey = NoKey;     // the engine's key of the sounding note
  uint32_t Note = 0;         // the performance's id of the sounding note
  int Key = NoKey;           // its written key
  double Pitch = 0;          // deviation of the open \alter range; 0 when none is open
  // The exact pitch (semitones) of the sounding piece, as the output device
  // computed it when it wrote the piece; the device compares a retuned
  // pitch with it.
  double SoundingPitch = 0;

  static constexpr char StatusAlterOpen = 1;
  static constexpr char StatusSounding = 2;

  // The first voice of a chord of boss. Starts with a rest as long as the
  // time since boss last finished a token.
  explicit ChordNote(WriteHead* boss);
  // A further voice of the same chord. Its leading rest reaches back to the
  // same origin as the first voice's, so all voices line up in time.
  explicit ChordNote(ChordNote* first);
  // Destroys the chain and the chord notes after this one.
  ~ChordNote();
  // A chord note lives for one written note: made in the small-object pool
  // of the write heads' tokens.
  static void* operator new(std::size_t size, SmallPool& pool) { return pool.Allocate(size); }
  static void operator delete(void* p, std::size_t size) { SmallPool::Release(p, size); }
  static void* operator new(std::size_t) = delete;
  ChordNote(const ChordNote&) = delete;
  ChordNote& operator=(const ChordNote&) = delete;

  // Advances this and every following chord note by a step shared by all
  // heads of a walk (see FracStep).
  void CountOnTime(FracStep& step);
  // Places token at the cursor and moves past it.
  void AddToken(GuidoToken* token);

  // Starts a note of written key `key` (NoKey: a rest) with deviation pitch.
  // Returns 1, changing nothing, when a note is already sounding.
  int StartNote(int key, double pitch, int instrId, int engineKey, const char* sep);
  // Ends the sounding note; one that began at this same instant is removed
  // (with an \alter range that holds nothing else). Returns 1 when no note
  // sounds.
  int EndNote();
  void CheckCloseAlter();
  void CheckCloseTie();
  // Ends the sounding note now and continues it at once as written key `key`
  // with deviation pitch, to be tied to the piece before (re-pitching while
  // it sounds). The score note's separator goes with the continuation.
  void Restrike(int key, double pitch);

  // True when a piece of the sounding note has already been written with a
  // length: the sounding piece has lasted some time, or continues (tied) a
  // piece before it. False for a note that began at this instant.
  bool HasWrittenPiece() const;

  // Pass-through of a score note: a copy of it starts sounding.
  void SetNoteOn(GuidoToken* note);
  // Ends the sounding copy equal to note in this or a following chord note.
  bool SetNoteOff(GuidoToken* note);

 private:
  // The separator field of the last token placed before the sounding note
  // (and its own \alter begin); it becomes LastSep again when the note is
  // taken out.
  char** SepBefore = nullptr;
  // The token before the sounding note carries a blank that Restrike put
  // there in place of the score note's separator.
  bool SepIsPlaceholder = false;

  void Init(WriteHead* boss, frac leadingRest);
  // Restrike's short way for a piece that began at this instant in a range
  // of its own; false when the long way must be taken.
  bool RestrikeInPlace(int key, double pitch);
  // Places a range end for begin behind the last placed token, which hands
  // its separator over to the ")".
  void CloseRange(GuidoTagBegin* begin);
};

// false when the two texts are equal (two absent texts are equal, an absent
// and a present one differ), true when they differ.
bool StrCmp(const char* s1, const char* s2);
// true when both are notes with equal names, accidentals and octaves.
bool CmpNote(GuidoToken* note1, GuidoToken* note2);

// A rest "_" of the given duration with the separator " ", or with the
// comments that followed the input rests of its time, when there are any
// (comments is then emptied).
GuidoNote* NewRest(SmallPool& pool, frac duration, std::string* comments = nullptr);

}  // namespace kvar
