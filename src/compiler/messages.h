// Compiler messages: the numbered error and warning texts of the tuning-
// language compiler, the buffer that holds the last fatal message, and the
// two ways of raising a message.
//
// A fatal error formats its text into Fmeldung and throws CompilerError; the
// driver's compile step catches it where it starts the compile, prints
// Fmeldung and reports the compile as failed. Nothing else in the compiler
// throws. Warnings are formatted but never shown and never interrupt.
// All texts are German and stored in Latin-1.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kvar {

constexpr int kErrorTextCount = 83;
constexpr int kWarningTextCount = 9;

// printf-style formats indexed by error number 0..82 and warning number 0..8.
extern const char* const Error_text[kErrorTextCount];
extern const char* const Warning_text[kWarningTextCount];

// The whole text of the last fatal error, however long the names in it are.
// Written only by fatal_error; nothing clears it.
extern std::string Fmeldung;

// The text of the last warning, never printed; written only by
// compiler_warning so that callers and tests can see what was raised.
extern std::string Wmeldung;
// Number of the last warning raised, -1 before any.
extern int letzte_warnung;

// The one exception of the compiler. `nr` is the error number; `code` is the
// resumption code of the recovery point: the number itself, or 255 for error
// 0 so that the code is never zero.
class CompilerError : public std::exception {
 public:
  CompilerError(int nr, std::string message);
  int nr() const { return nr_; }
  int code() const { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int nr_;
  int code_;
  std::string message_;
};

// Formats Error_text[nr] with the arguments into Fmeldung and throws
// CompilerError. A number outside the table is reported as error 0.
[[noreturn]] void fatal_error(int nr, ...);

// Formats Warning_text[nr] into Wmeldung and returns; shows nothing.
void compiler_warning(int nr, ...);

}  // namespace kvar

// Line number of the last fatal message: the number after the first "Zeile"
// in Fmeldung, -1 when there is none. Exported for outside callers.
extern "C" std::int16_t GETERRORLINE(void);
