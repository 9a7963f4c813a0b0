// Places in the text of a document: the line and column an error is shown
// at, counted from the line feeds the text had before it was parsed, in
// texts long enough that the count crosses many words and blocks of its
// index, on lines short and long, and for a node of the parsed document.
#include "musicxml/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kvar {
namespace musicxml {
namespace {

// The line and column of offset as an editor counts them in text: lines
// from 1 after each line feed, characters from 1 by their first bytes.
std::pair<int64_t, int64_t> Counted(const std::string& text, size_t offset) {
  int64_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n')
      ++line, column = 1;
    else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
      ++column;
  }
  return {line, column};
}

// A document of count lines of the given length (the root's text, with
// two-byte characters among the letters).
std::string Lines(size_t count, size_t length) {
  std::string text = "<score-partwise>\n";
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    while (line.size() < length) line += (line.size() % 7 == 3) ? "\xC3\xA9" : "x";
    text += line + "\n";
  }
  return text;
}

TEST(MusicXmlText, AZeroByteIsPlacedByTheLinesBeforeIt) {
  struct Case {
    size_t lines, length;  // of the text
    size_t at;             // where the zero byte goes
  } cases[] = {
      {0, 0, 0},          // the first byte
      {3, 10, 17},        // the start of the first text line
      {3, 10, 28},        // on a line feed
      {3, 10, 29},        // just after one
      {200, 5, 63},       // the last byte of the first word of the index
      {200, 5, 64},       // the first of the second
      {200, 5, 1100},     // a line feed in the middle of the text
      {2000, 3, 4095},    // the last byte of the first block
      {2000, 3, 4096},    // the first of the second
      {2000, 3, 7999},    // many blocks in
      {5, 9000, 20000},   // on a line longer than a block
      {1, 70000, 69000},  // no line feed for many blocks before it
      {10000, 1, 19990},  // lines of one character
  };
  for (const Case& c : cases) {
    std::string text = Lines(c.lines, c.length);
    ASSERT_LT(c.at, text.size());
    text[c.at] = '\0';
    XmlText xml;
    Error error;
    EXPECT_FALSE(xml.Parse(HugeText(text.begin(), text.end()), &error));
    EXPECT_EQ(error.code, ErrorCode::ZeroByte);
    auto expected = Counted(text, c.at);
    EXPECT_EQ(error.line, expected.first) << c.lines << " lines of " << c.length << ", at " << c.at;
    EXPECT_EQ(error.column, expected.second)
        << c.lines << " lines of " << c.length << ", at " << c.at;
  }
}

TEST(MusicXmlText, ANodeFarIntoTheTextIsPlacedAtItsTag) {
  // 3,000 lines of elements with attributes that hold line feeds (which
  // the parse turns into blanks) and CR LF line ends (which it turns into
  // line feeds), then the element asked for.
  std::string text = "<score-partwise>\r\n";
  for (int i = 0; i < 3000; ++i) text += "  <a b=\"x\ny\">t</a>\r\n";
  size_t tag = text.size() + 4;
  text += "    <wanted/>\n</score-partwise>\n";
  XmlText xml;
  Error error;
  ASSERT_TRUE(xml.Parse(HugeText(text.begin(), text.end()), &error)) << error.Message();
  pugi::xml_node wanted = xml.Root().child("wanted");
  ASSERT_TRUE(wanted);
  int64_t line, column;
  xml.Place(wanted, &line, &column);
  auto expected = Counted(text, tag);
  EXPECT_EQ(line, expected.first);
  EXPECT_EQ(column, expected.second);
  EXPECT_EQ(line, 6002);
  EXPECT_EQ(column, 5);
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
