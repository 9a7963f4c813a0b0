// The AnaMark reader: the file is read whole (it is at most 1 MB), checked
// for a zero byte, then taken line by line into the notes of its tuning
// sections and the keys Kvar's comment names as without tone; the notes a
// section leaves out are completed as the format says, and the pitches of
// the 128 keys are fitted to the narrowest tone system that repeats them.
//
// The fit: for a width w, key k lies at place j and period n from the
// anchor (k - anchor = n * w + j), and a tone system gives it t_j + n * P.
// The least-squares P over every place (the keys of a place differ only by
// their periods) and each place's mean t_j are exact for a tuning that
// repeats, and off by at most the rounding of the written cents for one
// that repeats as written; the widest gap between a key and its fitted
// pitch decides. The keys without tone take no part.
#include "tunings/anamark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/input_file.h"

namespace kvar {

namespace {

constexpr int kKeys = 128;
// Key 0 of equal temperament with a at 440 Hz.
const double kKey0Hz = 440.0 * std::exp2(-69.0 / 12.0);
// How far a written pitch may lie from the tone system read. In [Exact
// Tuning] first the rounding of cents written with six decimals, as Kvar
// writes them, so that a tuning written exactly is never read as a
// narrower one near it, then that of cents written with two decimals; in
// [Tuning] that of whole cents, which stand for the tuning they round.
constexpr double kWrittenTolerance = 1e-5;
constexpr double kExactTolerance = 0.01;
constexpr double kWholeTolerance = 1.0;
// A key "at its equal-tempered pitch", as Kvar writes a key without tone.
constexpr double kEqualTolerance = 1e-6;
// The pitch scale reaches 128 semitones either side of key 0; no key of a
// tone system lies more than 10000 semitones from key 0.
constexpr double kScaleCents = 12800.0;
constexpr double kCentsLimit = 1000000.0;

// clang-format off
// The German texts by error, Latin-1. English wording beside them.
const MessageTexts kErrorText[static_cast<int>(TunError::Count)] = {
    /* None */           {"", ""},
    /* CannotOpen */     {"Kann Datei nicht \xF6" "ffnen: %s", "Cannot open the file %s"},
    /* NotAFile */       {"Keine gew\xF6" "hnliche Datei (Ordner, FIFO, Ger\xE4" "t oder Socket): %s",
                          "Not a regular file (a folder, FIFO, device or socket): %s"},
    /* TooLarge */       {"Datei gr\xF6\xDF" "er als 1 MB; so gro\xDF ist keine Stimmung",
                          "The file is larger than 1 MB, which no tuning is"},
    /* ZeroByte */       {"Nullbyte in der Datei", "A zero byte in the file"},
    /* BadLine */        {"Weder [Abschnitt] noch Eintrag = Wert noch Kommentar (;)",
                          "Neither a [section], an entry = value nor a comment (;)"},
    /* UnknownEntry */   {"Unbekannter Eintrag (erwartet: note n = Cent, in [Exact Tuning] auch BaseFreq = Hz)",
                          "An unknown entry (expected: note n = cents, in [Exact Tuning] also BaseFreq = Hz)"},
    /* BadNote */        {"Taste %d au\xDF" "erhalb von 0 bis 127", "The note %d is outside 0 to 127"},
    /* NoteTwice */      {"Taste %d zum zweiten Mal (zuerst in Zeile %d)",
                          "The note %d is given a second time (first on line %d)"},
    /* SectionTwice */   {"Abschnitt zum zweiten Mal (zuerst in Zeile %d)",
                          "The section is given a second time (first on line %d)"},
    /* BadWholeCents */  {"Ganze Zahl von Cent erwartet ([Tuning] hat keine Nachkommastellen)",
                          "A whole number of cents is expected ([Tuning] takes no decimals)"},
    /* BadCents */       {"Cent erwartet (eine Zahl)", "A number of cents is expected"},
    /* BadBaseFreq */    {"Frequenz in Hz erwartet (Zahl gr\xF6" "\xDF" "er 0)",
                          "A frequency in Hz is expected (a number above 0)"},
    /* OutOfRange */     {"Tonh\xF6he mehr als 10000 Halbt\xF6" "ne von Taste 0 entfernt",
                          "A pitch more than 10000 semitones from key 0"},
    /* NoTuning */       {"Weder [Tuning] noch [Exact Tuning] in der Datei",
                          "The file has neither a [Tuning] nor an [Exact Tuning] section"},
    /* OnlyFunctional */ {"Nur [Functional Tuning], das Kvar nicht liest; es fehlt [Exact Tuning] oder [Tuning]",
                          "Only a [Functional Tuning], which Kvar does not read; [Exact Tuning] or [Tuning] is missing"},
    /* NoRepetition */   {"Die Tonh\xF6hen der Tasten wiederholen sich nicht innerhalb von 72 Tasten, wie in einem Tonsystem",
                          "The pitches of the keys do not repeat within 72 keys, as a tone system's do"},
    /* ToneOutOfRange */ {"Die T\xF6" "ne oder die Periode des Tonsystems der Tasten liegen au\xDF" "erhalb von 128 Halbt\xF6" "nen um Taste 0",
                          "The tones or the period of the keys' tone system lie beyond 128 semitones around key 0"},
};
// clang-format on

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The line a byte offset of text lies on, counting LF, CR LF and lone CR.
int LineAt(const std::string& text, std::size_t offset) {
  long long line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
      ++line;
  }
  return line < INT32_MAX ? static_cast<int>(line) : INT32_MAX;
}

// The notes one tuning section gives, with the line of each.
struct Section {
  int line = 0;  // of its header; 0: not in the file
  bool exact = false;
  double baseFreq = kKey0Hz;
  std::array<double, kKeys> cents{};
  std::array<int, kKeys> noteLine{};  // 0: not given
};

class TunParser {
 public:
  TunParser(const std::string& file, TunFailure& failure) : file_(file), failure_(failure) {}

