// Reading and writing .mxl archives with libzip, in memory: a zip source
// over the kept input bytes for reading, a growing buffer source for
// writing, into which the entries that are not read are copied straight
// from the input (zip_source_zip with ZIP_FL_COMPRESSED: their compressed
// bytes, times and attributes). The score's name comes from
// META-INF/container.xml (parsed with pugixml); an archive without it falls
// back to its first .xml or .musicxml entry outside META-INF, as readers of
// the format do.
//
// A zip entry states its own sizes, and an archive of a few hundred bytes
// can claim gigabytes. So no declared size is trusted: a stored entry holds
// as many bytes as it declares, and deflate gives at most 1032 bytes for
// each compressed one (a 258-byte match in two bits), so a deflated entry
// that declares more is damaged, before anything is allocated for it. The
// container and the mimetype entry are small by nature and read only up to
// kMostSmallEntryBytes. Inflating must then give exactly the declared size.
#include "musicxml/mxl_container.h"

#include <zip.h>

#include <algorithm>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kvar {
namespace musicxml {

namespace {

constexpr const char kContainerName[] = "META-INF/container.xml";
constexpr uint64_t kDeflateMostRatio = 1032;
constexpr uint64_t kMostSmallEntryBytes = uint64_t(16) << 20;
constexpr size_t kCopyChunk = size_t(1) << 16;

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using File = std::unique_ptr<zip_file_t, FileCloser>;

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Why an entry is damaged: the error and its figures after the entry's
// name (EntryDamaged alone when nothing more is known).
struct Why {
  ErrorCode code = ErrorCode::EntryDamaged;
  std::vector<std::string> figures;
  void Set(ErrorCode c, std::vector<std::string> f) {
    code = c;
    figures = std::move(f);
  }
};

// The error of entry name, damaged as why says.
void Damaged(Error* error, const std::string& name, const Why& why = Why()) {
  error->code = why.code;
  error->arguments = {name};
  error->arguments.insert(error->arguments.end(), why.figures.begin(), why.figures.end());
  error->detail.clear();
}

// Whether the declared size of an entry is one its compressed bytes can
// give; why says otherwise. Methods of no known bound pass.
bool SizePossible(const zip_stat_t& st, Why* why) {
  if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE) ||
      !(st.valid & ZIP_STAT_COMP_METHOD)) {
    why->Set(ErrorCode::EntrySizesUnstated, {});
    return false;
  }
  const std::string declared = std::to_string(st.size);
  if (st.comp_method == ZIP_CM_STORE && st.size != st.comp_size) {
    why->Set(ErrorCode::EntryStoresOtherSize, {declared, std::to_string(st.comp_size)});
    return false;
  }
  if (st.comp_method == ZIP_CM_DEFLATE &&
      st.size / kDeflateMostRatio > st.comp_size + 1) {  // no overflow, a little to spare
    why->Set(ErrorCode::EntryBeyondCompressed, {declared, std::to_string(st.comp_size)});
    return false;
  }
  return true;
}

// Inflates entry index into data: exactly its declared size, which must be
// at most most bytes. False, with why set, when it cannot.
template <class Text>
bool Inflate(zip_t* archive, zip_uint64_t index, uint64_t most, Text* data, Why* why) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0 || !SizePossible(st, why)) return false;
  if (st.size > most || st.size > data->max_size()) {
    why->Set(ErrorCode::EntryTooLarge, {std::to_string(st.size), std::to_string(most)});
    return false;
  }
  File file(zip_fopen_index(archive, index, 0));
  if (!file) return false;
  // A method of no known bound may still lie about its size: the text
  // grows as inflating gives it, up to the size declared.
  size_t size = static_cast<size_t>(st.size);
  size_t ahead = size;
  if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
    ahead = std::min<uint64_t>(size, std::max<uint64_t>(kCopyChunk, st.comp_size * 64));
  data->assign(ahead, '\0');
  size_t got = 0;
  for (;;) {
    if (got == data->size()) {
      if (got == size) break;
      data->resize(std::min(size, std::max(2 * got, got + kCopyChunk)));
    }
    zip_int64_t n = zip_fread(file.get(), &(*data)[got], data->size() - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  char more;
  if (got != size || zip_fread(file.get(), &more, 1) != 0) {
    if (got < size)
      why->Set(ErrorCode::EntryHoldsOtherSize, {std::to_string(st.size), std::to_string(got)});
    else
      why->Set(ErrorCode::EntryHoldsMore, {std::to_string(st.size)});
    return false;
  }
  return true;
}

// Reads the compressed bytes of entry index to their end, so that a copy
// of it will find them all.
bool CompressedReadable(zip_t* archive, zip_uint64_t index, const zip_stat_t& st) {
  File file(zip_fopen_index(archive, index, ZIP_FL_COMPRESSED));
  if (!file) return false;
  char buffer[kCopyChunk];
  uint64_t total = 0;
  for (zip_int64_t n; (n = zip_fread(file.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) return false;
    total += static_cast<uint64_t>(n);
  }
  return total == st.comp_size;
}

// The name that two entries share, read again without the consistency
// check that refused the archive; empty when none is found.
std::string SharedName(std::string_view bytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zerr) : nullptr;
  zip_error_fini(&zerr);
  if (!archive) {
    if (source) zip_source_free(source);
    return "";
  }
  std::set<std::string> seen;
  std::string shared;
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count && shared.empty(); ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name && !seen.insert(name).second) shared = name;
  }
  zip_discard(archive);
  return shared;
}

