// Token classes, the tag table, pitch spelling and the text form.
//
// Writing a chain is one loop over Next with an explicit stack of the
// containers whose contents are being written: each token writes its opening
// text (StreamOpen); a container then continues with its Contents and writes
// its closing text (StreamClose) when that chain ends. Deleting works the same
// way: each token hands its owned chains to a work list before it is deleted,
// so neither long chains nor deep nesting use the call stack.
//
// Notes write only what differs from the note written before them (octave,
// duration), tracked in the GuidoWriteState; every sequence starts
// again from octave 1 and a quarter. The scanner, however, carries its
// defaults across brackets, so until the first note of a sequence the
// values from before the sequence are kept as well (the carried octave
// and duration): a note whose value differs from either is written out,
// so that the text reads back as the notes it was written from. The wider
// syntax reads every sequence from octave 1 and a quarter, so there only
// those count.
#include "guido/token_tree.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "guido/scanner.h"
#include "guido/small_pool.h"

namespace kvar {

void GuidoWriteState::Start() {
  if (WideSyntax) {
    LastOctave = 1;
    LastDuration = frac(1, 4);
    OctaveCarried = DurationCarried = false;
    return;
  }
  LastOctave = 0;
  LastDuration = frac(0, 1);
  OctaveCarried = DurationCarried = true;
  CarriedOctave = 1;
  CarriedDuration = frac(1, 4);
}

const char* const Tags[TagCount] = {
    "",           "intens",    "slur",       "beam",      "text",       "bar",
    "cresc",      "dim",       "crescBegin", "crescEnd",  "dimBegin",   "dimEnd",
    "tempo",      "accel",     "rit",        "accelBegin", "accelEnd",  "ritBegin",
    "ritEnd",     "instr",     "tie",        "stacc",     "accent",     "ten",
    "marcato",    "trill",     "mord",       "turn",      "trem",       "fermata",
    "grace",      "cue",       "repeatBegin", "repeatEnd", "clef",      "meter",
    "key",        "oct",       "staff",      "beamsAuto", "beamsOff",   "stemsAuto",
    "stemsUp",    "stemsDown", "doubleBar",  "tactus",    "title",      "composer",
    "mark",       "label",     "alter",      "klangor"};
const char* const TagShorts[6] = {"", "i", "sl", "bm", "t", "|"};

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

namespace {

// Writing a score passes millions of pieces of one or two characters. They
// go straight into the stream's buffer, without the formatted output's
// checks for each one; a piece the buffer does not take marks the stream bad
// as the formatted output would, and a bad stream takes nothing more.
// Characters one by one through sputc, which only calls the buffer's
// virtual operations when its put area is full: cheaper than sputn for the
// few characters of a piece.
void Raw(std::ostream& out, const char* s, size_t n) {
  if (!out.good()) return;  // a stream without a buffer is never good
  std::streambuf* buffer = out.rdbuf();
  if (n > 32) {
    if (buffer->sputn(s, static_cast<std::streamsize>(n)) != static_cast<std::streamsize>(n))
      out.setstate(std::ios::badbit);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (buffer->sputc(s[i]) == std::char_traits<char>::eof()) {
      out.setstate(std::ios::badbit);
      return;
    }
  }
}

void Put(std::ostream& out, const char* s) {
  if (!s || !*s) return;
  // Most texts written are a blank or a letter: no need to count those.
  Raw(out, s, s[1] == 0 ? 1 : std::strlen(s));
}

void Put(std::ostream& out, char c) { Raw(out, &c, 1); }

void PutNumber(std::ostream& out, long v) {
  char text[24];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  Raw(out, text, static_cast<size_t>(r.ptr - text));
}

bool IsBar(const char* name) { return name && std::strcmp(name, "|") == 0; }

}  // namespace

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

void GisToken::Stream(std::ostream& out, char sep, GuidoWriteState& state) {
  std::vector<GisToken*> open;
  GisToken* t = this;
  // The token written last is a tag (not a range). A range written after it
  // without a backslash of its own, "\\tie (" or "\\ (", would read back as
  // that tag's range, whatever separates them.
  bool afterTag = false;
  for (;;) {
    while (t) {
      // The tokens of a written score lie scattered in memory, and waiting
      // for each one in turn is most of the time of writing it: the next
      // one is fetched while this one is written.
      if (t->Next) __builtin_prefetch(t->Next);
      GisType type = t->Type();
      if (afterTag && type == GTTagBegin && !static_cast<GisTagBegin*>(t)->WritesName(sep != 0))
        Put(out, '\\');
      afterTag = type == GTTag;
      t->StreamOpen(out, sep != 0, state);
      if (GisToken* const* contents = t->ContentsLink()) {
        open.push_back(t);
        t = *contents;
      } else {
        t = t->Next;
      }
    }
    if (open.empty()) return;
    GisToken* container = open.back();
    open.pop_back();
    container->StreamClose(out, sep != 0, state);
    afterTag = false;
    t = container->Next;
  }
}

void GisToken::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) Put(out, Sep);
}

