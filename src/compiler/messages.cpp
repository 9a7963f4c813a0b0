// Compiler messages. Each number has a German and an English format in one
// table row. A fatal error keeps its number, its arguments as texts (each
// argument given as the text it stands as, in the order the placeholders of
// the German format name them) and its line in a Message, so the driver
// can show it in the language of the run; fatal_message gets the German text, as
// it always has. Arguments are pasted in whole, so identifiers of any length
// appear in full. Umlauts are written as Latin-1 escapes; every escape ends
// its string literal so that a following letter cannot be read as a hex
// digit.
#include "compiler/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/compilation.h"

namespace kvar {

// clang-format off
const MessageTexts kErrorTexts[kErrorTextCount] = {
    /* 0 */ {"Undefinierter Fehler in %s   Zeile %d !",
             "Internal error in %s, line %d: please report this tuning file"},
    /* 1 */ {"Syntaktischer Fehler, nicht n\xE4" "her spezifiziert. (Zeile %d)",
             "Syntax error: the text does not fit the language here (line %d)"},
    /* 2 */ {"Ung\xFC" "ltiges Zeichen im Quelltext: asc=%d (Zeile %d)",
             "Character with code %d cannot be used in a tuning program (line %d)"},
    /* 3 */ {"Kann Datei nicht \xF6" "ffnen: %s",
             "Cannot open the file %s"},
    /* 4 */ {"Speichermangel !",
             "Out of memory"},
    /* 5 */ {"Kommentar am Dateiende nicht abgeschlossen.",
             "A comment is not closed at the end of the file"},
    /* 6 */ {"Keine gew\xF6" "hnliche Datei (Ordner, FIFO, Ger\xE4" "t oder Socket): %s",
             "Not a regular file (a folder, FIFO, device or socket): %s"},
    /* 7 */ {" ",
             " "},
    /* 8 */ {" ",
             " "},
    /* 9 */ {" ",
             " "},
    /* 10 */ {"Der Intervallname %s wurde doppelt benutzt",
             "The interval name %s is declared twice"},
    /* 11 */ {"Der Tonname %s wurde doppelt benutzt",
             "The tone name %s is declared twice"},
    /* 12 */ {"Der Tonsystemname %s wurde doppelt benutzt",
             "The tone system name %s is declared twice"},
    /* 13 */ {"Der Umstimmungsname %s wurde doppelt benutzt",
             "The retuning name %s is declared twice"},
    /* 14 */ {"Der Harmoniename %s wurde doppelt benutzt",
             "The harmony name %s is declared twice"},
    /* 15 */ {"Der Logikname %s wurde doppelt benutzt",
             "The logic name %s is declared twice"},
    /* 16 */ {"(unbenutzt)",
             "(unused)"},
    /* 17 */ {"Der Parametername %s wurde doppelt benutzt",
             "The parameter name %s is used twice"},
    /* 18 */ {"Das MIDI-Instrument %d wurde doppelt benutzt",
             "The MIDI instrument %d is declared twice"},
    /* 19 */ {"\xDC" "berlappungsfehler bei der MIDI-Zuordnung: Kanal %d wurde doppelt benutzt",
             "MIDI channels overlap: channel %d is used twice"},
    /* 20 */ {"Mehr als ein ANSONSTEN-Ausl\xF6" "ser in Logik %s",
             "Logic %s has more than one ELSE (ANSONSTEN) trigger"},
    /* 21 */ {"Mehr als ein ANSONSTEN in Umstimmung %s",
             "Retuning %s has more than one ELSE (ANSONSTEN) branch"},
    /* 22 */ {"Die Alternative %d ist doppelt in %s",
             "The case %d occurs twice in %s"},
    /* 23 */ {" ",
             " "},
    /* 24 */ {" ",
             " "},
    /* 25 */ {"Unbekanntes Symbol: %s",
             "Unknown name: %s"},
    /* 26 */ {"Unbekanntes Intervall: %s",
             "Unknown interval: %s"},
    /* 27 */ {"Unbekannter Ton: %s",
             "Unknown tone: %s"},
    /* 28 */ {"Unbekanntes Tonsystem: %s",
             "Unknown tone system: %s"},
    /* 29 */ {"Unbekannte Umstimmung: %s",
             "Unknown retuning: %s"},
    /* 30 */ {"Unbekannte Harmonie: %s (in Logik %s)",
             "Unknown harmony %s (in logic %s)"},
    /* 31 */ {"Unbekannter Parametername: %s in %s",
             "Unknown parameter name %s in %s"},
    /* 32 */ {"Unbekanntes Intervall: %s (in %s)",
             "Unknown interval %s (in %s)"},
    /* 33 */ {"Unbekannter Ton: %s (in Tonsystem %s)",
             "Unknown tone %s (in tone system %s)"},
    /* 34 */ {"Unbekannter Ton: %s (in Umstimmung %s)",
             "Unknown tone %s (in retuning %s)"},
    /* 35 */ {"(to be reused)",
             "(to be reused)"},
    /* 36 */ {"Unbekannte Umstimmung: %s (in Umstimmung %s)",
             "Unknown retuning %s (in retuning %s)"},
    /* 37 */ {"Unbekannte Einstimmung: %s (in Logik %s)",
             "Unknown initial tuning %s (in logic %s)"},
    /* 38 */ {"Unbekannte Aktion: %s (in Logik %s)",
             "Unknown action %s (in logic %s)"},
    /* 39 */ {"Unbekannter Parameter: %s (in Aufruf %s von Logik %s)",
             "Unknown parameter %s (in the call of %s in logic %s); only DISTANCE and CENTER can be given"},
    /* 40 */ {" ",
             " "},
    /* 41 */ {" ",
             " "},
    /* 42 */ {" ",
             " "},
    /* 43 */ {" ",
             " "},
    /* 44 */ {" ",
             " "},
    /* 45 */ {"MIDI-Kanal ung\xFC" "ltig (zul\xE4" "ssig: 1 bis 16)",
             "Invalid MIDI channel (channels are 1 to 16)"},
    /* 46 */ {"Unzul\xE4" "ssiger Wert von Intervall %s",
             "The interval %s has no usable value (it must be a ratio above zero)"},
    /* 47 */ {"Taste %d liegt au\xDF" "erhalb des Wertebereichs 24..108 (in Tonsystem %s)",
             "The key %d is outside the range 24 to 108 (in tone system %s)"},
    /* 48 */ {"In Umstimmung %s ist der Ton %s nicht komplex",
             "In retuning %s the tone %s is not relative to another tone"},
    /* 49 */ {"Unzul\xE4" "ssiger Wert in %s",
             "A value out of range in %s"},
    /* 50 */ {"Unzul\xE4" "ssiger MIDI-Code in Logik %s (erwarte %s)",
             "Invalid MIDI byte in logic %s (expected: %s)"},
    /* 51 */ {"Logik %s darf nicht mit ANSONSTEN aufgerufen werden",
             "Logic %s cannot be started by ELSE (ANSONSTEN)"},
    /* 52 */ {"Als Taste eines Ausl\xF6" "sers wurde kein einzelner Buchstabe angegeben TASTE %s",
             "A key trigger must be a single character: KEY %s"},
    /* 53 */ {" ",
             " "},
    /* 54 */ {" ",
             " "},
    /* 55 */ {" ",
             " "},
    /* 56 */ {" ",
             " "},
    /* 57 */ {" ",
             " "},
    /* 58 */ {" ",
             " "},
    /* 59 */ {" ",
             " "},
    /* 60 */ {"In Umstimmungsbund/case %s stimmen in Umstimmung %s die Parameter nicht",
             "In the bundle or case %s, the retuning %s is called with the wrong number of arguments"},
    /* 61 */ {"In Logik %s stimmt die Parameter- anzahl von %s nicht",
             "In logic %s, %s is called with the wrong number of arguments"},
    /* 62 */ {"In Logik %s ist die Einstimmung %s nicht parameterlos",
             "In logic %s the initial tuning %s must not take parameters"},
    /* 63 */ {"in Umstimmungsbund %s ist der Aufruf %s nicht parameterlos",
             "In the retuning bundle %s the call of %s must not take parameters"},
    /* 64 */ {"in Umstimmungs_case %s ist der Aufruf %s nicht parameterlos",
             "In the case retuning %s the call of %s must not take parameters"},
    /* 65 */ {"Die T\xF6" "ne %s und %s h\xE4" "ngen gegenseitig voneinander ab",
             "The tones %s and %s are defined by each other"},
    /* 66 */ {"Die Umstimmungen/Logiken %s und %s h\xE4" "ngen gegenseitig voneinander ab",
             "The retunings or logics %s and %s call each other"},
    /* 67 */ {"Die Intervalle %s und %s h\xE4" "ngen gegenseitig voneinander ab",
             "The intervals %s and %s are defined by each other"},
    /* 68 */ {"Die MIDI-Kan\xE4" "le h\xE4" "ngen gegenseitig voneinander ab",
             "The MIDI channels are redirected to each other"},
    /* 69 */ {" ",
             " "},
    /* 70 */ {"Falsches Zeichen! Erwarte %s (Zeile %d)",
             "Wrong character: expected %s (line %d)"},
    /* 71 */ {"Fehlerhafte Intervall- deklaration in Intervall %s.",
             "The interval %s is not written correctly"},
    /* 72 */ {"Fehlerhafte Tondeklaration von Ton %s.",
             "The tone %s is not written correctly"},
    /* 73 */ {"Fehlerhafte Tonsystem- deklaration. (Zeile %d)",
             "A tone system is not written correctly (line %d)"},
    /* 74 */ {"Ung\xFC" "ltige Pameterliste in Zeile %d",
             "Invalid parameter list on line %d"},
    /* 75 */ {"Ung\xFC" "ltige Umstimmung in Zeile %d",
             "Invalid retuning on line %d"},
    /* 76 */ {"Ung\xFC" "ltige Harmoniedekl. bei %s",
             "The harmony %s is not written correctly"},
    /* 77 */ {"Fehlerhafte MIDI-Liste in Zeile %d",
             "Invalid MIDI list on line %d"},
    /* 78 */ {"Nach einem # folgt keine Hex-Ziffer (Zeile %d)",
             "A # is not followed by a hexadecimal digit (line %d)"},
    /* 79 */ {"Deklaration erwartet. (Zeile %d)",
             "A declaration is expected (line %d)"},
    /* 80 */ {"Zwei Punkte (.) in einer Zahl. (Zeile %d)",
             "Two decimal points (.) in a number (line %d)"},
    /* 81 */ {"Hier nur Integer statt Gleitkommazahl erlaubt (Zeile %d)",
             "Only a whole number is allowed here (line %d)"},
    /* 82 */ {"Operand fehlt ? (Zeile %d)",
             "An operand is missing (line %d)"},
    /* 83 */ {"Zu viele Aktionen beim Aufruf %s (h\xF6" "chstens %d)",
             "Too many actions when expanding the call %s (at most %d)"},
    /* 84 */ {"Aufrufe zu tief verschachtelt im Aufruf %s (h\xF6" "chstens %d Ebenen)",
             "Calls nested too deeply in the call %s (at most %d levels)"},
    /* 85 */ {"%s ist ein reserviertes Wort und kann kein Name sein (Zeile %d)",
             "%s is a reserved word and cannot be used as a name (line %d)"},
    /* 86 */ {"Die Frequenz des Tons %s ist keine positive endliche Zahl: %s Hz",
             "The tone %s has a frequency of %s Hz; a tone needs a finite frequency above 0 Hz"},
};

// A row's position is its warning number, so rows must stay in the order of CompilerWarningNumber:
// a row inserted in the middle would give every later warning the text of its neighbour. Row 0
// doubles as the fallback for numbers outside the table and therefore has no placeholders. Both
// formats of a row take their arguments from one list, so a placeholder moved in one language has
// to move in the other too.
const MessageTexts kWarningTexts[kWarningTextCount] = {
    /* 0 */ {"Undefinierte Compilerwarnung",
             "Undefined compiler warning"},
    /* 1 */ {"MIDI-Ausl\xF6" "ser in Logik %s beginnt nicht mit Kanal 0- Statusbyte. Wert wurde korrigiert!",
             "The MIDI trigger in logic %s does not begin with a status byte of channel 0; the value was corrected"},
    /* 2 */ {"Unm\xF6" "glicher Harmonieausl\xF6" "ser in Logik %s",
             "Harmony trigger that can never fire in logic %s"},
    /* 3 */ {"Mehrdeutiger Ausl\xF6" "ser %s in Logik %s",
             "Ambiguous trigger %s in logic %s"},
    /* 4 */ {"Ausl\xF6" "ser ANSONSTEN ist nicht der letzte in Logik %s",
             "The ELSE (ANSONSTEN) trigger is not the last one in logic %s"},
    /* 5 */ {"Verschwendung bei der Kanalzuordnung",
             "Some MIDI channels are assigned to no instrument"},
    // Never raised: no part of the system reads a configuration file name.
    /* 6 */ {"Kein Dateiname angegeben",
             "No file name given"},
    /* 7 */ {"Konfigurationsdatei fehlerhaft",
             "The configuration file is faulty"},
    /* 8 */ {"Echte \xDC" "berschneidung bei der MIDI-Zuordnung: Kan\xE4" "le %d und %d",
             "The MIDI channel ranges overlap: channels %d and %d"},
};
// clang-format on

namespace {

// How a message that does not name its line shows it.
constexpr MessagePlace kLineAfter = {{"", ""}, {" (Zeile %2)", " (line %2)"}};

// The rows whose text names the line, as the last of its arguments.
constexpr int kRowsNamingTheLine[] = {1, 2, 70, 73, 74, 75, 77, 78, 79, 80, 81, 82, 85};

// The arguments of a message as texts, taken from the caller's list in the
// order and of the types its German format names: %d an int, %s a text (a
// null text counts as empty). Every language's format of the same number
// names the same placeholders in the same order, so the arguments fit all.
[[noreturn]] void raise_error(Compilation& c, int line, int nr,
                              std::vector<std::string> arguments) {
  // Building the exception already formats the German text, so what() is complete before anything
  // is stored or thrown.
  CompilerError error(nr, std::move(arguments), line);
  // The text is copied into the compilation before the throw, because nothing after the throw
  // runs. The copy outlives the exception object, which is what lets GETERRORLINE work on it after
  // the handler has finished.
  c.fatal_message = error.what();
  throw error;
}

}  // namespace

// The pointer leads into the static table, so the caller neither frees it nor needs to copy the
// texts. Valid numbers are 0 to 86.
const MessageTexts* compiler_error_texts(int nr) {
  return nr >= 0 && nr < kErrorTextCount ? &kErrorTexts[nr] : nullptr;
}

// The answer comes from kRowsNamingTheLine and not from the format itself, so the list has to
// follow the table. If a format gains a closing "(Zeile %d)" without being listed here, a message
// raised with a known line shows it twice.
bool compiler_error_names_line(int nr) {
  // Row 0 is not in the list although its text contains "Zeile %d", so the last argument of an
  // error 0 is never taken as a line of the tuning file.
  for (int row : kRowsNamingTheLine)
    if (row == nr) return true;
  return false;
}

CompilerError::CompilerError(int nr, std::vector<std::string> arguments, int line)
    : nr_(nr),
      code_(nr == 0 ? 255 : nr),
      message_(MessageTable::Compiler, nr, compiler_error_texts(nr), std::move(arguments)) {
  const bool namesLine = compiler_error_names_line(nr);
  // A line given by the caller wins; only 0, meaning unknown, is replaced by the last argument.
  // The check for an empty list is needed because back() on an empty vector is undefined. An
  // argument that does not begin with a number turns into 0, so the line stays unknown.
  if (line == 0 && namesLine && !message_.arguments.empty())
    line = std::atoi(message_.arguments.back().c_str());
  message_.line = line;
  // Only a message that is silent about its line gets the suffix; with it, the others would state
  // the line twice. The pointer stays valid in every copy of the exception because kLineAfter has
  // static storage.
  if (!namesLine) message_.place = &kLineAfter;
  // This has to come last, since the text depends on the line and the place set above. The false
  // selects the German form.
  text_ = MessageText(message_, false);
}

// Takes the message as it is: its line, place and arguments are not touched, and nr only
// determines what nr() and code() return. The text is formatted from the member, not from the
// moved-from parameter, which works because message_ is declared before text_ in the class;
// members are initialised in that order.
CompilerError::CompilerError(int nr, Message message)
    : nr_(nr),
      code_(nr == 0 ? 255 : nr),
      message_(std::move(message)),
      text_(MessageText(message_, false)) {}

void raise_fatal_error(Compilation& c, int line, CompilerErrorNumber error,
                       std::vector<std::string> arguments) {
  int nr = error;
  // The enumeration has int as its fixed underlying type, so a cast can bring in any int. Number
  // 87, for instance, is reported as error 0 with the text "Undefinierter Fehler in fatal_error
  // Zeile 87 !".
  if (nr < 0 || nr >= kErrorTextCount) {
    // An unknown number is itself a broken invariant of the compiler.
    arguments = {"fatal_error", std::to_string(nr)};
    // The number is overwritten only after it has been turned into an argument; the other way
    // round the message would always show 0.
    nr = 0;
    // The caller's line is dropped, otherwise a second "Zeile" would follow the one already in the
    // text of row 0.
    line = 0;
  }
  raise_error(c, line, nr, std::move(arguments));
}

// Unlike a fatal error this returns to the caller, and each call replaces the text and number of
// the warning before it.
void raise_compiler_warning(Compilation& c, CompilerWarningNumber warning,
                            std::vector<std::string> arguments) {
  int nr = warning;
  // An unknown number falls back to row 0, whose text has no placeholders, so the arguments given
  // with it do not appear.
  if (nr < 0 || nr >= kWarningTextCount) nr = 0;
  // Only the German format is used here. Warning 8 with the arguments "3" and "5" gives a text
  // that ends in "3 und 5".
  c.warning_message = format_compiler_message(kWarningTexts[nr].german, arguments);
  // Stores the number after the fallback, so an unknown warning leaves 0, which remains distinct
  // from the -1 that stands for no warning yet.
  c.last_warning = nr;
}

}  // namespace kvar