// An archive being built in a growing memory buffer; Finish writes it out.
class ZipBuilder {
 public:
  ZipBuilder() {
    zip_error_t zerr;
    zip_error_init(&zerr);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (buffer_) {
      zip_source_keep(buffer_);  // it outlives the archive: its bytes are the result
      archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &zerr);
    }
    zip_error_fini(&zerr);
  }
  ~ZipBuilder() {
    if (archive_) zip_discard(archive_);
    ReleaseCopies();
    if (buffer_) zip_source_free(buffer_);
  }
  ZipBuilder(const ZipBuilder&) = delete;
  ZipBuilder& operator=(const ZipBuilder&) = delete;

  // Adds data (which must stay until Finish) as the entry name, stored or
  // deflated, with the time mtime (none when 0).
  bool Add(const std::string& name, std::string_view data, bool stored, int64_t mtime) {
    if (!archive_) return false;
    zip_source_t* source = zip_source_buffer(archive_, data.data(), data.size(), 0);
    zip_int64_t index = AddSource(name, source);
    if (index < 0) return false;
    if (stored)
      zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    // The times of the input's entries, so that the same input gives the
    // same archive.
    if (mtime > 0)
      zip_file_set_mtime(archive_, static_cast<zip_uint64_t>(index), static_cast<time_t>(mtime), 0);
    return true;
  }
  // Copies entry index of from as it is stored there.
  bool Copy(const std::string& name, zip_t* from, zip_uint64_t index) {
    if (!archive_) return false;
    zip_source_t* source = zip_source_zip(archive_, from, index, ZIP_FL_COMPRESSED, 0, -1);
    if (!source) return false;
    zip_source_keep(source);
    copies_.push_back(source);
    return AddSource(name, source) >= 0;
  }
  bool Finish(std::ostream& out) {
    if (!archive_) return false;
    int closed = zip_close(archive_);
    if (closed != 0) return false;
    archive_ = nullptr;
    if (zip_source_open(buffer_) != 0) return false;
    char chunk[kCopyChunk];
    zip_int64_t n;
    while ((n = zip_source_read(buffer_, chunk, sizeof chunk)) > 0)
      out.write(chunk, static_cast<std::streamsize>(n));
    zip_source_close(buffer_);
    return n == 0 && out.good();
  }

 private:
  zip_int64_t AddSource(const std::string& name, zip_source_t* source) {
    if (!source) return -1;
    zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) zip_source_free(source);
    return index;
  }
  // Each copy is listed by the archive it reads from until it is freed,
  // and libzip finds a copy freed by searching the list from its start,
  // then moves the last one into its place. Freed as libzip frees them (in
  // the order they were added), an archive of many entries would cost
  // their number squared; freed first, then from the last to the second,
  // each is found at the start.
  void ReleaseCopies() {
    if (copies_.empty()) return;
    zip_source_free(copies_.front());
    for (size_t i = copies_.size(); i-- > 1;) zip_source_free(copies_[i]);
    copies_.clear();
  }

  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
  std::vector<zip_source_t*> copies_;  // a reference to each, freed by ReleaseCopies
};

}  // namespace

void MxlContainer::ArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }

MxlContainer::MxlContainer() = default;
MxlContainer::~MxlContainer() = default;

bool LooksLikeZip(std::string_view bytes) { return bytes.substr(0, 4) == "PK\x03\x04"; }