  bool Fail(TunError error, int line, int number = 0, int expected = 0) {
    failure_ = TunFailure();
    failure_.error = error;
    failure_.file = file_;
    failure_.line = line;
    failure_.number = number;
    failure_.expected = expected;
    return false;
  }

  bool Read(const std::string& text, TunKeys& keys) {
    if (const void* zero = std::memchr(text.data(), '\0', text.size()))
      return Fail(
          TunError::ZeroByte,
          LineAt(text, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data())));
    int line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = at;
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      if (line < INT32_MAX) ++line;
      if (!Line(Trimmed(text.substr(at, end - at)), line)) return false;
      at = end;
      if (at < text.size())
        at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    }
    return Finish(keys, line);
  }

 private:
  enum class Kind { None, Tuning, Exact, Functional, Other };

  bool Line(const std::string& text, int line) {
    if (!text.empty() && text[0] == ';') {
      KvarComment(Trimmed(text.substr(1)));
      return true;
    }
    if (text.empty()) return true;
    if (text[0] == '[') {
      if (text.back() != ']') return Fail(TunError::BadLine, line);
      std::string name = Lower(Trimmed(text.substr(1, text.size() - 2)));
      kind_ = name == "tuning"              ? Kind::Tuning
              : name == "exact tuning"      ? Kind::Exact
              : name == "functional tuning" ? Kind::Functional
                                            : Kind::Other;
      Section* section = Current();
      if (section) {
        if (section->line != 0) return Fail(TunError::SectionTwice, line, section->line);
        section->line = line;
        section->exact = kind_ == Kind::Exact;
      }
      if (kind_ == Kind::Functional && functionalLine_ == 0) functionalLine_ = line;
      return true;
    }
    std::string::size_type equals = text.find('=');
    if (kind_ == Kind::None || equals == std::string::npos) return Fail(TunError::BadLine, line);
    Section* section = Current();
    if (!section) return true;
    std::string key = Lower(Trimmed(text.substr(0, equals)));
    std::string value = text.substr(equals + 1);
    value = Trimmed(value.substr(0, value.find(';')));
    if (section->exact && key == "basefreq") {
      if (!ParseDecimalNumber(value, section->baseFreq, true) || !(section->baseFreq > 0))
        return Fail(TunError::BadBaseFreq, line);
      return true;
    }
    if (key.compare(0, 4, "note") != 0) return Fail(TunError::UnknownEntry, line);
    // The note number: digits, perhaps after a "-".
    std::string number = Trimmed(key.substr(4));
    std::size_t digits = number.compare(0, 1, "-") == 0 ? 1 : 0;
    if (number.size() == digits ||
        number.find_first_not_of("0123456789", digits) != std::string::npos)
      return Fail(TunError::UnknownEntry, line);
    long long note = 0;
    if (!ParseWholeNumber(number, note)) note = digits ? -999999 : 999999;
    if (note < 0 || note >= kKeys)
      return Fail(TunError::BadNote, line,
                  static_cast<int>(note < -999999  ? -999999
                                   : note > 999999 ? 999999
                                                   : note));
    std::size_t k = static_cast<std::size_t>(note);
    if (section->noteLine[k] != 0)
      return Fail(TunError::NoteTwice, line, static_cast<int>(note), section->noteLine[k]);
    if (section->exact) {
      if (!ParseDecimalNumber(value, section->cents[k], true))
        return Fail(TunError::BadCents, line);
    } else {
      long long whole = 0;
      if (!ParseWholeNumber(value, whole) || whole < -1000000000LL || whole > 1000000000LL)
        return Fail(TunError::BadWholeCents, line);
      section->cents[k] = static_cast<double>(whole);
    }
    section->noteLine[k] = line;
    return true;
  }

  // "; Kvar: keys without tone: 1, 3, 6-8", the keys Kvar wrote at their
  // equal-tempered pitch for want of a way to say "no tone". Any other
  // comment, and one of these that is not a list of keys, is a comment.
  void KvarComment(const std::string& text) {
    const std::string head = "Kvar: keys without tone:";
    if (text.compare(0, head.size(), head) != 0) return;
    std::array<bool, kKeys> named{};
    std::string list = text.substr(head.size()) + ",";
    std::string::size_type from = 0, comma;
    while ((comma = list.find(',', from)) != std::string::npos) {
      std::string item = Trimmed(list.substr(from, comma - from));
      from = comma + 1;
      std::string::size_type dash = item.find('-', 1);
      long long first = 0, last = 0;
      if (!ParseWholeNumber(item.substr(0, dash), first) ||
          !ParseWholeNumber(
              dash == std::string::npos ? item.substr(0, dash) : item.substr(dash + 1), last) ||
          first < 0 || last >= kKeys || first > last)
        return;
      for (long long k = first; k <= last; ++k) named[static_cast<std::size_t>(k)] = true;
    }
    for (int k = 0; k < kKeys; ++k) withoutTone_[k] = withoutTone_[k] || named[k];
  }

  Section* Current() {
    if (kind_ == Kind::Tuning) return &tuning_;
    if (kind_ == Kind::Exact) return &exact_;
    return nullptr;
  }

  // The keys of the section the file tunes in, the notes it leaves out
  // completed.
  bool Finish(TunKeys& keys, int lines) {
    Section& s = exact_.line != 0 ? exact_ : tuning_;
    if (s.line == 0) {
      if (functionalLine_ != 0) return Fail(TunError::OnlyFunctional, functionalLine_);
      return Fail(TunError::NoTuning, lines > 0 ? lines : 1);
    }
    // Where each key's pitch comes from, for the message of one out of
    // range: its note, the highest note it repeats, or the section.
    std::array<int, kKeys> from{};
    int highest = -1;
    for (int k = 0; k < kKeys; ++k)
      if (s.noteLine[k] != 0) highest = k;
    for (int k = 0; k < kKeys; ++k) {
      if (s.noteLine[k] != 0) {
        keys.cents[k] = s.cents[k];
        from[k] = s.noteLine[k];
      } else if (s.exact && highest > 0 && k > highest) {
        keys.cents[k] = keys.cents[k - highest] + (keys.cents[highest] - keys.cents[0]);
        from[k] = s.noteLine[highest];
      } else {
        keys.cents[k] = 100.0 * k;
        from[k] = s.line;
      }
    }
    const double offset = 1200.0 * std::log2(s.baseFreq / kKey0Hz);
    for (int k = 0; k < kKeys; ++k) {
      keys.cents[k] += offset;
      if (!std::isfinite(keys.cents[k]) || !(std::fabs(keys.cents[k]) < kCentsLimit))
        return Fail(TunError::OutOfRange, from[k]);
    }
    // A key Kvar names as without tone is one only where the file still
    // has it at its equal-tempered pitch, as Kvar wrote it.
    for (int k = 0; k < kKeys; ++k)
      keys.withoutTone[k] =
          withoutTone_[k] && std::fabs(keys.cents[k] - 100.0 * k) <= kEqualTolerance;
    keys.exact = s.exact;
    keys.sectionLine = s.line;
    keys.file = file_;
    return true;
  }

  std::string file_;
  TunFailure& failure_;
  Kind kind_ = Kind::None;
  Section tuning_, exact_;
  int functionalLine_ = 0;
  std::array<bool, kKeys> withoutTone_{};
};

