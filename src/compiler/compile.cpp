// The compile sequence: one whole compile of a tuning file.
//
// It opens the file for the lexer (a regular file only), empties the declaration lists, parses,
// supplies the declarations every program needs (an interval, a tone and an
// instrument when the program declares none), evaluates intervals and then
// tones, numbers the run-time parameters of logic calls and checks the whole
// program. Every error on the way is a fatal compiler error; the tuning file is
// closed however the compile ends.
#include "compiler/compile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

enum FileError { kErrorCannotOpen = 3, kErrorNotAFile = 6 };

// Opens the tuning file. Only a regular file is a tuning program: a folder,
// a FIFO, a device or a socket is refused, and opening does not wait for a
// FIFO's writer (O_NONBLOCK, which reading a regular file ignores).
std::FILE* open_tuning_file(const char* filename) {
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    // A socket cannot be opened at all; it is still no tuning program.
    if (stat(filename, &info) == 0 && !S_ISREG(info.st_mode)) fatal_error(kErrorNotAFile, filename);
    fatal_error(kErrorCannotOpen, filename);
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    fatal_error(kErrorNotAFile, filename);
  }
  std::FILE* file = fdopen(fd, "r");
  if (file == nullptr) {
    close(fd);
    fatal_error(kErrorCannotOpen, filename);
  }
  return file;
}

void uebersetze(const char* filename) {
  quelldatei = open_tuning_file(filename);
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
  const std::string logiken = std::to_string(logik_list_laenge(list_of_logiken));
  const std::string toene = std::to_string(ton_list_laenge(list_of_toene));
  const std::string umstimmungen = std::to_string(umstimmungs_list_laenge(list_of_umstimmungen));
  const std::string tonsysteme = std::to_string(tonsystem_list_laenge(list_of_tonsysteme));
  const std::string intervalle = std::to_string(intervall_list_laenge(list_of_intervalle));
  const std::string zeichen = std::to_string(anzahl_eingelesene_zeichen);
  if (withNames) {
    sd1 = "  logics: " + logiken + "\n  tones: " + toene + "\n  tunes: " + umstimmungen;
    sd2 = "  tone systems: " + tonsysteme + "\n  intervalls; " + intervalle +
          "\n  read chars: " + zeichen;
  } else {
    sd1 = logiken + "\n" + toene + "\n" + umstimmungen;
    sd2 = tonsysteme + "\n" + intervalle + "\n" + zeichen;
  }
}

}  // namespace kvar
