// Fuzzing harness for the whole conversion: every input is a score, converted
// through a fixed adaptive tuning program exactly as kvar converts it (read,
// header comment, time walk through the engine and the output device, saved
// as .gmm). The program retunes on every major and minor triad, so notes are
// re-pitched while they sound and the output gets alteration and tie ranges.
// A conversion must end with one of the run's exit codes; a score that was
// converted must read back without error, hold every comment of the input,
// each as it was, and play the same notes, voice by voice: onset, key and
// duration, the tied pieces of a re-pitched note joined (unless a time
// needed more than 32 bits and was approximated, which the design allows,
// or an \oct tag had an integral real, which is written as an integer).
// Each retuning first goes back to the scale on c and then moves its anchor
// by the shift the harmony form found (not always onto the triad's root, as
// that shift counts from the anchor before): a tone lies at most 18 cents
// from its key in that scale, so at most 36 cents after the move, and the
// written keys are the keys read. Re-anchoring without going back first
// drifts by a comma here and there, past half a semitone after a few
// chords, and the written keys would then rightly differ. With
// KVAR_FUZZ_CHECK=none the read back is left out and only crashes,
// undefined behaviour and leaks count.
// Everything a conversion made (input tree, device with the output tree,
// read heads) is released after each input; the compiled tables stay, as in
// one run of kvar.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/conversion_run.h"
#include "driver/echo.h"
#include "driver/kvar_main.h"
#include "driver/message_catalogue.h"
#include "fuzz_input_file.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/testing/note_list.h"
#include "guido/token_tree.h"
#include "heads/read_heads.h"
#include "heads/write_heads.h"
#include "writers/out_gis.h"

