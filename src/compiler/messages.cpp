// Compiler messages. The tables hold the texts by number; fatal_error and
// compiler_warning format them with the caller's arguments. The formatted
// text is sized first (vsnprintf into nothing) and then written into a
// std::string of exactly that length, so identifiers of any length appear
// in full. Umlauts are written as Latin-1 escapes; every escape ends its
// string literal so that a following letter cannot be read as a hex digit.
#include "compiler/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kvar {

// clang-format off
const char* const Error_text[kErrorTextCount] = {
    /* 0 */ "Undefinierter Fehler in %s   Zeile %d !",
    /* 1 */ "Syntaktischer Fehler, nicht n\xE4" "her spezifiziert. (Zeile %d)",
    /* 2 */ "Ung\xFC" "ltiges Zeichen im Quelltext: asc=%d (Zeile %d)",
    /* 3 */ "Kann Datei nicht \xF6" "ffnen: %s",
    /* 4 */ "Speichermangel !",
    /* 5 */ "Kommentar am Dateiende nicht abgeschlossen.",
    /* 6 */ "Keine gew\xF6" "hnliche Datei (Ordner, FIFO, Ger\xE4" "t oder Socket): %s",
    /* 7 */ " ",
    /* 8 */ " ",
    /* 9 */ " ",
    /* 10 */ "Der Intervallname %s wurde doppelt benutzt",
    /* 11 */ "Der Tonname %s wurde doppelt benutzt",
    /* 12 */ "Der Tonsystemname %s wurde doppelt benutzt",
    /* 13 */ "Der Umstimmungsname %s wurde doppelt benutzt",
    /* 14 */ "Der Harmoniename %s wurde doppelt benutzt",
    /* 15 */ "Der Logikname %s wurde doppelt benutzt",
    /* 16 */ "(unbenutzt)",
    /* 17 */ "Der Parametername %s wurde doppelt benutzt",
    /* 18 */ "Das MIDI-Instrument %d wurde doppelt benutzt",
    /* 19 */ "\xDC" "berlappungsfehler bei der MIDI-Zuordnung: Kanal %d wurde doppelt benutzt",
    /* 20 */ "Mehr als ein ANSONSTEN-Ausl\xF6" "ser in Logik %s",
    /* 21 */ "Mehr als ein ANSONSTEN in Umstimmung %s",
    /* 22 */ "Die Alternative %d ist doppelt in %s",
    /* 23 */ " ",
    /* 24 */ " ",
    /* 25 */ "Unbekanntes Symbol: %s",
    /* 26 */ "Unbekanntes Intervall: %s",
    /* 27 */ "Unbekannter Ton: %s",
    /* 28 */ "Unbekanntes Tonsystem: %s",
    /* 29 */ "Unbekannte Umstimmung: %s",
    /* 30 */ "Unbekannte Harmonie: %s (in Logik %s)",
    /* 31 */ "Unbekannter Parametername: %s in %s",
    /* 32 */ "Unbekanntes Intervall: %s (in %s)",
    /* 33 */ "Unbekannter Ton: %s (in Tonsystem %s)",
    /* 34 */ "Unbekannter Ton: %s (in Umstimmung %s)",
    /* 35 */ "(to be reused)",
    /* 36 */ "Unbekannte Umstimmung: %s (in Umstimmung %s)",
    /* 37 */ "Unbekannte Einstimmung: %s (in Logik %s)",
    /* 38 */ "Unbekannte Aktion: %s (in Logik %s)",
    /* 39 */ "Unbekannter Parameter: %s (in Aufruf %s von Logik %s)",
    /* 40 */ " ",
    /* 41 */ " ",
    /* 42 */ " ",
    /* 43 */ " ",
    /* 44 */ " ",
    /* 45 */ "MIDI-Kanal ung\xFC" "ltig (zul\xE4" "ssig: 1 bis 16)",
    /* 46 */ "Unzul\xE4" "ssiger Wert von Intervall %s",
    /* 47 */ "Taste %d liegt au\xDF" "erhalb des Wertebereichs 24..108 (in Tonsystem %s)",
    /* 48 */ "In Umstimmung %s ist der Ton %s nicht komplex",
    /* 49 */ "Unzul\xE4" "ssiger Wert in %s",
    /* 50 */ "Unzul\xE4" "ssiger MIDI-Code in Logik %s (erwarte %s)",
    /* 51 */ "Logik %s darf nicht mit ANSONSTEN aufgerufen werden",
    /* 52 */ "Als Taste eines Ausl\xF6" "sers wurde kein einzelner Buchstabe angegeben TASTE %s",
    /* 53 */ " ",
    /* 54 */ " ",
    /* 55 */ " ",
    /* 56 */ " ",
    /* 57 */ " ",
    /* 58 */ " ",
    /* 59 */ " ",
    /* 60 */ "In Umstimmungsbund/case %s stimmen in Umstimmung %s die Parameter nicht",
    /* 61 */ "In Logik %s stimmt die Parameter- anzahl von %s nicht",
    /* 62 */ "In Logik %s ist die Einstimmung %s nicht parameterlos",
    /* 63 */ "in Umstimmungsbund %s ist der Aufruf %s nicht parameterlos",
    /* 64 */ "in Umstimmungs_case %s ist der Aufruf %s nicht parameterlos",
    /* 65 */ "Die T\xF6" "ne %s und %s h\xE4" "ngen gegenseitig voneinander ab",
    /* 66 */ "Die Umstimmungen/Logiken %s und %s h\xE4" "ngen gegenseitig voneinander ab",
    /* 67 */ "Die Intervalle %s und %s h\xE4" "ngen gegenseitig voneinander ab",
    /* 68 */ "Die MIDI-Kan\xE4" "le h\xE4" "ngen gegenseitig voneinander ab",
    /* 69 */ " ",
    /* 70 */ "Falsches Zeichen! Erwarte %s (Zeile %d)",
    /* 71 */ "Fehlerhafte Intervall- deklaration in Intervall %s.",
    /* 72 */ "Fehlerhafte Tondeklaration von Ton %s.",
    /* 73 */ "Fehlerhafte Tonsystem- deklaration. (Zeile %d)",
    /* 74 */ "Ung\xFC" "ltige Pameterliste in Zeile %d",
    /* 75 */ "Ung\xFC" "ltige Umstimmung in Zeile %d",
    /* 76 */ "Ung\xFC" "ltige Harmoniedekl. bei %s",
    /* 77 */ "Fehlerhafte MIDI-Liste in Zeile %d",
    /* 78 */ "Nach einem # folgt keine Hex-Ziffer (Zeile %d)",
    /* 79 */ "Deklaration erwartet. (Zeile %d)",
    /* 80 */ "Zwei Punkte (.) in einer Zahl. (Zeile %d)",
    /* 81 */ "Hier nur Integer statt Gleitkommazahl erlaubt (Zeile %d)",
    /* 82 */ "Operand fehlt ? (Zeile %d)",
};

