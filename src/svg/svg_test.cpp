// The pictures, read back with an XML parser: well-formed, one element per
// note with its deviation, the re-pitched pieces of a held note, actions,
// drift lines, lanes named as the reader named the voices, the legend, the
// stop notice past the limits; the tone ladders; the corpus picture; and
// the text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "svg/corpus_picture.h"
#include "svg/score_picture.h"
#include "svg/svg_text.h"
#include "svg/tuning_picture.h"

namespace kvar {
namespace svg {
namespace {

// Held as a 64-bit value so that products such as 64 * kSemitone are formed in 64 bits; where a
// run-time ToneSystem takes them they are narrowed explicitly.
constexpr int64_t kSemitone = Pitch::kUnitsPerSemitone;

// Turns an absolute position in semitones, where 60 is key 60 in equal temperament, into a
// sounding Pitch. Fractions are deviations: At(69.4) is 40 cents above key 69.
Pitch At(double semitones) {
  Pitch p;
  // Must be cleared by hand: the tests use a default Pitch() as the silent one, so without this
  // line each note built here would count as silent.
  p.silent = false;
  // The cast cuts towards zero, so half a unit is added away from zero first to round to the
  // nearest unit. With +0.5 for both signs, -2.7 would become -2 instead of -3.
  p.units = static_cast<int64_t>(semitones * kSemitone + (semitones < 0 ? -0.5 : 0.5));
  return p;
}

// A deviation is given in cents and a key in semitones, hence the division by 100: CentsOff(64,
// -13.69) is At(63.8631).
Pitch CentsOff(int key, double cents) { return At(key + cents / 100.0); }

// ScoreTime counts whole notes, so n/d quarters are n/(4d). That is why quarter 4 appears as "1"
// and quarter 10 as "5/2" in the data-time and data-end attributes, while the texts for the reader
// count in quarters.
ScoreTime Quarters(int64_t n, int64_t d = 1) { return ScoreTime(n, 4 * d); }

// Parses the document and fails the test when it is not well-formed.
pugi::xml_document Parsed(const std::string& svg) {
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(svg.data(), svg.size());
  // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
  // After a failure the caller goes on with whatever was parsed, so further failures in the same
  // test may follow from this one.
  EXPECT_TRUE(result) << result.description() << " at byte " << result.offset;
  return doc;
}

// The nodes are handles into doc, so the document has to outlive them; the tests therefore keep it
// in a variable instead of passing a temporary. Queries must select elements: for an attribute
// match, node() gives an empty node.
std::vector<pugi::xml_node> All(const pugi::xml_document& doc, const std::string& query) {
  std::vector<pugi::xml_node> nodes;
  for (const pugi::xpath_node& n : doc.select_nodes(query.c_str())) nodes.push_back(n.node());
  return nodes;
}

// Equal temperament over 12 keys from anchor, with the anchor moved by cents.
ToneLadder Tempered(int anchor, double anchor_cents = 0) {
  // The period is left at ToneLadder's default, which the pictures are expected to print as 1200
  // cents. Only the tone at the anchor moves, the other eleven stay tempered: Tempered(60, -21.51)
  // starts at 59.7849 and goes on with 61, 62 and so on.
  ToneLadder t;
  t.title = "ET";
  t.anchor = anchor;
  for (int i = 0; i < 12; ++i)
    t.tones.push_back(At(anchor + i + (i == 0 ? anchor_cents / 100 : 0)));
  return t;
}

TEST(SvgText, HelpersAsThePicturesUseThem) {
  struct Case {
    std::string got, expected;
  };
  // Some rows pin choices that are easy to lose. The tie 12.25 goes up to 12.3, where printf-style
  // formatting commonly gives 12.2. Values that round to zero carry no minus sign: -0.04 is "0"
  // and -0.001 cents is "+0.00". ShownLength takes escaped text and counts what a reader sees, so
  // the two bytes of a UTF-8 letter and the five of &amp; count as one each: 6 + 1 + 1 + 1 + 1 + 1
  // + 2 = 13.
  const Case cases[] = {
      {Escaped("a&b<c>\"d\""), "a&amp;b&lt;c&gt;&quot;d&quot;"},
      {Escaped("Dur\xE4nderung"), "Dur\xC3\xA4nderung"},      // Latin-1 made UTF-8
      {Escaped("Dur\xC3\xA4nderung"), "Dur\xC3\xA4nderung"},  // UTF-8 kept
      {Escaped(std::string("a\x01z")), "a\xEF\xBF\xBDz"},     // no control characters in XML
      {Escaped("\x85"), "\xEF\xBF\xBD"},                      // a C1 control is no character
      // Labels of input names: whole up to 80 characters, then cut with an
      // ellipsis at a character, in UTF-8 and in Latin-1.
      {LabelText(std::string(80, 'n')), std::string(80, 'n')},
      {LabelText(std::string(81, 'n')), std::string(80, 'n') + "\xE2\x80\xA6"},
      {LabelText(std::string(79, 'n') + "\xC3\xA4\xC3\xA4"),
       std::string(79, 'n') + "\xC3\xA4\xE2\x80\xA6"},
      {LabelText(std::string(79, 'n') + "\xE4\xE4"), std::string(79, 'n') + "\xE4\xE2\x80\xA6"},
      {Number(12.0), "12"},
      {Number(12.25, 1), "12.3"},
      {Number(-0.04), "0"},
      {Number(1234567.5, 1), "1234567.5"},
      {CentsText(3.914), "+3.91"},
      {CentsText(-17.596), "-17.60"},
      {CentsText(-0.001), "+0.00"},
      {DeviationColour(0, 50), "#ffffff"},
      {DeviationColour(-50, 50), "#2166ac"},
      {DeviationColour(-80, 50), "#2166ac"},
      {DeviationColour(50, 50), "#b2182b"},
      {DeviationColour(17.6, 17.6), "#b2182b"},
      // Full colour at the largest deviation, within 1 and 50 cents.
      {Number(ColourRange(17.6)), "17.6"},
      {Number(ColourRange(50)), "50"},
      {Number(ColourRange(64.5)), "50"},
      {Number(ColourRange(0.3)), "1"},
      {Number(ColourRange(0)), "1"},
      {std::to_string(ShownLength("Sopran \xC3\xA4 &amp; Co")), "13"},
      {std::to_string(ShownLength("GRUNDTON x2 \xE2\x86\x92 D4")), "16"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Two named voices and one the reader left unnamed; a held note re-pitched
// twice, a silent note, a note of no voice; actions and a drifting anchor.
struct Fixture {
  // Both are filled by the constructor and then only read by the tests. The expected values in
  // several tests are worked out from these exact times and cents, so a change here has to be
  // followed there.
  ScoreOutline outline;
  RetuningRecord record;

  Fixture() {
    int soprano = outline.AddVoice("Sopran \xE4");  // Latin-1, as GUIDO files are
    // Gets number 1, which no note uses. The lane must still appear, named "Voice 2" from number +
    // 1.
    outline.AddVoice();
    int bass = outline.AddVoice("Bass & Co");
    // Note 9, started below, is missing here on purpose, so that it falls into the lane for notes
    // of no voice.
    outline.voice_of_note = {{1, soprano}, {2, soprano}, {3, bass}, {4, bass}};
    // Unsorted and with quarter 8 twice, so the drawing has to sort and drop duplicates itself.
    // The line at 0 does not start a second bar: quarter 2 is expected in bar 1 and quarter 4 in
    // bar 2.
    outline.bar_lines = {Quarters(8), ScoreTime(0), Quarters(4), Quarters(8)};  // any order

    RetuningRecorder r;
    // Instruments are numbered from 0 here and from 1 in the picture. Both start tempered, but
    // only instrument 0 gets another tone system later, so only it should have a drift line.
    r.ToneSystemInForce(ScoreTime(0), 0, Tempered(60));
    r.ToneSystemInForce(ScoreTime(0), 1, Tempered(60));
    r.note_started(ScoreTime(0), 1, 0, 64, CentsOff(64, -13.69));
    r.note_started(ScoreTime(0), 3, 1, 48, CentsOff(48, 0));
    r.note_ended(Quarters(2), 1);
    // Starts at the very time note 1 of the same voice ends. This is the note followed through two
    // changes of pitch: it falls by 21.51 cents each time, from 1.96 to -19.55 and then to -41.06.
    r.note_started(Quarters(2), 2, 0, 67, CentsOff(67, 1.96));
    r.action_executed(Quarters(4), 0, "Tonika");
    r.action_executed(Quarters(4), 0, "JUST");
    // The anchor stays key 60 and only its pitch falls. The action label therefore still names c0,
    // while the drift line goes down to -21.51.
    r.ToneSystemInForce(Quarters(4), 0, Tempered(60, -21.51));
    r.note_retuned(Quarters(4), 2, CentsOff(67, -19.55));
    r.note_retuned(Quarters(4), 3, CentsOff(48, 0));  // the same pitch: no new piece
    r.note_retuned(Quarters(6), 2, CentsOff(67, -41.06));
    r.note_started(Quarters(6), 4, 1, 50, Pitch());  // silent
    r.note_started(Quarters(6), 9, 0, 72, CentsOff(72, 0));
    r.note_ended(Quarters(8), 2);
    r.note_ended(Quarters(8), 4);
    r.note_ended(Quarters(9), 9);
    r.note_ended(Quarters(10), 3);
    // Finish comes last because it closes whatever still sounds. Here each note has been ended
    // already, and the record's end is quarter 10, the end of note 3.
    record = r.Finish();
  }
};

TEST(ScorePicture, OneElementPerNoteWithItsDeviationAndPieces) {
  Fixture f;
  pugi::xml_document doc = Parsed(DrawScorePicture("s.gmn with t.klg", f.outline, f.record));
  std::vector<pugi::xml_node> notes = All(doc, "//*[@class='note']");
  // ASSERT, since the loop below uses the index of a note to read expected[], which has five
  // entries. The order is that of the reports, 1, 3, 2, 4, 9, not that of the ids.
  ASSERT_EQ(notes.size(), 5u);
  struct Expected {
    const char* id;
    const char* cents;  // of the first piece; "" for a silent note
    std::vector<std::string> pieces;
  };
  const Expected expected[] = {
      {"1", "-13.69", {"-13.69"}},
      {"3", "+0.00", {"+0.00"}},
      {"2", "+1.96", {"+1.96", "-19.55", "-41.06"}},
      {"4", "", {}},
      {"9", "+0.00", {"+0.00"}},
  };
  for (size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(notes[i].attribute("data-id").value(), expected[i].id);
    // A silent note has no data-cents attribute. pugixml returns an empty string for the value of
    // a missing attribute, which matches the "" in the table.
    EXPECT_STREQ(notes[i].attribute("data-cents").value(), expected[i].cents);
    EXPECT_FALSE(std::string(notes[i].attribute("data-info").value()).empty());
    std::vector<std::string> pieces;
    // A note comes in two shapes: a single rect that is itself the note, or a group with one rect
    // for each piece. This branch reads the first shape and the loop below the second; a silent
    // note adds nothing in either.
    if (std::string(notes[i].name()) == "rect" && notes[i].attribute("data-cents"))
      pieces.push_back(notes[i].attribute("data-cents").value());
    for (pugi::xml_node rect : notes[i].children("rect"))
      if (rect.attribute("data-cents")) pieces.push_back(rect.attribute("data-cents").value());
    EXPECT_EQ(pieces, expected[i].pieces);
  }
  // The held note: its pieces follow each other, joined by two steps.
  std::vector<pugi::xml_node> held = All(doc, "//g[@data-id='2']/rect");
  ASSERT_EQ(held.size(), 3u);
  // Each piece has to end exactly where the next begins, otherwise a held note would show gaps or
  // overlaps at its changes of pitch.
  for (size_t k = 1; k < held.size(); ++k)
    EXPECT_DOUBLE_EQ(
        held[k - 1].attribute("x").as_double() + held[k - 1].attribute("width").as_double(),
        held[k].attribute("x").as_double());
  // SVG's y grows downwards, so the sharper first piece at +1.96 cents has the smaller y than the
  // last at -41.06.
  EXPECT_LT(held[0].attribute("y").as_double(),
            held[2].attribute("y").as_double());  // flatter: lower
  EXPECT_EQ(All(doc, "//g[@data-id='2']/line").size(), 2u);
  // notes[1] is the note with id 3, which ends at quarter 10, so 10/4 = 5/2 in whole notes.
  EXPECT_STREQ(notes[1].attribute("data-end").value(), "5/2");
  EXPECT_STREQ(notes[3].attribute("data-silent").value(), "1");
  // The tooltip counts time in quarters and instruments from 1, and the Latin-1 name comes out as
  // UTF-8. The first piece gives the whole span of the note; each later piece adds only its
  // starting time and cents.
  EXPECT_EQ(std::string(notes[2].attribute("data-info").value()),
            "g0 (key 67), Sopran \xC3\xA4, instrument 1: quarter 2 to 8, +1.96 cents; from 4: "
            "-19.55 cents; from 6: -41.06 cents");
}

TEST(ScorePicture, LanesActionsBarsDriftAndLegend) {
  Fixture f;
  pugi::xml_document doc = Parsed(DrawScorePicture("s.gmn", f.outline, f.record));
  std::vector<std::string> lanes;
  for (pugi::xml_node lane : All(doc, "//g[@class='lane']"))
    lanes.push_back(lane.attribute("data-name").value());
  // The lanes come in the order of the voice numbers, with the lane for notes of no voice last.
  // The unnamed voice keeps its place although it has no note.
  EXPECT_EQ(lanes, (std::vector<std::string>{"Sopran \xC3\xA4", "Voice 2", "Bass & Co",
                                             "Notes of no voice"}));

  std::vector<pugi::xml_node> actions = All(doc, "//text[@class='action small']");
  // Two actions ran at quarter 4 on the same instrument, and they share one label instead of being
  // written over each other.
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_STREQ(actions[0].attribute("data-names").value(), "Tonika, JUST");
  EXPECT_STREQ(actions[0].attribute("data-time").value(), "1");
  EXPECT_STREQ(actions[0].child_value(), "Tonika, JUST \xE2\x86\x92 c0");
  EXPECT_EQ(All(doc, "//path[@class='action-lines']").size(), 1u);
  EXPECT_STREQ(actions[0].attribute("data-info").value(),
               "quarter 4, bar 2, instrument 1: Tonika, JUST; anchor c0 (key 60)");

  // Four times were given, three of them different (0, 4 and 8), and two lines are expected.
  EXPECT_EQ(All(doc, "//g[@class='bar-lines']/line").size(), 2u);

  // Instrument 1 retunes and gets a line; instrument 2 stays tempered.
  std::vector<pugi::xml_node> drift = All(doc, "//g[@class='drift']");
  ASSERT_EQ(drift.size(), 1u);
  EXPECT_STREQ(drift[0].attribute("data-instrument").value(), "1");
  std::vector<std::string> marks;
  for (pugi::xml_node c : drift[0].children("circle"))
    marks.push_back(c.attribute("data-cents").value());
  // One mark for each tone system recorded for the instrument: tempered at the start, 21.51 cents
  // flat from quarter 4.
  EXPECT_EQ(marks, (std::vector<std::string>{"+0.00", "-21.51"}));
  EXPECT_EQ(All(doc, "//g[@class='drift']/polyline").size(), 1u);

  std::vector<pugi::xml_node> legend = All(doc, "//g[@class='legend']");
  ASSERT_EQ(legend.size(), 1u);
  // The range is the largest deviation of any piece, not just of the notes' first pieces: -41.06
  // is the third pitch of note 2. Being under 50 cents it is used as it is.
  EXPECT_STREQ(legend[0].attribute("data-range").value(), "41.06");  // the flattest note
  EXPECT_EQ(All(doc, "//g[@class='legend']//stop").size(), 11u);
  // The fixture is far below the default limits, so the picture is complete and must not carry a
  // stop notice.
  EXPECT_TRUE(All(doc, "//g[@class='stop']").empty());
}

TEST(ScorePicture, RecorderKeepsOnlyWhatSounds) {
  RetuningRecorder r;
  r.note_started(ScoreTime(0), 5, 0, 60, CentsOff(60, 0));
  // A change at the very time a note starts replaces the pitch of its first piece instead of
  // adding one, so the single piece expected below has 10 cents and not 0.
  r.note_retuned(ScoreTime(0), 5, CentsOff(60, 10));  // re-pitched as it starts
  // This piece would begin at quarter 1 and is undone at quarter 1 by the next call. It has no
  // length, so it has to vanish, and the pieces on both sides of it, equal in pitch, have to
  // become one.
  r.note_retuned(Quarters(1), 5, CentsOff(60, -5));
  r.note_retuned(Quarters(1), 5, CentsOff(60, 10));      // back at once: one piece
  r.note_retuned(Quarters(2), 5, CentsOff(60, 10.004));  // a rounding away: the same
  // Reports about a note that is not sounding, here one never started and below one already ended,
  // must be ignored: they may neither fail nor create a note.
  r.note_retuned(Quarters(1), 7, CentsOff(60, 3));       // never started
  r.note_ended(Quarters(1), 8);
  // Left sounding on purpose. Finish has to end it at the latest time reported, quarter 5, while
  // its ended flag stays false.
  r.note_started(Quarters(2), 6, 3, 62, CentsOff(62, 0));  // never ended
  r.note_ended(Quarters(3), 5);
  r.note_retuned(Quarters(4), 5, CentsOff(60, 0));  // after its end
  r.note_started(Quarters(4), 10, 0, 64, CentsOff(64, 0));
  // A piece starting as its note ends would have no length, so the note has to keep only its first
  // piece.
  r.note_retuned(Quarters(5), 10, CentsOff(64, -20));  // as it ends: no piece
  r.note_ended(Quarters(5), 10);
  r.action_executed(Quarters(5), 3, "X");
  r.ToneSystemInForce(Quarters(5), 3, Tempered(60));
  r.ToneSystemInForce(Quarters(5), 2, Tempered(62));
  // Another instrument's tone system was reported in between, so looking at the last entry alone
  // would not find the one to replace. The replacement keeps the old position: index 0 then holds
  // anchor 67, index 1 instrument 2 and index 2 the run-time system below.
  r.ToneSystemInForce(Quarters(5), 3, Tempered(67, 5));  // replaces the first at that time
  // As the engine reports it: the run-time tone system, a tone of 0 silent.
  ToneSystem runtime{};
  runtime.anchor = 62;
  runtime.width = 3;
  runtime.period = static_cast<int32_t>(3 * kSemitone);
  runtime.tone[0] = 0;
  // The tone belongs to key 63, the anchor plus 1. The anchor's own tone is silent, so the
  // deviation recorded for this system is expected to be the -10 cents of this one.
  runtime.tone[1] = static_cast<int32_t>(63 * kSemitone - kSemitone / 10);  // 10 cents flat
  runtime.tone[2] = static_cast<int32_t>(64 * kSemitone);
  r.tone_system_changed(Quarters(5), 4, runtime);
  RetuningRecord record = r.Finish();
  // The notes are 5, 6 and 10 in the order they started. The stray reports for 7 and 8 must not
  // have added any.
  ASSERT_EQ(record.notes.size(), 3u);
  EXPECT_EQ(record.notes[2].pieces.size(), 1u);
  ASSERT_EQ(record.notes[0].pieces.size(), 1u);
  EXPECT_EQ(record.notes[0].pieces[0].pitch, CentsOff(60, 10));
  EXPECT_EQ(record.notes[0].end, Quarters(3));
  EXPECT_TRUE(record.notes[1].pieces.size() == 1 && !record.notes[1].ended);
  EXPECT_EQ(record.notes[1].end, Quarters(5));
  EXPECT_EQ(record.end, Quarters(5));
  ASSERT_EQ(record.tone_systems.size(), 3u);
  EXPECT_EQ(record.tone_systems[2].anchor, 62);
  EXPECT_EQ(record.tone_systems[2].width, 3);
  // The small tolerance allows for kSemitone / 10 being an integer division, which may drop a
  // fraction of a unit.
  EXPECT_NEAR(record.tone_systems[2].anchor_cents, -10, 1e-4);  // from the first tone sounding
  EXPECT_NEAR(record.tone_systems[2].period_cents, 300, 1e-9);
  EXPECT_EQ(record.tone_systems[0].anchor, 67);
  EXPECT_NEAR(record.tone_systems[0].anchor_cents, 5, 1e-4);
  // An anchor 5 cents off is enough to make the system count as not tempered, although its other
  // eleven tones are.
  EXPECT_FALSE(record.tone_systems[0].equal_tempered);
  EXPECT_TRUE(record.tone_systems[1].equal_tempered);
}

TEST(ScorePicture, PastTheLimitsTheBeginningAndWhereItStops) {
  ScoreOutline outline;
  outline.AddVoice("Only");
  RetuningRecorder r;
  // One voice with a note on each quarter from 0 to 99, and actions at quarters 5, 15, 25 and so
  // on to 95. With one note per quarter, the quarter where a picture stops is also the number of
  // notes it draws.
  for (NoteId id = 0; id < 100; ++id) {
    outline.voice_of_note[id] = 0;
    // Lines fall at quarters 4, 8 and so on to 100. That makes 25 lines, so quarter 100 stands in
    // bar 26, as the stop notice is expected to say.
    if (id % 4 == 3) outline.bar_lines.push_back(Quarters(id + 1));
    r.note_started(Quarters(id), id, 0, 60 + id % 12, CentsOff(60 + id % 12, id % 7));
    r.note_ended(Quarters(id + 1), id);
    if (id % 10 == 5) r.action_executed(Quarters(id), 0, "A" + std::to_string(id));
  }
  RetuningRecord record = r.Finish();
  struct Case {
    PictureLimits limits;
    size_t notes, actions;
    const char* stop;
  };
  PictureLimits by_notes, by_actions, by_width;
  by_notes.max_notes = 10;
  by_actions.max_actions = 3;
  by_width.max_width = 64 + 40 + 560 + 36 * 40;  // 40 quarters at the narrowest scale
  // A picture stops where the first item too many begins. With 10 notes allowed, the eleventh
  // starts at quarter 10, which is 10/4 = 5/2, and only the action at 5 comes before it. With 3
  // actions allowed, the fourth is at quarter 35, which is 35/4, leaving 35 notes. The width holds
  // 40 quarters, which is 10 whole notes, and the actions at 5, 15, 25 and 35.
  const Case cases[] = {
      {by_notes, 10, 1, "5/2"},
      {by_actions, 35, 3, "35/4"},
      {by_width, 40, 4, "10"},
      {PictureLimits(), 100, 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    pugi::xml_document doc = Parsed(DrawScorePicture("big", outline, record, c.limits));
    EXPECT_EQ(All(doc, "//*[@class='note']").size(), c.notes);
    // A recorder under the same limits keeps only what is drawn, to the same picture.
    RetuningRecorder limited(c.limits);
    // The same reports in the same order as above, this time through a recorder that knows the
    // limits and drops what the picture cannot use.
    for (NoteId id = 0; id < 100; ++id) {
      limited.note_started(Quarters(id), id, 0, 60 + id % 12, CentsOff(60 + id % 12, id % 7));
      limited.note_ended(Quarters(id + 1), id);
      if (id % 10 == 5) limited.action_executed(Quarters(id), 0, "A" + std::to_string(id));
    }
    RetuningRecord kept = limited.Finish();
    EXPECT_EQ(kept.note_count, 100u);
    // One note more than may be drawn is kept, because its start is the time at which the picture
    // stops. For the limit of 10 that is 11; under the larger limits all 100 are kept.
    EXPECT_EQ(kept.notes.size(), std::min<size_t>(100, c.limits.max_notes + 1));
    EXPECT_EQ(kept.actions.size(), std::min<size_t>(10, c.limits.max_actions + 1));
    // Compared as whole strings, so the stop notice has to agree too. It names the total number of
    // notes and the end of the music, which the limited recorder must have gone on tracking after
    // it ceased to keep notes.
    EXPECT_EQ(DrawScorePicture("big", outline, kept, c.limits),
              DrawScorePicture("big", outline, record, c.limits));
    EXPECT_EQ(All(doc, "//text[@class='action small']").size(), c.actions);
    std::vector<pugi::xml_node> stop = All(doc, "//g[@class='stop']");
    // A null stop marks the case with the default limits, where everything fits and there is no
    // notice to look at.
    if (!c.stop) {
      EXPECT_TRUE(stop.empty());
      continue;
    }
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_STREQ(stop[0].attribute("data-time").value(), c.stop);
    std::string text;
    for (pugi::xml_node t : stop[0].children("text")) text += std::string(t.child_value()) + "\n";
    EXPECT_NE(text.find("The picture stops here"), std::string::npos) << text;
    EXPECT_NE(text.find("The music goes on to quarter 100 (bar 26)."), std::string::npos) << text;
    EXPECT_NE(text.find("Drawn: " + std::to_string(c.notes) + " of 100 notes"), std::string::npos)
        << text;
    // Nothing is drawn beyond the stop.
    double stop_x = stop[0].child("line").attribute("x1").as_double();
    // The axis descendant-or-self catches both shapes of a note, the lone rect and the rects
    // inside a group. The small tolerance only absorbs floating-point error in x plus width.
    for (pugi::xml_node rect : All(doc, "//*[@class='note']/descendant-or-self::rect"))
      EXPECT_LE(rect.attribute("x").as_double() + rect.attribute("width").as_double(),
                stop_x + 1e-9);
  }
}

TEST(ScorePicture, ManyVoicesAndFarKeysStayWithinTheHeight) {
  ScoreOutline outline;
  RetuningRecorder r;
  for (NoteId id = 0; id < 300; ++id) {
    // Each note gets a voice of its own, which makes 300 lanes. With the lane added below there
    // are 301 lanes but 302 notes.
    outline.voice_of_note[id] = outline.AddVoice();
    r.note_started(ScoreTime(0), id, 0, 60, CentsOff(60, 0));
  }
  // One voice whose keys lie 30,000 apart.
  outline.voice_of_note[300] = outline.voice_of_note[301] = outline.AddVoice("Far");
  r.note_started(ScoreTime(0), 300, 0, 0, CentsOff(0, 0));
  r.note_started(ScoreTime(0), 301, 0, 30000, CentsOff(30000, 0));
  // No note was ended and all of them start at 0, so Finish ends them at 0 too. Notes without
  // length must still be drawn, as the counts below require.
  RetuningRecord record = r.Finish();
  PictureLimits limits;
  limits.max_height = 4000;
  pugi::xml_document doc = Parsed(DrawScorePicture("tall", outline, record, limits));
  const size_t lanes = All(doc, "//g[@class='lane']").size();
  // Only loose bounds, so that a small change in the height of a lane does not break the test. The
  // exact numbers are checked through the notice instead.
  EXPECT_GT(lanes, 50u);
  EXPECT_LT(lanes, 100u);
  // Holds because the lane with two notes is the last one and is cut off, so each lane drawn holds
  // exactly one note.
  EXPECT_EQ(All(doc, "//*[@class='note']").size(), lanes);
  std::vector<pugi::xml_node> notice = All(doc, "//text[@class='stop']");
  ASSERT_EQ(notice.size(), 1u);
  // The lanes left out include the one with two notes, so the number of notes missing is one more
  // than the number of lanes missing.
  EXPECT_EQ(std::string(notice[0].child_value()),
            "The picture stops here: " + std::to_string(301 - lanes) + " more lanes (" +
                std::to_string(302 - lanes) +
                " notes) are left out; a picture taller than 4000 pixels would no longer open "
                "quickly.");
  EXPECT_LE(doc.child("svg").attribute("height").as_double(), 4000 + 60);

  limits.max_height = 1e9;
  // Assigning to doc discards the earlier document, and with it the nodes held in notice, which
  // must not be used from here on.
  doc = Parsed(DrawScorePicture("tall", outline, record, limits));
  pugi::xml_node far = All(doc, "//g[@class='lane'][@data-name='Far']/rect")[0];
  // The bound is 1306 pixels. The keys of this lane span 30,000, so even one pixel for each key
  // would go far beyond it; the height has to be capped instead of following the span.
  EXPECT_LE(far.attribute("height").as_double(), 160 * 8 + 26);
  EXPECT_TRUE(All(doc, "//text[@class='stop']").empty());
}

// The texts of the nodes a query finds, in document order.
std::vector<std::string> Texts(const pugi::xml_document& doc, const std::string& query) {
  // child_value gives only the first text inside a node, with entities already decoded. Expected
  // strings are therefore written with a plain & and not as &amp;.
  std::vector<std::string> found;
  for (pugi::xml_node n : All(doc, query)) found.push_back(n.child_value());
  return found;
}

TEST(ScorePicture, NoteNamesInBothNamings) {
  Fixture f;
  struct Case {
    NoteNaming naming;
    std::vector<std::string> rows;  // the named rows of the lanes, top down
    std::string note_info, drift_info;
  };
  // The named rows are keys 64, 48 and 72, one for each lane that has notes; the empty "Voice 2"
  // contributes none. Scientific naming puts its own name in front of the score's name, with key
  // 60 being C4 and c0.
  const Case cases[] = {
      {NoteNaming::Score,
       {"e0", "c-1", "c1"},
       "g0 (key 67), Sopran \xC3\xA4, instrument 1: quarter 2 to 8, +1.96 cents; from 4: -19.55 "
       "cents; from 6: -41.06 cents",
       "quarter 4, bar 2: anchor c0 (key 60) -21.51 cents; 12 tones, period 1200 cents"},
      {NoteNaming::Scientific,
       {"E4 / e0", "C3 / c-1", "C5 / c1"},
       "G4 / g0 (key 67), Sopran \xC3\xA4, instrument 1: quarter 2 to 8, +1.96 cents; from 4: "
       "-19.55 cents; from 6: -41.06 cents",
       "quarter 4, bar 2: anchor C4 / c0 (key 60) -21.51 cents; 12 tones, period 1200 cents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.naming));
    pugi::xml_document doc =
        Parsed(DrawScorePicture("s.gmn", f.outline, f.record, PictureLimits(), c.naming));
    EXPECT_EQ(Texts(doc, "//g[@id='key-column']/text[contains(@class,'key-name')]"), c.rows);
    EXPECT_STREQ(All(doc, "//*[@data-id='2']")[0].attribute("data-info").value(),
                 c.note_info.c_str());
    // Index 1 is the second mark, at quarter 4, where the anchor first departs from equal
    // temperament.
    EXPECT_STREQ(All(doc, "//g[@class='drift']/circle")[1].attribute("data-info").value(),
                 c.drift_info.c_str());
  }
}

// One name in a row is written once with its count; each label ends with
// the anchor of the tone system the actions leave, where one is recorded.
TEST(ScorePicture, MergedActionLabelsSayTheNewAnchor) {
  ScoreOutline outline;
  outline.voice_of_note[1] = outline.AddVoice("V");
  RetuningRecorder r;
  r.note_started(ScoreTime(0), 1, 0, 60, CentsOff(60, 0));
  // The last GRUNDTON is separated from the run of three by X, so it must stay on its own and not
  // turn the count into x4.
  for (const char* name : {"ADAPTIV", "REIN", "GRUNDTON", "GRUNDTON", "GRUNDTON", "X", "GRUNDTON"})
    r.action_executed(ScoreTime(0), 0, name);
  r.ToneSystemInForce(ScoreTime(0), 0, Tempered(60));
  r.ToneSystemInForce(ScoreTime(0), 0, Tempered(62, 3.91));  // the last at the instant counts
  // At quarter 2 instrument 1 has no tone system recorded, so its label must end after the count,
  // without an arrow and without a data-anchor attribute.
  for (int i = 0; i < 12; ++i) r.action_executed(Quarters(2), 1, "GRUNDTON");  // no tone system
  r.action_executed(Quarters(4), 0, "GRUNDTON");
  // Reported at the same time as instrument 0's action but for instrument 1. A lookup by time
  // alone would wrongly label that action with key 50 instead of 67.
  r.ToneSystemInForce(Quarters(4), 1, Tempered(50));  // another instrument's
  r.ToneSystemInForce(Quarters(4), 0, Tempered(67, 5.87));
  r.note_ended(Quarters(6), 1);
  RetuningRecord record = r.Finish();
  struct Case {
    NoteNaming naming;
    std::vector<std::string> labels;
    std::string first_info;
  };
  const Case cases[] = {
      {NoteNaming::Score,
       {"ADAPTIV, REIN, GRUNDTON x3, X, GRUNDTON \xE2\x86\x92 d0", "GRUNDTON x12",
        "GRUNDTON \xE2\x86\x92 g0"},
       "quarter 0, bar 1, instrument 1: ADAPTIV, REIN, GRUNDTON x3, X, GRUNDTON; anchor d0 (key "
       "62)"},
      {NoteNaming::Scientific,
       {"ADAPTIV, REIN, GRUNDTON x3, X, GRUNDTON \xE2\x86\x92 D4", "GRUNDTON x12",
        "GRUNDTON \xE2\x86\x92 G4"},
       "quarter 0, bar 1, instrument 1: ADAPTIV, REIN, GRUNDTON x3, X, GRUNDTON; anchor D4 / d0 "
       "(key 62)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.naming));
    pugi::xml_document doc =
        Parsed(DrawScorePicture("s", outline, record, PictureLimits(), c.naming));
    std::vector<pugi::xml_node> actions = All(doc, "//text[@class='action small']");
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(Texts(doc, "//text[@class='action small']"), c.labels);
    EXPECT_STREQ(actions[0].attribute("data-info").value(), c.first_info.c_str());
    // The figures keep every name as it ran.
    EXPECT_STREQ(actions[0].attribute("data-names").value(),
                 "ADAPTIV, REIN, GRUNDTON, GRUNDTON, GRUNDTON, X, GRUNDTON");
    EXPECT_STREQ(actions[0].attribute("data-anchor").value(), "62");
    // A missing attribute converts to false in pugixml, so this checks that data-anchor is absent
    // and not merely empty.
    EXPECT_FALSE(actions[1].attribute("data-anchor"));
    EXPECT_STREQ(actions[2].attribute("data-anchor").value(), "67");
  }
  // A label reaching past the music widens the picture rather than being cut.
  pugi::xml_document doc = Parsed(DrawScorePicture("s", outline, record));
  const double width = doc.child("svg").attribute("width").as_double();
  // Estimates each label at 6.2 pixels a character from its start. ShownLength counts the three
  // bytes of the arrow as one character, so the estimate follows what is seen.
  for (pugi::xml_node a : All(doc, "//text[@class='action small']"))
    EXPECT_LT(a.attribute("x").as_double() + 6.2 * ShownLength(a.child_value()), width);
}

// Full colour at the largest deviation drawn, at 50 cents at the most and
// 1 cent at the least, the number printed at the ends of the legend.
TEST(ScorePicture, LegendReachesFullColourAtTheLargestDeviation) {
  struct Case {
    double sharpest, flattest;
    const char* range;
    std::vector<std::string> ticks;
    std::string caption;
    const char* sharpest_colour;
  };
  // The ticks are the ends, their halves to one decimal and zero: 15.64 / 2 = 7.82 gives 7.8. Only
  // a deviation beyond 50 turns the ends into "<= -50" and ">= +50"; one of exactly 50 does not.
  // The captions are split after \xB1 because a hex escape takes every hex digit that follows, so
  // the digits of the number would be read as part of it.
  const Case cases[] = {
      {17.6,
       -3.91,
       "17.6",
       {"-17.6", "-8.8", "0", "+8.8", "+17.6"},
       "full colour at \xC2\xB1"
       "17.6, the largest deviation",
       "#b2182b"},
      {5.87,
       -15.64,
       "15.64",
       {"-15.64", "-7.8", "0", "+7.8", "+15.64"},
       "full colour at \xC2\xB1"
       "15.64, the largest deviation",
       "#e2a8af"},
      {64.52,
       -21.51,
       "50",
       {"<= -50", "-25", "0", "+25", ">= +50"},
       "full colour from \xC2\xB1"
       "50 on (largest deviation \xC2\xB1"
       "64.52)",
       "#b2182b"},
      {50,
       0,
       "50",
       {"-50", "-25", "0", "+25", "+50"},
       "full colour at \xC2\xB1"
       "50, the largest deviation",
       "#b2182b"},
      {0.3,
       0,
       "1",
       {"-1", "-0.5", "0", "+0.5", "+1"},
       "full colour at \xC2\xB1"
       "1 (largest deviation \xC2\xB1"
       "0.3)",
       "#e8babf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ScoreOutline outline;
    // Both notes share one voice; the legend must take the larger absolute deviation of the two,
    // whether it is the sharp or the flat one.
    outline.voice_of_note[1] = outline.voice_of_note[2] = outline.AddVoice();
    RetuningRecorder r;
    r.note_started(ScoreTime(0), 1, 0, 64, CentsOff(64, c.sharpest));
    r.note_started(ScoreTime(0), 2, 0, 60, CentsOff(60, c.flattest));
    RetuningRecord record = r.Finish();
    pugi::xml_document doc = Parsed(DrawScorePicture("s", outline, record));
    pugi::xml_node legend = All(doc, "//g[@class='legend']")[0];
    EXPECT_STREQ(legend.attribute("data-range").value(), c.range);
    // The class is matched as a whole string, so the caption, whose class is "small full-colour",
    // does not slip in among the ticks.
    EXPECT_EQ(Texts(doc, "//g[@class='legend']/text[@class='small']"), c.ticks);
    EXPECT_EQ(Texts(doc, "//g[@class='legend']/text[@class='small full-colour']"),
              std::vector<std::string>{c.caption});
    // The note is never retuned, so it is a single rect carrying both the id and the colour. Its
    // colour is in proportion to the range: 17.6 of 17.6 is full red, 5.87 of 15.64 a paler tint.
    EXPECT_STREQ(All(doc, "//rect[@data-id='1']")[0].attribute("fill").value(), c.sharpest_colour);
  }
}

// The drift line is drawn on an axis of its own range, 100 pixels high,
// its ends and marks at whole steps, the marks named in cents.
TEST(ScorePicture, DriftAxisScaledToItsOwnRange) {
  struct Case {
    std::vector<double> anchors;  // the anchor's deviations in turn
    const char *low, *high, *step;
    std::vector<std::string> marks;
  };
  // The ends are whole steps at or beyond the extremes: -64.52 with a step of 20 goes to -80, and
  // 3.91 with a step of 1 goes to 4. In the last case the anchors lie only 0.5 cents apart. Two
  // cents around their middle, 15.89, reach from 14.89 to 16.89, which whole steps of 0.5 take out
  // to 14.5 and 17.
  const Case cases[] = {
      // Three times round the drift cycle of the guide.
      {{0, -21.51, -43.01, -64.52}, "-80", "0", "20", {"0", "-20", "-40", "-60", "-80"}},
      // The adaptive example.
      {{0, 3.91, 1.96, 0}, "0", "4", "1", {"+4", "+3", "+2", "+1", "0"}},
      {{-150, 120}, "-200", "200", "100", {"+200", "+100", "0", "-100", "-200"}},
      // A steady anchor off equal temperament is not magnified past 2 cents.
      {{15.64, 16.14}, "14.5", "17", "0.5", {"+17", "+16.5", "+16", "+15.5", "+15", "+14.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    ScoreOutline outline;
    outline.voice_of_note[1] = outline.AddVoice();
    RetuningRecorder r;
    r.note_started(ScoreTime(0), 1, 0, 60, CentsOff(60, 0));
    for (size_t i = 0; i < c.anchors.size(); ++i)
      r.ToneSystemInForce(Quarters(static_cast<int64_t>(i)), 0, Tempered(60, c.anchors[i]));
    // The note lasts one quarter beyond the last tone system, so that each change of the anchor
    // lies within the music.
    r.note_ended(Quarters(static_cast<int64_t>(c.anchors.size())), 1);
    RetuningRecord record = r.Finish();
    pugi::xml_document doc = Parsed(DrawScorePicture("s", outline, record));
    std::vector<pugi::xml_node> drift = All(doc, "//g[@class='drift']");
    ASSERT_EQ(drift.size(), 1u);
    EXPECT_STREQ(drift[0].attribute("data-low").value(), c.low);
    EXPECT_STREQ(drift[0].attribute("data-high").value(), c.high);
    EXPECT_STREQ(drift[0].attribute("data-step").value(), c.step);
    EXPECT_EQ(Texts(doc, "//g[@id='key-column']/text[contains(@class,'drift-mark')]"), c.marks);
    // The line's marks lie at their deviations on the 100 pixels of the axis.
    const double low = std::stod(c.low), high = std::stod(c.high);
    std::vector<pugi::xml_node> circles = All(doc, "//g[@class='drift']/circle");
    ASSERT_GE(circles.size(), 2u);
    const double first = circles.front().attribute("cy").as_double();
    // Measured from the first mark, so the test need not know where the axis stands on the page.
    // In the first case -21.51 lies 21.51 / 80 * 100 = 26.9 pixels below 0; lower pitch means
    // larger cy. The tolerance leaves room for rounded coordinates.
    for (size_t i = 1; i < circles.size(); ++i)
      EXPECT_NEAR(circles[i].attribute("cy").as_double() - first,
                  (c.anchors[0] - c.anchors[i]) / (high - low) * 100, 0.06);
  }
}

TEST(ScorePicture, NoteTableUpTo2000Notes) {
  // The fixture's notes, in the order they start.
  Fixture f;
  pugi::xml_document doc = Parsed(DrawScorePicture("s", f.outline, f.record));
  // The columns line up by characters, not bytes: the name with the two-byte letter is padded to
  // the same 19 places as the others. Later pitches of a note follow in its own row, and a silent
  // note says so in place of cents.
  EXPECT_EQ(
      Texts(doc, "//g[@class='note-table']/text[@class='mono']"),
      (std::vector<std::string>{
          "  1        0  Sopran \xC3\xA4           e0    -13.69",
          "  1        0  Bass & Co          c-1   +0.00",
          "  1        2  Sopran \xC3\xA4           g0    +1.96; from 4: -19.55; from 6: -41.06",
          "  2        6  Bass & Co          d-1   silent",
          "  2        6  Notes of no voice  c1    +0.00",
      }));
  EXPECT_EQ(Texts(doc, "//g[@class='note-table']/text[@class='mono table-head']"),
            std::vector<std::string>{"bar  quarter  lane               note  cents"});

  // Up to 2,000 notes drawn the table lists them all; beyond it is left
  // out, and a line says so.
  for (NoteId notes : {NoteId(2000), NoteId(2001)}) {
    SCOPED_TRACE(notes);
    ScoreOutline outline;
    outline.AddVoice("Only");
    RetuningRecorder r;
    for (NoteId id = 0; id < notes; ++id) {
      outline.voice_of_note[id] = 0;
      r.note_started(Quarters(id), id, 0, 60 + id % 12, CentsOff(60 + id % 12, id % 7));
      r.note_ended(Quarters(id + 1), id);
    }
    RetuningRecord record = r.Finish();
    pugi::xml_document big = Parsed(DrawScorePicture("big", outline, record));
    const size_t rows = All(big, "//g[@class='note-table']/text[@class='mono']").size();
    const std::vector<std::string> missing = Texts(big, "//text[@class='caption no-note-table']");
    // The limit is inclusive: 2000 notes still get the table, and 2001 is the first number that
    // replaces it with the sentence.
    if (notes <= 2000) {
      EXPECT_EQ(rows, 2000u);
      EXPECT_STREQ(All(big, "//g[@class='note-table']")[0].attribute("data-notes").value(), "2000");
      EXPECT_TRUE(missing.empty());
    } else {
      EXPECT_EQ(rows, 0u);
      EXPECT_EQ(missing, std::vector<std::string>{
                             "Each note's figures show when the pointer is over it; a table of "
                             "them is drawn for pictures of up to 2000 notes, and this one draws "
                             "2001."});
    }
  }
}

// Each lane's name stands in the key column, which the script keeps in
// view, and again along the lane and at its right edge for a reader of
// the picture without the script.
// A part name of megabytes (a score may hold one) is shown cut, so that
// the picture does not hold it again at every place a lane name stands.
TEST(ScorePicture, HugeNamesAreShownCut) {
  ScoreOutline outline;
  outline.voice_of_note[1] = outline.AddVoice(std::string(1 << 20, 'n'));
  RetuningRecorder r;
  r.note_started(ScoreTime(0), 1, 0, 60, CentsOff(60, 0));
  // Names of actions come from the input just like those of voices, so they have to be cut as
  // well.
  r.action_executed(ScoreTime(0), 0, std::string(1 << 20, 'A'));
  // A long note makes a wide lane, where the name is repeated along the way; each repeat would add
  // to the size if it held the whole name.
  r.note_ended(Quarters(200), 1);
  const std::string svg = DrawScorePicture("s", outline, r.Finish());
  // Each of the two names is 1,048,576 bytes long, so a single uncut copy anywhere, be it in a
  // label or in an attribute, would break this bound.
  EXPECT_LT(svg.size(), 200000u);
  pugi::xml_document doc = Parsed(svg);
  EXPECT_EQ(Texts(doc, "//g[@id='key-column']/text[@class='lane-name']"),
            (std::vector<std::string>{std::string(80, 'n') + "\xE2\x80\xA6"}));
}

TEST(ScorePicture, LaneNamesKeptInViewAndAtTheRightEdge) {
  ScoreOutline outline;
  outline.voice_of_note[1] = outline.AddVoice("Long");
  outline.voice_of_note[2] = outline.AddVoice("Short");
  RetuningRecorder r;
  r.note_started(ScoreTime(0), 1, 0, 60, CentsOff(60, 0));
  r.note_started(ScoreTime(0), 2, 0, 62, CentsOff(62, 0));
  // This voice falls silent early, but the width of the lanes follows the end of the whole score,
  // so the other note alone makes them long.
  r.note_ended(Quarters(1), 2);
  r.note_ended(Quarters(200), 1);  // 200 quarters at 36 pixels
  RetuningRecord record = r.Finish();
  const std::string svg = DrawScorePicture("s", outline, record);
  pugi::xml_document doc = Parsed(svg);
  EXPECT_EQ(Texts(doc, "//g[@id='key-column']/text[@class='lane-name']"),
            (std::vector<std::string>{"Long", "Short"}));
  std::vector<pugi::xml_node> repeats =
      All(doc, "//g[@class='lane'][@data-name='Long']/text[@class='lane-name name-repeat']");
  // The name is repeated at 1600, 3200, 4800 and 6400, the multiples that fit into 7200, and once
  // more at the right edge, which makes five.
  ASSERT_EQ(repeats.size(), 5u);  // every 1600 pixels of 7200, and at the right edge
  const double right = All(doc, "//g[@class='lane']/rect")[0].attribute("x").as_double() +
                       All(doc, "//g[@class='lane']/rect")[0].attribute("width").as_double();
  EXPECT_STREQ(repeats.back().attribute("text-anchor").value(), "end");
  // The last repeat is aligned by its end, so its x is where the text stops, 4 pixels inside the
  // lane.
  EXPECT_DOUBLE_EQ(repeats.back().attribute("x").as_double(), right - 4);
  // Searched in the raw text, because the test can only see that the script is present and refers
  // to the column, not that it runs.
  EXPECT_NE(svg.find("getElementById('key-column')"), std::string::npos);
}

// A row of the corpus picture: a score drifting by cents over the piece.
CorpusRow Drifting(const std::string& name, double cents, double largest) {
  CorpusRow row;
  row.name = name;
  row.largest = largest;
  CorpusLine line;
  line.start = 0;
  line.end = cents;
  // The second point is marked as having no tone, which has to break the line in two: one piece
  // before it and one from 0.6 on.
  line.points = {{0, true, 0}, {0.5, false, 0}, {0.6, true, cents / 2}, {1, true, cents}};
  row.lines.push_back(line);
  return row;
}

TEST(CorpusPicture, RowsSortedByDriftWithLineAndLargestDeviation) {
  // Given out of order and with both signs, so the sorting has to go by the size of the drift:
  // 43.01, 21.51, 3 and 0. The last row has no line at all and must still be listed.
  std::vector<CorpusRow> rows = {Drifting("b.gmn", -21.5063, -35.19), Drifting("a<&>.gmn", 3, 8),
                                 CorpusRow{"still.gmn", 0, {}}, Drifting("c.gmn", -43.0126, -56.7)};
  const std::string picture = DrawCorpusPicture("scores retuned by adaptive", rows);
  pugi::xml_document doc = Parsed(picture);
  pugi::xml_node svg = doc.child("svg");
  ASSERT_TRUE(svg);
  std::vector<std::string> names, drifts;
  int lines = 0;
  for (pugi::xml_node g : svg.children("g")) {
    if (std::string(g.attribute("class").value()) != "corpus-row") continue;
    names.push_back(g.child("text").text().get());
    drifts.push_back(g.attribute("data-drift").value());
    // The line is broken where the anchor had no tone: two pieces.
    int pieces = 0;
    for (pugi::xml_node l : g.children("polyline")) {
      ++pieces;
      EXPECT_STREQ(l.attribute("stroke").value(), InstrumentColour(0));
    }
    lines += pieces;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"c.gmn", "b.gmn", "a<&>.gmn", "still.gmn"}));
  EXPECT_EQ(drifts, (std::vector<std::string>{"-43.01", "-21.51", "+3.00", "+0.00"}));
  // Three rows drift and each line is broken once, so 3 * 2 = 6; the row without a line adds none.
  EXPECT_EQ(lines, 6);
  EXPECT_NE(picture.find("4 scores, the largest drift first"), std::string::npos);

  // Past the rows it draws, it says how many it left out.
  const std::string cut = DrawCorpusPicture("t", rows, 2);
  int drawn = 0;
  pugi::xml_document cutDoc = Parsed(cut);
  for (pugi::xml_node g : cutDoc.child("svg").children("g"))
    drawn += std::string(g.attribute("class").value()) == "corpus-row";
  EXPECT_EQ(drawn, 2);
  EXPECT_NE(cut.find("2 more scores, those that drift least, are left out"), std::string::npos);
  // No rows: a picture that says so.
  EXPECT_NE(DrawCorpusPicture("t", {}).find("No score was converted."), std::string::npos);
}

TEST(TuningPicture, LaddersOfToneSystems) {
  ToneLadder just;
  just.title = "JUST";
  just.anchor = 60;
  const double ratios[12] = {1,         16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                             45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
  // A frequency ratio r is 12 * log2(r) semitones. For 5/4 that is 3.8631, which puts key 64 at
  // 63.8631 and gives the -13.69 cents expected below.
  for (double r : ratios) just.tones.push_back(At(60 + 12 * std::log2(r)));
  ToneLadder five;
  five.title = "F\xFCnf";  // Latin-1
  five.anchor = 67;
  // Five tones for keys 67 to 71. Key 68 is silent, key 69 is 0.4 semitones sharp, which is 40
  // cents, and key 71 sounds at the pitch of key 74, 300 cents off.
  five.tones = {At(67), Pitch(), At(69.4), At(71), At(74)};
  five.period = 12 * kSemitone;

  pugi::xml_document doc = Parsed(DrawTuningPicture("t.klg", {just, five}));
  std::vector<pugi::xml_node> systems = All(doc, "//g[@class='tone-system']");
  ASSERT_EQ(systems.size(), 2u);
  EXPECT_STREQ(systems[1].attribute("data-name").value(), "F\xC3\xBCnf");
  std::vector<std::string> cents;
  for (pugi::xml_node t : systems[0].children("g"))
    cents.push_back(t.attribute("data-cents").value());
  EXPECT_EQ(cents,
            (std::vector<std::string>{"+0.00", "+11.73", "+3.91", "+15.64", "-13.69", "-1.96",
                                      "-9.78", "+1.96", "+13.69", "-15.64", "+17.60", "-11.73"}));
  EXPECT_EQ(systems[1].select_nodes("g[@class='tone']").size(), 5u);  // silent ones too
  EXPECT_STREQ(
      systems[1].find_child_by_attribute("g", "data-key", "68").attribute("data-silent").value(),
      "1");
  EXPECT_STREQ(
      systems[1].find_child_by_attribute("g", "data-key", "69").attribute("data-cents").value(),
      "+40.00");
  EXPECT_STREQ(
      systems[1].find_child_by_attribute("g", "data-key", "71").attribute("data-cents").value(),
      "+300.00");
  EXPECT_EQ(All(doc, "//g[@class='legend']").size(), 1u);
  // The 300 cents of key 71 are far beyond the cap, so the legend stays at 50.
  EXPECT_STREQ(All(doc, "//g[@class='legend']")[0].attribute("data-range").value(), "50");

  pugi::xml_document empty = Parsed(DrawTuningPicture("none.klg", {}));
  EXPECT_TRUE(All(empty, "//g[@class='tone-system']").empty());
  EXPECT_EQ(All(empty, "//g[@class='legend']").size(), 1u);
}

TEST(TuningPicture, NamesTheKeysInItsNaming) {
  ToneLadder t = Tempered(60);
  t.title = "T";
  // Key 64 lies 13.69 cents below its tempered place, so above the anchor it is at 400 - 13.69 =
  // 386.31 cents, the two figures its label shows.
  t.tones[4] = At(64 - 0.1369);
  struct Case {
    NoteNaming naming;
    std::string anchor, tempered_first, tuned_e;
  };
  const Case cases[] = {
      {NoteNaming::Score, "anchor c0 (key 60), 12 tones, period 1200 cents", "c0",
       "e0  386.31 c  (-13.69)"},
      {NoteNaming::Scientific, "anchor C4 / c0 (key 60), 12 tones, period 1200 cents", "C4 / c0",
       "E4 / e0  386.31 c  (-13.69)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.naming));
    pugi::xml_document doc = Parsed(DrawTuningPicture("t.klg", {t}, c.naming));
    pugi::xml_node system = All(doc, "//g[@class='tone-system']")[0];
    // The first text of a system is its title; the line about the anchor is the next one.
    EXPECT_EQ(std::string(system.child("text").next_sibling("text").child_value()), c.anchor);
    std::vector<std::string> names;
    for (pugi::xml_node n : system.children("text"))
      if (std::string(n.attribute("text-anchor").value()) == "end" &&
          n.attribute("class").value() == std::string("small"))
        names.push_back(n.child_value());
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), c.tempered_first);  // the lowest rung, at the anchor
    EXPECT_EQ(
        std::string(
            system.find_child_by_attribute("g", "data-key", "64").child("text").child_value()),
        c.tuned_e);
  }
}

TEST(TuningPicture, PitchOfKeyOverPeriods) {
  ToneLadder t;
  t.anchor = 62;
  t.tones = {At(62), At(63.5), Pitch()};
  // Multiplied before it is halved, so that the integer division does not cut the 3.5 semitones to
  // 3.
  t.period = 7 * kSemitone / 2;  // 350 cents
  EXPECT_EQ(t.PitchOfKey(62), At(62));
  EXPECT_EQ(t.PitchOfKey(66), At(63.5 + 3.5));
  // Below the anchor the position has to be rounded down, not towards zero: key 60 is 2 below 62,
  // which is tone 1 of the period before, 3.5 semitones lower. In the same way 61 and 58 both fall
  // on the silent third tone.
  EXPECT_EQ(t.PitchOfKey(60), At(63.5 - 3.5));
  EXPECT_TRUE(t.PitchOfKey(61).silent);
  EXPECT_TRUE(t.PitchOfKey(64).silent);
  EXPECT_TRUE(t.PitchOfKey(58).silent);
  // Starts at a value other than the expected 0, so the check below also proves that the function
  // wrote its result.
  double cents = 1;
  EXPECT_TRUE(t.AnchorDeviation(cents));
  EXPECT_EQ(cents, 0);
  t.tones[0] = Pitch();
  EXPECT_TRUE(t.AnchorDeviation(cents));
  // With the anchor's tone silent, the next one counts: key 63 sounds at 63.5, which is 50 cents
  // sharp.
  EXPECT_DOUBLE_EQ(cents, 50);  // from the first tone that sounds
  ToneLadder none{"", 60, {Pitch()}, kSemitone};
  // With no tone sounding there is nothing to measure from, and the return value is the only sign
  // of it, so callers have to look at it before they use cents.
  EXPECT_FALSE(none.AnchorDeviation(cents));
}

}  // namespace
}  // namespace svg
}  // namespace kvar
