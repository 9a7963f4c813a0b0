// Write heads assemble the output score while the input is played. There is
// one write head per voice of the input, with the read head's identifier;
// all of them hang in one list sorted by identifier, so the heads of a
// voice's nested voices follow it directly. Tokens other than notes are
// copied into their voice's head when they begin; notes are written afresh
// through chord notes; time in which nothing was written becomes a rest
// before the next token. When a container of the input ends, its head
// collects the chains of its sub heads into the copy of the container, and
// ends it with a rest when no voice reaches its end (a voice that ended
// with rests), so what follows the container keeps its place.
//
// Time reaches the heads through a clock shared by the list (WriteList in
// the source): a step is counted once, in ticks, and a head brings its
// times and those of its chord notes up to the clock when it is next used
// (Sync). Only when the clock leaves the range in which its ticks are exact
// does every head count every step (and its chord notes with it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guido/frac.h"
#include "guido/token_tree.h"
#include "heads/chord_notes.h"
#include "heads/tag_list.h"
#include "heads/token_phase.h"
#include "heads/voice_id.h"

namespace kvar {

// What the heads of one list share: its clock, its sounding heads and the
// lookup of heads by identifier.
class WriteList;

// What became of a token handed to a write head.
enum class HeadResult {
  Done,       // taken (or, for the end of a note's sounding part, nothing to do)
  NotClosed,  // the open token cannot be closed, or the note to end was not found
  NotOpen,    // the token to end is not the one open at the cursor
  NoToken,    // no token (or written text, which is never read), or no head
  Parameter,  // a parameter, which belongs to its tag and never reaches a head
};

class WriteHead {
 public:
  WriteHead* Next = nullptr;
  // The nearest existing ancestor voice's head when this one was made.
  WriteHead* Boss = nullptr;
  int nSub = -1;            // sub heads not yet collected; -1 when there never were any
  frac CurrentTime;         // since the last finished token; becomes a rest
  VoiceId Voice;            // the read head's identifier, shared with it
  int NoteOn = 0;           // notes sounding in the chord notes
  bool CommaAtEnd = false;  // the last thing placed was a comma
  TagStack Octave;          // from copied \oct tags
  TagStack Key;             // from copied \key tags
  // Rests of the input are not copied; their time is written as new rests.
  // The separators of those that carried comments wait here for the rest
  // that writes their time, or, where none is written, for the end of the
  // voice, so that no comment is lost.
  std::string RestComments;

  // A head for voice id. A head made for a nested voice continues from its
  // boss: its times start at the boss's elapsed CurrentTime (so a voice that
  // begins with a rest keeps it) and its octave and key values are copies of
  // the boss's current ones.
  WriteHead(WriteHead* boss, const VoiceId& id);
  // Destroys this head and every head after it in the list; not the chain.
  ~WriteHead();
  WriteHead(const WriteHead&) = delete;
  WriteHead& operator=(const WriteHead&) = delete;

  // The head is the first of a list anchored at *anchor (the anchor then
  // refers to whichever head comes first).
  void AnchorAt(WriteHead** anchor) { Prev = anchor; }
  // The link that refers to this head: the predecessor's Next or the anchor.
  WriteHead** LinkToThis() const { return Prev; }
  void InsertAfter(WriteHead* position);
  // Unlinks the head from its list; lookups no longer find it.
  void CutOut();

  // A token of this head's voice begins or ends (the end of a note's
  // sounding part changes nothing here); what became of it.
  HeadResult ProceedToken(GuidoToken* token, TokenPhase turn);
  ChordNote* GetFreeNote();
  ChordNote* GetNote(int instrId, int engineKey);
  // Advances every head of this head's list; each catches up when it is
  // next used.
  void AddTime(frac dTime);
  // Brings CurrentTime, and the CurrentTime of the chord notes, up to the
  // list's time. Every operation here does it first; code that reads the
  // times of a head or its chord notes that it did not get from
  // GetMatchingHeader calls it. Inline: it is asked for at every use of a
  // head, and mostly the head is in time.
  void Sync() {
    if (SyncedTicks != *ListTicks) CatchUp();
  }
  // The first head of this head's list whose chord notes are being written.
  WriteHead* FirstSounding() const;
  // Joins the list of other (for a head made there without boss).
  void JoinListOf(const WriteHead* other);
  // Ends the chord and places its notes at ChordPos.
  void WriteChord();
  // Ends what stands at the cursor: the chord, an open container (its
  // voices collected), or, with insertRest, the time since the last token
  // as a rest. NotClosed when what stands there is no token that closes.
  HeadResult CloseCurrentToken(bool insertRest);
  // Collects the chains of the sub heads into the open container at the
  // cursor; returns the sub heads left uncollected.
  int CloseSubs();
  int ReadyForBoss();
  // Takes the separator of a rest of the input when it holds a comment.
  void AddRestComment(const char* sep);
  // Places the rest comments still waiting at the end of this head's chain.
  void FlushRestComments();
  // The head's chain: what it has written (the voices of its sub heads
  // once they are collected); its own until it is taken.
  GuidoToken* Chain() const { return Data.First(); }
  // The head's chain, handed over: the head goes on with an empty one.
  std::unique_ptr<GuidoToken> TakeChain();
  // The chord notes being written, none between chords (owned).
  ChordNote* ChordNotes() const { return Chord.get(); }

