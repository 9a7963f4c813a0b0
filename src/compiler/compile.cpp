// The compile sequence: one whole compile of a tuning file.
//
// It opens the file for the lexer, empties the declaration lists, parses,
// supplies the declarations every program needs (an interval, a tone and an
// instrument when the program declares none), evaluates intervals and then
// tones, numbers the run-time parameters of logic calls and checks the whole
// program. Every error on the way is a fatal compiler error; the tuning file is
// closed however the compile ends.
#include "compiler/compile.h"

#include <cstdio>
#include <new>

#include "compiler/checks.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"

namespace kvar {

std::string sd1;
std::string sd2;

namespace {

// Closes the tuning file when the compile ends, by error or not.
struct quelldatei_schliessen {
  ~quelldatei_schliessen() {
    if (quelldatei != nullptr) std::fclose(quelldatei);
    quelldatei = nullptr;
  }
};

void uebersetze(const char* filename) {
  quelldatei = std::fopen(filename, "r");
  if (quelldatei == nullptr) fatal_error(3, filename);
  quelldatei_schliessen schliessen;

  loesche_deklarationen();
  if (yyparse() != 0) fatal_error(1, -999);
  std::fclose(quelldatei);
  quelldatei = nullptr;

  if (list_of_intervalle == nullptr) get_new_intervall("__TopSecret__ZV__Intervall__", 1.0);
  berechne_intervalle_absolut(list_of_intervalle);
  if (list_of_toene == nullptr) get_new_ton_absolut("__TopSecret__ZV__Ton__", 440.0);
  berechne_toene_absolut(list_of_toene);
  if (list_of_instrumente == nullptr) {
    if (list_of_config_instrumente != nullptr)
      list_of_instrumente = list_of_config_instrumente;
    else
      get_instrument_dekl(1, 1, 16, 0, list_of_instrumente);
  }
  setze_nummer_von_abstand_und_zentrum();
  check_konsistenz();
}

}  // namespace

void klangor_programm_einlesen(const char* filename) {
  // The working tables of the evaluation and the check come from the general
  // heap; running out of it is the compiler's out-of-memory error.
  try {
    uebersetze(filename);
  } catch (const std::bad_alloc&) {
    fatal_error(4);
  }
}

void calc_declaration_numbers(bool withNames) {
  char puffer[160];
  std::snprintf(puffer, sizeof puffer, withNames ? "  logics: %d\n  tones: %d\n  tunes: %d" : "%d\n%d\n%d",
                logik_list_laenge(list_of_logiken), ton_list_laenge(list_of_toene),
                umstimmungs_list_laenge(list_of_umstimmungen));
  sd1 = puffer;
  std::snprintf(puffer, sizeof puffer,
                withNames ? "  tone systems: %d\n  intervalls; %d\n  read chars: %ld" : "%d\n%d\n%ld",
                tonsystem_list_laenge(list_of_tonsysteme), intervall_list_laenge(list_of_intervalle),
                static_cast<long>(anzahl_eingelesene_zeichen));
  sd2 = puffer;
}

}  // namespace kvar
