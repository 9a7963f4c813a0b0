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
#include <ostream>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/conversion_run.h"
#include "driver/kvar_main.h"
#include "driver/echo.h"
#include "driver/message_catalogue.h"
#include "writers/out_gis.h"
#include "fuzz_input_file.h"
#include "guido/testing/note_list.h"
#include "guido/scanner.h"
#include "guido/token_tree.h"
#include "guido/score_reader.h"
#include "heads/read_heads.h"
#include "heads/write_heads.h"

namespace {

const char kStimmung[] =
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

std::ostream stumm(nullptr);  // swallows every message
const kvar::MessageCatalogue meldungen({kvar::Language::German, kvar::Charset::Latin1});

// The tables of the fixed tuning program, compiled once for every input.
std::unique_ptr<kvar::RetuningTables> tabellen;

void uebersetze_stimmung() {
  const std::string pfad = kvar_fuzz::schreibe_eingabe(
      reinterpret_cast<const std::uint8_t*>(kStimmung), sizeof kStimmung - 1, ".klg");
  tabellen = kvar::KvarCompile(pfad, meldungen, stumm);
  std::remove(pfad.c_str());
  if (!tabellen) {
    std::fprintf(stderr, "the fixed tuning program does not compile\n");
    std::abort();
  }
}

// The comments in a separator, each from its "(*" or "%" to where the text
// is no comment any more, by the reader's rules: "(*" opens a comment inside
// a % comment too, and a line break ends a % comment, even with a (* *)
// comment open in it.
void kommentare_in(const char* sep, std::multiset<std::string>& aus) {
  if (sep == nullptr) return;
  int tiefe = 0;
  bool prozent = false;
  std::string laufend;
  for (const char* c = sep; *c; ++c) {
    bool offen = tiefe > 0 || prozent;
    if (*c == '\n') {  // ends a % comment, even with a (* *) comment open in it
      if (tiefe > 0) laufend += '\n';
      prozent = false;
    } else if (c[0] == '(' && c[1] == '*') {
      laufend += "(*";
      ++c;
      ++tiefe;
    } else if (tiefe > 0) {
      laufend += *c;
      if (c[0] == '*' && c[1] == ')') {
        laufend += ')';
        ++c;
        --tiefe;
      }
    } else if (prozent) {
      laufend += *c;
    } else if (*c == '%') {
      laufend += '%';
      prozent = true;
    }
    if (offen && tiefe == 0 && !prozent) {
      aus.insert(laufend);
      laufend.clear();
    }
  }
  // A comment open at the end of the file: the reader adds a line feed to
  // the last line of a file of several lines, and the written score has
  // several.
  while (!laufend.empty() && laufend.back() == '\n') laufend.pop_back();
  if (!laufend.empty()) aus.insert(laufend);
}

// The comments of a tree with the carriage returns left out: the reader
// takes a CR before a line feed as part of the line end, and the writer
// ends lines with a line feed alone, so a CR that stood before "\r\n" is
// part of the line end once written. So is a CR alone at the very end of
// the file, after the line feed that the written score puts there: the
// line feeds that end a comment open at the end are left out again once
// the CRs are gone.
std::multiset<std::string> ohne_cr(std::multiset<std::string> kommentare) {
  std::multiset<std::string> aus;
  for (std::string k : kommentare) {
    k.erase(std::remove(k.begin(), k.end(), '\r'), k.end());
    while (!k.empty() && k.back() == '\n') k.pop_back();
    if (!k.empty()) aus.insert(k);
  }
  return aus;
}

// Calls besuche for every token of a tree, with the separator after the
// closing bracket of a sequence or segment as the second argument
// (nullptr for other tokens): the tokens of its chains, of the contents of
// its containers and of its tag parameters.
template <typename Besuch>
void jedes_token(kvar::GuidoToken* wurzel, Besuch besuche) {
  std::vector<kvar::GuidoToken*> offen;
  if (wurzel) offen.push_back(wurzel);
  while (!offen.empty()) {
    kvar::GuidoToken* t = offen.back();
    offen.pop_back();
    for (; t; t = t->Next) {
      switch (t->Type()) {
        case kvar::TokenSequence: {
          auto* s = static_cast<kvar::GuidoSequence*>(t);
          besuche(t, s->Sep2);
          if (s->Contents) offen.push_back(s->Contents);
          break;
        }
        case kvar::TokenSegment: {
          auto* s = static_cast<kvar::GuidoSegment*>(t);
          besuche(t, s->Sep2);
          if (s->Contents) offen.push_back(s->Contents);
          break;
        }
        case kvar::TokenTag:
        case kvar::TokenTagBegin:
          besuche(t, nullptr);
          if (kvar::GuidoToken* p = static_cast<kvar::GuidoTag*>(t)->Params) offen.push_back(p);
          break;
        default:
          besuche(t, nullptr);
          break;
      }
    }
  }
}

// Every comment of a tree: in the separators of its tokens, of the brackets
// that close its containers and of its tag parameters.
std::multiset<std::string> kommentare(kvar::GuidoToken* wurzel) {
  std::multiset<std::string> aus;
  jedes_token(wurzel, [&aus](kvar::GuidoToken* t, const char* sep2) {
    kommentare_in(t->Sep, aus);
    kommentare_in(sep2, aus);
  });
  return aus;
}

// Whether an \oct tag of the tree has an integral real for its parameter.
// The score format writes such a real as an integer (3.0 as 3), and \oct,
// which ignores a real, takes the integer: the converted score then plays
// the notes under it in another octave, as designed.
bool oktave_als_ganze_zahl(kvar::GuidoToken* wurzel) {
  static const int oct = [] {
    const char* eingetragen = nullptr;
    return kvar::GetTagId("oct", &eingetragen);
  }();
  bool gefunden = false;
  jedes_token(wurzel, [&gefunden](kvar::GuidoToken* t, const char*) {
    kvar::TokenType typ = t->Type();
    if (typ != kvar::TokenTag && typ != kvar::TokenTagBegin) return;
    auto* tag = static_cast<kvar::GuidoTag*>(t);
    if (tag->Id != oct || kvar::TypeOfToken(tag->Params) != kvar::TokenParamReal) return;
    const double x = static_cast<kvar::GuidoParamReal*>(tag->Params)->x;
    if (x >= INT16_MIN && x <= INT16_MAX && x == std::floor(x)) gefunden = true;
  });
  return gefunden;
}


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  uebersetze_stimmung();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvar::CommandLine line;
  line.KlgFile = kvar_fuzz::eingabe_pfad(".klg");
  line.GMNFile = kvar_fuzz::schreibe_eingabe(data, size, ".gmn");
  kvar_fuzz::eingabe_aufraeumen aufraeumen_gmn{".gmn"};
  kvar_fuzz::eingabe_aufraeumen aufraeumen_gmm{".gmm"};
  line.KeyBoard = "a";  // starts the adaptive logic
  line.PlainArguments = 3;
  kvar::FracInexact = false;
  const int code = kvar::ConversionRun(line, *tabellen, meldungen, stumm);
  // Times that need more than 32 bits are approximated, by design; the notes
  // are then compared only when nothing was.
  bool genau = !kvar::FracInexact;
  // The input tree as read, for its comments; the conversion leaves it as
  // it was read but for the \alter ranges it drops, whose separators go to
  // the token before them.
  static const bool pruefen = [] {
    const char* v = std::getenv("KVAR_FUZZ_CHECK");
    return v == nullptr || std::string(v) != "none";
  }();
  std::multiset<std::string> eingelesen;
  std::string gespielt;
  kvar::NoteListOptions verbunden;
  verbunden.JoinTies = true;
  if (pruefen && code == kvar::ExitDone) {
    kvar::GuidoReadResult gelesen = kvar::ScoreReader().Read(line.GMNFile);
    kvar::GuidoToken* eingabe = gelesen.Tree.get();
    eingelesen = ohne_cr(kommentare(eingabe));
    genau = genau && !oktave_als_ganze_zahl(eingabe);
    if (genau) gespielt = kvar::DumpNotes(kvar::ListNotes(eingabe, verbunden));
    genau = genau && !kvar::FracInexact;
  }
  if (code == kvar::ExitScoreError) return 0;
  if (code != kvar::ExitDone) {
    std::fprintf(stderr, "conversion ended with exit code %d\n", code);
    __builtin_trap();
  }