  // From now on every head of this head's list turns the finished part of
  // its chain into written text (GuidoWrittenText) as it goes, once `every`
  // tokens have been placed since it last did; the text is what Stream with
  // separators and a state for wideSyntax writes for those tokens. A chain
  // is then held as text but for its last tokens, those that may still
  // change, and the tokens before its first note (whose text depends on what
  // is written before the chain). Containers that hold written text (the
  // voices of nested heads) are not turned into text again; each stays a
  // token of its own, and the text goes on after the next note that follows
  // it.
  void CompactWrittenText(bool wideSyntax, size_t every = 32);

  // The pool the heads of this head's list make their tokens and chord
  // notes in.
  SmallPool& TokenPool();

  // Top of the Octave stack, 0 when empty; top of the Key stack, 0 when empty.
  int GetOctave() const;
  int GetKeySig() const;

 private:
  // The link that refers to this head: the predecessor's Next or the anchor.
  WriteHead** Prev = nullptr;
  TokenChain Data;                    // this head's output chain
  GuidoToken** Cursor = Data.Link();  // where the next token goes; an open container stands here
  GuidoToken** ChordPos = nullptr;    // where the current chord will be spliced in
  std::unique_ptr<ChordNote> Chord;   // the chord notes; none between chords
  // The heads of the list whose chord notes are being written, linked
  // through NextSounding from the clock's first (FirstSounding).
  WriteHead* NextSounding = nullptr;

  void PlaceAndPass(GuidoToken* token);
  // Sync's work when the head is behind the clock.
  void CatchUp();
  // Links the head into the clock's list of sounding heads or out of it, as
  // it has chord notes or not.
  void UpdateSounding();
  // Lookups find the head, and it takes its place in the tree of voices
  // that orders the list (see Placed); Unregister undoes both.
  void Register();
  void Unregister();
  std::shared_ptr<WriteList> List;
  // The list's time, in its ticks, when CurrentTime was right; the list's
  // clock in ticks (read by the inline Sync).
  int64_t SyncedTicks = 0;
  const int64_t* ListTicks = nullptr;
  WriteHead* PrevSounding = nullptr;
  bool Sounding = false;
  // All heads of the list, for handing the clock over to stepping head by
  // head.
  WriteHead* NextOfList = nullptr;
  WriteHead* PrevOfList = nullptr;
  // The list is the tree of the registered heads' identifiers in order,
  // each head before the heads of the voices nested in it: Placement is the
  // registered head of the nearest enclosing voice (none at the top), and
  // Placed the heads it encloses directly, by the codes their identifiers
  // add to its own (PlaceKey). A new head goes behind the last head placed
  // under its predecessor among its siblings, without comparing identifiers.
  bool Registered = false;
  WriteHead* Placement = nullptr;
  // Codes as characters: a key of up to three codes needs no allocation,
  // and keys compare code by code.
  using PlaceCodes = std::u32string;
  PlaceCodes PlaceKey;
  std::map<PlaceCodes, WriteHead*> Placed;

  friend WriteHead* FindOrMakeHead(WriteHead** head, const VoiceId& id);
  friend class WriteList;
  friend class ChordNote;  // writes at the head's cursor and chord place
  // Copies of open range begins placed in this head, with the input begin
  // they were copied from, so the range end can be linked to its begin (a
  // copy that became written text is null).
  std::vector<std::pair<GuidoTagBegin*, GuidoTagBegin*>> OpenRanges;

  // Turning the chain into text (CompactWrittenText): the link of the
  // first token not yet looked at; whether the state of writing there is
  // known, and then that state and whether a tag stands before it; the text
  // made last, which the next text continues when it follows directly; the
  // tokens placed since the last turn.
  GuidoToken** TextLink = Data.Link();
  bool TextStateKnown = false;
  bool TextAfterTag = false;
  GuidoCarriedValues TextState;
  GuidoWrittenText* LastText = nullptr;
  size_t PlacedSinceText = 0;
  // A token was placed: turns what is final into text now and then.
  void CountPlaced();
  void TurnIntoText();
  // Replaces the tokens from *link to last with text, written from the
  // state at link; link then follows the text.
  void MakeText(GuidoToken** link, GuidoToken* last);
};

// The write heads of one output, owned: the list anchored here, begun with
// its first head (heads made in front of it would change the anchor).
// Destroying the handle destroys every head and what they hold.
class WriteHeadList {
 public:
  explicit WriteHeadList(std::unique_ptr<WriteHead> first) : first_(first.release()) {
    first_->AnchorAt(&first_);
  }
  ~WriteHeadList() { delete first_; }  // the heads after it go with it
  WriteHeadList(const WriteHeadList&) = delete;
  WriteHeadList& operator=(const WriteHeadList&) = delete;

  WriteHead* First() const { return first_; }
  WriteHead** Anchor() { return &first_; }

 private:
  WriteHead* first_;
};

// The head for id in the list anchored at *head, made (and linked in) when
// missing; none only when the list is empty.
// Costs a look-up in a hash table by the identifier's node (no text is
// compared when the identifier is the one the head was made with).
WriteHead* GetMatchingHeader(WriteHead** head, const VoiceId& id);
// The head for id takes the token; returns what ProceedToken did, NoToken
// without a head.
HeadResult PassTokenToHead(WriteHead** head, const VoiceId& id, GuidoToken* token, TokenPhase turn);

}  // namespace kvar