bool MxlContainer::Read(HugeText bytes, Error* error) {
  auto fail = [&](ErrorCode code, std::vector<std::string> arguments, const std::string& detail) {
    error->code = code;
    error->arguments = std::move(arguments);
    error->detail = detail;
    return false;
  };
  auto damaged = [&](const std::string& name, const Why& why = Why()) {
    Damaged(error, name, why);
    return false;
  };
  bytes_ = std::move(bytes);
  entries_.clear();
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &zerr);
  if (!source) return fail(ErrorCode::ContainerOutOfMemory, {}, "");
  archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
  if (!archive_) {
    zip_source_free(source);
    int code = zip_error_code_zip(&zerr);
    std::string why = zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    if (code == ZIP_ER_EXISTS) return fail(ErrorCode::DuplicateEntry, {}, SharedName(bytes_));
    return fail(ErrorCode::UnreadableContainer, {}, why);
  }
  zip_error_fini(&zerr);
  zip_t* archive = archive_.get();
  zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive, index, 0);
    Entry entry;
    entry.name = name ? name : "";
    entry.index = index;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0) return damaged(entry.name);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return fail(ErrorCode::EncryptedEntry, {}, entry.name);
    Why why;
    if (!SizePossible(st, &why)) return damaged(entry.name, why);
    if (st.valid & ZIP_STAT_MTIME) entry.mtime = st.mtime;
    if (entry.name == kContainerName || entry.name == "mimetype") {
      entry.inflated = true;
      if (!Inflate(archive, index, kMostSmallEntryBytes, &entry.data, &why))
        return damaged(entry.name, why);
    }
    entries_.push_back(std::move(entry));
  }
  std::string scoreName;
  for (const Entry& e : entries_) {
    if (e.name != kContainerName) continue;
    pugi::xml_document container;
    if (!container.load_buffer(e.data.data(), e.data.size()))
      return fail(ErrorCode::ContainerListBroken, {}, "");
    for (const pugi::xpath_node& root : container.select_nodes("//rootfile")) {
      const char* type = root.node().attribute("media-type").value();
      if (*type && std::string(type) != "application/vnd.recordare.musicxml+xml") continue;
      scoreName = root.node().attribute("full-path").value();
      break;
    }
    if (scoreName.empty()) return fail(ErrorCode::ContainerNamesNoScore, {}, "");
    if (scoreName == kContainerName) return fail(ErrorCode::ContainerNamesItself, {}, "");
  }
  bool found = false;
  for (size_t i = 0; i < entries_.size() && !found; ++i) {
    const std::string& n = entries_[i].name;
    found = scoreName.empty() ? n.compare(0, 9, "META-INF/") != 0 &&
                                    (EndsWith(n, ".xml") || EndsWith(n, ".musicxml"))
                              : n == scoreName;
    if (found) score_index_ = i;
  }
  if (!found) {
    if (scoreName.empty()) return fail(ErrorCode::NoScoreInContainer, {}, "");
    return fail(ErrorCode::ScoreMissing, {scoreName}, "");
  }
  Entry& score = entries_[score_index_];
  Why why;
  if (!score.inflated && !Inflate(archive, score.index, UINT64_MAX, &score_, &why))
    return damaged(score.name, why);
  if (score.inflated) score_.assign(score.data.begin(), score.data.end());
  // What is copied must be there to copy.
  for (const Entry& e : entries_) {
    if (e.inflated || &e == &score) continue;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, e.index, 0, &st) != 0 || !CompressedReadable(archive, e.index, st))
      return damaged(e.name);
  }
  return true;
}

bool MxlContainer::Write(std::string_view score, std::ostream& out) const {
  ZipBuilder zip;
  // The mimetype entry goes first, stored.
  std::vector<const Entry*> order;
  for (const Entry& e : entries_)
    if (e.name == "mimetype") order.push_back(&e);
  for (const Entry& e : entries_)
    if (e.name != "mimetype") order.push_back(&e);
  for (const Entry* e : order) {
    bool added;
    if (e == &entries_[score_index_])
      added = zip.Add(e->name, score, false, e->mtime);
    else if (e->inflated)
      added = zip.Add(e->name, e->data, e->name == "mimetype", e->mtime);
    else
      added = zip.Copy(e->name, archive_.get(), e->index);
    if (!added) return false;
  }
  return zip.Finish(out);
}

bool WriteZip(const std::vector<MxlEntry>& entries, std::string* bytes) {
  ZipBuilder zip;
  // The data of the entries stay with their vector until the archive is
  // finished.
  std::vector<const MxlEntry*> order;
  for (const MxlEntry& e : entries)
    if (e.name == "mimetype") order.push_back(&e);
  for (const MxlEntry& e : entries)
    if (e.name != "mimetype") order.push_back(&e);
  for (const MxlEntry* e : order)
    if (!zip.Add(e->name, e->data, e->name == "mimetype", e->mtime)) return false;
  std::ostringstream out;
  if (!zip.Finish(out)) return false;
  *bytes = out.str();
  return true;
}

}  // namespace musicxml
}  // namespace kvar
