// The errors of the MusicXML reader, one number a message. A reader that
// meets one records it with the place it was found and stops; the driver
// prints it as the program's message (messages/message.h) in the run's
// language and ends the run with the score-error exit code. The writer's
// one warning has its number here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messages/message.h"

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
  UnreadableContainer,  // an .mxl that is no zip (libzip's reason follows)
  TooLong,              // a time or number beyond what can be counted
  DuplicateEntry,       // an .mxl with two entries of one name
  EncryptedEntry,       // an .mxl entry that needs a password
  ZeroByte,             // a zero byte in the text, which XML does not allow
  Utf32Text,            // a document in UTF-32, which is not read
  // The ways an .mxl cannot be read otherwise; the arguments name the
  // entry and the sizes.
  ContainerOutOfMemory,   // no memory to open the archive
  EntryDamaged,           // 1: the entry
  EntrySizesUnstated,     // 1: the entry
  EntryStoresOtherSize,   // 1: the entry, 2: its declared size, 3: the bytes stored
  EntryBeyondCompressed,  // 1: the entry, 2: its declared size, 3: its compressed size
  EntryTooLarge,          // 1: the entry, 2: its declared size, 3: the most that is read
  EntryHoldsOtherSize,    // 1: the entry, 2: its declared size, 3: the bytes it holds
  EntryHoldsMore,         // 1: the entry, 2: its declared size
  ContainerListBroken,    // META-INF/container.xml is not well-formed
  ContainerNamesNoScore,  // META-INF/container.xml names no score
  ContainerNamesItself,   // META-INF/container.xml names itself as the score
  NoScoreInContainer,     // no container and no score file
  ScoreMissing,           // 1: the score the container names
  NotesBeyondOctaves,     // pitches below C0 or above B9 written as rests (a writer's warning)
  Count                   // number of codes, not a code
};

// The texts of a code in both languages (nullptr for None).
const MessageTexts* ErrorTexts(ErrorCode code);

// A recorded error: its number, the arguments of its text (the entry and
// the sizes of an .mxl), the detail (the parser's text, the value that was
// refused, the entry of an .mxl whose score is broken) and where it was
// found (line and column from 1; 0 when unknown).
struct Error {
  ErrorCode code = ErrorCode::None;
  std::vector<std::string> arguments;
  std::string detail;
  int64_t line = 0;
  int64_t column = 0;
  explicit operator bool() const { return code != ErrorCode::None; }
  // The program's message of the error.
  kvar::Message ToMessage() const;
  // Its text: "line 3, column 7: <text>: <detail>", in English unless
  // asked for the German.
  std::string Message(bool english = true) const;
};

}  // namespace musicxml
}  // namespace kvar
