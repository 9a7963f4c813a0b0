// Compressed scores (.mxl) in and out, and telling a score's kind by its
// content.
#include "musicxml/conversion.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "musicxml/musicxml_test_util.h"

namespace kvar {
namespace musicxml {
namespace {

// The container names music/score.xml as the score. Tests pair it with an entry of that name, or
// leave the entry out to get the error for a missing score.
const char kContainer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container><rootfiles>"
    "<rootfile full-path=\"music/score.xml\" "
    "media-type=\"application/vnd.recordare.musicxml+xml\"/>"
    "</rootfiles></container>\n";

// A failed WriteZip is recorded but does not stop the test, which goes on with whatever bytes
// there are.
std::string Zip(const std::vector<MxlEntry>& entries) {
  std::string bytes;
  EXPECT_TRUE(WriteZip(entries, &bytes));
  return bytes;
}

// Reads the archive with libzip directly, so that what Conversion wrote is checked by other code
// than its own. Entries come back in archive order. An archive that does not open gives an empty
// list, which the caller's check of the count turns into a failure.
std::vector<MxlEntry> Unzip(const std::string& bytes) {
  std::vector<MxlEntry> entries;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: libzip reads from bytes in place, so bytes must
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(archive, i, 0);
    zip_fread(f, &data[0], st.size);
    zip_fclose(f);
    entries.push_back({st.name, data});
    // The first entry, mimetype in an .mxl file, has to be stored uncompressed so that the type
    // can be read from the raw bytes.
    if (i == 0) {
      EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << st.name;
    }
  }
  zip_close(archive);
  return entries;
}

TEST(MusicXmlConversion, CompressedScoreIsRetunedAndZippedAgain) {
  std::string score = PartwiseScore({Measures({Divisions(1) + Note("E4", 1)})});
  // The order matters, as the entries are checked by index below. The picture holds a zero byte,
  // hence its explicit length of 6.
  std::string mxl = Zip({{"mimetype", "application/vnd.recordare.musicxml"},
                         {"META-INF/container.xml", kContainer},
                         {"music/score.xml", score},
                         {"music/cover.png", std::string("\x89PNG\0\1", 6)}});
  Conversion conversion;
  Error error;
  ASSERT_TRUE(conversion.Read(mxl, &error)) << error.Message();
  EXPECT_TRUE(conversion.Compressed());
  // The engine must report to this conversion's own listener: Write takes the pitches from the
  // record that Play fills.
  TestEngine engine(conversion.Listener());
  engine.type_keys(ScoreTime(0), 0, "1");
  conversion.Play(&engine);
  std::string out;
  ASSERT_TRUE(conversion.Write(WriteOptions(), &out));
  std::vector<MxlEntry> entries = Unzip(out);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[1].data, kContainer);
  EXPECT_EQ(entries[2].name, "music/score.xml");
  // An alter counts semitones, so -0.136900 is 13.69 cents down: the just third 5/4 has 386.31
  // cents, the tempered one 400.
  EXPECT_NE(entries[2].data.find("<alter>-0.136900</alter>"), std::string::npos);
  EXPECT_EQ(entries[3].data, std::string("\x89PNG\0\1", 6));
}

TEST(MusicXmlConversion, UnreadableContainersAreRefused) {
  std::string score = PartwiseScore({Measures({Divisions(1) + Note("E4", 1)})});
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  std::string damaged = Zip({{"META-INF/container.xml", kContainer}, {"music/score.xml", score}});
  // The record that ends a zip archive takes 22 bytes without a comment, so cutting 30 removes it
  // whole. The signature at the start remains, and Read still takes the bytes for a zip archive.
  damaged.resize(damaged.size() - 30);
  // In the last case Conversion::Read puts the entry's name before the parser's detail, giving
  // "a.musicxml: Start-end tags mismatch".
  const Case cases[] = {
      {"no zip behind the signature", std::string("PK\x03\x04") + "not really a zip",
       "the compressed score (.mxl) cannot be read: Not a zip archive"},
      {"cut short", damaged, "the compressed score (.mxl) cannot be read: Not a zip archive"},
      {"the container names a missing file", Zip({{"META-INF/container.xml", kContainer}}),
       "the compressed score (.mxl) cannot be read: the score music/score.xml is missing"},
      {"no container and no score", Zip({{"readme.txt", "hello"}}),
       "the compressed score (.mxl) cannot be read: it holds no score"},
      {"the score in it is broken", Zip({{"a.musicxml", "<score-partwise>"}}),
       "line 1, column 16: the score is not well-formed XML: a.musicxml: Start-end tags mismatch"},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    Error error;
    EXPECT_FALSE(conversion.Read(c.bytes, &error)) << c.what;
    EXPECT_EQ(error.Message(), c.message) << c.what;
  }
  // Without a container the first score file is taken.
  Conversion conversion;
  Error error;
  EXPECT_TRUE(conversion.Read(Zip({{"notes.txt", "x"}, {"s.musicxml", score}}), &error));
}

// The placeholders of a format in order ("12" for "%1 ... %2").
std::string Placeholders(const char* format) {
  std::string kinds;
  // The test of p[1] keeps a "%" at the very end from moving p past the terminator.
  for (const char* p = format; *p; ++p)
    if (*p == '%' && p[1]) kinds += *++p;
  return kinds;
}

// Every error has its text in both languages, the German one in Latin-1 as
// every German message of the program, and its place before it.
TEST(MusicXmlConversion, ErrorsInBothLanguages) {
  // Starts at 1 because None has no texts, which is checked after the loop.
  for (int code = 1; code < static_cast<int>(ErrorCode::Count); ++code) {
    const MessageTexts* texts = ErrorTexts(static_cast<ErrorCode>(code));
    ASSERT_NE(texts, nullptr) << code;
    EXPECT_NE(texts->german[0], '\0') << code;
    EXPECT_NE(texts->english[0], '\0') << code;
    EXPECT_EQ(Placeholders(texts->german), Placeholders(texts->english)) << code;
  }
  EXPECT_EQ(ErrorTexts(ErrorCode::None), nullptr);
  Conversion conversion;
  Error error;
  ASSERT_FALSE(conversion.Read(Zip({{"META-INF/container.xml", kContainer}}), &error));
  EXPECT_EQ(error.Message(false),
            "die komprimierte Partitur (.mxl) kann nicht gelesen werden: die Partitur "
            "music/score.xml fehlt");
  const std::string score =
      "<score-partwise>\n  <part id=\"P1\"><measure><note><pitch>"
      "<step>H</step><octave>4</octave></pitch></note></measure></part>\n</score-partwise>";
  ASSERT_FALSE(conversion.Read(score, &error));
  EXPECT_EQ(error.Message(false),
            "Zeile 2, Spalte 32: eine Tonh\xF6"
            "he braucht einen <step> A bis G, eine ganze Zahl als <octave> und eine Zahl als "
            "<alter>: H");
  kvar::Message message = error.ToMessage();
  EXPECT_EQ(message.table, MessageTable::MusicXml);
  EXPECT_EQ(message.number, static_cast<int>(ErrorCode::BadPitch));
  EXPECT_EQ(message.line, 2);
}

TEST(MusicXmlConversion, KindIsToldByContent) {
  // The UTF-16 case needs its length given because of its zero bytes. In the GUIDO comment a "<"
  // occurs, but not as the first character after white space, which is what decides.
  struct Case {
    std::string bytes;
    bool musicxml;
  } cases[] = {{"<?xml version=\"1.0\"?><score-partwise/>", true},
               {"\xEF\xBB\xBF\n  <score-partwise/>", true},
               {std::string("\xFF\xFE<\0?\0", 6), true},
               {"PK\x03\x04....", true},
               {"[ c d e ]", false},
               {"(* <comment> *) { [ c ] }", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(LooksLikeMusicXml(c.bytes), c.musicxml) << c.bytes;
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
