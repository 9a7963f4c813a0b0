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
char* CopyText(const char* s) {
  if (!s) return nullptr;
  if (s[0] == 0 || s[1] == 0) return PoolText(s, s[0] == 0 ? 0 : 1);  // no need to count
  if (s[2] == 0) return PoolText(s, 2);
  return PoolText(s, std::strlen(s));
}

char* strdupchr(char c) { return PoolText(&c, 1); }

void AddStr(char** s1, const char* s2, const char* s3) {
  size_t l1 = *s1 ? std::strlen(*s1) : 0;
  size_t l2 = s2 ? std::strlen(s2) : 0;
  size_t l3 = s3 ? std::strlen(s3) : 0;
  std::string joined;
  joined.reserve(l1 + l2 + l3);
  if (l1) joined.append(*s1, l1);
  if (l2) joined.append(s2, l2);
  if (l3) joined.append(s3, l3);
  char* t = PoolText(joined.data(), joined.size());
  PoolFreeText(*s1);
  *s1 = t;
}

void Clear(char** s) {
  PoolFreeText(*s);
  *s = nullptr;
}

// ---- GisToken

GisToken::GisToken(const char* sep, GisToken* next) : Next(next), Sep(CopyText(sep)) {}

GisToken::~GisToken() {
  PoolFreeText(Sep);
  if (Next) DestroyChain(Next);
}

void GisToken::DestroyChain(GisToken* first) {
  TokenWorkList work;
  work.push_back(first);
  while (!work.empty()) {
    GisToken* t = work.pop();
    t->TakeChains(work);
    delete t;
  }
}

void GisToken::TakeChains(TokenWorkList& work) {
  if (Next) work.push_back(Next);
  Next = nullptr;
}

GisToken* GisToken::Copy() { return new GisToken(Sep, nullptr); }

// ---- containers

GisSequenz::GisSequenz(GisToken* contents, const char* sep, GisToken* next)
    : GisToken(sep, next), Sep2(nullptr), Contents(contents) {}

GisSequenz::~GisSequenz() {
  PoolFreeText(Sep2);
  if (Contents) DestroyChain(Contents);
}

void GisSequenz::TakeChains(TokenWorkList& work) {
  GisToken::TakeChains(work);
  if (Contents) work.push_back(Contents);
  Contents = nullptr;
}

GisSegment::GisSegment(GisToken* contents, const char* sep, GisToken* next)
    : GisToken(sep, next), Sep2(nullptr), Contents(contents) {}

GisSegment::~GisSegment() {
  PoolFreeText(Sep2);
  if (Contents) DestroyChain(Contents);
}

void GisSegment::TakeChains(TokenWorkList& work) {
  GisToken::TakeChains(work);
  if (Contents) work.push_back(Contents);
  Contents = nullptr;
}

// ---- tags

GisTag::GisTag(const char* name, GisToken* para, const char* sep, GisToken* next)
    : GisToken(sep, next), Id(0), OwnsName(false), Name(nullptr), Para(para) {
  SetName(name);
}

GisTag::GisTag(int id, GisToken* para, const char* sep, GisToken* next)
    : GisToken(sep, next), Id(0), OwnsName(false), Name(Tags[0]), Para(para) {
  if (id > 0 && id < TagCount) {
    Id = static_cast<int16_t>(id);
    Name = Tags[id];
  }
}

void GisTag::SetName(const char* name) {
  const char* registered = nullptr;
  int id = GetTagId(name, &registered);
  if (id < 0) {
    Id = 0;
    Name = CopyText(name);
    OwnsName = true;
  } else {
    Id = static_cast<int16_t>(id);
    Name = registered;
  }
}

GisTag::~GisTag() {
  if (OwnsName) PoolFreeText(const_cast<char*>(Name));
  if (Para) DestroyChain(Para);
}

void GisTag::TakeChains(TokenWorkList& work) {
  GisToken::TakeChains(work);
  if (Para) work.push_back(Para);
  Para = nullptr;
}

GisToken* GisTag::Copy() { return new GisTag(Name, CopyPara(Para), Sep, nullptr); }

namespace {

// The names GUIDO gives to the leading parameters of the tags that the
// program reads values from, by tag id; nullptr ends a list.
const char* const* ParaNames(int id) {
  static const char* const intens[] = {"type", "value", nullptr};
  static const char* const key[] = {"key", nullptr};
  static const char* const oct[] = {"i", nullptr};
  static const char* const alter[] = {"detune", nullptr};
  switch (id) {
    case 1: return intens;
    case 36: return key;
    case 37: return oct;
    case 50: return alter;
    default: return nullptr;
  }
}

const char* NameOf(GisToken* p) {
  GisType t = p->Type();
  return t == GTParaInt || t == GTParaReal || t == GTParaStr ? static_cast<GisPara*>(p)->Name
                                                              : nullptr;
}

}  // namespace