long long FloorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The tone system of width w that gives the keys their pitches within
// tolerance. A place all of whose keys Kvar's comment names as without
// tone has no tone; the keys of the other places must all fit.
bool Fit(const TunKeys& keys, int w, double tolerance, ScalaTuning& tuning,
         std::vector<int>& keysWithoutTone) {
  const int anchor = std::min(60, kKeys - w);
  std::vector<int> place(kKeys), period(kKeys);
  std::vector<bool> silent(static_cast<std::size_t>(w), true);
  for (int k = 0; k < kKeys; ++k) {
    long long d = k - anchor;
    long long n = FloorDiv(d, w);
    period[k] = static_cast<int>(n);
    place[k] = static_cast<int>(d - n * w);
    if (!keys.withoutTone[k]) silent[place[k]] = false;
  }
  std::vector<double> meanPeriod(w, 0.0), meanCents(w, 0.0), count(w, 0.0);
  for (int k = 0; k < kKeys; ++k) {
    if (silent[place[k]]) continue;
    meanPeriod[place[k]] += period[k];
    meanCents[place[k]] += keys.cents[k];
    count[place[k]] += 1.0;
  }
  // Each place's mean period and pitch, then P from the deviations.
  for (int j = 0; j < w; ++j) {
    if (count[j] == 0) continue;
    meanPeriod[j] /= count[j];
    meanCents[j] /= count[j];
  }
  double across = 0, spread = 0;
  for (int k = 0; k < kKeys; ++k) {
    if (silent[place[k]]) continue;
    double dn = period[k] - meanPeriod[place[k]];
    across += dn * (keys.cents[k] - meanCents[place[k]]);
    spread += dn * dn;
  }
  if (spread == 0) return false;
  const double rise = across / spread;
  std::vector<double> tone(w);
  for (int j = 0; j < w; ++j) tone[j] = meanCents[j] - rise * meanPeriod[j];
  for (int k = 0; k < kKeys; ++k) {
    if (silent[place[k]]) continue;
    if (!(std::fabs(keys.cents[k] - (tone[place[k]] + rise * period[k])) <= tolerance + 1e-9))
      return false;
  }
  tuning = ScalaTuning();
  tuning.anchor = anchor;
  tuning.width = w;
  tuning.periodCents = rise;
  for (int j = 0; j < w; ++j)
    tuning.frequency.push_back(count[j] == 0 ? 0.0 : kKey0Hz * std::exp2(tone[j] / 1200.0));
  keysWithoutTone.clear();
  for (int k = 0; k < kKeys; ++k)
    if (count[place[k]] == 0) keysWithoutTone.push_back(k);
  return true;
}