void GisToken::Echo() { std::cout << "?? "; }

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

void GisSequenz::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  if (sep) {
    Put(out, '[');
    Put(out, Sep);
  } else {
    Put(out, "[ ");
  }
  if (state.WideSyntax) {
    // The wider syntax starts every sequence from octave 1 and a quarter
    // when reading, too: nothing before the sequence counts.
    state.OctaveCarried = state.DurationCarried = false;
  } else {
    if (state.LastDuration == frac(0, 1)) {
      // Nothing written yet: the scanner starts from octave 1 and a quarter.
      state.OctaveCarried = state.DurationCarried = true;
      state.CarriedOctave = 1;
      state.CarriedDuration = frac(1, 4);
    }
    if (!state.OctaveCarried) {
      state.OctaveCarried = true;
      state.CarriedOctave = state.LastOctave;
    }
    if (!state.DurationCarried) {
      state.DurationCarried = true;
      state.CarriedDuration = state.LastDuration;
    }
  }
  state.LastOctave = 1;
  state.LastDuration = frac(1, 4);
}

void GisSequenz::StreamClose(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) {
    Put(out, ']');
    Put(out, Sep2);
  } else {
    Put(out, "] ");
  }
}

void GisSequenz::Echo() { std::cout << "[ "; }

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

void GisSegment::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) {
    Put(out, '{');
    Put(out, Sep);
  } else {
    Put(out, "{ ");
  }
}

void GisSegment::StreamClose(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) {
    Put(out, '}');
    Put(out, Sep2);
  } else {
    Put(out, "} ");
  }
}

void GisSegment::Echo() { std::cout << "{ "; }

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

void GisTag::StreamName(std::ostream& out) {
  if (IsBar(Name)) {
    Put(out, '|');
  } else {
    Put(out, '\\');
    Put(out, Name);
  }
}

void GisTag::StreamParas(std::ostream& out, bool sep, GuidoWriteState& state) {
  if (sep) {
    if (Para) Para->Stream(out, 1, state);
  } else if (Para) {
    Put(out, '<');
    Para->Stream(out, 0, state);
    Put(out, '>');
  }
}

void GisTag::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  StreamName(out);
  if (sep) Put(out, Sep);
  StreamParas(out, sep, state);
}

void GisTag::Echo() { std::cout << "Tag: " << (Name ? Name : "") << " "; }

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

bool GisTagBegin::WritesName(bool sep) const {
  // A range without a tag writes no backslash, unless parameters follow
  // (they cannot stand without one) or its separator holds more punctuation
  // of the tag before the "(" (an empty list "<>", a lone ">", a tag
  // number), also after white space or a comment ("\\ <>(", "\\(* x *)>(");
  // the bar line keeps its own form. All so that the text reads back as the
  // same tag.
  if ((Name && *Name) || Para) return true;
  if (!sep || !Sep) return false;
  const char* first = AfterSeparator(Sep);
  return !first || *first != '(';
}

void GisTagBegin::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  if (WritesName(sep)) StreamName(out);
  if (sep) Put(out, Sep);
  StreamParas(out, sep, state);
  if (!sep) Put(out, "( ");
}

void GisTagBegin::Echo() { std::cout << "Tag: " << (Name ? Name : "") << "( "; }

GisToken* GisTagBegin::Copy() { return new GisTagBegin(Name, CopyPara(Para), Sep, nullptr); }

GisTagEnd::GisTagEnd(GisTagBegin* begin, const char* sep, GisToken* next)
    : GisToken(sep, next), Begin(begin) {}

