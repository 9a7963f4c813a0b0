// The reader: what a score plays (the test engine's log of every call) and
// what it refuses, with the message and place.
#include "musicxml/score_reader.h"

#include <gtest/gtest.h>

#include "musicxml/musicxml_test_util.h"

namespace kvar {
namespace musicxml {
namespace {

// Runs a whole conversion and gives back one string to compare: the converter's output when it
// begins with "error:", otherwise the engine's log. Tests of playing and of refusal can therefore
// share it, and a score refused by mistake shows its message in place of the expected log.
std::string Played(const std::string& document) {
  std::string log;
  std::string out = ConvertWithTestEngine(document, "", WriteOptions(), &log);
  // An output shorter than six characters, even an empty one, compares unequal here and yields the
  // log.
  return out.compare(0, 6, "error:") == 0 ? out : log;
}

// Each case compares the whole log, so a call too many, missing or out of order fails. A struck
// note reads time, "on", note id, instrument, key, velocity: "0/1 on 0 0 60 64" is note 0 on
// instrument 0, with C4 as key 12 * (4 + 1) = 60 and kVelocity last. Times are fractions of a
// whole note.
TEST(MusicXmlReader, PlaysNotesInTimeOrderAcrossPartsAndVoices) {
  struct Case {
    const char* what;
    std::string document;
    // Ids follow the order in which the reader makes sounds, not the order of striking. A grace
    // note uses one up although it is never struck, while rests, cue and unpitched notes use none;
    // hence the grace case begins with note 1.
    std::string log;
  };
  // With 2 divisions to the quarter a whole note has 8, so a duration of 4 lasts 1/2 and one of 2
  // lasts 1/4.
  const std::string d2 = Divisions(2);
  // In the case of the tie stops, the open chains end at 1/1 (note 0) and 1/4 (note 1). The stop
  // at 1/2 matches neither and starts note 2, which the stop at 3/4 extends to 1/1. The last stop
  // begins at 1/1, where only note 0 is still open, and carries it to 5/4. In the transposing
  // case, E4 with alter -0.6 rounds to 63 and sounds two lower, at 61.
  const Case cases[] = {
      {"two measures, a rest",
       PartwiseScore({Measures(
           {d2 + Note("C4", 4) + "<note><rest/><duration>4</duration></note>", Note("D4", 8)})}),
       "0/1 on 0 0 60 64\n1/2 off 0\n1/1 on 1 0 62 64\n2/1 off 1\n"},
      {"chord, backup to a second voice, forward",
       PartwiseScore({Measures(
           {d2 + Note("C4", 4) + Note("E4", 4, "", "").replace(0, 6, "<note><chord/>") +
            "<backup><duration>4</duration></backup><forward><duration>2</duration></forward>" +
            Note("G3", 2)})}),
       "0/1 on 0 0 60 64\n0/1 on 1 0 64 64\n1/4 on 2 0 55 64\n1/2 off 0\n1/2 off 1\n1/2 off 2\n"},
      {"a tied chain is one note; ties across the bar line",
       PartwiseScore({Measures({d2 + Note("C4", 4, "<tie type=\"start\"/>") +
                                    Note("C4", 4, "<tie type=\"stop\"/><tie type=\"start\"/>"),
                                Note("C4", 2, "<tie type=\"stop\"/>") + Note("C4", 2)})}),
       "0/1 on 0 0 60 64\n5/4 off 0\n5/4 on 1 0 60 64\n3/2 off 1\n"},
      {"a tie stop continues the chain of its key that ends where it begins: not one a rest "
       "ended, nor the longer one of another voice",
       PartwiseScore({Measures(
           {d2 + Note("C4", 8, "<tie type=\"start\"/>") +
            "<backup><duration>8</duration></backup>" + Note("C4", 2, "<tie type=\"start\"/>") +
            "<note><rest/><duration>2</duration></note>" +
            Note("C4", 2, "<tie type=\"stop\"/><tie type=\"start\"/>") +
            Note("C4", 2, "<tie type=\"stop\"/>") + Note("C4", 2, "<tie type=\"stop\"/>")})}),
       "0/1 on 0 0 60 64\n0/1 on 1 0 60 64\n1/4 off 1\n1/2 on 2 0 60 64\n1/1 off 2\n"
       "5/4 off 0\n"},
      {"of two <duration>s, <pitch>es, <voice>s and <staff>s a note holds, the first counts",
       PartwiseScore(
           {Measures({d2 +
                      "<note><pitch><step>D</step><octave>4</octave></pitch><pitch><step>E</step>"
                      "<octave>4</octave></pitch><duration>2</duration><duration>4</duration>"
                      "<voice>1</voice><voice>2</voice><staff>1</staff><staff>2</staff></note>" +
                      Note("F4", 2)})}),
       "0/1 on 0 0 62 64\n1/4 off 0\n1/4 on 1 0 65 64\n1/2 off 1\n"},
      {"divisions change mid-part; a tuplet in divisions",
       PartwiseScore({Measures(
           {d2 + Note("C4", 2),
            Divisions(3) + Note("D4", 1, "",
                                "<time-modification><actual-notes>3</actual-notes><normal-notes>2</"
                                "normal-notes></time-modification>")})}),
       "0/1 on 0 0 60 64\n1/4 off 0\n1/4 on 1 0 62 64\n1/3 off 1\n"},
      {"transposing part plays the sounding key; alter rounds to the nearest key",
       PartwiseScore(
           {Measures({"<attributes><divisions>1</divisions><transpose><diatonic>-1</diatonic>"
                      "<chromatic>-2</chromatic></transpose></attributes>" +
                      Note("D4", 1) +
                      "<note><pitch><step>E</step><alter>-0.6</alter><octave>4</octave></pitch>"
                      "<duration>1</duration></note>"})}),
       "0/1 on 0 0 60 64\n1/4 off 0\n1/4 on 1 0 61 64\n1/2 off 1\n"},
      {"grace, cue, unpitched and percussion are not struck",
       PartwiseScore(
           {Measures({d2 + "<note><grace/><pitch><step>B</step><octave>3</octave></pitch></note>" +
                      Note("C4", 2) +
                      "<note><cue/><pitch><step>D</step><octave>4</octave></pitch><duration>2</"
                      "duration></note>" +
                      "<note><unpitched><display-step>E</display-step><display-octave>4</"
                      "display-octave></unpitched><duration>2</duration></note>" +
                      Note("F4", 2)})}),
       "0/1 on 1 0 60 64\n1/4 off 1\n3/4 on 2 0 65 64\n1/1 off 2\n"},
      {"directions: keys typed on the part's instrument, then its notes there",
       PartwiseScore(
           {Measures({d2 + Words("klangor box 3") + Words("klangor key ab&c") + Note("C4", 2)}),
            Measures({d2 + Note("E4", 4) + Words("Klangor instrument 99") + Words("allegro")})}),
       "0/1 keys 3 \"ab&c\"\n0/1 on 0 3 60 64\n0/1 on 1 0 64 64\n1/4 off 0\n1/2 off 1\n"},
      {"a measure starts where the longest voice ended; repeats once",
       PartwiseScore(
           {Measures({d2 + "<barline><repeat direction=\"forward\"/></barline>" + Note("C4", 1) +
                          "<backup><duration>1</duration></backup>" + Note("D4", 3) +
                          "<barline><repeat direction=\"backward\"/></barline>",
                      Note("E4", 1)})}),
       "0/1 on 0 0 60 64\n0/1 on 1 0 62 64\n1/8 off 0\n3/8 off 1\n3/8 on 2 0 64 64\n1/2 off 2\n"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the description
  // tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(Played(c.document), c.log) << c.what;
}

// The player counts times in ticks of one denominator common to them all;
// where that would not fit 64 bits (two parts whose divisions are large
// primes) it sorts the fractions, in the same order.
TEST(MusicXmlReader, TimesTooFineForOneDenominatorPlayInTimeOrder) {
  // Quarters together with one division of each part need a common denominator of 4 * p1 * p2,
  // just under 2^64 and so too large for a signed 64-bit integer. Both values must still fit an
  // int, as they are cast to one below; p1 is the largest that does.
  const int64_t p1 = 2147483647, p2 = 2147483629;
  // One measure of two notes: the first lasts exactly a quarter whatever the divisions, the second
  // a single division, 1 / (4 * divisions) of a whole note.
  auto part = [](int64_t divisions, const char* first, const char* second) {
    return Measures({Divisions(static_cast<int>(divisions)) +
                     Note(first, static_cast<int>(divisions)) + Note(second, 1)});
  };
  std::string document = PartwiseScore({part(p1, "C4", "D4"), part(p2, "E4", "F4")});
  const std::string quarter = TimeText(ScoreTime(1, 4));
  // Ids 0 and 1 belong to the first part, 2 and 3 to the second. At the quarter both releases
  // precede both strikes. As p1 is greater than p2, note 1 ends before note 3, by less than the
  // spacing of doubles near 1/4, so the order of the last two lines needs exact fractions.
  const std::string log = "0/1 on 0 0 60 64\n0/1 on 2 0 64 64\n" + quarter + " off 0\n" + quarter +
                          " off 2\n" + quarter + " on 1 0 62 64\n" + quarter + " on 3 0 65 64\n" +
                          TimeText(ScoreTime(1, 4) + ScoreTime(1, 4 * p1)) + " off 1\n" +
                          TimeText(ScoreTime(1, 4) + ScoreTime(1, 4 * p2)) + " off 3\n";
  EXPECT_EQ(Played(document), log);
}

// A message gives the place of the element at fault, then the text, then the offending value if
// there is one: an empty <divisions/> ends without it. The columns count the markup the helpers
// write too, so changing PartwiseScore or Divisions moves them. After the divisions a note starts
// at column 194; its bad <pitch> is reported at 200, past the six characters of "<note>".
TEST(MusicXmlReader, RefusesWhatCannotBePlayed) {
  struct Case {
    std::string document;
    std::string message;
  };
  const std::string d2 = Divisions(2);
  // The mismatched tag is refused by the XML parser before the reader walks anything, and the end
  // of that message is pugixml's own wording. A <forward> without a duration fails with the same
  // error code as a note, hence the same text.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<score-partwise>\n  <part id=\"P1\"></parts>\n</score-partwise>",
       "error: line 3, column 19: the score is not well-formed XML: Start-end tags mismatch"},
      {"<score-timewise/>",
       "error: line 1, column 1: score-timewise is not converted; export the score as "
       "score-partwise (the usual form): score-timewise"},
      {"<opus/>",
       "error: line 1, column 1: the root element is not score-partwise, so this is no MusicXML "
       "score: opus"},
      {PartwiseScore({Measures({"<attributes><divisions>0</divisions></attributes>"})}),
       "error: line 2, column 157: <divisions> must be a positive number (at most 18 digits): 0"},
      {PartwiseScore({Measures({"<attributes><divisions/></attributes>"})}),
       "error: line 2, column 157: <divisions> must be a positive number (at most 18 digits)"},
      {PartwiseScore(
           {Measures({d2 + "<note><pitch><step>C</step><octave>4</octave></pitch></note>"})}),
       "error: line 2, column 194: a note that is no grace note has no <duration>"},
      {PartwiseScore({Measures({d2 + Note("C4", -2)})}),
       "error: line 2, column 247: a duration must be a number of divisions (at most 18 digits), "
       "not negative: -2"},
      {PartwiseScore({Measures({d2 + "<note><pitch><step>Q</step><octave>4</octave></"
                                     "pitch><duration>1</duration></note>"})}),
       "error: line 2, column 200: a pitch needs a <step> A to G, an integer <octave> and a "
       "numeric "
       "<alter>: Q"},
      {PartwiseScore({Measures({d2 + "<forward/>"})}),
       "error: line 2, column 194: a note that is no grace note has no <duration>"},
  };
  // These cases carry no description, so the document itself identifies a failure.
  for (const Case& c : cases) EXPECT_EQ(Played(c.document), c.message) << c.document;
}

// Uses Conversion directly, because Played returns only the log or an error and would not show a
// warning on a score that is accepted.
TEST(MusicXmlReader, BackupPastTheMeasureStartGoesToTheStartWithAWarning) {
  Conversion conversion;
  Error error;
  // The first measure lasts 4 / (1 * 4) = 1 whole note, so the second starts at 1. Going back 9
  // divisions would lead to 1 - 9/4 = -5/4, before that start.
  ASSERT_TRUE(conversion.Read(
      PartwiseScore({Measures({Divisions(1) + Note("C4", 4),
                               "<backup><duration>9</duration></backup>" + Note("D4", 4)})}),
      &error));
  // ASSERT, as the next check reads the first warning and must not index an empty list.
  ASSERT_EQ(conversion.GetScore().warnings.size(), 1u);
  EXPECT_EQ(conversion.GetScore().warnings[0].Message(),
            "line 2, column 322: <backup> goes back past the start of its measure; it is read as "
            "going back to the start");
  // Sounds are stored in reading order, so index 1 is the D4.
  EXPECT_EQ(conversion.GetScore().sounds[1].onset, ScoreTime(1));
}

// Fractions come out in lowest terms: "-0.25" is read as -25/100 and equals -1/4. Leading zeros do
// not count towards the 18 digits allowed, which twenty nines exceed. A lone "." has no digit and
// a second point is no digit either, so both are refused.
TEST(MusicXmlReader, DecimalsAreReadExactly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t num, den;
  } cases[] = {{"480", true, 480, 1},  {" 1.5 ", true, 3, 2},
               {"-0.25", true, -1, 4}, {"007", true, 7, 1},
               {"0", true, 0, 1},      {"", false, 0, 1},
               {".", false, 0, 1},     {"1e3", false, 0, 1},
               {"1.2.3", false, 0, 1}, {"99999999999999999999", false, 0, 1}};
  for (const Case& c : cases) {
    ScoreTime t;
    EXPECT_EQ(ParseDecimal(c.text, &t), c.ok) << c.text;
    // ParseDecimal writes its result only on success, so the 0 and 1 given for refused texts are
    // placeholders and are not compared.
    if (c.ok) {
      EXPECT_EQ(t, ScoreTime(c.num, c.den)) << c.text;
    }
  }
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
