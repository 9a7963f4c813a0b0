// The GUIDO token tree: a score in memory.
//
// Every item of a score is one token. Tokens of one level form a chain
// through Next; sequences [ ] and segments { } hold their inner chain in
// Contents (the voices of a segment follow one another in that chain,
// separated by comma tokens); a tag holds its parameters as a chain in Params.
// A range is flat: its GuidoTagBegin, the tokens inside and its GuidoTagEnd are
// consecutive members of one chain, linked to each other by End and Begin.
// The root of a tree read from a file is a plain GuidoToken carrying the text
// before the first item.
//
// Each token keeps the separator that followed it in the source (blanks,
// line breaks, comments, and the punctuation "<", ">", "(" and parameter
// commas that the tree builder folds into it), so that Stream with
// separators gives the source text back wherever nothing was changed.
//
// Tokens are made in a SmallPool (new (pool) GuidoNote(...)) and deleted as
// usual; they may outlive the pool (see small_pool.h). Texts are
// zero-terminated, made by CopyText in a pool (the constructors make theirs
// on the general heap, when they are not shared: a token may stand on the
// stack) and owned by their token; an absent text (nullptr) is written as
// nothing. Use CopyText, AppendTexts and Clear to make, extend and release them,
// never new[] and delete[]. A token owns its Sep and the rest
// of its chain; a container owns Sep2 and Contents; a tag owns Params and,
// when the name is not in the tag table, its Name. Deleting a token deletes
// everything it owns; to remove a single token from a chain, set its Next to
// nullptr first. Chains are written, copied and deleted by loops, so chains
// of any length and any nesting depth are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/note_names.h"
#include "guido/small_pool.h"
#include "guido/tag_table.h"

namespace kvar {

enum TokenType {
  TokenNone = 0,  // no token
  TokenPlain,     // GuidoToken
  TokenSequence,
  TokenSegment,
  TokenTag,
  TokenTagBegin,
  TokenTagEnd,
  TokenNote,
  TokenParamInt,
  TokenParamReal,
  TokenParamText,
  TokenComma,
  TokenText  // GuidoWrittenText
};

// Text helpers, making their texts in pool (on the general heap when it is
// null). CopyText(pool, nullptr) is nullptr.
char* CopyText(SmallPool* pool, const char* s);
char* CopyChar(SmallPool* pool, char c);
// *s1 becomes s1 s2 s3 (absent parts count as empty); the old text is released.
void AppendTexts(SmallPool* pool, char** s1, const char* s2, const char* s3);
// Releases *s and makes it absent.
void Clear(char** s);

// The state of writing one score as text (Stream): the syntax it is written
// for, and what the reader will carry to the next note. Notes write only
// the octave and duration that differ from the note written before them
// (LastOctave, LastDuration); each sequence resets these to 1 and 1/4 before
// its contents. The scanner carries its octave and duration across
// brackets, so after a sequence has reset them the values of the notes
// before it still count (its start values, octave 1 and 1/4, while
// LastDuration is still 0 and nothing has been written): these, kept until
// the next note (for the octave: the next note that is not a rest) has been
// written. A note that differs from them writes its value as well. A new
// state is the initial one (0 and 0/1, nothing carried).
// The state of writing a score as text; see token_writer.h.
struct GuidoWriteState;

// The part of that state which the text written so far decides: what the
// reader of the text will carry to the next note.
struct GuidoCarriedValues {
  int16_t LastOctave = 0;
  frac LastDuration = frac(0, 1);
  bool OctaveCarried = false;
  int16_t CarriedOctave = 0;
  bool DurationCarried = false;
  frac CarriedDuration = frac(0, 1);
};

class GuidoToken;

// The work list of deleting a chain: a stack whose first entries live in
// the list itself, so that deleting a small chain (a tag with a parameter or
// two, deleted by the hundred thousand while notes are retuned) allocates
// nothing.
class TokenWorkList {
 public:
  void push_back(GuidoToken* t) {
    if (more_.empty() && count_ < kLocal)
      local_[count_++] = t;
    else
      more_.push_back(t);
  }
  bool empty() const { return count_ == 0 && more_.empty(); }
  GuidoToken* pop() {
    if (more_.empty()) return local_[--count_];
    GuidoToken* t = more_.back();
    more_.pop_back();
    return t;
  }

 private:
  static constexpr int kLocal = 32;
  GuidoToken* local_[kLocal];
  int count_ = 0;
  std::vector<GuidoToken*> more_;  // the entries beyond the first kLocal, in order
};

class GuidoToken {
 public:
  GuidoToken* Next;
  char* Sep;

  explicit GuidoToken(const char* sep = nullptr, GuidoToken* next = nullptr);
  virtual ~GuidoToken();
  // Tokens of every class are made in a small-object pool (small_pool.h);
  // the virtual destructor hands the size of the real class back.
  static void* operator new(std::size_t size, SmallPool& pool) { return pool.Allocate(size); }
  static void operator delete(void* p, std::size_t size) { SmallPool::Release(p, size); }
  static void* operator new(std::size_t) = delete;
  GuidoToken(const GuidoToken&) = delete;
  GuidoToken& operator=(const GuidoToken&) = delete;

