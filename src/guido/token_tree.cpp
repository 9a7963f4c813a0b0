// The token classes: making, copying and deleting tokens and their texts.
//
// Deleting works without recursion: each token hands its owned chains to a
// work list before it is deleted, so neither long chains nor deep nesting
// use the call stack. The text form is in token_writer.cpp, the tag table in
// tag_table.cpp, the keys of note names in note_names.cpp.
#include "guido/token_tree.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "guido/small_pool.h"

namespace kvar {

// ---- texts

// Texts come from the small-object pool: most are a blank or a letter.
char* CopyText(SmallPool* pool, const char* s) {
  if (!s) return nullptr;
  if (s[0] == 0 || s[1] == 0) return PoolText(pool, s, s[0] == 0 ? 0 : 1);  // no need to count
  // Reaching this test means that s[1] is not the terminator, so s[2] can still be read.
  if (s[2] == 0) return PoolText(pool, s, 2);
  return PoolText(pool, s, std::strlen(s));
}

char* CopyChar(SmallPool* pool, char c) { return PoolText(pool, &c, 1); }

// The parts are joined in a separate string and copied before the old text is released, so s2 or
// s3 may point into *s1. Releasing first would leave them dangling.
void AppendTexts(SmallPool* pool, char** s1, const char* s2, const char* s3) {
  size_t l1 = *s1 ? std::strlen(*s1) : 0;
  size_t l2 = s2 ? std::strlen(s2) : 0;
  size_t l3 = s3 ? std::strlen(s3) : 0;
  std::string joined;
  joined.reserve(l1 + l2 + l3);
  if (l1) joined.append(*s1, l1);
  if (l2) joined.append(s2, l2);
  if (l3) joined.append(s3, l3);
  char* t = PoolText(pool, joined.data(), joined.size());
  PoolFreeText(*s1);
  *s1 = t;
}

void Clear(char** s) {
  PoolFreeText(*s);
  *s = nullptr;
}

// ---- GuidoToken

GuidoToken::GuidoToken(const char* sep, GuidoToken* next)
    : Next(next), Sep(CopyText(nullptr, sep)) {}

// Under DestroyChain, Next is already null here, so the destructor starts no further loop. A token
// deleted directly still has its link and starts one loop for the rest of its chain.
GuidoToken::~GuidoToken() {
  PoolFreeText(Sep);
  if (Next) DestroyChain(Next);
}

// Needs a non-null first. For a flat chain the list holds one entry at a time, as each token
// popped pushes its successor. Only owned inner chains make it grow.
void GuidoToken::DestroyChain(GuidoToken* first) {
  TokenWorkList work;
  work.push_back(first);
  while (!work.empty()) {
    GuidoToken* t = work.pop();
    // Must come before the delete: the virtual call needs the whole object, and a chain left in
    // place would make the destructor call DestroyChain again, one level deeper for each nesting.
    t->TakeChains(work);
    delete t;
  }
}

// Overrides call this version as well, otherwise Next would stay set and be deleted from inside
// the destructor.
void GuidoToken::TakeChains(TokenWorkList& work) {
  if (Next) work.push_back(Next);
  Next = nullptr;
}

GuidoToken* GuidoToken::Copy(SmallPool& pool) { return new (pool) GuidoToken(Sep, nullptr); }

// ---- containers

GuidoSequence::GuidoSequence(GuidoToken* contents, const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Sep2(nullptr), Contents(contents) {}

GuidoSequence::~GuidoSequence() {
  PoolFreeText(Sep2);
  if (Contents) DestroyChain(Contents);
}

// Contents is pushed after Next and therefore popped first, so the inner tokens go before the ones
// that follow the sequence.
void GuidoSequence::TakeChains(TokenWorkList& work) {
  GuidoToken::TakeChains(work);
  if (Contents) work.push_back(Contents);
  Contents = nullptr;
}

GuidoSegment::GuidoSegment(GuidoToken* contents, const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Sep2(nullptr), Contents(contents) {}

GuidoSegment::~GuidoSegment() {
  PoolFreeText(Sep2);
  if (Contents) DestroyChain(Contents);
}

// One push covers all voices, since they share a single chain with commas between them.
void GuidoSegment::TakeChains(TokenWorkList& work) {
  GuidoToken::TakeChains(work);
  if (Contents) work.push_back(Contents);
  Contents = nullptr;
}

// ---- tags

GuidoTag::GuidoTag(const char* name, GuidoToken* params, const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Id(0), OwnsName(false), Name(nullptr), Params(params) {
  SetName(name);
}

GuidoTag::GuidoTag(int id, GuidoToken* params, const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Id(0), OwnsName(false), Name(Tags[0]), Params(params) {
  // Ids outside 1 to 51 keep the Id 0 and empty name set above. Name points into the static table
  // here, so OwnsName stays false.
  if (id > 0 && id < TagCount) {
    Id = static_cast<int16_t>(id);
    Name = Tags[id];
  }
}

// Expects a tag that owns no name yet, because an earlier copy would not be released. A short form
// keeps its spelling: "t" gives Id 4 with Name "t", not "text".
void GuidoTag::SetName(const char* name) {
  const char* registered = nullptr;
  int id = GetTagId(name, &registered);
  if (id < 0) {
    Id = 0;
    Name = CopyText(nullptr, name);
    OwnsName = true;
  } else {
    Id = static_cast<int16_t>(id);
    Name = registered;
  }
}

GuidoTag::~GuidoTag() {
  if (OwnsName) PoolFreeText(const_cast<char*>(Name));
  if (Params) DestroyChain(Params);
}

void GuidoTag::TakeChains(TokenWorkList& work) {
  GuidoToken::TakeChains(work);
  if (Params) work.push_back(Params);
  Params = nullptr;
}

// The name is looked up again, which gives the copy the same Id and spelling, and its own text if
// the name is not in the table.
GuidoToken* GuidoTag::Copy(SmallPool& pool) {
  return new (pool) GuidoTag(Name, CopyParams(pool, Params), Sep, nullptr);
}

namespace {

// The names GUIDO gives to the leading parameters of the tags that the
// program reads values from, by tag id; nullptr ends a list.
const char* const* ParamNames(int id) {
  static const char* const intens[] = {"type", "value", nullptr};
  static const char* const key[] = {"key", nullptr};
  static const char* const oct[] = {"i", nullptr};
  static const char* const alter[] = {"detune", nullptr};
  switch (id) {
    case 1:
      return intens;
    case 36:
      return key;
    case 37:
      return oct;
    case 50:
      return alter;
    default:
      return nullptr;
  }
}

// The cast holds only for the three parameter types, so their type is checked first. p must not be
// null.
const char* NameOf(GuidoToken* p) {
  TokenType t = p->Type();
  return t == TokenParamInt || t == TokenParamReal || t == TokenParamText
             ? static_cast<GuidoParam*>(p)->Name
             : nullptr;
}

}  // namespace

// Works in two passes, positional parameters first. For \intens with one positional parameter and
// then value=0.7, GetParam(2) counts only one in the first pass, then finds the second through
// names[1], "value".
GuidoToken* GuidoTag::GetParam(int nr) {
  if (nr < 1) nr = 1;
  int k = 0;
  for (GuidoToken* p = Params; p; p = p->Next) {
    if (!NameOf(p) && ++k == nr) return p;
  }
  const char* const* names = ParamNames(Id);
  // Stepping through the names instead of indexing with nr stops at the closing nullptr, so a
  // large nr cannot read past a short list.
  for (int n = 1; names && names[n - 1]; n++) {
    if (n != nr) continue;
    for (GuidoToken* p = Params; p; p = p->Next) {
      const char* name = NameOf(p);
      if (name && std::strcmp(name, names[n - 1]) == 0) return p;
    }
  }
  return nullptr;
}

TokenType GuidoTag::GetParamType(int nr) { return TypeOfToken(GetParam(nr)); }

GuidoTagBegin::GuidoTagBegin(const char* name, GuidoToken* params, const char* sep,
                             GuidoToken* next)
    : GuidoTag(name, params, sep, next), End(nullptr) {}

GuidoTagBegin::GuidoTagBegin(int id, GuidoToken* params, const char* sep, GuidoToken* next)
    : GuidoTag(id, params, sep, next), End(nullptr) {}

// End is null in the copy; the caller has to link it to a range end of its own.
GuidoToken* GuidoTagBegin::Copy(SmallPool& pool) {
  return new (pool) GuidoTagBegin(Name, CopyParams(pool, Params), Sep, nullptr);
}

// Sets only this side of the link; begin->End is left as it was.
GuidoTagEnd::GuidoTagEnd(GuidoTagBegin* begin, const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Begin(begin) {}

// ---- notes

GuidoNote::GuidoNote(const char* name, const char* accidentals, int16_t octave, frac duration,
                     const char* sep, GuidoToken* next)
    : GuidoToken(sep, next),
      Name(CopyText(nullptr, name)),
      Accidentals(CopyText(nullptr, accidentals)),
      Octave(octave),
      Duration(duration) {}

// Key 61 gives step 1 and k 5, so octave 0: "c" with "#", or "d" with "&" when acc is negative.
[[gnu::hot]] GuidoNote::GuidoNote(int key, int octave, int acc, const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Name(nullptr), Accidentals(nullptr), Octave(0), Duration(0, 1) {
  if (key == -32000) {
    Name = CopyText(nullptr, "_");
    return;
  }
  int step = key % 12;
  int k = key / 12;
  // Division rounds toward zero, so negative keys need a correction: -1 gives step -1 and k 0,
  // which become 11 and -1, the b of octave -6.
  if (step < 0) {
    step += 12;
    k -= 1;
  }
  // Both strings are indexed by step and must stay aligned, 12 characters each; a blank sign
  // leaves Accidentals absent.
  const char* letters = acc < 0 ? "cddeefggaabb" : "ccddeffggaab";
  const char* signs = acc < 0 ? " & &  & & & " : " # #  # # # ";
  Name = CopyChar(nullptr, letters[step]);
  if (signs[step] != ' ') Accidentals = CopyChar(nullptr, signs[step]);
  // Keys far outside the musical range would not fit the 16-bit octave;
  // they stay at its limit rather than wrap into another octave.
  long o = long(k) - 5 - octave;
  if (o > INT16_MAX) o = INT16_MAX;
  if (o < INT16_MIN) o = INT16_MIN;
  Octave = static_cast<int16_t>(o);
}

[[gnu::hot]] GuidoNote::~GuidoNote() {
  PoolFreeText(Name);
  PoolFreeText(Accidentals);
}

// Reverses the spelling from a key: c with "#" in octave 1 gives 0 + 12 * 6 + 1 = 73.
[[gnu::hot]] int GuidoNote::GetKey(bool wideSyntax) {
  int k = KeyOfNoteName(Name, wideSyntax);
  if (k == NoNameKey) return -1;
  return k + 12 * (Octave + 5) + AccidentalShift(Accidentals);
}

// ---- parameters

GuidoParam::GuidoParam(const char* sep, GuidoToken* next)
    : GuidoToken(sep, next), Name(nullptr), Text(nullptr) {}

GuidoParam::~GuidoParam() {
  Clear(&Name);
  Clear(&Text);
}

// Overwrites both fields without releasing them, so copy must be newly made. Because Text is
// written in place of the value, changing the value of a copy also calls for clearing its Text.
GuidoToken* GuidoParam::WithSource(SmallPool& pool, GuidoParam* copy) const {
  copy->Name = CopyText(&pool, Name);
  copy->Text = CopyText(&pool, Text);
  return copy;
}

GuidoParamInt::GuidoParamInt(int16_t value, const char* sep, GuidoToken* next)
    : GuidoParam(sep, next), i(value) {}

GuidoToken* GuidoParamInt::Copy(SmallPool& pool) {
  return WithSource(pool, new (pool) GuidoParamInt(i, Sep, nullptr));
}

GuidoParamReal::GuidoParamReal(double value, const char* sep, GuidoToken* next)
    : GuidoParam(sep, next), x(value) {}

GuidoToken* GuidoParamReal::Copy(SmallPool& pool) {
  return WithSource(pool, new (pool) GuidoParamReal(x, Sep, nullptr));
}

GuidoParamText::GuidoParamText(const char* value, const char* sep, GuidoToken* next)
    : GuidoParam(sep, next), s(CopyText(nullptr, value)) {}

GuidoParamText::~GuidoParamText() { PoolFreeText(s); }

GuidoToken* GuidoParamText::Copy(SmallPool& pool) {
  return WithSource(pool, new (pool) GuidoParamText(s, Sep, nullptr));
}

// ---- comma

GuidoComma::GuidoComma(const char* sep, GuidoToken* next) : GuidoToken(sep, next) {}

TokenType TypeOfToken(GuidoToken* token) { return token ? token->Type() : TokenNone; }

// A null token has type TokenNone and gives false. The cast is reached only for TokenText.
bool BeginsWithNote(GuidoToken* token) {
  TokenType type = TypeOfToken(token);
  return type == TokenNote ||
         (type == TokenText && static_cast<GuidoWrittenText*>(token)->StartsWithNote);
}

// link points at the place where the next copy belongs, first the local head and then the Next of
// the last copy, so the first parameter needs no special case. A null chain gives nullptr.
GuidoToken* CopyParams(SmallPool& pool, GuidoToken* params) {
  GuidoToken* first = nullptr;
  GuidoToken** link = &first;
  for (; params; params = params->Next) {
    *link = params->Copy(pool);
    link = &(*link)->Next;
  }
  return first;
}

}  // namespace kvar
