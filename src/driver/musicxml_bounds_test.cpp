// MusicXML inputs whose size must not become memory, through the kvar
// binary under a bound on its address space: an .mxl archive of large
// entries nobody reads (they are copied as they are stored, not
// inflated), and a score file that is zeros after its first bytes, what a
// crash can leave (a sparse file of 16 GB, no disk space): reading stops
// at the first zero byte, with the reader's message.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "musicxml/mxl_container.h"

#if defined(__SANITIZE_ADDRESS__)
#define KVAR_BOUNDS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_BOUNDS_SANITIZED 1
#endif
#endif

namespace kvar {
namespace {

using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

// The address sanitizer cannot run within a bound on the address space.
#ifdef KVAR_BOUNDS_SANITIZED
constexpr rlim_t kMemoryLimit = 0;
#else
constexpr rlim_t kMemoryLimit = rlim_t(200) << 20;
#endif
constexpr unsigned kHangSeconds = 60;

const char kScore[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n"
    "<part-list><score-part id=\"P1\"><part-name>P</part-name></score-part></part-list>\n"
    "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>"
    "<note><pitch><step>E</step><octave>4</octave></pitch><duration>1</duration></note>"
    "</measure></part>\n</score-partwise>\n";

// Each entry's name and compressed bytes, as stored in the archive.
std::vector<std::string> Stored(const std::string& bytes) {
  std::vector<std::string> entries;
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &zerr);
  zip_error_fini(&zerr);
  if (!archive) return {};
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string raw(st.comp_size, '\0');
    zip_file_t* f = zip_fopen_index(archive, i, ZIP_FL_COMPRESSED);
    zip_fread(f, &raw[0], raw.size());
    zip_fclose(f);
    entries.push_back(std::string(st.name) + " " + std::to_string(st.size) + " " + raw);
  }
  zip_close(archive);
  return entries;
}

// Eight entries of 64 MB of zeros beside the score: 512 MB inflated, which
// the bound does not allow; copied as stored, the conversion needs none.
TEST(MusicXmlBounds, EntriesNobodyReadsAreNotInflated) {
  std::vector<musicxml::MxlEntry> entries = {
      {"mimetype", "application/vnd.recordare.musicxml"},
      {"META-INF/container.xml",
       "<container><rootfiles><rootfile full-path=\"s.musicxml\"/></rootfiles></container>"},
      {"s.musicxml", kScore}};
  for (int i = 0; i < 8; ++i)
    entries.push_back({"pad" + std::to_string(i), std::string(size_t(64) << 20, '\0')});
  std::string mxl;
  ASSERT_TRUE(musicxml::WriteZip(entries, &mxl));
  entries.clear();
  TempFolder folder;
  WriteFile(folder / "t.klg", ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/just.klg"));
  WriteFile(folder / "s.mxl", mxl);
  testing::KvarResult run =
      RunKvar(folder.Path(), {"t", "s.mxl", "j", "/silent"}, kMemoryLimit, kHangSeconds);
  EXPECT_EQ(run.Status, 0) << run.Out;
  EXPECT_EQ(run.Err, "");
  std::vector<std::string> in = Stored(mxl), out = Stored(ReadFile(folder / "s.kvar.mxl"));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 3; i < in.size(); ++i) EXPECT_EQ(out[i], in[i]) << i;
  EXPECT_EQ(out[2].compare(0, 11, "s.musicxml "), 0);
}

TEST(MusicXmlBounds, ZerosAreNotReadWhole) {
  const off_t size = off_t(16) << 30;
  struct Case {
    std::string start;
    std::string message;
  } cases[] = {
      {"",
       "  Zeile 1, Spalte 1: die Partitur enth\xE4lt ein Nullbyte, das kein XML-Text enthalten "
       "kann, die Datei ist also besch\xE4"
       "digt (ein Absturz kann Nullen darin hinterlassen)\n"},
      {"<?xml version=\"1.0\"?>\n<score-partwise>\n  <part id=\"P1\">",
       "  Zeile 3, Spalte 17: die Partitur enth\xE4lt ein Nullbyte, das kein XML-Text enthalten "
       "kann, die Datei ist also besch\xE4"
       "digt (ein Absturz kann Nullen darin hinterlassen)\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    WriteFile(folder / "t.klg", "");
    std::string name = folder / "s.musicxml";
    WriteFile(name, c.start);
    ASSERT_EQ(truncate(name.c_str(), size), 0);
    testing::KvarResult run =
        RunKvar(folder.Path(), {"t", "s.musicxml"}, kMemoryLimit, kHangSeconds);
    EXPECT_EQ(run.Status, 2) << c.start;
    EXPECT_EQ(run.Err, "") << c.start;
    size_t at = run.Out.find("  Zeile ");
    EXPECT_EQ(at == std::string::npos ? run.Out : run.Out.substr(at), c.message) << c.start;
  }
}

}  // namespace
}  // namespace kvar
