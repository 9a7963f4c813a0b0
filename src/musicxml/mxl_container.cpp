// Reading and writing .mxl archives with libzip, in memory: a zip source
// over the input bytes for reading, a growing buffer source for writing.
// The score's name comes from META-INF/container.xml (parsed with pugixml);
// an archive without it falls back to its first .xml or .musicxml entry
// outside META-INF, as readers of the format do.
#include "musicxml/mxl_container.h"

#include <zip.h>

#include <memory>
#include <pugixml.hpp>

namespace kvar {
namespace musicxml {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool ReadEntry(zip_t* archive, zip_uint64_t index, std::string* data, int64_t* mtime) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return false;
  if (st.valid & ZIP_STAT_MTIME) *mtime = st.mtime;
  data->assign(st.size, '\0');
  zip_int64_t got = st.size ? zip_fread(file, &(*data)[0], st.size) : 0;
  zip_fclose(file);
  return got == static_cast<zip_int64_t>(st.size);
}

}  // namespace

bool LooksLikeZip(std::string_view bytes) { return bytes.substr(0, 4) == "PK\x03\x04"; }

bool MxlContainer::Read(std::string_view bytes, Error* error) {
  auto fail = [&](const std::string& detail) {
    error->code = ErrorCode::UnreadableContainer;
    error->detail = detail;
    return false;
  };
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (!source) return fail("out of memory");
  Archive archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
  if (!archive) {
    zip_source_free(source);
    std::string why = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return fail(why);
  }
  zip_error_fini(&zerr);
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  entries_.clear();
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), i, 0);
    MxlEntry entry;
    entry.name = name ? name : "";
    if (!ReadEntry(archive.get(), i, &entry.data, &entry.mtime))
      return fail("entry " + entry.name + " is damaged");
    entries_.push_back(std::move(entry));
  }
  std::string scoreName;
  for (const MxlEntry& e : entries_) {
    if (e.name != "META-INF/container.xml") continue;
    pugi::xml_document container;
    if (!container.load_buffer(e.data.data(), e.data.size()))
      return fail("META-INF/container.xml is not well-formed");
    for (const pugi::xpath_node& root : container.select_nodes("//rootfile")) {
      const char* type = root.node().attribute("media-type").value();
      if (*type && std::string(type) != "application/vnd.recordare.musicxml+xml") continue;
      scoreName = root.node().attribute("full-path").value();
      break;
    }
    if (scoreName.empty()) return fail("META-INF/container.xml names no score");
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& n = entries_[i].name;
    bool match = scoreName.empty() ? n.compare(0, 9, "META-INF/") != 0 &&
                                         (EndsWith(n, ".xml") || EndsWith(n, ".musicxml"))
                                   : n == scoreName;
    if (match) {
      score_ = i;
      return true;
    }
  }
  return fail(scoreName.empty() ? "it holds no score" : "the score " + scoreName + " is missing");
}

bool MxlContainer::Write(const std::string& score, std::string* bytes) const {
  std::vector<MxlEntry> entries = entries_;
  entries[score_].data = score;
  return WriteZip(entries, bytes);
}

bool WriteZip(const std::vector<MxlEntry>& entries, std::string* bytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  zip_error_fini(&zerr);
  if (!buffer) return false;
  zip_source_keep(buffer);  // it outlives the archive: its bytes are the result
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_error_init(&zerr);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerr);
  zip_error_fini(&zerr);
  if (!archive) return false;
  // The mimetype entry goes first, stored; the data of the other entries
  // stay with their vector until zip_close has written them.
  std::vector<const MxlEntry*> order;
  for (const MxlEntry& e : entries)
    if (e.name == "mimetype") order.push_back(&e);
  for (const MxlEntry& e : entries)
    if (e.name != "mimetype") order.push_back(&e);
  for (const MxlEntry* e : order) {
    zip_source_t* data = zip_source_buffer(archive, e->data.data(), e->data.size(), 0);
    zip_int64_t index = data ? zip_file_add(archive, e->name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (data) zip_source_free(data);
      zip_discard(archive);
      return false;
    }
    if (e->name == "mimetype") zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    // The times of the input's entries, so that the same input gives the
    // same archive.
    if (e->mtime > 0) zip_file_set_mtime(archive, index, static_cast<time_t>(e->mtime), 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) return false;
  bytes->assign(st.size, '\0');
  zip_int64_t got = st.size ? zip_source_read(buffer, &(*bytes)[0], st.size) : 0;
  zip_source_close(buffer);
  return got == static_cast<zip_int64_t>(st.size);
}

}  // namespace musicxml
}  // namespace kvar