void GisTagEnd::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  Put(out, ')');
  if (sep)
    Put(out, Sep);
  else
    Put(out, ' ');
}

void GisTagEnd::Echo() { std::cout << ") "; }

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

void GisNote::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  Put(out, Name);
  Put(out, Accedentials);
  bool endsInLetter = !(Accedentials && *Accedentials);
  if (!(Name && Name[0] == '_')) {
    if (Octave != state.LastOctave || (state.OctaveCarried && Octave != state.CarriedOctave)) {
      PutNumber(out, Octave);
      state.LastOctave = Octave;
      endsInLetter = false;
    }
    state.OctaveCarried = false;  // a rest leaves the scanner's octave as it is
  }
  // A note that ends in a letter, directly followed by another note, would
  // read back as one note with both names: its duration is written then.
  bool joins = endsInLetter && sep && !(Sep && *Sep) && GetGisType(Next) == GTNote;
  // The wider syntax does not carry a length of 0 over to the next note
  // when reading; so it is always written and never becomes LastDuration.
  bool zero = state.WideSyntax && Duration.n == 0;
  if (Duration != state.LastDuration ||
      (state.DurationCarried && Duration != state.CarriedDuration) || joins || zero) {
    if (Duration.n != 1 || Duration == frac(1, 1)) {
      Put(out, '*');
      PutNumber(out, Duration.n);
    }
    if (Duration.d != 1) {
      Put(out, '/');
      PutNumber(out, Duration.d);
    }
    if (!zero) state.LastDuration = Duration;
  }
  state.DurationCarried = false;
  if (sep)
    Put(out, Sep);
  else
    Put(out, ' ');
}

void GisNote::Echo() {
  std::cout << "Note: " << (Name ? Name : "") << (Accedentials ? Accedentials : "") << Octave
            << " ";
}

// ---- parameters

namespace {

// Plain form: parameters are separated by ", ".
void EndPara(std::ostream& out, bool sep, const GisToken* p) {
  if (sep)
    Put(out, p->Sep);
  else if (p->Next)
    Put(out, ", ");
}

}  // namespace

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

bool GisPara::StreamText(std::ostream& out, bool sep) {
  if (!Text) return false;
  Put(out, Text);
  EndPara(out, sep, this);
  return true;
}

GisParaInt::GisParaInt(int16_t value, const char* sep, GisToken* next)
    : GisPara(sep, next), i(value) {}

void GisParaInt::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (StreamText(out, sep)) return;
  PutNumber(out, i);
  EndPara(out, sep, this);
}

GisToken* GisParaInt::Copy() { return WithSource(new GisParaInt(i, Sep, nullptr)); }

