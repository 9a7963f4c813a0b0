// The text form of a token chain (Stream).
//
// Writing a chain is one loop over Next with an explicit stack of the
// containers whose contents are being written: each token writes its opening
// text (StreamOpen); a container then continues with its Contents and writes
// its closing text (StreamClose) when that chain ends, so neither long
// chains nor deep nesting use the call stack.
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
#include "guido/token_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guido/real_text.h"
#include "guido/separator_text.h"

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

void GuidoToken::Stream(std::ostream& out, bool sep, GuidoWriteState& state) {
  // The token written last is a tag (not a range). A range written after it
  // without a backslash of its own, "\\tie (" or "\\ (", would read back as
  // that tag's range, whatever separates them.
  bool afterTag = false;
  StreamUntil(nullptr, out, sep, state, afterTag);
}

void GuidoToken::StreamUntil(const GuidoToken* stop, std::ostream& out, bool sep,
                             GuidoWriteState& state, bool& afterTag) {
  std::vector<GuidoToken*> open;
  GuidoToken* t = this;
  for (;;) {
    while (t && t != stop) {
      // The tokens of a written score lie scattered in memory, and waiting
      // for each one in turn is most of the time of writing it: the next
      // one is fetched while this one is written.
      if (t->Next) __builtin_prefetch(t->Next);
      TokenType type = t->Type();
      if (afterTag && type == TokenTagBegin &&
          !static_cast<GuidoTagBegin*>(t)->WritesName(sep != 0))
        Put(out, '\\');
      afterTag =
          type == TokenTag || (type == TokenText && static_cast<GuidoWrittenText*>(t)->EndsWithTag);
      t->StreamOpen(out, sep != 0, state);
      if (GuidoToken* const* contents = t->ContentsLink()) {
        open.push_back(t);
        t = *contents;
      } else {
        t = t->Next;
      }
    }
    if (open.empty()) return;
    GuidoToken* container = open.back();
    open.pop_back();
    container->StreamClose(out, sep != 0, state);
    afterTag = false;
    t = container->Next;
  }
}

void GuidoToken::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) Put(out, Sep);
}

void GuidoSequence::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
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

void GuidoSequence::StreamClose(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) {
    Put(out, ']');
    Put(out, Sep2);
  } else {
    Put(out, "] ");
  }
}

void GuidoSegment::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) {
    Put(out, '{');
    Put(out, Sep);
  } else {
    Put(out, "{ ");
  }
}

void GuidoSegment::StreamClose(std::ostream& out, bool sep, GuidoWriteState&) {
  if (sep) {
    Put(out, '}');
    Put(out, Sep2);
  } else {
    Put(out, "} ");
  }
}

void GuidoTag::StreamName(std::ostream& out) {
  if (IsBar(Name)) {
    Put(out, '|');
  } else {
    Put(out, '\\');
    Put(out, Name);
  }
}

void GuidoTag::StreamParams(std::ostream& out, bool sep, GuidoWriteState& state) {
  if (sep) {
    if (Params) Params->Stream(out, true, state);
  } else if (Params) {
    Put(out, '<');
    Params->Stream(out, false, state);
    Put(out, '>');
  }
}

void GuidoTag::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  StreamName(out);
  if (sep) Put(out, Sep);
  StreamParams(out, sep, state);
}

bool GuidoTagBegin::WritesName(bool sep) const {
  // A range without a tag writes no backslash, unless parameters follow
  // (they cannot stand without one) or its separator holds more punctuation
  // of the tag before the "(" (an empty list "<>", a lone ">", a tag
  // number), also after white space or a comment ("\\ <>(", "\\(* x *)>(");
  // the bar line keeps its own form. All so that the text reads back as the
  // same tag.
  if ((Name && *Name) || Params) return true;
  if (!sep || !Sep) return false;
  const char* first = AfterSeparator(Sep);
  return !first || *first != '(';
}

void GuidoTagBegin::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  if (WritesName(sep)) StreamName(out);
  if (sep) Put(out, Sep);
  StreamParams(out, sep, state);
  if (!sep) Put(out, "( ");
}

void GuidoTagEnd::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  Put(out, ')');
  if (sep)
    Put(out, Sep);
  else
    Put(out, ' ');
}

void GuidoNote::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
  Put(out, Name);
  Put(out, Accidentals);
  bool endsInLetter = !(Accidentals && *Accidentals);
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
  bool joins = endsInLetter && sep && !(Sep && *Sep) && BeginsWithNote(Next);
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

namespace {

// Plain form: parameters are separated by ", ".
void EndParam(std::ostream& out, bool sep, const GuidoToken* p) {
  if (sep)
    Put(out, p->Sep);
  else if (p->Next)
    Put(out, ", ");
}

}  // namespace

bool GuidoParam::StreamText(std::ostream& out, bool sep) {
  if (!Text) return false;
  Put(out, Text);
  EndParam(out, sep, this);
  return true;
}

void GuidoParamInt::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (StreamText(out, sep)) return;
  PutNumber(out, i);
  EndParam(out, sep, this);
}

void GuidoParamReal::StreamOpen(std::ostream& out, bool sep, GuidoWriteState& state) {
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
    std::to_chars_result r =
        std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6);
    std::string written(text, static_cast<size_t>(r.ptr - text));
    if (written.find('e') != std::string::npos) written = FixedText(x);
    // An integral value is written without a point (3.0 as 3) and reads
    // back as an integer parameter; past 16 bits the reader refuses that,
    // so such a value keeps a ".0" and stays a real. What counts is the
    // value written, not the value held: 32767.03 is written as 32767,
    // which reads back as that integer.
    if (written.find('.') == std::string::npos) {
      const double shown = std::strtod(written.c_str(), nullptr);
      if (shown > INT16_MAX || shown < INT16_MIN) written += ".0";
    }
    Raw(out, written.data(), written.size());
  } else {
    std::snprintf(text, sizeof text, "%g", x);
    Put(out, text);
  }
  EndParam(out, sep, this);
}

void GuidoParamText::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  if (StreamText(out, sep)) return;
  // Inner double quotes are doubled, as the scanner reads them.
  Put(out, '"');
  for (const char* c = s; c && *c; c++) {
    if (*c == '"') Put(out, '"');
    Put(out, *c);
  }
  Put(out, '"');
  EndParam(out, sep, this);
}

void GuidoWrittenText::StreamOpen(std::ostream& out, bool, GuidoWriteState& state) {
  Raw(out, Text.data(), Text.size());
  static_cast<GuidoCarriedValues&>(state) = After;
}

void GuidoComma::StreamOpen(std::ostream& out, bool sep, GuidoWriteState&) {
  Put(out, ',');
  if (sep)
    Put(out, Sep);
  else
    Put(out, ' ');
}

}  // namespace kvar
