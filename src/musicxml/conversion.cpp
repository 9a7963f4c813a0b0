// The steps of a MusicXML conversion, in the order the driver runs them.
#include "musicxml/conversion.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

#include "musicxml/score_player.h"
#include "musicxml/score_reader.h"

namespace kvar {
namespace musicxml {

bool LooksLikeMusicXml(const std::string& bytes) {
  if (LooksLikeZip(bytes) || FormOf(bytes) == TextForm::Utf32) return true;
  std::string utf8;
  const std::string* text = &bytes;
  if (Utf16ToUtf8(bytes.substr(0, 512), &utf8)) text = &utf8;
  size_t at = text->compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text->size() && strchr(" \t\r\n", (*text)[at])) ++at;
  // XML text begins with its declaration, a comment, a DOCTYPE or the root
  // element; no GUIDO score begins with "<".
  return at < text->size() && (*text)[at] == '<';
}

bool ScoreFileScan::WorthReadingOn(std::string_view bytes) {
  // Four bytes tell every kind apart.
  if (bytes.size() < 4 || LooksLikeZip(bytes)) return true;
  size_t start = 0;
  switch (FormOf(bytes, &start)) {
    case TextForm::Utf32:
      return false;
    case TextForm::Utf16Little:
    case TextForm::Utf16Big: {
      // A zero code unit; the units count from the text's start.
      size_t at = std::max(scanned_, start);
      at += (at - start) % 2;
      for (; at + 1 < bytes.size(); at += 2)
        if (bytes[at] == 0 && bytes[at + 1] == 0) return false;
      scanned_ = at;
      return true;
    }
    case TextForm::Bytes:
      break;
  }
  if (memchr(bytes.data() + scanned_, 0, bytes.size() - scanned_)) return false;
  scanned_ = bytes.size();
  return true;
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

void Conversion::Play(PerformanceInput* input) {
  record_.Reserve(score_.sounds.size());
  PlayScore(score_, input, &record_);
}

bool Conversion::Write(const WriteOptions& options, std::ostream& out) {
  write_warnings_ = WriteRetuning(&score_, record_, options);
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
