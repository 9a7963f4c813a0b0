// The errors of the MusicXML reader, one number a message. A reader that
// meets one records it with the place it was found and stops; the driver
// prints the message and ends the run with the score-error exit code. The
// writer's one warning has its number here too.
#pragma once

#include <cstdint>
#include <string>

namespace kvar {
namespace musicxml {

enum class ErrorCode {
  None = 0,
  NotWellFormed,        // the XML parser's own description follows
  WrongRoot,            // a root element other than score-partwise
  TimewiseScore,        // score-timewise is not converted
  BadDivisions,         // <divisions> zero, negative or not a number
  BackupPastMeasure,    // <backup> to before the measure's start (a warning)
  NoDuration,           // a note (not a grace note) without <duration>
  BadDuration,          // a <duration> that is not a positive number
  BadPitch,             // a <step>, <octave> or <alter> that is not one
  UnreadableContainer,  // an .mxl that is no zip, or lacks its score
  TooLong,              // a time or number beyond what can be counted
  DuplicateEntry,       // an .mxl with two entries of one name
  EncryptedEntry,       // an .mxl entry that needs a password
  ZeroByte,             // a zero byte in the text, which XML does not allow
  Utf32Text,            // a document in UTF-32, which is not read
  NotesBeyondOctaves,   // pitches below C0 or above B9 written as rests (a writer's warning)
};

// The message of code, without the place.
const char* ErrorText(ErrorCode code);

// A recorded error: its number, the detail (the parser's text, the element)
// and where it was found (line and column from 1; 0 when unknown).
struct Error {
  ErrorCode code = ErrorCode::None;
  std::string detail;
  int64_t line = 0;
  int64_t column = 0;
  explicit operator bool() const { return code != ErrorCode::None; }
  // "line 3, column 7: <text>: <detail>"
  std::string Message() const;
};

}  // namespace musicxml
}  // namespace kvar