const char* const Warning_text[kWarningTextCount] = {
    /* 0 */ "Undefinierte Compilerwarnung",
    /* 1 */ "MIDI-Ausl\xF6" "ser in Logik %s beginnt nicht mit Kanal 0- Statusbyte. Wert wurde korrigiert!",
    /* 2 */ "Unm\xF6" "glicher Harmonieausl\xF6" "ser in Logik %s",
    /* 3 */ "Mehrdeutiger Ausl\xF6" "ser %s in Logik %s",
    /* 4 */ "Ausl\xF6" "ser ANSONSTEN ist nicht der letzte in Logik %s",
    /* 5 */ "Verschwendung bei der Kanalzuordnung",
    // Never raised: no part of the system reads a configuration file name.
    /* 6 */ "Kein Dateiname angegeben",
    /* 7 */ "Konfigurationsdatei fehlerhaft",
    /* 8 */ "Echte \xDC" "berschneidung bei der MIDI-Zuordnung: Kan\xE4" "le %d und %d",
};
// clang-format on

std::string Fmeldung;
std::string Wmeldung;
int letzte_warnung = -1;

namespace {

// Formats into a string of exactly the needed length.
std::string format_message(const char* format, va_list args) {
  va_list sizing;
  va_copy(sizing, args);
  int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length), '\0');
  // vsnprintf writes the terminating zero too: a std::string's buffer has
  // room for it at text[length].
  std::vsnprintf(&text[0], text.size() + 1, format, args);
  return text;
}

std::string format_fixed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_message(format, args);
  va_end(args);
  return text;
}

}  // namespace

CompilerError::CompilerError(int nr, std::string message)
    : nr_(nr), code_(nr == 0 ? 255 : nr), message_(std::move(message)) {}

void fatal_error(int nr, ...) {
  if (nr < 0 || nr >= kErrorTextCount) {
    // An unknown number is itself a broken invariant of the compiler.
    Fmeldung = format_fixed(Error_text[0], "fatal_error", nr);
    throw CompilerError(0, Fmeldung);
  }
  va_list args;
  va_start(args, nr);
  Fmeldung = format_message(Error_text[nr], args);
  va_end(args);
  throw CompilerError(nr, Fmeldung);
}

void compiler_warning(int nr, ...) {
  if (nr < 0 || nr >= kWarningTextCount) nr = 0;
  va_list args;
  va_start(args, nr);
  Wmeldung = format_message(Warning_text[nr], args);
  va_end(args);
  letzte_warnung = nr;
}

}  // namespace kvar

extern "C" std::int16_t GETERRORLINE(void) {
  const char* text = kvar::Fmeldung.c_str();
  const char* found = std::strstr(text, "Zeile");
  if (found == nullptr) return -1;
  const char* p = found + 5;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  // Saturate instead of wrapping: a number beyond the 16-bit range gives the
  // nearest 16-bit value, never one of the wrong sign.
  long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (value <= 32768) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT16_MAX) value = INT16_MAX;
  if (value < INT16_MIN) value = INT16_MIN;
  return static_cast<std::int16_t>(value);
}
