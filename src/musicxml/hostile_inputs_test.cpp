// Hostile MusicXML inputs, most kept in fuzz/findings/musicxml-* from the
// trial that found them: archives that lie about their sizes, hold an
// entry twice or encrypted, or whose container names itself; archives of
// large entries nobody reads; text with a zero byte, in UTF-32, or that a
// crash left as zeros; entity references; and documents the reader and
// the writer read differently. Each is refused with a message that says
// what is wrong, or converted so that the written document reads back as
// the same notes.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>

#include "musicxml/musicxml_test_util.h"

namespace kvar {
namespace musicxml {
namespace {

std::string Finding(const std::string& name) {
  std::ifstream in(std::string(KVAR_SOURCE_DIR) + "/fuzz/findings/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

std::string Refusal(const std::string& bytes) {
  Conversion conversion;
  Error error;
  if (conversion.Read(bytes, &error)) return "read";
  return error.Message();
}

// The sounding notes of a score, as the MusicXML fuzzer compares them:
// part, voice, onset, key and length, tied chains joined.
std::string Sounding(const Score& score) {
  std::multimap<std::string, int> lines;
  for (const Sound& s : score.sounds) {
    const NoteElement& e = score.notes[s.elements.front()];
    lines.insert({std::to_string(s.part) + " " + e.voice + " " + TimeText(s.onset) + " " +
                      std::to_string(s.key) + " " + TimeText(s.end - s.onset),
                  0});
  }
  std::string dump;
  for (const auto& l : lines) dump += l.first + "\n";
  return dump;
}

// Converts document, keys typed first, and reads the written document
// again: the notes both sound, or the error.
std::string ReadBack(const std::string& document, const std::string& keys, std::string* before) {
  Conversion conversion;
  Error error;
  if (!conversion.Read(document, &error)) return "error: " + error.Message();
  TestEngine engine(conversion.Listener());
  if (!keys.empty()) engine.type_keys(ScoreTime(0), 0, keys);
  conversion.Play(&engine);
  *before = Sounding(conversion.GetScore());
  std::string written;
  if (!conversion.Write(WriteOptions(), &written)) return "error: not written";
  Conversion again;
  if (!again.Read(written, &error)) return "error reading back: " + error.Message();
  return Sounding(again.GetScore());
}

TEST(MusicXmlHostileInputs, ArchivesThatLieOrHideAreRefusedWithTheirFault) {
  const std::string cannot = "the compressed score (.mxl) cannot be read: ";
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"musicxml-mxl-score-declares-2p63-bytes.mxl",
       cannot + "entry score.xml is damaged: it declares 9223372036854775807 bytes, more than its "
                "245 compressed bytes can hold"},
      {"musicxml-mxl-score-declares-2p64-bytes.mxl",
       cannot + "entry score.xml is damaged: it declares 18446744073709551614 bytes, more than its "
                "245 compressed bytes can hold"},
      {"musicxml-mxl-score-declares-16G.mxl",
       cannot + "entry score.xml is damaged: it declares 17179869184 bytes, more than its 245 "
                "compressed bytes can hold"},
      {"musicxml-mxl-other-declares-2p63-bytes.mxl",
       cannot + "entry pad is damaged: it declares 9223372036854775807 bytes, more than its 6 "
                "compressed bytes can hold"},
      {"musicxml-mxl-other-declares-1G.mxl",
       cannot + "entry pad is damaged: it declares 1073741824 bytes, more than its 6 compressed "
                "bytes can hold"},
      {"musicxml-mxl-duplicate-score.mxl",
       "the compressed score (.mxl) holds two entries of the same name, so which one is meant "
       "cannot be told: score.xml"},
      {"musicxml-mxl-encrypted.mxl",
       "the compressed score (.mxl) holds an entry that is encrypted, which cannot be read or "
       "copied without its password: META-INF/container.xml"},
      {"musicxml-mxl-container-names-itself.mxl",
       cannot + "META-INF/container.xml names itself as the score"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(Finding(c.file)), c.message) << c.file;
}

// An archive built entry by entry: name, data, stored or deflated.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::string& stored) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerr);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerr);
  zip_error_fini(&zerr);
  for (const auto& e : entries) {
    zip_source_t* data = zip_source_buffer(archive, e.second.data(), e.second.size(), 0);
    zip_int64_t index = zip_file_add(archive, e.first.c_str(), data, 0);
    if (e.first == stored) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
  }
  EXPECT_EQ(zip_close(archive), 0);
  zip_stat_t st;
  zip_source_stat(buffer, &st);
  std::string bytes(st.size, '\0');
  zip_source_open(buffer);
  zip_source_read(buffer, &bytes[0], st.size);
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// Each entry of an archive: name, method and its bytes as stored.
std::vector<std::string> StoredEntries(const std::string& bytes) {
  std::vector<std::string> entries;
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &zerr);
  zip_error_fini(&zerr);
  if (!archive) return {"not a zip archive"};
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    std::string raw(st.comp_size, '\0');
    zip_file_t* f = zip_fopen_index(archive, i, ZIP_FL_COMPRESSED);
    zip_fread(f, &raw[0], raw.size());
    zip_fclose(f);
    entries.push_back(std::string(st.name) + (st.comp_method == ZIP_CM_STORE ? " stored " : " ") +
                      std::to_string(st.size) + ": " + raw);
  }
  zip_close(archive);
  return entries;
}

// The entries nobody reads go into the written archive as their bytes
// were stored (a stored one stays stored); the score is written anew. An
// entry of 64 MB of zeros costs its 64 kB.
TEST(MusicXmlHostileInputs, EntriesNobodyReadsAreCopiedAsStored) {
  const std::string container =
      "<container><rootfiles><rootfile full-path=\"s.xml\"/></rootfiles></container>";
  const std::string score = PartwiseScore({Measures({Divisions(1) + Note("E4", 1)})});
  const std::string mxl = Archive({{"mimetype", "application/vnd.recordare.musicxml"},
                                   {"META-INF/container.xml", container},
                                   {"s.xml", score},
                                   {"pad", std::string(size_t(64) << 20, '\0')},
                                   {"notes.txt", "as it was"}},
                                  "notes.txt");
  Conversion conversion;
  Error error;
  ASSERT_TRUE(conversion.Read(mxl, &error)) << error.Message();
  TestEngine engine(conversion.Listener());
  engine.type_keys(ScoreTime(0), 0, "1");
  conversion.Play(&engine);
  std::string written;
  ASSERT_TRUE(conversion.Write(WriteOptions(), &written));
  std::vector<std::string> in = StoredEntries(mxl), out = StoredEntries(written);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "mimetype stored 34: application/vnd.recordare.musicxml");
  EXPECT_EQ(out[1], in[1]);
  EXPECT_NE(out[2], in[2]);
  EXPECT_EQ(out[3], in[3]);
  EXPECT_LT(out[3].size(), size_t(1) << 20);
  EXPECT_EQ(out[4], "notes.txt stored 9: as it was");
}

// A text score ends at its first zero byte that the encoding does not
// allow: the scan tells the reading to stop there, and the reader names
// the fault with its place, the same for what was read as for the whole.
TEST(MusicXmlHostileInputs, ZeroBytesEndTheText) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string bytes;
    size_t stop;  // how many bytes the scan wants, read byte by byte (npos: all)
    std::string message;
  } cases[] = {
      {"zeros, as a crash leaves them", std::string(4096, '\0'), 4,
       "line 1, column 1: the score holds a zero byte, which XML text cannot hold, so the file "
       "is damaged (a crash can leave zeros in it)"},
      {"a score cut off by zeros",
       "<?xml version=\"1.0\"?>\n<score-partwise>\n  <part>"s + std::string(100, '\0'), 48,
       "line 3, column 9: the score holds a zero byte, which XML text cannot hold, so the file "
       "is damaged (a crash can leave zeros in it)"},
      {"a zero in a part's name", Finding("musicxml-zero-byte.musicxml"), 115,
       "line 3, column 45: the score holds a zero byte, which XML text cannot hold, so the file "
       "is damaged (a crash can leave zeros in it)"},
      {"UTF-16 holds zero bytes, but no zero unit", "\xFF\xFE<\0a\0/\0>\0"s, std::string::npos,
       "line 1, column 1: the root element is not score-partwise, so this is no MusicXML score: "
       "a"},
      {"UTF-16 with a zero unit", "<\0a\0\0\0/\0>\0"s, 6,
       "line 1, column 3: the score holds a zero byte, which XML text cannot hold, so the file "
       "is damaged (a crash can leave zeros in it)"},
      {"UTF-32 with its mark", Finding("musicxml-utf32.musicxml"), 4,
       "the score is UTF-32 text, which is not read; save it as UTF-8"},
      {"UTF-32 big-endian without a mark", "\0\0\0<\0\0\0a\0\0\0/\0\0\0>"s, 4,
       "the score is UTF-32 text, which is not read; save it as UTF-8"},
      {"a zip archive is data", Finding("musicxml-mxl-encrypted.mxl"), std::string::npos,
       "the compressed score (.mxl) holds an entry that is encrypted, which cannot be read or "
       "copied without its password: META-INF/container.xml"},
  };
  for (const Case& c : cases) {
    ScoreFileScan scan;
    size_t wanted = 0;
    while (wanted < c.bytes.size() &&
           scan.WorthReadingOn(std::string_view(c.bytes).substr(0, ++wanted))) {
    }
    if (wanted == c.bytes.size() && c.stop == std::string::npos) wanted = std::string::npos;
    EXPECT_EQ(wanted, c.stop) << c.what;
    EXPECT_EQ(Refusal(c.bytes), c.message) << c.what;
    if (c.stop != std::string::npos) {
      EXPECT_EQ(Refusal(c.bytes.substr(0, c.stop)), c.message) << c.what;
    }
  }
}

