// The message table of the MusicXML reader and the text of a recorded error.
#include "musicxml/errors.h"

namespace kvar {
namespace musicxml {

namespace {

struct Entry {
  ErrorCode code;
  const char* text;
};

constexpr Entry kTexts[] = {
    {ErrorCode::None, ""},
    {ErrorCode::NotWellFormed, "the score is not well-formed XML"},
    {ErrorCode::WrongRoot, "the root element is not score-partwise, so this is no MusicXML score"},
    {ErrorCode::TimewiseScore,
     "score-timewise is not converted; export the score as score-partwise (the usual form)"},
    {ErrorCode::BadDivisions, "<divisions> must be a positive number (at most 18 digits)"},
    {ErrorCode::BackupPastMeasure,
     "<backup> goes back past the start of its measure; it is read as going back to the start"},
    {ErrorCode::NoDuration, "a note that is no grace note has no <duration>"},
    {ErrorCode::BadDuration,
     "a duration must be a number of divisions (at most 18 digits), not negative"},
    {ErrorCode::BadPitch,
     "a pitch needs a <step> A to G, an integer <octave> and a numeric <alter>"},
    {ErrorCode::UnreadableContainer, "the compressed score (.mxl) cannot be read"},
    {ErrorCode::TooLong, "a time or number of the score is too large to be counted exactly"},
    {ErrorCode::DuplicateEntry,
     "the compressed score (.mxl) holds two entries of the same name, so which one is meant "
     "cannot be told"},
    {ErrorCode::EncryptedEntry,
     "the compressed score (.mxl) holds an entry that is encrypted, which cannot be read or "
     "copied without its password"},
    {ErrorCode::ZeroByte,
     "the score holds a zero byte, which XML text cannot hold, so the file is damaged (a crash "
     "can leave zeros in it)"},
    {ErrorCode::Utf32Text, "the score is UTF-32 text, which is not read; save it as UTF-8"},
    {ErrorCode::NotesBeyondOctaves,
     "pitches outside the octaves 0 to 9 that MusicXML writes (C0 to B9), written as rests"},
};

}  // namespace

const char* ErrorText(ErrorCode code) {
  for (const Entry& e : kTexts)
    if (e.code == code) return e.text;
  return "";
}

std::string Error::Message() const {
  std::string text;
  if (line > 0) text = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  text += ErrorText(code);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace musicxml
}  // namespace kvar