GisToken* GisTag::GetPara(int nr) {
  if (nr < 1) nr = 1;
  int k = 0;
  for (GisToken* p = Para; p; p = p->Next) {
    if (!NameOf(p) && ++k == nr) return p;
  }
  const char* const* names = ParaNames(Id);
  for (int n = 1; names && names[n - 1]; n++) {
    if (n != nr) continue;
    for (GisToken* p = Para; p; p = p->Next) {
      const char* name = NameOf(p);
      if (name && std::strcmp(name, names[n - 1]) == 0) return p;
    }
  }
  return nullptr;
}

GisType GisTag::GetParaType(int nr) { return GetGisType(GetPara(nr)); }

GisTagBegin::GisTagBegin(const char* name, GisToken* para, const char* sep, GisToken* next)
    : GisTag(name, para, sep, next), End(nullptr) {}

GisTagBegin::GisTagBegin(int id, GisToken* para, const char* sep, GisToken* next)
    : GisTag(id, para, sep, next), End(nullptr) {}

GisToken* GisTagBegin::Copy() { return new GisTagBegin(Name, CopyPara(Para), Sep, nullptr); }

GisTagEnd::GisTagEnd(GisTagBegin* begin, const char* sep, GisToken* next)
    : GisToken(sep, next), Begin(begin) {}

// ---- notes

GisNote::GisNote(const char* name, const char* accedentials, int16_t octave, frac duration,
                 const char* sep, GisToken* next)
    : GisToken(sep, next),
      Name(CopyText(name)),
      Accedentials(CopyText(accedentials)),
      Octave(octave),
      Duration(duration) {}

GisNote::GisNote(int key, int octave, int acc, const char* sep, GisToken* next)
    : GisToken(sep, next), Name(nullptr), Accedentials(nullptr), Octave(0), Duration(0, 1) {
  if (key == -32000) {
    Name = CopyText("_");
    return;
  }
  int step = key % 12;
  int k = key / 12;
  if (step < 0) {
    step += 12;
    k -= 1;
  }
  const char* letters = acc < 0 ? "cddeefggaabb" : "ccddeffggaab";
  const char* signs = acc < 0 ? " & &  & & & " : " # #  # # # ";
  Name = strdupchr(letters[step]);
  if (signs[step] != ' ') Accedentials = strdupchr(signs[step]);
  // Keys far outside the musical range would not fit the 16-bit octave;
  // they stay at its limit rather than wrap into another octave.
  long o = long(k) - 5 - octave;
  if (o > INT16_MAX) o = INT16_MAX;
  if (o < INT16_MIN) o = INT16_MIN;
  Octave = static_cast<int16_t>(o);
}

GisNote::~GisNote() {
  PoolFreeText(Name);
  PoolFreeText(Accedentials);
}

int GisNote::GetKey(bool wideSyntax) {
  int k = Name2Key(Name, wideSyntax);
  if (k == NoNameKey) return -1;
  return k + 12 * (Octave + 5) + Acc2Int(Accedentials);
}

// ---- parameters

GisPara::GisPara(const char* sep, GisToken* next)
    : GisToken(sep, next), Name(nullptr), Text(nullptr) {}

GisPara::~GisPara() {
  Clear(&Name);
  Clear(&Text);
}

GisToken* GisPara::WithSource(GisPara* copy) const {
  copy->Name = CopyText(Name);
  copy->Text = CopyText(Text);
  return copy;
}

GisParaInt::GisParaInt(int16_t value, const char* sep, GisToken* next)
    : GisPara(sep, next), i(value) {}

GisToken* GisParaInt::Copy() { return WithSource(new GisParaInt(i, Sep, nullptr)); }

GisParaReal::GisParaReal(double value, const char* sep, GisToken* next)
    : GisPara(sep, next), x(value) {}

GisToken* GisParaReal::Copy() { return WithSource(new GisParaReal(x, Sep, nullptr)); }

GisParaStr::GisParaStr(const char* value, const char* sep, GisToken* next)
    : GisPara(sep, next), s(CopyText(value)) {}

GisParaStr::~GisParaStr() { PoolFreeText(s); }

GisToken* GisParaStr::Copy() { return WithSource(new GisParaStr(s, Sep, nullptr)); }

// ---- comma

GisComma::GisComma(const char* sep, GisToken* next) : GisToken(sep, next) {}

GisType GetGisType(GisToken* token) { return token ? token->Type() : GTNull; }

GisToken* CopyPara(GisToken* para) {
  GisToken* first = nullptr;
  GisToken** link = &first;
  for (; para; para = para->Next) {
    *link = para->Copy();
    link = &(*link)->Next;
  }
  return first;
}

}  // namespace kvar