TEST(MusicXmlHostileInputs, EntityReferencesAreExpandedOrKeptAsWritten) {
  const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE score-partwise [";
  auto score = [](const std::string& name, const std::string& step, const std::string& extra) {
    return "<score-partwise><part-list><score-part id=\"P1\"><part-name" + extra + ">" + name +
           "</part-name></score-part></part-list><part id=\"P1\"><measure><note><pitch><step>" +
           step +
           "</step><octave>4</octave></pitch><duration>1</duration></note></measure>"
           "</part></score-partwise>\n";
  };
  struct Case {
    const char* what;
    std::string document;
    std::string written;  // the document written back (after its DOCTYPE), or the error
  } cases[] = {
      {"an internal entity as the step, and in text",
       head + "<!ENTITY s \"C\"><!ENTITY n \"a &amp; b\">]>\n" + score("&n;", "&s;", ""),
       score("a &amp; b", "C", "")},
      {"an external entity is kept, in text and in an attribute",
       head + "<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n" +
           score("&x; &amp;x;", "C", " k=\"&x;\""),
       score("&x; &amp;x;", "C", " k=\"&x;\"")},
      {"an undeclared reference is kept; one in a comment is no reference",
       "<!-- &c; -->\n" + score("&u;", "C", ""), score("&u;", "C", "")},
      {"an internal entity refers to an external one, which stays a reference",
       head + "<!ENTITY x SYSTEM \"x\"><!ENTITY i \"[&x;]&#x21;\">]>\n" + score("&i;", "C", ""),
       score("[&x;]!", "C", "")},
      {"in an attribute value, blanks of the entity become spaces; quotes are escaped",
       head + "<!ENTITY q '\"a&#9;b\"'>]>\n" + score("p", "C", " k=\"&q;\""),
       score("p", "C", " k=\"&quot;a b&quot;\"")},
      {"an entity with markup, one that refers to itself, a billion laughs: kept",
       head +
           "<!ENTITY m \"<b/>\"><!ENTITY r \"&r;\"><!ENTITY l \"lol\">"
           "<!ENTITY l1 \"&l;&l;&l;&l;&l;&l;&l;&l;&l;&l;\">"
           "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">"
           "<!ENTITY l3 \"&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;&l2;\">"
           "<!ENTITY l4 \"&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;&l3;\">"
           "<!ENTITY l5 \"&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;&l4;\">"
           "<!ENTITY l6 \"&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;&l5;\">"
           "<!ENTITY l7 \"&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;&l6;\">]>\n" +
           score("&m;&r;&l7;&l1;", "C", ""),
       score("&m;&r;&l7;lollollollollollollollollollol", "C", "")},
      {"an external entity as the step cannot be read",
       head + "<!ENTITY s SYSTEM \"s\">]>\n" + score("p", "&s;", ""),
       "error: line 3, column 126: a pitch needs a <step> A to G, an integer <octave> and a "
       "numeric <alter>: &s;"},
  };
  for (const Case& c : cases) {
    std::string out = ConvertWithTestEngine(c.document, "");
    if (out.compare(0, 6, "error:") != 0) out = out.substr(out.find("<score-partwise"));
    EXPECT_EQ(out, c.written) << c.what;
  }
  // The billion laughs of the trial ends at once, its reference kept.
  std::string out = ConvertWithTestEngine(Finding("musicxml-billion-laughs.musicxml"), "");
  EXPECT_NE(out.find("<words>&lol9;</words>"), std::string::npos) << out;
  EXPECT_NE(ConvertWithTestEngine(Finding("musicxml-external-entity.musicxml"), "")
                .find("<part-name>&xxe;</part-name>"),
            std::string::npos);
  EXPECT_EQ(Refusal(Finding("musicxml-internal-entity-step.musicxml")), "read");
}

// Where reader and writer read one element differently, the written
// document sounds other notes: of two <duration>s both take the first, and
// a <chord/> the reader ignores (nothing before it in its measure) is not
// copied into a note's later pieces.
TEST(MusicXmlHostileInputs, ReaderAndWriterReadBrokenNotesAlike) {
  // The trial's documents, with a key that switches the test engine's
  // tone system while their first note sounds. (The tone systems typed
  // first move notes by less than half a semitone, so that the written
  // pieces keep the key they sound.)
  auto Split = [](std::string document) {
    return document.replace(document.find("klangor key j"), 13, "klangor key 3");
  };
  const std::string split = "<backup><duration>2</duration></backup>" + Words("klangor key 3") +
                            "<forward><duration>2</duration></forward>";
  struct Case {
    const char* what;
    std::string document;
  } cases[] = {
      {"two durations (the trial's)", Split(Finding("musicxml-two-durations.musicxml"))},
      {"a chord on the first note (the trial's)",
       Split(Finding("musicxml-chord-on-first-note.musicxml"))},
      {"two durations, split",
       PartwiseScore({Measures({Divisions(1) +
                                "<note><pitch><step>E</step><octave>4</octave></pitch>"
                                "<duration>3</duration><duration>4</duration></note>" +
                                split})})},
      {"a chord on the first note, split",
       PartwiseScore(
           {Measures({Divisions(1) + Note("E4", 4).replace(0, 6, "<note><chord/>") + split})})},
      {"a chord after a backup, split",
       PartwiseScore(
           {Measures({Divisions(1) + Note("C4", 4) + "<backup><duration>4</duration></backup>" +
                      Note("E4", 4).replace(0, 6, "<note><chord/>") + split})})},
  };
  for (const Case& c : cases) {
    for (const char* keys : {"", "1"}) {
      std::string before;
      EXPECT_EQ(ReadBack(c.document, keys, &before), before) << c.what << ", keys " << keys;
    }
  }
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
