// The steps of a MusicXML conversion, in the order the driver runs them.
#include "musicxml/conversion.h"

#include <cstring>
#include <sstream>
#include <utility>

#include "musicxml/score_player.h"
#include "musicxml/score_reader.h"

namespace kvar {
namespace musicxml {

bool LooksLikeMusicXml(const std::string& bytes) {
  if (LooksLikeZip(bytes)) return true;
  std::string utf8;
  const std::string* text = &bytes;
  if (Utf16ToUtf8(bytes.substr(0, 512), &utf8)) text = &utf8;
  size_t at = text->compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text->size() && strchr(" \t\r\n", (*text)[at])) ++at;
  // XML text begins with its declaration, a comment, a DOCTYPE or the root
  // element; no GUIDO score begins with "<".
  return at < text->size() && (*text)[at] == '<';
}

bool Conversion::Read(HugeText bytes, Error* error) {
  compressed_ = LooksLikeZip(bytes);
  if (compressed_) {
    if (!container_.Read(std::move(bytes), error)) return false;
    if (!xml_.Parse(container_.TakeScore(), error)) {
      error->detail = container_.ScoreName() + (error->detail.empty() ? "" : ": " + error->detail);
      return false;
    }
  } else if (!xml_.Parse(std::move(bytes), error)) {
    return false;
  }
  bool read = ReadScore(xml_, &score_, error);
  // Places are asked for while reading only.
  xml_.ReleasePlaces();
  return read;
}

void Conversion::Play(PerformanceInput* input) { PlayScore(score_, input, &record_); }

bool Conversion::Write(const WriteOptions& options, std::ostream& out) {
  WriteRetuning(&score_, record_, options);
  if (!compressed_) {
    xml_.Write(out);
    return true;
  }
  std::ostringstream text;
  xml_.Write(text);
  return container_.Write(text.str(), out);
}

bool Conversion::Write(const WriteOptions& options, std::string* bytes) {
  std::ostringstream out;
  bool written = Write(options, out);
  *bytes = out.str();
  return written;
}

}  // namespace musicxml
}  // namespace kvar