  // Writes this token and then its whole Next chain. sep true writes the
  // stored separators (the output file format); false a plain form with
  // fixed blanks.
  void Stream(std::ostream& out, bool sep, GuidoWriteState& state);
  // Writes the chain from this token up to stop (not included; nullptr: to
  // the end), containers with their contents. afterTag: the token written
  // before this one was a tag (not a range); it is set for the token after
  // the last one written.
  void StreamUntil(const GuidoToken* stop, std::ostream& out, bool sep, GuidoWriteState& state,
                   bool& afterTag);
  virtual TokenType Type() const { return TokenPlain; }
  // A new token like this one, made in pool, without Next. For containers,
  // range ends, notes and commas this is a plain GuidoToken carrying only
  // the separator.
  virtual GuidoToken* Copy(SmallPool& pool);

 protected:
  // The text of this token before its Contents (all of it for tokens that
  // are not containers), and after its Contents.
  virtual void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state);
  virtual void StreamClose(std::ostream&, bool, GuidoWriteState&) {}
  // Containers answer their Contents link.
  virtual GuidoToken* const* ContentsLink() const { return nullptr; }
  // Moves every owned chain into work and leaves the fields empty, so that
  // deleting needs no recursion.
  virtual void TakeChains(TokenWorkList& work);
  static void DestroyChain(GuidoToken* first);
};

// A chain of tokens and its owner: destroying the handle destroys the chain
// (its first token takes the rest with it). Places in a chain are links,
// and the handle holds the first: Link() is where a cursor stands that
// writes at the chain's front.
class TokenChain {
 public:
  TokenChain() = default;
  ~TokenChain() { delete first_; }
  TokenChain(const TokenChain&) = delete;
  TokenChain& operator=(const TokenChain&) = delete;

  GuidoToken* First() const { return first_; }
  GuidoToken** Link() { return &first_; }
  // The chain, handed over: the handle is empty after.
  GuidoToken* Release() {
    GuidoToken* first = first_;
    first_ = nullptr;
    return first;
  }

 private:
  GuidoToken* first_ = nullptr;
};

class GuidoSequence : public GuidoToken {
 public:
  char* Sep2;  // the text after "]"
  GuidoToken* Contents;

  GuidoSequence(GuidoToken* contents, const char* sep = nullptr, GuidoToken* next = nullptr);
  ~GuidoSequence() override;
  TokenType Type() const override { return TokenSequence; }

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
  void StreamClose(std::ostream& out, bool sep, GuidoWriteState& state) override;
  GuidoToken* const* ContentsLink() const override { return &Contents; }
  void TakeChains(TokenWorkList& work) override;
};

class GuidoSegment : public GuidoToken {
 public:
  char* Sep2;  // the text after "}"
  GuidoToken* Contents;

  GuidoSegment(GuidoToken* contents, const char* sep = nullptr, GuidoToken* next = nullptr);
  ~GuidoSegment() override;
  TokenType Type() const override { return TokenSegment; }

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
  void StreamClose(std::ostream& out, bool sep, GuidoWriteState& state) override;
  GuidoToken* const* ContentsLink() const override { return &Contents; }
  void TakeChains(TokenWorkList& work) override;
};

class GuidoTag : public GuidoToken {
 public:
  int16_t Id;  // index in Tags, 0 for a name not in the table

 private:
  // Name is an own copy. Kept beside Id, where it fills the gap before the
  // pointers: every written note carries a tag, so the size matters.
  bool OwnsName;

 public:
  const char* Name;    // the table entry that matched, or an own copy
  GuidoToken* Params;  // first parameter

  // Id and Name from GetTagId(name).
  GuidoTag(const char* name, GuidoToken* params, const char* sep = nullptr,
           GuidoToken* next = nullptr);
  // The table's long name of id; an id outside the table gives id 0 and the
  // empty name.
  GuidoTag(int id, GuidoToken* params, const char* sep = nullptr, GuidoToken* next = nullptr);
  ~GuidoTag() override;
  TokenType Type() const override { return TokenTag; }
  GuidoToken* Copy(SmallPool& pool) override;

  // The nr-th positional parameter counting from 1 (nr below 1 gives the
  // first). Named parameters are not counted; when there are fewer
  // positional ones, the named parameter that GUIDO defines for position nr
  // of this tag is taken (\intens: type, value; \key: key; \oct: i;
  // \alter: detune). nullptr when there is neither.
  GuidoToken* GetParam(int nr);
  TokenType GetParamType(int nr);

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
  void TakeChains(TokenWorkList& work) override;
  void StreamName(std::ostream& out);
  void StreamParams(std::ostream& out, bool sep, GuidoWriteState& state);

 private:
  void SetName(const char* name);
};

class GuidoTagEnd;

class GuidoTagBegin : public GuidoTag {
 public:
  GuidoTagEnd* End;  // the matching range end, later in the same chain; not owned

