// The compressed MusicXML container (.mxl): a zip archive whose
// META-INF/container.xml names the score file (the first <rootfile>). The
// archive's bytes are kept while the conversion runs. Only three entries are
// inflated: the container, the "mimetype" entry and the score; every entry's
// declared size must be one its compressed bytes can give, and an inflated
// entry must give exactly that. Written back, the archive holds the same
// entries in the same order and times, with the score replaced, the
// "mimetype" entry first and stored uncompressed as the format asks, and
// every other entry copied as it is, still compressed, so that entries
// nobody reads (pictures, recordings, padding) cost no memory.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "musicxml/errors.h"
#include "musicxml/huge_pages.h"

struct zip;  // libzip's archive (zip_t)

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
  MxlContainer();
  ~MxlContainer();
  // The open archive reads from the kept bytes: neither may move.
  MxlContainer(const MxlContainer&) = delete;
  MxlContainer& operator=(const MxlContainer&) = delete;

  // Reads the archive in bytes and keeps them. False, with error set, when
  // it is no zip archive, holds two entries of one name or an encrypted
  // one, an entry declares a size its data cannot have, it names no score,
  // or the container or the score cannot be inflated.
  bool Read(HugeText bytes, Error* error);
  // The score's text, as stored; moved out, so once.
  HugeText TakeScore() { return std::move(score_); }
  const std::string& ScoreName() const { return entries_[score_index_].name; }
  // Writes the archive again to out, with score as the score's text; false
  // when libzip could not build it or out failed.
  bool Write(std::string_view score, std::ostream& out) const;

 private:
  struct ArchiveCloser {
    void operator()(zip* archive) const;
  };
  struct Entry {
    std::string name;
    uint64_t index = 0;  // in the archive
    int64_t mtime = 0;
    bool inflated = false;  // the container and the mimetype entry: data holds it
    std::string data;
  };

  HugeText bytes_;  // the archive as read
  std::unique_ptr<zip, ArchiveCloser> archive_;
  std::vector<Entry> entries_;
  size_t score_index_ = 0;
  HugeText score_;
};

// Builds a zip archive of entries (the "mimetype" entry stored, the others
// deflated) into bytes; false when libzip fails. Tests use it to make .mxl
// files.
bool WriteZip(const std::vector<MxlEntry>& entries, std::string* bytes);

}  // namespace musicxml
}  // namespace kvar