// Recovers the line by parsing the German text rather than from the exception, so it depends on
// the word "Zeile" in the German formats and in kLineAfter. The pointer is dereferenced at once
// and must not be null.
extern "C" std::int16_t GETERRORLINE(const kvar::Compilation* compilation) {
  const char* text = compilation->fatal_message.c_str();
  // The search respects case. Identifiers are folded to upper case by the lexer, so one called
  // ZEILE inside a message is not mistaken for the word before the line number.
  const char* found = std::strstr(text, "Zeile");
  if (found == nullptr) return -1;
  // Skips the five letters of "Zeile"; the blanks after it are skipped next.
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
  // Stops at the first character that is no digit, such as the ")" in "(Zeile 3)" or the
  // terminating null. Without any digit the result is 0, not -1.
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once the value exceeds 32768 further digits are read but dropped, so it can reach at most
    // 327689 and never overflows a long. "400007" stops growing at 40000 and is then cut to 32767.
    if (value <= 32768) value = value * 10 + (*p - '0');
  }
  // The sign is applied before the limits, because the negative range reaches one further:
  // "-32768" is kept as it is, while "32768" becomes 32767.
  if (negative) value = -value;
  if (value > INT16_MAX) value = INT16_MAX;
  if (value < INT16_MIN) value = INT16_MIN;
  // After the two limits the value fits in 16 bits, so the cast cannot change it.
  return static_cast<std::int16_t>(value);
}