  GuidoTagBegin(const char* name, GuidoToken* params, const char* sep = nullptr,
                GuidoToken* next = nullptr);
  GuidoTagBegin(int id, GuidoToken* params, const char* sep = nullptr, GuidoToken* next = nullptr);
  TokenType Type() const override { return TokenTagBegin; }
  GuidoToken* Copy(SmallPool& pool) override;
  // Whether its text begins with the tag ("\\name" or "|"); a range
  // without a tag is written as a plain "(" where that reads back the same.
  bool WritesName(bool sep) const;

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

class GuidoTagEnd : public GuidoToken {
 public:
  GuidoTagBegin* Begin;  // the matching range begin; not owned

  GuidoTagEnd(GuidoTagBegin* begin, const char* sep = nullptr, GuidoToken* next = nullptr);
  TokenType Type() const override { return TokenTagEnd; }

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

class GuidoNote : public GuidoToken {
 public:
  char* Name;         // "_" for a rest
  char* Accidentals;  // "#" and "&" signs, may be absent
  int16_t Octave;
  frac Duration;

  GuidoNote(const char* name, const char* accidentals, int16_t octave, frac duration,
            const char* sep = nullptr, GuidoToken* next = nullptr);
  // A note spelled from a key number (c0 = 60): key -32000 is the rest "_";
  // a negative acc spells with flats, otherwise sharps; the written octave
  // is lowered by octave. Duration 0/1.
  GuidoNote(int key, int octave, int acc, const char* sep = nullptr, GuidoToken* next = nullptr);
  ~GuidoNote() override;
  TokenType Type() const override { return TokenNote; }

  // Key number (c1 = 72), or -1 for a name without key (rests included);
  // the names known depend on the syntax the note was read in (KeyOfNoteName).
  int GetKey(bool wideSyntax);

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

// The part common to all parameter tokens. A parameter read in the wider
// GUIDO syntax (ScoreReadOptions::WideSyntax) keeps its source text, which Stream writes in
// place of the value, so that units, quotes, escapes and the digits as typed
// come back unchanged; a named parameter (name=value) also keeps its name,
// which takes it out of the count of positional parameters (GetParam).
class GuidoParam : public GuidoToken {
 public:
  char* Name;  // name of a named parameter; absent for a positional one
  char* Text;  // the parameter as written, name and unit included; absent
               // for parameters the program makes

  explicit GuidoParam(const char* sep = nullptr, GuidoToken* next = nullptr);
  ~GuidoParam() override;

 protected:
  // Gives copy this parameter's Name and Text, made in pool; returns copy.
  GuidoToken* WithSource(SmallPool& pool, GuidoParam* copy) const;
  // Writes Text and the end of the parameter, if there is a Text.
  bool StreamText(std::ostream& out, bool sep);
};

class GuidoParamInt : public GuidoParam {
 public:
  int16_t i;

  GuidoParamInt(int16_t value, const char* sep = nullptr, GuidoToken* next = nullptr);
  TokenType Type() const override { return TokenParamInt; }
  GuidoToken* Copy(SmallPool& pool) override;

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

class GuidoParamReal : public GuidoParam {
 public:
  double x;

  GuidoParamReal(double value, const char* sep = nullptr, GuidoToken* next = nullptr);
  TokenType Type() const override { return TokenParamReal; }
  GuidoToken* Copy(SmallPool& pool) override;

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

class GuidoParamText : public GuidoParam {
 public:
  char* s;

  GuidoParamText(const char* value, const char* sep = nullptr, GuidoToken* next = nullptr);
  ~GuidoParamText() override;
  TokenType Type() const override { return TokenParamText; }
  GuidoToken* Copy(SmallPool& pool) override;

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

class GuidoComma : public GuidoToken {
 public:
  explicit GuidoComma(const char* sep = nullptr, GuidoToken* next = nullptr);
  TokenType Type() const override { return TokenComma; }

 protected:
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

// A stretch of a written score that is text already. The write heads turn
// the finished part of their chains into it while a score is played (see
// WriteHead::CompactWrittenText), so that a long score is not held as
// millions of tokens until it is saved. Text holds what Stream with
// separators would have written for the tokens it replaces, from a state
// those tokens decided themselves; After is the state they left, and the
// two flags what the neighbouring tokens' text depends on.
class GuidoWrittenText : public GuidoToken {
 public:
  std::string Text;
  GuidoCarriedValues After;
  bool EndsWithTag = false;     // the last token was a tag (not a range)
  bool StartsWithNote = false;  // the first token was a note

  GuidoWrittenText() = default;
  TokenType Type() const override { return TokenText; }

 protected:
  // Writes Text and sets the state to After; written text has its
  // separators, so it is the same with sep false.
  void StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) override;
};

TokenType TypeOfToken(GuidoToken* token);
// Whether the text of token begins with a note: a note, or written text
// that began with one.
bool BeginsWithNote(GuidoToken* token);
// A copy of a whole parameter chain, in order, made in pool.
GuidoToken* CopyParams(SmallPool& pool, GuidoToken* params);

}  // namespace kvar