namespace {

// x in fixed notation with `decimals` decimals, trailing zeros dropped.
std::string FixedText(double x, int decimals) {
  std::string text(400, '\0');  // the largest double has 309 digits
  std::to_chars_result r =
      std::to_chars(&text[0], &text[0] + text.size(), x, std::chars_format::fixed, decimals);
  text.resize(static_cast<size_t>(r.ptr - text.data()));
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

// GUIDO numbers have no exponent, and neither the scanner nor other readers
// take one, so very small and very large reals are written in fixed
// notation. The reader takes the fraction in single precision and adds it to
// the integer part, so the digits of the double itself may read back as
// another value; the text is the shortest one near x, of up to seventeen
// decimals, that reads back as exactly x (the text it was read from is such
// a one, or one as long), so that it does not change from one reading and
// writing to the next. Where there is none (a value the program made), ten
// decimals. An alteration of a few millionths would otherwise make the
// written score unreadable.
std::string FixedText(double x) {
  double whole = std::trunc(x);
  if (std::fabs(whole) <= INT32_MAX) {
    long integer = static_cast<long>(std::fabs(whole));
    bool negative = std::signbit(x) && x != 0;
    std::string head = (negative ? "-" : "") + std::to_string(integer);
    double fraction = std::fabs(x - whole);
    // Only a value that is the integer part plus a float reads back as x
    // from any text; that sum is rounded to a double where the integer part
    // is large, so x - whole need not be that float itself, only near it.
    const double signedInteger = static_cast<double>(negative ? -integer : integer);
    const float near = static_cast<float>(fraction);
    bool readable = false;
    for (float f : {std::nextafter(near, 0.0f), near, std::nextafter(near, 1.0f)})
      if (signedInteger + static_cast<double>(negative ? -f : f) == x) readable = true;
    if (!readable) return FixedText(x, 10);
    long long scale = 1;
    for (int k = 0; k <= 17; ++k, scale *= 10) {
      long long nearest = std::llround(fraction * static_cast<double>(scale));
      // Digits that differ by less than the spacing of floats there read as
      // the same value, so the text read may lie that far off.
      long long reach = 3;
      while ((reach << 22) < nearest && reach < (1 << 12)) reach <<= 1;
      for (long long d = 0; d <= 2 * reach; ++d) {
        long long v = nearest + (d % 2 ? (d + 1) / 2 : -(d / 2));
        if (v < 0 || (k > 0 && v >= scale) || (k == 0 && v != 0)) continue;
        std::string digits = k > 0 ? std::to_string(v) : "";
        digits.insert(0, static_cast<size_t>(k) - digits.size(), '0');
        if (ParaRealValue(negative ? -integer : integer, negative, digits) == x)
          return k > 0 ? head + "." + digits : head;
      }
    }
  }
  return FixedText(x, 10);
}

}  // namespace

GisParaReal::GisParaReal(double value, const char* sep, GisToken* next)
    : GisPara(sep, next), x(value) {}

namespace {

// The deviation of every written note is a whole number of millionths
// between -0.5 and 0.5. For such a value, at least 0.0001 in magnitude,
// printf's %g writes "0." and the six decimals without their trailing
// zeros; that text is made here directly. false for any other value.
bool MillionthsText(double x, char* text, size_t& length) {
  double m = x * 1000000;
  if (!(m > -999999.5 && m < 999999.5)) return false;
  long k = std::lround(m);
  if (static_cast<double>(k) / 1000000 != x) return false;
  long a = k < 0 ? -k : k;
  if (a < 100) return false;  // below 0.0001 %g writes an exponent
  size_t n = 0;
  if (k < 0) text[n++] = '-';
  text[n++] = '0';
  text[n++] = '.';
  char digits[6];
  for (int i = 5; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  int last = 5;
  while (digits[last] == '0') --last;  // a >= 100, so a digit stays
  for (int i = 0; i <= last; ++i) text[n++] = digits[i];
  length = n;
  return true;
}

// MillionthsText through the texts kept in the writing state: the
// deviations of a retuned score are few distinct values written over and
// over.
bool KeptMillionthsText(double x, std::vector<KeptRealText>& kept, const char*& text,
                        size_t& length) {
  if (kept.empty()) kept.resize(1024);
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits *= 0x9E3779B97F4A7C15ull;
  KeptRealText& e = kept[bits >> 54];
  if (e.length == 0 || std::memcmp(&e.x, &x, sizeof x) != 0) {
    size_t n;
    if (!MillionthsText(x, e.text, n)) return false;
    e.x = x;
    e.length = static_cast<unsigned char>(n);
  }
  text = e.text;
  length = e.length;
  return true;
}

}  // namespace

void GisParaReal::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  if (StreamText(out, sep)) return;
  // Every written note carries one of these. Deviations get their text
  // directly, other values from to_chars, which gives the text of printf's
  // %g without its format parsing; infinities and NaNs keep printf's
  // spelling.
  char text[64];
  const char* kept;
  size_t length;
  if (KeptMillionthsText(x, state.KeptReals, kept, length)) {
    Raw(out, kept, length);
  } else if (std::isfinite(x)) {
    std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6);
    std::string written(text, static_cast<size_t>(r.ptr - text));
    if (written.find('e') != std::string::npos) written = FixedText(x);
    // An integral value is written without a point (3.0 as 3) and reads
    // back as an integer parameter; past 16 bits the reader refuses that,
    // so such a value keeps a ".0" and stays a real.
    if (written.find('.') == std::string::npos && (x > INT16_MAX || x < INT16_MIN)) written += ".0";
    Raw(out, written.data(), written.size());
  } else {
    std::snprintf(text, sizeof text, "%g", x);
    Put(out, text);
  }
  EndPara(out, sep, this);
}

GisToken* GisParaReal::Copy() { return WithSource(new GisParaReal(x, Sep, nullptr)); }