constexpr MessagePlace kPlace = {{"AnaMark-Datei %1, Zeile %2: ", "AnaMark file %1, line %2: "},
                                 {"", ""}};

}  // namespace

Message TunFailureMessage(const TunFailure& failure) {
  int index = static_cast<int>(failure.error);
  if (index <= 0 || index >= static_cast<int>(TunError::Count)) return Message();
  Message message(MessageTable::AnaMark, index, &kErrorText[index]);
  message.file = failure.file;
  if (failure.error == TunError::CannotOpen || failure.error == TunError::NotAFile) {
    message.arguments = {failure.file};
    return message;
  }
  message.line = failure.line;
  message.place = &kPlace;
  message.arguments = {std::to_string(failure.number), std::to_string(failure.expected)};
  return message;
}

std::string TunMessage(const TunFailure& failure, bool english) {
  return MessageText(TunFailureMessage(failure), english);
}

bool ReadTun(const std::string& text, const std::string& file, TunKeys& keys, TunFailure& failure) {
  keys = TunKeys();
  TunParser parser(file, failure);
  if (text.size() > static_cast<std::size_t>(kTunMaxBytes)) {
    std::string first = text.substr(0, static_cast<std::size_t>(kTunMaxBytes));
    if (const void* zero = std::memchr(first.data(), '\0', first.size()))
      return parser.Fail(
          TunError::ZeroByte,
          LineAt(first, static_cast<std::size_t>(static_cast<const char*>(zero) - first.data())));
    return parser.Fail(TunError::TooLarge, LineAt(text, first.size()));
  }
  return parser.Read(text, keys);
}

