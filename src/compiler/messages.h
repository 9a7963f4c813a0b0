// Compiler messages: the numbered error and warning texts of the tuning-
// language compiler, the buffer that holds the last fatal message, and the
// two ways of raising a message.
//
// A fatal error throws CompilerError, which carries the program's one
// message type (messages/message.h): the error's number, its arguments as
// texts and the line it is about (the line of the declaration, or of the
// token that did not fit); the driver's compile step catches it where it
// starts the compile and shows it in the language of the run. A message
// whose text does not name its line itself is shown with " (Zeile N)" or
// " (line N)" after it. The German text also goes into fatal_message, as it
// always has. Nothing else in the compiler throws. Warnings are formatted
// but never shown and never interrupt. Every text has a German and an
// English form, stored in Latin-1.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "messages/message.h"

namespace kvar {

class Compilation;

constexpr int kErrorTextCount = 87;
constexpr int kWarningTextCount = 9;

// The numbers of the compiler's errors: the rows of kErrorTexts. Rows
// without a name are empty and never raised.
enum CompilerErrorNumber : int {
  kErrorInternal = 0,
  kErrorSyntax = 1,
  kErrorBadCharacter = 2,
  kErrorCannotOpen = 3,
  kErrorOutOfMemory = 4,
  kErrorOpenComment = 5,
  kErrorNotAFile = 6,
  kErrorDuplicateInterval = 10,
  kErrorDuplicateTone = 11,
  kErrorDuplicateToneSystem = 12,
  kErrorDuplicateRetuning = 13,
  kErrorDuplicateHarmony = 14,
  kErrorDuplicateLogic = 15,
  kErrorDuplicateParameter = 17,
  kErrorDuplicateInstrument = 18,
  kErrorOverlappingChannels = 19,
  kErrorSecondElseTrigger = 20,
  kErrorSecondElseBranch = 21,
  kErrorDuplicateBranch = 22,
  kErrorUnknownSymbol = 25,
  kErrorUnknownInterval = 26,
  kErrorUnknownTone = 27,
  kErrorUnknownToneSystem = 28,
  kErrorUnknownRetuning = 29,
  kErrorUnknownHarmony = 30,
  kErrorUnknownParameterName = 31,
  kErrorUnknownIntervalIn = 32,
  kErrorUnknownToneInToneSystem = 33,
  kErrorUnknownToneInRetuning = 34,
  kErrorUnknownRetuningInRetuning = 36,
  kErrorUnknownInitialTuning = 37,
  kErrorUnknownAction = 38,
  kErrorUnknownParameterInCall = 39,
  kErrorBadMidiChannel = 45,
  kErrorBadInterval = 46,
  kErrorKeyOutOfRange = 47,
  kErrorToneNotRelative = 48,
  kErrorValueOutOfRange = 49,
  kErrorBadMidiCode = 50,
  kErrorLogicCalledWithElse = 51,
  kErrorKeyNotOneLetter = 52,
  kErrorParametersDoNotMatch = 60,
  kErrorArgumentCount = 61,
  kErrorInitialTuningHasParameters = 62,
  kErrorBundleCallHasParameters = 63,
  kErrorCaseCallHasParameters = 64,
  kErrorCyclicTones = 65,
  kErrorCyclicCalls = 66,
  kErrorCyclicIntervals = 67,
  kErrorCyclicChannels = 68,
  kErrorExpected = 70,
  kErrorBadIntervalDeclaration = 71,
  kErrorBadToneDeclaration = 72,
  kErrorBadToneSystemDeclaration = 73,
  kErrorBadParameterList = 74,
  kErrorBadRetuning = 75,
  kErrorBadHarmonyDeclaration = 76,
  kErrorBadMidiList = 77,
  kErrorNoHexDigit = 78,
  kErrorDeclarationExpected = 79,
  kErrorTwoDecimalPoints = 80,
  kErrorIntegerOnly = 81,
  kErrorOperandMissing = 82,
  kErrorTooManyActions = 83,   // the calls expand into too many records
  kErrorCallsTooDeep = 84,     // calls nested too deeply
  kErrorReservedWord = 85,     // a keyword where a name stands
  kErrorToneNotPositive = 86,  // a tone whose frequency is not a positive finite number
};

// The numbers of the compiler's warnings: the rows of kWarningTexts.
enum CompilerWarningNumber : int {
  kWarningUndefined = 0,
  kWarningMidiTriggerCorrected = 1,
  kWarningImpossibleHarmonyTrigger = 2,
  kWarningAmbiguousTrigger = 3,
  kWarningElseNotLast = 4,
  kWarningUnusedChannels = 5,
  kWarningNoFileName = 6,
  kWarningFaultyConfiguration = 7,
  kWarningOverlappingChannels = 8,
};

// Formats indexed by error number 0..86 and warning number 0..8. The
// formats hold %s (a text) and %d (a number) placeholders, the same ones
// in the same order in both languages.
extern const MessageTexts kErrorTexts[kErrorTextCount];
extern const MessageTexts kWarningTexts[kWarningTextCount];

// The texts of error nr; nullptr for a number outside the table.
const MessageTexts* compiler_error_texts(int nr);

// Whether the text of error nr names its line itself ("(Zeile %d)", "in
// Zeile %d"), as its last argument; the others are shown with their line
// after them.
bool compiler_error_names_line(int nr);

// The format with its %s and %d placeholders replaced by the arguments in
// order ("%%" is a percent sign); a missing argument gives nothing.
inline std::string format_compiler_message(const char* format,
                                           const std::vector<std::string>& arguments) {
  return FormatMessageText(format, arguments);
}

// The compilation (compilation.h) keeps the whole text of the last fatal
// error in fatal_message, however long the names in it are (written only by
// fatal_error; nothing clears it), and the text and number of the last
// warning, never printed, in warning_message and last_warning (-1 before
// any), written only by compiler_warning so that callers and tests can see
// what was raised.

// The one exception of the compiler. `nr` is the error number; `code` is the
// resumption code of the recovery point: the number itself, or 255 for error
// 0 so that the code is never zero. The message is the compiler's own
// (MessageTable::Compiler, its number nr), or one of another table that
// the compile met (a Scala file it read is refused, nr then saying what
// kind of error of the compiler it stands for); what() is its German text.
class CompilerError : public std::exception {
 public:
  // Error nr of the compiler's table with the arguments of its formats; line
  // is the line it is about (0 when it names none or its line is unknown).
  CompilerError(int nr, std::vector<std::string> arguments, int line = 0);
  // A message of another table, standing for compiler error nr.
  CompilerError(int nr, Message message);
  int nr() const { return nr_; }
  int code() const { return code_; }
  const Message& message() const { return message_; }
  const std::vector<std::string>& arguments() const { return message_.arguments; }
  // The line the message is about, 0 when none.
  int line() const { return static_cast<int>(message_.line); }
  // The German text.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int nr_;
  int code_;
  Message message_;
  std::string text_;
};

// The text an argument of a message stands as in it: a number for %d, a
// text for %s (an absent text is empty).
inline std::string message_argument(int value) { return std::to_string(value); }
inline std::string message_argument(long value) { return std::to_string(value); }
inline std::string message_argument(const char* text) { return text ? text : ""; }
inline std::string message_argument(const std::string& text) { return text; }

// Throws CompilerError nr with the arguments in the order its format names
// them, and puts its German text into the fatal_message of `c`; line is the
// line of the declaration it is about, or 0 (an error whose text names its
// line takes it from its last argument). A number outside the table is
// reported as error 0.
[[noreturn]] void raise_fatal_error(Compilation& c, int line, CompilerErrorNumber nr,
                                    std::vector<std::string> arguments);
// Formats kWarningTexts[nr] with the arguments into the warning_message of
// `c` and returns; shows nothing.
void raise_compiler_warning(Compilation& c, CompilerWarningNumber nr,
                            std::vector<std::string> arguments);

template <class... Arguments>
[[noreturn]] void fatal_error(Compilation& c, CompilerErrorNumber nr, const Arguments&... args) {
  raise_fatal_error(c, 0, nr, {message_argument(args)...});
}
// The same for an error about a declaration read on the given line.
template <class... Arguments>
[[noreturn]] void fatal_error_at(Compilation& c, int line, CompilerErrorNumber nr,
                                 const Arguments&... args) {
  raise_fatal_error(c, line, nr, {message_argument(args)...});
}
template <class... Arguments>
void compiler_warning(Compilation& c, CompilerWarningNumber nr, const Arguments&... args) {
  raise_compiler_warning(c, nr, {message_argument(args)...});
}

}  // namespace kvar

// Line number of the last fatal message of the compilation: the number
// after the first "Zeile" in its fatal_message, -1 when there is none.
// Exported for outside callers, who name the compilation they ask about.
extern "C" std::int16_t GETERRORLINE(const kvar::Compilation* compilation);