  if (!pruefen) return 0;
  const std::string ausgabe = kvar_fuzz::eingabe_pfad(".gmm");
  kvar::GuidoReadResult wieder_gelesen = kvar::ScoreReader().Read(ausgabe);
  kvar::GuidoToken* wieder = wieder_gelesen.Tree.get();
  if (wieder == nullptr) {
    std::fprintf(stderr, "converted score does not read back: error %d line %ld column %ld\n",
                 wieder_gelesen.Error, wieder_gelesen.ErrorLineNr, wieder_gelesen.ErrorPos);
    __builtin_trap();
  }
  std::multiset<std::string> geschrieben = ohne_cr(kommentare(wieder));
  kvar::FracInexact = false;
  const std::string geschrieben_gespielt =
      genau ? kvar::DumpNotes(kvar::ListNotes(wieder, verbunden)) : std::string();
  if (genau && !kvar::FracInexact && geschrieben_gespielt != gespielt) {
    std::fprintf(stderr, "the converted score plays other notes:\n%.2000s\n---\n%.2000s\n",
                 gespielt.c_str(), geschrieben_gespielt.c_str());
    __builtin_trap();
  }
  for (const std::string& k : eingelesen) {
    auto gefunden = geschrieben.find(k);
    // A comment left open at the end may be closed when the written score
    // is read: its end then stands there as well.
    if (gefunden == geschrieben.end()) {
      for (auto w = geschrieben.lower_bound(k); w != geschrieben.end(); ++w) {
        if (w->compare(0, k.size(), k) != 0) break;
        if (w->find_first_not_of("*) \n", k.size()) == std::string::npos) {
          gefunden = w;
          break;
        }
      }
    }
    if (gefunden == geschrieben.end()) {
      std::fprintf(stderr, "a comment of the score is missing from the converted score: %s\n",
                   k.c_str());
      for (const std::string& w : geschrieben)
        std::fprintf(stderr, "  written: %.200s\n", w.c_str());
      __builtin_trap();
    }
    geschrieben.erase(gefunden);
  }
  return 0;
}
