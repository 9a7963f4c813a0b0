// Whole tuning programs through the front end: the parse, the default
// declarations, the evaluation of intervals and tones, and the checks. Each
// case compiles a small program from a file and compares the canonical dump of
// the declaration lists, or the exact text of the error it raises.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "compiler/arena.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/declarations_dump.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"

namespace kvar {
namespace {

std::string schreibe_datei(const std::string& quelle) {
  std::string pfad = testing::TempDir() + "front_end_test.klg";
  std::ofstream datei(pfad, std::ios::binary);
  datei << quelle;
  return pfad;
}

// Compiles `quelle` as the compile step does. Returns the dump of the lists,
// or "error: " and the message when the compile fails.
std::string uebersetze(const std::string& quelle) {
  std::string pfad = schreibe_datei(quelle);
  loesche_syntax_speicher();
  init_yylex();
  Wmeldung.clear();
  letzte_warnung = -1;
  try {
    klangor_programm_einlesen(pfad.c_str());
  } catch (const CompilerError&) {
    return "error: " + Fmeldung;
  }
  return dump_deklarationen();
}

const char* const kVorgaben =
    "intervall __TopSecret__ZV__Intervall__ = 1\n"
    "ton __TopSecret__ZV__Ton__ = 440\n"
    "instrument 1 -> 1-16 [0]\n";

TEST(FrontEnd, EmptyProgramGetsTheDefaultDeclarations) {
  EXPECT_EQ(uebersetze(""), kVorgaben);
  calc_declaration_numbers(true);
  EXPECT_EQ(sd1, "  logics: 0\n  tones: 1\n  tunes: 0");
  EXPECT_EQ(sd2, "  tone systems: 0\n  intervalls; 1\n  read chars: 1");
  calc_declaration_numbers(false);
  EXPECT_EQ(sd1, "0\n1\n0");
  EXPECT_EQ(sd2, "0\n1\n1");
}

TEST(FrontEnd, FileThatCannotBeOpened) {
  loesche_syntax_speicher();
  init_yylex();
  const char* pfad = "/nonexistent-dir/missing.klg";
  try {
    klangor_programm_einlesen(pfad);
    FAIL() << "compiled a missing file";
  } catch (const CompilerError& e) {
    EXPECT_EQ(e.nr(), 3);
  }
  EXPECT_EQ(Fmeldung, "Kann Datei nicht \xF6""ffnen: /nonexistent-dir/missing.klg");
  EXPECT_EQ(GETERRORLINE(), -1);
  EXPECT_EQ(quelldatei, nullptr);
}

}  // namespace
}  // namespace kvar