namespace {

const char kTuning[] =
    "INTERVALL oktave = 2 : 1 quinte = 3 : 2 terz = 5 : 4\n"
    "TON c = 261.6255653 cis = c + oktave - quinte - terz d = c + 2 quinte - oktave\n"
    "  es = c + quinte - terz e = c + terz f = c + oktave - quinte\n"
    "  fis = c + 2 quinte + terz - oktave g = c + quinte as = c + oktave - terz\n"
    "  a = c + oktave + terz - quinte bes = c + 2 quinte - terz b = c + quinte + terz\n"
    "TONSYSTEM rein = 60 [ c, cis, d, es, e, f, fis, g, as, a, bes, b ] oktave\n"
    "UMSTIMMUNG grundton(x) = @+ x [ ]\n"
    "HARMONIE dur = { 0, 4, 7 } moll = { 0, 3, 7 }\n"
    "LOGIK adaptiv TASTE a = rein [\n"
    "  FORM dur -> { rein, grundton(ABSTAND) }\n"
    "  FORM moll -> { rein, grundton(ABSTAND) }\n"
    "]\n";

std::ostream silent(nullptr);  // swallows every message
const kvar::MessageCatalogue catalogue({kvar::Language::German, kvar::Charset::Latin1});

// The fixed tuning program, compiled once for every input, and its tables.
kvar::Compilation tuning_program;
std::unique_ptr<kvar::RetuningTables> tuning_tables;

void compile_tuning() {
  const std::string path = kvar_fuzz::write_input(reinterpret_cast<const std::uint8_t*>(kTuning),
                                                  sizeof kTuning - 1, ".klg");
  tuning_tables = kvar::KvarCompile(tuning_program, path, catalogue, silent);
  std::remove(path.c_str());
  if (!tuning_tables) {
    std::fprintf(stderr, "the fixed tuning program does not compile\n");
    std::abort();
  }
}

// The comments in a separator, each from its "(*" or "%" to where the text
// is no comment any more, by the reader's rules: "(*" opens a comment inside
// a % comment too, and a line break ends a % comment, even with a (* *)
// comment open in it.
void comments_in(const char* sep, std::multiset<std::string>& comments_out) {
  if (sep == nullptr) return;
  int depth = 0;
  bool percent = false;
  std::string current;
  for (const char* c = sep; *c; ++c) {
    bool was_open = depth > 0 || percent;
    if (*c == '\n') {  // ends a % comment, even with a (* *) comment open in it
      if (depth > 0) current += '\n';
      percent = false;
    } else if (c[0] == '(' && c[1] == '*') {
      current += "(*";
      ++c;
      ++depth;
    } else if (depth > 0) {
      current += *c;
      if (c[0] == '*' && c[1] == ')') {
        current += ')';
        ++c;
        --depth;
      }
    } else if (percent) {
      current += *c;
    } else if (*c == '%') {
      current += '%';
      percent = true;
    }
    if (was_open && depth == 0 && !percent) {
      comments_out.insert(current);
      current.clear();
    }
  }
  // A comment open at the end of the file: the reader adds a line feed to
  // the last line of a file of several lines, and the written score has
  // several.
  while (!current.empty() && current.back() == '\n') current.pop_back();
  if (!current.empty()) comments_out.insert(current);
}

// The comments of a tree with the carriage returns left out: the reader
// takes a CR before a line feed as part of the line end, and the writer
// ends lines with a line feed alone, so a CR that stood before "\r\n" is
// part of the line end once written. So is a CR alone at the very end of
// the file, after the line feed that the written score puts there: the
// line feeds that end a comment open at the end are left out again once
// the CRs are gone.
std::multiset<std::string> without_cr(std::multiset<std::string> comments_of) {
  std::multiset<std::string> comments_out;
  for (std::string k : comments_of) {
    k.erase(std::remove(k.begin(), k.end(), '\r'), k.end());
    while (!k.empty() && k.back() == '\n') k.pop_back();
    if (!k.empty()) comments_out.insert(k);
  }
  return comments_out;
}

// Calls visit for every token of a tree, with the separator after the
// closing bracket of a sequence or segment as the second argument
// (nullptr for other tokens): the tokens of its chains, of the contents of
// its containers and of its tag parameters.
template <typename Visitor>
void each_token(kvar::GuidoToken* top, Visitor visit) {
  std::vector<kvar::GuidoToken*> pending;
  if (top) pending.push_back(top);
  while (!pending.empty()) {
    kvar::GuidoToken* t = pending.back();
    pending.pop_back();
    for (; t; t = t->Next) {
      switch (t->Type()) {
        case kvar::TokenSequence: {
          auto* s = static_cast<kvar::GuidoSequence*>(t);
          visit(t, s->Sep2);
          if (s->Contents) pending.push_back(s->Contents);
          break;
        }
        case kvar::TokenSegment: {
          auto* s = static_cast<kvar::GuidoSegment*>(t);
          visit(t, s->Sep2);
          if (s->Contents) pending.push_back(s->Contents);
          break;
        }
        case kvar::TokenTag:
        case kvar::TokenTagBegin:
          visit(t, nullptr);
          if (kvar::GuidoToken* p = static_cast<kvar::GuidoTag*>(t)->Params) pending.push_back(p);
          break;
        default:
          visit(t, nullptr);
          break;
      }
    }
  }
}

// Every comment of a tree: in the separators of its tokens, of the brackets
// that close its containers and of its tag parameters.
std::multiset<std::string> comments_of(kvar::GuidoToken* top) {
  std::multiset<std::string> comments_out;
  each_token(top, [&comments_out](kvar::GuidoToken* t, const char* sep2) {
    comments_in(t->Sep, comments_out);
    comments_in(sep2, comments_out);
  });
  return comments_out;
}

// Whether an \oct tag of the tree has an integral real for its parameter.
// The score format writes such a real as an integer (3.0 as 3), and \oct,
// which ignores a real, takes the integer: the converted score then plays
// the notes under it in another octave, as designed.
bool octave_as_integer(kvar::GuidoToken* top) {
  static const int oct = [] {
    const char* registered = nullptr;
    return kvar::GetTagId("oct", &registered);
  }();
  bool match = false;
  each_token(top, [&match](kvar::GuidoToken* t, const char*) {
    kvar::TokenType type = t->Type();
    if (type != kvar::TokenTag && type != kvar::TokenTagBegin) return;
    auto* tag = static_cast<kvar::GuidoTag*>(t);
    if (tag->Id != oct || kvar::TypeOfToken(tag->Params) != kvar::TokenParamReal) return;
    const double x = static_cast<kvar::GuidoParamReal*>(tag->Params)->x;
    if (x >= INT16_MIN && x <= INT16_MAX && x == std::floor(x)) match = true;
  });
  return match;
}

// Whether every time of the score is exact in the conversion's 32-bit
// fractions: the times are sums and differences of the notes' durations,
// all multiples of one over the least common multiple of their
// denominators, and none longer than their total. While both stay far
// below 2^31 (a margin of 2^11 for the few products of durations),
// nothing is approximated; beyond that the notes are not compared.
bool times_are_exact(kvar::GuidoToken* top) {
  constexpr unsigned __int128 kLimit = 1u << 20;
  std::vector<kvar::frac> durations;
  bool defined = true;
  each_token(top, [&](kvar::GuidoToken* t, const char*) {
    if (t->Type() != kvar::TokenNote) return;
    kvar::frac d = static_cast<kvar::GuidoNote*>(t)->Duration;
    if (d.d == 0) defined = false;
    durations.push_back(d);
  });
  if (!defined) return false;
  unsigned __int128 lcm = 1;
  for (const kvar::frac& d : durations) {
    unsigned __int128 den = d.d < 0 ? -static_cast<__int128>(d.d) : d.d;
    unsigned __int128 a = lcm, b = den;
    while (b != 0) {
      unsigned __int128 r = a % b;
      a = b;
      b = r;
    }
    lcm = lcm / a * den;
    if (lcm > kLimit) return false;
  }
  unsigned __int128 total = 0;
  for (const kvar::frac& d : durations) {
    const __int128 n = d.n, den = d.d;
    const unsigned __int128 magnitude = n < 0 ? -n : n;
    const unsigned __int128 denominator = den < 0 ? -den : den;
    total += magnitude * (lcm / denominator);
    if (total > kLimit) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  compile_tuning();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvar::CommandLine line;
  line.KlgFile = kvar_fuzz::input_path(".klg");
  line.GMNFile = kvar_fuzz::write_input(data, size, ".gmn");
  kvar_fuzz::remove_input cleanup_gmn{".gmn"};
  kvar_fuzz::remove_input cleanup_gmm{".gmm"};
  line.KeyBoard = "a";  // starts the adaptive logic
  line.PlainArguments = 3;
  const int code = kvar::ConversionRun(line, *tuning_tables, catalogue, silent);
  // Times that need more than 32 bits are approximated, by design; the notes
  // are then compared only when the score's times cannot need that.
  bool exact = true;
  // The input tree as read, for its comments; the conversion leaves it as
  // it was read but for the \alter ranges it drops, whose separators go to
  // the token before them.
  static const bool check = [] {
    const char* v = std::getenv("KVAR_FUZZ_CHECK");
    return v == nullptr || std::string(v) != "none";
  }();
  std::multiset<std::string> read_comments;
  std::string read_notes;
  kvar::NoteListOptions joined_ties;
  joined_ties.JoinTies = true;
  if (check && code == kvar::ExitDone) {
    kvar::GuidoReadResult read_result = kvar::ScoreReader().Read(line.GMNFile);
    kvar::GuidoToken* input_tree = read_result.Tree.get();
    read_comments = without_cr(comments_of(input_tree));
    exact = exact && !octave_as_integer(input_tree) && times_are_exact(input_tree);
    if (exact) read_notes = kvar::DumpNotes(kvar::ListNotes(input_tree, joined_ties));
  }
  if (code == kvar::ExitScoreError) return 0;
  if (code != kvar::ExitDone) {
    std::fprintf(stderr, "conversion ended with exit code %d\n", code);
    __builtin_trap();
  }

  if (!check) return 0;
  const std::string output_path = kvar_fuzz::input_path(".gmm");
  kvar::GuidoReadResult reread_result = kvar::ScoreReader().Read(output_path);
  kvar::GuidoToken* reread = reread_result.Tree.get();
  if (reread == nullptr) {
    std::fprintf(stderr, "converted score does not read back: error %d line %lld column %lld\n",
                 reread_result.Error.number, static_cast<long long>(reread_result.Error.line),
                 static_cast<long long>(reread_result.Error.column - 1));
    __builtin_trap();
  }
  std::multiset<std::string> written_comments = without_cr(comments_of(reread));
  const std::string written_notes =
      exact ? kvar::DumpNotes(kvar::ListNotes(reread, joined_ties)) : std::string();
  if (exact && written_notes != read_notes) {
    std::fprintf(stderr, "the converted score plays other notes:\n%.2000s\n---\n%.2000s\n",
                 read_notes.c_str(), written_notes.c_str());
    __builtin_trap();
  }
  for (const std::string& k : read_comments) {
    auto match = written_comments.find(k);
    // A comment left open at the end may be closed when the written score
    // is read: its end then stands there as well.
    if (match == written_comments.end()) {
      for (auto w = written_comments.lower_bound(k); w != written_comments.end(); ++w) {
        if (w->compare(0, k.size(), k) != 0) break;
        if (w->find_first_not_of("*) \n", k.size()) == std::string::npos) {
          match = w;
          break;
        }
      }
    }
    if (match == written_comments.end()) {
      std::fprintf(stderr, "a comment of the score is missing from the converted score: %s\n",
                   k.c_str());
      for (const std::string& w : written_comments)
        std::fprintf(stderr, "  written: %.200s\n", w.c_str());
      __builtin_trap();
    }
    written_comments.erase(match);
  }
  return 0;
}