bool ReadTunFile(const std::string& file, TunKeys& keys, TunFailure& failure) {
  auto fail = [&](TunError error) {
    failure = TunFailure();
    failure.error = error;
    failure.file = file;
    return false;
  };
  InputFailure opened;
  int fd = OpenInputFile(file, &opened);
  if (fd < 0)
    return fail(opened.error == InputError::NotAFile ? TunError::NotAFile : TunError::CannotOpen);
  // One byte more than the largest file taken tells that it is larger.
  std::string text;
  char block[1 << 16];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return fail(TunError::CannotOpen);
    }
    if (got == 0) break;
    std::size_t room = static_cast<std::size_t>(kTunMaxBytes) + 1 - text.size();
    text.append(block, std::min(room, static_cast<std::size_t>(got)));
    if (text.size() > static_cast<std::size_t>(kTunMaxBytes)) break;
  }
  close(fd);
  return ReadTun(text, file, keys, failure);
}

bool TuneKeys(const TunKeys& keys, ScalaTuning& tuning, std::vector<int>& keysWithoutTone,
              TunFailure& failure) {
  auto fail = [&](TunError error) {
    failure = TunFailure();
    failure.error = error;
    failure.file = keys.file;
    failure.line = keys.sectionLine;
    return false;
  };
  const std::vector<double> tolerances =
      keys.exact ? std::vector<double>{kWrittenTolerance, kExactTolerance}
                 : std::vector<double>{kWholeTolerance};
  for (double tolerance : tolerances) {
    for (int w = 1; w <= kScalaMaxPlaces; ++w) {
      if (!Fit(keys, w, tolerance, tuning, keysWithoutTone)) continue;
      bool fits = std::fabs(tuning.periodCents) < kScaleCents;
      for (double hz : tuning.frequency)
        fits = fits && (hz == 0 || std::fabs(1200.0 * std::log2(hz / kKey0Hz)) < kScaleCents);
      return fits || fail(TunError::ToneOutOfRange);
    }
  }
  return fail(TunError::NoRepetition);
}

bool IsTunFileName(const std::string& file) {
  if (file.size() < 4) return false;
  std::string end = Lower(file.substr(file.size() - 4));
  return end == ".tun";
}

}  // namespace kvar