GisParaStr::GisParaStr(const char* value, const char* sep, GisToken* next)
    : GisPara(sep, next), s(CopyText(value)) {}

GisParaStr::~GisParaStr() { PoolFreeText(s); }

void GisParaStr::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (StreamText(out, sep)) return;
  // Inner double quotes are doubled, as the scanner reads them.
  Put(out, '"');
  for (const char* c = s; c && *c; c++) {
    if (*c == '"') Put(out, '"');
    Put(out, *c);
  }
  Put(out, '"');
  EndPara(out, sep, this);
}

GisToken* GisParaStr::Copy() { return WithSource(new GisParaStr(s, Sep, nullptr)); }

// ---- comma

GisComma::GisComma(const char* sep, GisToken* next) : GisToken(sep, next) {}

void GisComma::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  Put(out, ',');
  if (sep)
    Put(out, Sep);
  else
    Put(out, ' ');
}

void GisComma::Echo() { std::cout << ", "; }

// ---- lookup and pitch

namespace {

// The entries of Tags (from 1) and of TagShorts by their first character,
// as bit sets of their indexes: every tag of a score, and every copy of
// one, is looked up, and the bar line, the most frequent, is in neither
// list's first part.
struct TagIndex {
  uint64_t tags[256] = {};
  unsigned shorts[256] = {};
  TagIndex() {
    static_assert(TagCount <= 64, "a tag index is a bit of 64");
    for (int id = 1; id < TagCount; id++) tags[static_cast<unsigned char>(Tags[id][0])] |= uint64_t(1) << id;
    for (int id = 0; id < 6; id++) shorts[static_cast<unsigned char>(TagShorts[id][0])] |= 1u << id;
  }
};

}  // namespace

int GetTagId(const char* name, const char** registered) {
  if (!name) {
    *registered = Tags[0];
    return 0;
  }
  // The candidates with the same first letter, in the order of the lists.
  static const TagIndex index;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  for (uint64_t m = index.tags[first]; m != 0; m &= m - 1) {
    int id = __builtin_ctzll(m);
    if (std::strcmp(name, Tags[id]) == 0) {
      *registered = Tags[id];
      return id;
    }
  }
  for (unsigned m = index.shorts[first]; m != 0; m &= m - 1) {
    int id = __builtin_ctz(m);
    if (std::strcmp(name, TagShorts[id]) == 0) {
      *registered = TagShorts[id];
      return id;
    }
  }
  *registered = nullptr;
  return -1;
}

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

int Name2Key(const char* name, bool wideSyntax) {
  if (!name) return NoNameKey;
  if (wideSyntax) {
    // GUIDO's own names beside the letters: h is b, and the solfege names.
    // The scanner reads no other names in the wider syntax.
    static const struct {
      const char* name;
      int key;
    } guidoNames[] = {{"h", 11}, {"do", 0},  {"re", 2},  {"mi", 4}, {"fa", 5},
                      {"sol", 7}, {"la", 9}, {"si", 11}, {"ti", 11}};
    for (const auto& g : guidoNames)
      if (std::strcmp(name, g.name) == 0) return g.key;
  }
  // The key of a name of one letter; of the German es and as (e and a
  // lowered); of three letters: ending in "is" raised (cis, eis, his),
  // ending in "es" lowered (des, ces, bes), any other raised. The German h
  // counts only with such an ending. Every note read is asked for it several
  // times, so the letter is looked up and the length found without a search.
  bool sharpOrFlat = name[1] != 0 && name[2] != 0 && name[3] == 0 &&
                     (name[1] == 'i' || name[1] == 'e') && name[2] == 's';
  int key;
  switch (name[0]) {
    case 'c': key = 0; break;
    case 'd': key = 2; break;
    case 'e': key = 4; break;
    case 'f': key = 5; break;
    case 'g': key = 7; break;
    case 'a': key = 9; break;
    case 'b': key = 11; break;
    case 'h':
      if (!sharpOrFlat) return NoNameKey;
      key = 11;
      break;
    default: return NoNameKey;
  }
  if (name[1] == 0) return key;
  if (name[2] == 0) return name[1] == 's' && (name[0] == 'e' || name[0] == 'a') ? key - 1 : NoNameKey;
  if (name[3] != 0) return NoNameKey;
  return name[1] == 'e' && name[2] == 's' ? key - 1 : key + 1;
}

