// The compressed MusicXML container (.mxl): a zip archive whose
// META-INF/container.xml names the score file (the first <rootfile>). The
// archive is read whole into memory; written back, it holds the same
// entries in the same order and times, with the score replaced, the
// "mimetype" entry first and stored uncompressed as the format asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml/errors.h"

namespace kvar {
namespace musicxml {

// True when bytes begin as a zip archive does.
bool LooksLikeZip(std::string_view bytes);

struct MxlEntry {
  std::string name;
  std::string data;
  int64_t mtime = 0;  // its modification time as stored (seconds since 1970); 0 for now
};

class MxlContainer {
 public:
  // Reads the archive in bytes. False, with error set, when it is no zip
  // archive, or names no score, or the score cannot be read from it.
  bool Read(std::string_view bytes, Error* error);
  // The score's text, as stored.
  const std::string& Score() const { return entries_[score_].data; }
  const std::string& ScoreName() const { return entries_[score_].name; }
  // The archive again with score as the score's text; false when libzip
  // could not build it.
  bool Write(const std::string& score, std::string* bytes) const;

 private:
  std::vector<MxlEntry> entries_;
  size_t score_ = 0;
};

// Builds a zip archive of entries (the "mimetype" entry stored, the others
// deflated) into bytes; false when libzip fails. Tests use it to make .mxl
// files.
bool WriteZip(const std::vector<MxlEntry>& entries, std::string* bytes);

}  // namespace musicxml
}  // namespace kvar
