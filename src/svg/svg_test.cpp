// The pictures, read back with an XML parser: well-formed, one element per
// note with its deviation, the re-pitched pieces of a held note, actions,
// drift lines, lanes named as the reader named the voices, the legend, the
// stop notice past the limits; the tone ladders; and the text helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "svg/score_picture.h"
#include "svg/svg_text.h"
#include "svg/tuning_picture.h"

namespace kvar {
namespace svg {
namespace {

// Pitches are whole numbers of these units, so the tests can compare them exactly once at() has
// rounded.
constexpr int64_t kSemitone = Pitch::kUnitsPerSemitone;

// Semitones count on the key scale, so key 60 in equal temperament is at(60). The cast cuts
// towards zero, so half a unit is added away from zero first to round to the nearest. The silent
// flag has to be cleared because a default Pitch is silent.
Pitch at(double semitones) {
  Pitch p;
  p.silent = false;
  p.units = static_cast<int64_t>(semitones * kSemitone + (semitones < 0 ? -0.5 : 0.5));
  return p;
}

// 100 cents make a semitone: cents_off(64, -13.69) is at(63.8631).
Pitch cents_off(int key, double cents) { return at(key + cents / 100.0); }

// ScoreTime counts whole notes: quarters(10) is 10/4, which the picture writes as "5/2" in its
// time attributes.
ScoreTime quarters(int64_t n, int64_t d = 1) { return ScoreTime(n, 4 * d); }

// Parses the document and fails the test when it is not well-formed.
pugi::xml_document parsed(const std::string& svg) {
  // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT; after a
  // failure the caller goes on with whatever was parsed.
  pugi::xml_document doc;
  pugi::xml_parse_result result = doc.load_buffer(svg.data(), svg.size());
  EXPECT_TRUE(result) << result.description() << " at byte " << result.offset;
  return doc;
}

// The query must select elements: for an attribute, node() would be an empty handle. Callers index
// the result, so they rely on the order of the nodes.
std::vector<pugi::xml_node> all(const pugi::xml_document& doc, const std::string& query) {
  std::vector<pugi::xml_node> nodes;
  for (const pugi::xpath_node& n : doc.select_nodes(query.c_str())) nodes.push_back(n.node());
  return nodes;
}

// Equal temperament over 12 keys from anchor, with the anchor moved by cents.
ToneLadder tempered(int anchor, double anchor_cents = 0) {
  // Only the first tone takes the shift; the other eleven stay tempered. The drift line needs no
  // more than that, because it follows the first tone that sounds.
  ToneLadder t;
  t.title = "ET";
  t.anchor = anchor;
  for (int i = 0; i < 12; ++i)
    t.tones.push_back(at(anchor + i + (i == 0 ? anchor_cents / 100 : 0)));
  return t;
}

TEST(SvgText, HelpersAsThePicturesUseThem) {
  struct Case {
    std::string got, expected;
  };
  // 12.25 is exact in binary, so "12.3" fixes how a tie is rounded. Values that round to zero lose
  // their minus sign: -0.04 gives "0" and -0.001 cents gives "+0.00". A range that fits exactly is
  // kept (50), while 50.1 goes up to the next step. Beyond the range the colour stays at the end
  // of the scale, so -80 looks like -50.
  const Case cases[] = {
      {escaped("a&b<c>\"d\""), "a&amp;b&lt;c&gt;&quot;d&quot;"},
      {escaped("Dur\xE4nderung"), "Dur\xC3\xA4nderung"},      // Latin-1 made UTF-8
      {escaped("Dur\xC3\xA4nderung"), "Dur\xC3\xA4nderung"},  // UTF-8 kept
      {escaped(std::string("a\x01z")), "a\xEF\xBF\xBDz"},     // no control characters in XML
      {escaped("\x85"), "\xEF\xBF\xBD"},                      // a C1 control is no character
      {number(12.0), "12"},
      {number(12.25, 1), "12.3"},
      {number(-0.04), "0"},
      {number(1234567.5, 1), "1234567.5"},
      {cents_text(3.914), "+3.91"},
      {cents_text(-17.596), "-17.60"},
      {cents_text(-0.001), "+0.00"},
      {number(nice_range(0)), "5"},
      {number(nice_range(17.6)), "25"},
      {number(nice_range(50)), "50"},
      {number(nice_range(50.1)), "100"},
      {number(nice_range(201)), "500"},
      {number(nice_range(4000)), "5000"},
      {deviation_colour(0, 50), "#ffffff"},
      {deviation_colour(-50, 50), "#2166ac"},
      {deviation_colour(-80, 50), "#2166ac"},
      {deviation_colour(50, 50), "#b2182b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Two named voices and one the reader left unnamed; a held note re-pitched
// twice, a silent note, a note of no voice; actions and a drifting anchor.
struct Fixture {
  // The tests below depend on these exact numbers, so a change here has to be followed through
  // their expected texts.
  ScoreOutline outline;
  RetuningRecord record;

  Fixture() {
    int soprano = outline.add_voice("Sopran \xE4");  // Latin-1, as GUIDO files are
    // No note is put in this voice, yet its lane is expected, under the name "Voice 2".
    outline.add_voice();
    int bass = outline.add_voice("Bass & Co");
    // Note 9 is left out on purpose, so that it needs the lane for notes of no voice.
    outline.voice_of_note = {{1, soprano}, {2, soprano}, {3, bass}, {4, bass}};
    // Quarter 8 is given twice and must not yield two lines.
    outline.bar_lines = {quarters(8), ScoreTime(0), quarters(4), quarters(8)};  // any order

    RetuningRecorder r;
    r.tone_system_in_force(ScoreTime(0), 0, tempered(60));
    // Instrument 1 gets no later tone system, so it must have no drift line.
    r.tone_system_in_force(ScoreTime(0), 1, tempered(60));
    r.note_started(ScoreTime(0), 1, 0, 64, cents_off(64, -13.69));
    r.note_started(ScoreTime(0), 3, 1, 48, cents_off(48, 0));
    r.note_ended(quarters(2), 1);
    r.note_started(quarters(2), 2, 0, 67, cents_off(67, 1.96));
    r.action_executed(quarters(4), 0, "Tonika");
    // Same time and instrument as the action before, so the two are to share one label.
    r.action_executed(quarters(4), 0, "JUST");
    r.tone_system_in_force(quarters(4), 0, tempered(60, -21.51));
    // The note falls with the anchor: 1.96 - 21.51 = -19.55 cents. The second change below takes
    // off another 21.51 and gives -41.06, but without a new tone system, so the drift line keeps
    // two points.
    r.note_retuned(quarters(4), 2, cents_off(67, -19.55));
    r.note_retuned(quarters(4), 3, cents_off(48, 0));  // the same pitch: no new piece
    r.note_retuned(quarters(6), 2, cents_off(67, -41.06));
    r.note_started(quarters(6), 4, 1, 50, Pitch());  // silent
    r.note_started(quarters(6), 9, 0, 72, cents_off(72, 0));
    r.note_ended(quarters(8), 2);
    r.note_ended(quarters(8), 4);
    r.note_ended(quarters(9), 9);
    r.note_ended(quarters(10), 3);
    // Each note has been ended by now, so finish() has none left to close; the record ends at
    // quarter 10.
    record = r.finish();
  }
};

// Notes are expected in the order they started (1, 3, 2, 4, 9), not lane by lane.
TEST(ScorePicture, OneElementPerNoteWithItsDeviationAndPieces) {
  Fixture f;
  pugi::xml_document doc = parsed(draw_score_picture("s.gmn with t.klg", f.outline, f.record));
  std::vector<pugi::xml_node> notes = all(doc, "//*[@class='note']");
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
    // pugixml gives "" for a missing attribute, so the silent note passes whether data-cents is
    // absent or empty.
    EXPECT_STREQ(notes[i].attribute("data-cents").value(), expected[i].cents);
    EXPECT_FALSE(std::string(notes[i].attribute("data-info").value()).empty());
    std::vector<std::string> pieces;
    // A note is either a single rect carrying the class itself or a group with one rect for each
    // piece, so both forms are gathered into the same list.
    if (std::string(notes[i].name()) == "rect" && notes[i].attribute("data-cents"))
      pieces.push_back(notes[i].attribute("data-cents").value());
    for (pugi::xml_node rect : notes[i].children("rect"))
      if (rect.attribute("data-cents")) pieces.push_back(rect.attribute("data-cents").value());
    EXPECT_EQ(pieces, expected[i].pieces);
  }
  // The held note: its pieces follow each other, joined by two steps.
  std::vector<pugi::xml_node> held = all(doc, "//g[@data-id='2']/rect");
  // ASSERT, because the checks below index up to held[2].
  ASSERT_EQ(held.size(), 3u);
  for (size_t k = 1; k < held.size(); ++k)
    EXPECT_DOUBLE_EQ(
        held[k - 1].attribute("x").as_double() + held[k - 1].attribute("width").as_double(),
        held[k].attribute("x").as_double());
  EXPECT_LT(held[0].attribute("y").as_double(),
            held[2].attribute("y").as_double());  // flatter: lower
  EXPECT_EQ(all(doc, "//g[@data-id='2']/line").size(), 2u);
  // Note 3 ends at quarter 10, that is 10/4 whole notes.
  EXPECT_STREQ(notes[1].attribute("data-end").value(), "5/2");
  EXPECT_STREQ(notes[3].attribute("data-silent").value(), "1");
  // The readable text counts in quarters and numbers instruments from 1, unlike the data-* times
  // in whole notes and the recorder's instruments from 0.
  EXPECT_EQ(std::string(notes[2].attribute("data-info").value()),
            "g0 (key 67), Sopran \xC3\xA4, instrument 1: quarter 2 to 8, +1.96 cents; from 4: "
            "-19.55 cents; from 6: -41.06 cents");
}

TEST(ScorePicture, LanesActionsBarsDriftAndLegend) {
  Fixture f;
  pugi::xml_document doc = parsed(draw_score_picture("s.gmn", f.outline, f.record));
  std::vector<std::string> lanes;
  for (pugi::xml_node lane : all(doc, "//g[@class='lane']"))
    lanes.push_back(lane.attribute("data-name").value());
  // Lanes follow the voice numbers, with the extra lane last. The parser has already undone the
  // escaping, so a plain "&" shows that the name was escaped exactly once.
  EXPECT_EQ(lanes, (std::vector<std::string>{"Sopran \xC3\xA4", "Voice 2", "Bass & Co",
                                             "Notes of no voice"}));

  std::vector<pugi::xml_node> actions = all(doc, "//text[@class='action small']");
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_STREQ(actions[0].attribute("data-names").value(), "Tonika, JUST");
  // Quarter 4 is one whole note; the readable text below gives the same moment as quarter 4.
  EXPECT_STREQ(actions[0].attribute("data-time").value(), "1");
  EXPECT_STREQ(actions[0].child_value(), "Tonika, JUST");
  EXPECT_EQ(all(doc, "//path[@class='action-lines']").size(), 1u);
  EXPECT_STREQ(actions[0].attribute("data-info").value(),
               "quarter 4, bar 2, instrument 1: Tonika, JUST");

  // Four entries were given, at three different times, out of order.
  EXPECT_EQ(all(doc, "//g[@class='bar-lines']/line").size(), 2u);

  // Instrument 1 retunes and gets a line; instrument 2 stays tempered.
  std::vector<pugi::xml_node> drift = all(doc, "//g[@class='drift']");
  ASSERT_EQ(drift.size(), 1u);
  EXPECT_STREQ(drift[0].attribute("data-instrument").value(), "1");
  std::vector<std::string> marks;
  for (pugi::xml_node c : drift[0].children("circle"))
    marks.push_back(c.attribute("data-cents").value());
  // One mark for each tone system recorded for the instrument: tempered at the start, then 21.51
  // cents flat from quarter 4.
  EXPECT_EQ(marks, (std::vector<std::string>{"+0.00", "-21.51"}));
  EXPECT_EQ(all(doc, "//g[@class='drift']/polyline").size(), 1u);

  std::vector<pugi::xml_node> legend = all(doc, "//g[@class='legend']");
  ASSERT_EQ(legend.size(), 1u);
  // The largest deviation drawn is 41.06 cents, which goes up to the next step, 50.
  EXPECT_STREQ(legend[0].attribute("data-range").value(), "50");
  EXPECT_EQ(all(doc, "//g[@class='legend']//stop").size(), 11u);
  EXPECT_TRUE(all(doc, "//g[@class='stop']").empty());
}

// Note 5 goes through the cases where a change of pitch must not leave a piece behind; the other
// ids test reports that match no sounding note, a missing end and a change at the very end.
TEST(ScorePicture, RecorderKeepsOnlyWhatSounds) {
  RetuningRecorder r;
  r.note_started(ScoreTime(0), 5, 0, 60, cents_off(60, 0));
  // The time is the start of the first piece, so its pitch is replaced and the note counts as
  // starting 10 cents sharp.
  r.note_retuned(ScoreTime(0), 5, cents_off(60, 10));  // re-pitched as it starts
  r.note_retuned(quarters(1), 5, cents_off(60, -5));
  r.note_retuned(quarters(1), 5, cents_off(60, 10));      // back at once: one piece
  r.note_retuned(quarters(2), 5, cents_off(60, 10.004));  // a rounding away: the same
  // Ids that are not sounding must be ignored here, not create a note; the same goes for the end
  // of note 8 below.
  r.note_retuned(quarters(1), 7, cents_off(60, 3));       // never started
  r.note_ended(quarters(1), 8);
  r.note_started(quarters(2), 6, 3, 62, cents_off(62, 0));  // never ended
  r.note_ended(quarters(3), 5);
  r.note_retuned(quarters(4), 5, cents_off(60, 0));  // after its end
  r.note_started(quarters(4), 10, 0, 64, cents_off(64, 0));
  r.note_retuned(quarters(5), 10, cents_off(64, -20));  // as it ends: no piece
  r.note_ended(quarters(5), 10);
  r.action_executed(quarters(5), 3, "X");
  r.tone_system_in_force(quarters(5), 3, tempered(60));
  // This report comes between the two of instrument 3, so the replacement has to look past the
  // latest entry to find the one of the same instrument and time.
  r.tone_system_in_force(quarters(5), 2, tempered(62));
  r.tone_system_in_force(quarters(5), 3, tempered(67, 5));  // replaces the first at that time
  // As the engine reports it: the run-time tone system, a tone of 0 silent.
  ToneSystem runtime{};
  // The tones belong to keys 62, 63 and 64. The first is silent, so the anchor's deviation has to
  // come from key 63, which is 10 cents flat.
  runtime.anchor = 62;
  runtime.width = 3;
  runtime.period = static_cast<int32_t>(3 * kSemitone);
  runtime.tone[0] = 0;
  runtime.tone[1] = static_cast<int32_t>(63 * kSemitone - kSemitone / 10);  // 10 cents flat
  runtime.tone[2] = static_cast<int32_t>(64 * kSemitone);
  r.tone_system_changed(quarters(5), 4, runtime);
  RetuningRecord record = r.finish();
  ASSERT_EQ(record.notes.size(), 3u);
  EXPECT_EQ(record.notes[2].pieces.size(), 1u);
  ASSERT_EQ(record.notes[0].pieces.size(), 1u);
  // The pitch is that of the change at the start, not the 10.004 cents reported later.
  EXPECT_EQ(record.notes[0].pieces[0].pitch, cents_off(60, 10));
  EXPECT_EQ(record.notes[0].end, quarters(3));
  EXPECT_TRUE(record.notes[1].pieces.size() == 1 && !record.notes[1].ended);
  // Note 6 was never ended, so it takes the latest time reported, while its ended flag stays
  // false.
  EXPECT_EQ(record.notes[1].end, quarters(5));
  EXPECT_EQ(record.end, quarters(5));
  // Four reports, one of them replaced. The replacement keeps the place of the entry it replaces,
  // so instrument 3 still comes first.
  ASSERT_EQ(record.tone_systems.size(), 3u);
  EXPECT_EQ(record.tone_systems[2].anchor, 62);
  EXPECT_EQ(record.tone_systems[2].width, 3);
  EXPECT_NEAR(record.tone_systems[2].anchor_cents, -10, 1e-4);  // from the first tone sounding
  EXPECT_NEAR(record.tone_systems[2].period_cents, 300, 1e-9);
  EXPECT_EQ(record.tone_systems[0].anchor, 67);
  EXPECT_NEAR(record.tone_systems[0].anchor_cents, 5, 1e-4);
  EXPECT_FALSE(record.tone_systems[0].equal_tempered);
  EXPECT_TRUE(record.tone_systems[1].equal_tempered);
}

TEST(ScorePicture, PastTheLimitsTheBeginningAndWhereItStops) {
  ScoreOutline outline;
  outline.add_voice("Only");
  RetuningRecorder r;
  // One note per quarter without gaps, so note n starts at quarter n. Bar lines fall at quarters
  // 4, 8 and so on to 100, and the ten actions at 5, 15 and so on to 95.
  for (NoteId id = 0; id < 100; ++id) {
    outline.voice_of_note[id] = 0;
    if (id % 4 == 3) outline.bar_lines.push_back(quarters(id + 1));
    r.note_started(quarters(id), id, 0, 60 + id % 12, cents_off(60 + id % 12, id % 7));
    r.note_ended(quarters(id + 1), id);
    if (id % 10 == 5) r.action_executed(quarters(id), 0, "A" + std::to_string(id));
  }
  RetuningRecord record = r.finish();
  struct Case {
    PictureLimits limits;
    size_t notes, actions;
    const char* stop;
  };
  PictureLimits by_notes, by_actions, by_width;
  // The eleventh note marks the stop: it starts at quarter 10, or 5/2 whole notes, with only the
  // action at quarter 5 before it.
  by_notes.max_notes = 10;
  // The fourth action falls at quarter 35, so notes 0 to 34 are drawn and the stop is at 35/4.
  by_actions.max_actions = 3;
  // 36 * 40 gives each of the 40 quarters 36 pixels. The stop is then at 10 whole notes, after the
  // actions at 5, 15, 25 and 35.
  by_width.max_width = 64 + 40 + 560 + 36 * 40;  // 40 quarters at the narrowest scale
  const Case cases[] = {
      {by_notes, 10, 1, "5/2"},
      {by_actions, 35, 3, "35/4"},
      {by_width, 40, 4, "10"},
      {PictureLimits(), 100, 10, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    pugi::xml_document doc = parsed(draw_score_picture("big", outline, record, c.limits));
    EXPECT_EQ(all(doc, "//*[@class='note']").size(), c.notes);
    // A recorder under the same limits keeps only what is drawn, to the same picture.
    RetuningRecorder limited(c.limits);
    for (NoteId id = 0; id < 100; ++id) {
      limited.note_started(quarters(id), id, 0, 60 + id % 12, cents_off(60 + id % 12, id % 7));
      limited.note_ended(quarters(id + 1), id);
      if (id % 10 == 5) limited.action_executed(quarters(id), 0, "A" + std::to_string(id));
    }
    RetuningRecord kept = limited.finish();
    EXPECT_EQ(kept.note_count, 100u);
    // One more than the limit is kept, as its time says where to stop: 11 notes for a limit of 10.
    EXPECT_EQ(kept.notes.size(), std::min<size_t>(100, c.limits.max_notes + 1));
    EXPECT_EQ(kept.actions.size(), std::min<size_t>(10, c.limits.max_actions + 1));
    // The texts must be identical, including the totals in the stop notice, which therefore have
    // to come from the counts and not from the sizes of the shortened lists.
    EXPECT_EQ(draw_score_picture("big", outline, kept, c.limits),
              draw_score_picture("big", outline, record, c.limits));
    EXPECT_EQ(all(doc, "//text[@class='action small']").size(), c.actions);
    std::vector<pugi::xml_node> stop = all(doc, "//g[@class='stop']");
    if (!c.stop) {
      EXPECT_TRUE(stop.empty());
      continue;
    }
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_STREQ(stop[0].attribute("data-time").value(), c.stop);
    std::string text;
    // The notice is spread over several text elements; the line break keeps a phrase from matching
    // across two of them.
    for (pugi::xml_node t : stop[0].children("text")) text += std::string(t.child_value()) + "\n";
    EXPECT_NE(text.find("The picture stops here"), std::string::npos) << text;
    // 25 bar lines have been reached by quarter 100, which makes it the start of bar 26.
    EXPECT_NE(text.find("The music goes on to quarter 100 (bar 26)."), std::string::npos) << text;
    EXPECT_NE(text.find("Drawn: " + std::to_string(c.notes) + " of 100 notes"), std::string::npos)
        << text;
    // Nothing is drawn beyond the stop.
    double stop_x = stop[0].child("line").attribute("x1").as_double();
    // descendant-or-self catches both forms of a note, the single rect and the rects inside a
    // group.
    for (pugi::xml_node rect : all(doc, "//*[@class='note']/descendant-or-self::rect"))
      EXPECT_LE(rect.attribute("x").as_double() + rect.attribute("width").as_double(),
                stop_x + 1e-9);
  }
}

TEST(ScorePicture, ManyVoicesAndFarKeysStayWithinTheHeight) {
  ScoreOutline outline;
  RetuningRecorder r;
  // A voice of its own for each note gives 300 lanes with one note each. Nothing is ended and each
  // report is at time 0, so finish() closes all the notes there.
  for (NoteId id = 0; id < 300; ++id) {
    outline.voice_of_note[id] = outline.add_voice();
    r.note_started(ScoreTime(0), id, 0, 60, cents_off(60, 0));
  }
  // One voice whose keys lie 30,000 apart.
  outline.voice_of_note[300] = outline.voice_of_note[301] = outline.add_voice("Far");
  r.note_started(ScoreTime(0), 300, 0, 0, cents_off(0, 0));
  r.note_started(ScoreTime(0), 301, 0, 30000, cents_off(30000, 0));
  RetuningRecord record = r.finish();
  PictureLimits limits;
  limits.max_height = 4000;
  pugi::xml_document doc = parsed(draw_score_picture("tall", outline, record, limits));
  const size_t lanes = all(doc, "//g[@class='lane']").size();
  EXPECT_GT(lanes, 50u);
  EXPECT_LT(lanes, 100u);
  // This holds only while the lane "Far", the last one and the only one with two notes, is among
  // those left out.
  EXPECT_EQ(all(doc, "//*[@class='note']").size(), lanes);
  std::vector<pugi::xml_node> notice = all(doc, "//text[@class='stop']");
  ASSERT_EQ(notice.size(), 1u);
  // There are 301 lanes and 302 notes in all. If 80 lanes were drawn, 221 lanes with 222 notes
  // would be left out.
  EXPECT_EQ(std::string(notice[0].child_value()),
            "The picture stops here: " + std::to_string(301 - lanes) + " more lanes (" +
                std::to_string(302 - lanes) +
                " notes) are left out; a picture taller than 4000 pixels would no longer open "
                "quickly.");
  EXPECT_LE(doc.child("svg").attribute("height").as_double(), 4000 + 60);

  // With the height limit out of the way the lane "Far" is drawn too, and its own height must stay
  // bounded (1306 pixels) although its keys lie 30,000 apart.
  limits.max_height = 1e9;
  doc = parsed(draw_score_picture("tall", outline, record, limits));
  pugi::xml_node far = all(doc, "//g[@class='lane'][@data-name='Far']/rect")[0];
  EXPECT_LE(far.attribute("height").as_double(), 160 * 8 + 26);
  EXPECT_TRUE(all(doc, "//text[@class='stop']").empty());
}

TEST(TuningPicture, LaddersOfToneSystems) {
  ToneLadder just;
  just.title = "JUST";
  just.anchor = 60;
  const double ratios[12] = {1,         16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                             45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
  // A ratio r lies 12 * log2(r) semitones above the anchor: 3/2 gives 7.0196, so key 67 is 1.96
  // cents sharp.
  for (double r : ratios) just.tones.push_back(at(60 + 12 * std::log2(r)));
  ToneLadder five;
  five.title = "F\xFCnf";  // Latin-1
  five.anchor = 67;
  // Keys 67 to 71 in turn. Key 69 sounds at 69.4, so +40 cents; key 71 sounds at 74, so +300.
  five.tones = {at(67), Pitch(), at(69.4), at(71), at(74)};
  five.period = 12 * kSemitone;

  pugi::xml_document doc = parsed(draw_tuning_picture("t.klg", {just, five}));
  std::vector<pugi::xml_node> systems = all(doc, "//g[@class='tone-system']");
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
  EXPECT_EQ(all(doc, "//g[@class='legend']").size(), 1u);
  // The range stays at 50 although key 71 is 300 cents off.
  EXPECT_STREQ(all(doc, "//g[@class='legend']")[0].attribute("data-range").value(), "50");

  // No tone systems is valid input: the document is still well-formed and keeps its legend.
  pugi::xml_document empty = parsed(draw_tuning_picture("none.klg", {}));
  EXPECT_TRUE(all(empty, "//g[@class='tone-system']").empty());
  EXPECT_EQ(all(empty, "//g[@class='legend']").size(), 1u);
}

TEST(TuningPicture, PitchOfKeyOverPeriods) {
  ToneLadder t;
  t.anchor = 62;
  t.tones = {at(62), at(63.5), Pitch()};
  t.period = 7 * kSemitone / 2;  // 350 cents
  EXPECT_EQ(t.pitch_of_key(62), at(62));
  // Key 66 is four keys above the anchor: one period of three keys and then the second tone, so
  // 63.5 + 3.5.
  EXPECT_EQ(t.pitch_of_key(66), at(63.5 + 3.5));
  // Key 60 is two keys below the anchor. The division has to round down: period -1, tone 1.
  // Rounding towards zero would leave the index at -2.
  EXPECT_EQ(t.pitch_of_key(60), at(63.5 - 3.5));
  EXPECT_TRUE(t.pitch_of_key(61).silent);
  EXPECT_TRUE(t.pitch_of_key(64).silent);
  // Four keys below is period -2, tone 2, the silent one.
  EXPECT_TRUE(t.pitch_of_key(58).silent);
  // Starts at a value other than 0, so that the check for 0 shows it was written.
  double cents = 1;
  EXPECT_TRUE(t.anchor_deviation(cents));
  EXPECT_EQ(cents, 0);
  t.tones[0] = Pitch();
  EXPECT_TRUE(t.anchor_deviation(cents));
  // Key 63 sounds at 63.5, half a semitone sharp.
  EXPECT_DOUBLE_EQ(cents, 50);  // from the first tone that sounds
  // With no tone that sounds there is nothing to measure from, and false tells the caller so.
  ToneLadder none{"", 60, {Pitch()}, kSemitone};
  EXPECT_FALSE(none.anchor_deviation(cents));
}

}  // namespace
}  // namespace svg
}  // namespace kvar