int Acc2Int(const char* acc) {
  int value = 0;
  for (const char* c = acc; c && *c; c++) {
    if (*c == '#') value++;
    if (*c == '&') value--;
  }
  return value;
}

// ---- dump

namespace {

void Quote(std::ostream& out, const char* s) {
  if (!s) {
    out << "null";
    return;
  }
  out << '"';
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(s); *c; c++) {
    switch (*c) {
      case '\n': out << "\\n"; break;
      case '\t': out << "\\t"; break;
      case '\r': out << "\\r"; break;
      case '"': out << "\\\""; break;
      case '\\': out << "\\\\"; break;
      default:
        if (*c < 32 || *c == 127) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", *c);
          out << hex;
        } else {
          out << *c;
        }
    }
  }
  out << '"';
}

void DumpOne(std::ostream& out, const GisToken* t, int depth) {
  for (int k = 0; k < depth; k++) out << "  ";
  switch (t->Type()) {
    case GTSequenz:
    case GTSegment: {
      const char* s2 = t->Type() == GTSequenz ? static_cast<const GisSequenz*>(t)->Sep2
                                              : static_cast<const GisSegment*>(t)->Sep2;
      out << (t->Type() == GTSequenz ? "Sequenz" : "Segment") << " sep2=";
      Quote(out, s2);
      break;
    }
    case GTTag:
    case GTTagBegin: {
      const GisTag* g = static_cast<const GisTag*>(t);
      out << (t->Type() == GTTag ? "Tag " : "TagBegin ") << g->Id << ' ';
      Quote(out, g->Name);
      if (t->Type() == GTTagBegin) {
        const GisTagEnd* e = static_cast<const GisTagBegin*>(t)->End;
        out << (!e ? " end=none" : e->Begin == t ? " end=linked" : " end=foreign");
      }
      break;
    }
    case GTTagEnd: {
      const GisTagBegin* b = static_cast<const GisTagEnd*>(t)->Begin;
      out << "TagEnd begin=";
      if (b)
        Quote(out, b->Name);
      else
        out << "none";
      break;
    }
    case GTNote: {
      const GisNote* n = static_cast<const GisNote*>(t);
      out << "Note ";
      Quote(out, n->Name);
      out << " acc=";
      Quote(out, n->Accedentials);
      out << " oct=" << n->Octave << " dur=" << n->Duration.n << '/' << n->Duration.d;
      break;
    }
    case GTParaInt: out << "ParaInt " << static_cast<const GisParaInt*>(t)->i; break;
    case GTParaReal: {
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", static_cast<const GisParaReal*>(t)->x);
      out << "ParaReal " << text;
      break;
    }
    case GTParaStr:
      out << "ParaStr ";
      Quote(out, static_cast<const GisParaStr*>(t)->s);
      break;
    case GTComma: out << "Comma"; break;
    default: out << "Token"; break;
  }
  GisType type = t->Type();
  if (type == GTParaInt || type == GTParaReal || type == GTParaStr) {
    const GisPara* p = static_cast<const GisPara*>(t);
    if (p->Name) {
      out << " name=";
      Quote(out, p->Name);
    }
    if (p->Text) {
      out << " text=";
      Quote(out, p->Text);
    }
  }
  out << " sep=";
  Quote(out, t->Sep);
  out << '\n';
}

}  // namespace

std::string DumpTree(const GisToken* first) {
  std::ostringstream out;
  // Pending chains with their depth; parameters and contents are written
  // right after their owner, then the owner's Next chain continues.
  struct Item {
    const GisToken* t;
    int depth;
  };
  std::vector<Item> stack;
  if (first) stack.push_back({first, 0});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    const GisToken* t = item.t;
    DumpOne(out, t, item.depth);
    if (t->Next) stack.push_back({t->Next, item.depth});
    const GisToken* inner = nullptr;
    switch (t->Type()) {
      case GTSequenz: inner = static_cast<const GisSequenz*>(t)->Contents; break;
      case GTSegment: inner = static_cast<const GisSegment*>(t)->Contents; break;
      case GTTag:
      case GTTagBegin: inner = static_cast<const GisTag*>(t)->Para; break;
      default: break;
    }
    if (inner) stack.push_back({inner, item.depth + 1});
  }
  return out.str();
}

}  // namespace kvar
