// The writer: what becomes of each <note> (a line per element: pitch,
// duration, value, ties, accidental, chord) when the test engine retunes,
// and the value of a piece.
#include "musicxml/score_writer.h"

#include <gtest/gtest.h>

#include "musicxml/musicxml_test_util.h"

namespace kvar {
namespace musicxml {
namespace {

// The notes of a written document, one line each.
std::string NotesOf(const std::string& written) {
  pugi::xml_document doc;
  // A document that does not parse comes back as a string that no case expects, so the failed
  // comparison prints the written text itself.
  if (!doc.load_string(written.c_str())) return "not XML: " + written;
  std::string dump;
  for (pugi::xml_node part : doc.document_element().children("part")) {
    for (pugi::xml_node m : part.children("measure")) {
      // A measure's divisions lines come before its notes wherever its <attributes> stand, and
      // <attributes> without <divisions> add none. They show from which measure on the writer
      // raised a part's divisions.
      for (pugi::xml_node a : m.children("attributes"))
        if (a.child("divisions"))
          dump += std::string("divisions ") + a.child_value("divisions") + "\n";
      // Notes alone are dumped, in document order. A <forward> or <backup> leaves no trace here,
      // so a case about the time between notes has to look at the written text or read it back.
      for (pugi::xml_node n : m.children("note")) {
        if (n.child("chord")) dump += "+ ";
        // The alteration is printed as its text, not as a number, so the cases also pin its form:
        // six decimals for a fractional one, none for a whole one, and nothing where there is no
        // <alter>.
        if (pugi::xml_node p = n.child("pitch")) {
          dump += std::string(p.child_value("step")) + p.child_value("octave");
          if (p.child("alter")) dump += std::string(" ") + p.child_value("alter");
        } else if (n.child("rest")) {
          dump += "rest";
        }
        // A grace note has no <duration>, so its line shows a bare "d", as in "G4 d cents1=+0.0".
        dump += std::string(" d") + n.child_value("duration");
        if (n.child("type")) dump += std::string(" ") + n.child_value("type");
        // Dots follow the type without a space: "half..." is a half with three dots.
        for (pugi::xml_node d = n.child("dot"); d; d = d.next_sibling("dot")) dump += ".";
        // <tie> is what sounds and <tied> what is engraved. Both are dumped so that a piece that
        // gets one without the other fails its case.
        for (pugi::xml_node t : n.children("tie"))
          dump += std::string(" tie-") + t.attribute("type").value();
        for (pugi::xml_node t : n.child("notations").children("tied"))
          dump += std::string(" tied-") + t.attribute("type").value();
        // The presence of a color attribute is enough for "hidden-"; its value is not compared. An
        // accidental that has to be visible again must therefore lose the attribute, not just
        // change its colour.
        if (pugi::xml_node a = n.child("accidental"))
          dump += std::string(a.attribute("color") ? " hidden-" : " ") + a.child_value();
        // A named line is printed by name and number ("cents1=-13.7"), an unnamed one as
        // "lyric-1=Ah". A missing number prints as nothing, which gives "lyric-=la".
        for (pugi::xml_node l : n.children("lyric"))
          dump += std::string(l.attribute("name") ? " " : " lyric-") + l.attribute("name").value() +
                  l.attribute("number").value() + "=" + l.child_value("text");
        dump += "\n";
      }
    }
  }
  return dump;
}

// The two flags are handed on independently. A case that sets semitones alone still expects cents
// lines, so the writer has to derive them from that flag itself.
std::string Converted(const std::string& document, const std::string& keys, bool cents = false,
                      bool semitones = false) {
  WriteOptions options;
  options.cents = cents;
  options.semitones = semitones;
  return NotesOf(ConvertWithTestEngine(document, keys, options));
}

// With two divisions to the quarter a duration of 2 is a quarter note. Positive fifths give a
// signature of sharps, negative ones of flats.
std::string Key(int fifths) {
  return "<attributes><divisions>2</divisions><key><fifths>" + std::to_string(fifths) +
         "</fifths></key></attributes>";
}

const std::string kQuarter = "<type>quarter</type>";
// Given to notes that get split, so that the cases see the stale "whole" replaced by each piece's
// own type, or dropped where the piece has none.
const std::string kWhole = "<type>whole</type>";

// The spelling cases follow one rule: the note goes to the semitone nearest its pitch, and <alter>
// counts from the natural step. With keys "4" a note sounds 70 cents higher: E4 becomes F4 -0.3,
// and under two flats A4 becomes B flat, -1 - 0.3 = -1.3. With keys "2" E4 lies at -0.5, exactly
// between two keys, and stays E.
TEST(MusicXmlWriter, RetunesSplitsAndSpellsAsTheEngineHears) {
  struct Case {
    const char* what;
    // In the broken-pitch case the input's own fraction is rounded away before retuning: B4 with
    // an <alter> of 0.4 counts as the key B, and 0.7 above that is C5 -0.3. Had the 0.4 been
    // added, the result would be C5 +0.1.
    std::string document;
    // Handed to the engine's conversion beside the document. Cases that need a change in the
    // middle of a note carry it in the document instead, as words reading "klangor key N".
    const char* keys;
    std::string notes;
  };
  // Two divisions to the quarter: a duration of 2 is a quarter, 8 a whole note.
  const std::string d2 = Divisions(2);
  // Goes after a whole note of 8 divisions: back 4 to its middle, the words there, then forward 4
  // to the measure's end. The change falls at division 4 of 8, so the note splits into two halves.
  const std::string key1At = "<backup><duration>4</duration></backup>" + Words("klangor key 1") +
                             "<forward><duration>4</duration></forward>";
  // The same place in the middle of the note, but with the key that raises C4 and D4 by 0.3 of a
  // semitone.
  const std::string key3At = "<backup><duration>4</duration></backup>" + Words("klangor key 3") +
                             "<forward><duration>4</duration></forward>";
  // The second note of a whole-note chord. As key 1 leaves C4 unchanged and moves E4, the case
  // shows that C4 is split along with it.
  const std::string chord =
      "<note><chord/><pitch><step>E</step><octave>4</octave></pitch>"
      "<duration>8</duration><voice>1</voice><type>whole</type></note>";
  // In the raised-divisions case the change comes 1/16 of a whole note into the second measure, a
  // quarter of a division, so the divisions go from 1 to 4 there. The pieces are 1 and 15 of 16;
  // 15/16 = 1/2 + 1/4 + 1/8 + 1/16, a half with three dots. In the 64-bit case the change falls at
  // 1/11 of a quarter: 11 times the divisions is about 1.1e19, above the int64_t limit of about
  // 9.2e18, so the note keeps its length, type and pitch.
  const Case cases[] = {
      {"just: deviations in <alter>, unchanged keys keep their step",
       PartwiseScore(
           {Measures({d2 + Note("C4", 2) + Note("E4", 2) + Note("Bb3", 2) + Note("C#4", 2)})}),
       "1", "divisions 2\nC4 d2\nE4 -0.136900 d2\nB3 -0.824000 d2 flat\nC4 1.117300 d2 sharp\n"},
      {"a held note re-pitched becomes tied pieces",
       PartwiseScore({Measures({d2 + Note("D4", 8, "", kWhole) + key3At})}), "",
       "divisions 2\nD4 d4 half tie-start tied-start\nD4 0.300000 d4 half tie-stop tied-stop\n"},
      {"a tied chain keeps its ties; each piece takes its own pitch",
       PartwiseScore(
           {Measures({d2 +
                      Note("D4", 4, "<tie type=\"start\"/>",
                           "<type>half</type><notations><tied type=\"start\"/></notations>") +
                      Words("klangor key 3") +
                      Note("D4", 4, "<tie type=\"stop\"/>",
                           "<type>half</type><notations><tied type=\"stop\"/></notations>")})}),
       "",
       "divisions 2\nD4 d4 half tie-start tied-start\nD4 0.300000 d4 half tie-stop tied-stop\n"},
      {"a chord splits whole: the unchanged note too",
       PartwiseScore({Measures({d2 + Note("C4", 8, "", kWhole) + chord + key1At})}), "",
       "divisions 2\nC4 d4 half tie-start tied-start\n+ E4 d4 half tie-start tied-start\n"
       "C4 d4 half tie-stop tied-stop\n+ E4 -0.136900 d4 half tie-stop tied-stop\n"},
      {"a <chord/> with no note before it in its measure is no chord: later pieces have none",
       PartwiseScore(
           {Measures({d2 + Note("D4", 8, "", kWhole).replace(0, 6, "<note><chord/>") + key3At})}),
       "",
       "divisions 2\n+ D4 d4 half tie-start tied-start\nD4 0.300000 d4 half tie-stop "
       "tied-stop\n"},
      {"of two <duration>s the first is read and written",
       PartwiseScore(
           {Measures({d2 + Note("D4", 8, "", "<duration>6</duration>" + kWhole) + key3At})}),
       "",
       "divisions 2\nD4 d4 half tie-start tied-start\nD4 0.300000 d4 half tie-stop "
       "tied-stop\n"},
      {"a piece between two divisions raises the part's divisions from that measure",
       PartwiseScore(
           {Measures({Divisions(1) + Note("C4", 4, "", kWhole), Note("C4", 4, "", kWhole)}),
            Measures({Divisions(4) + "<note><rest/><duration>16</duration></note>",
                      "<forward><duration>1</duration></forward>" + Words("klangor key 3") +
                          "<forward><duration>15</duration></forward>"})}),
       "",
       "divisions 1\nC4 d4 whole\ndivisions 4\nC4 d1 16th tie-start tied-start\n"
       "C4 0.300000 d15 half... tie-stop tied-stop\ndivisions 4\nrest d16\n"},
      {"a broken pitch with two <alter>s and <octave>s: the first ones are read and written",
       PartwiseScore({Measures(
           {d2 +
            "<note><pitch><step>D</step><alter>0</alter><octave>5</octave>"
            "<alter>1</alter><octave>4</octave></pitch><duration>2</duration></note>" +
            "<note><pitch><step>B</step><alter>0.4</alter><octave>4</octave>"
            "<alter>-1</alter><octave>2</octave></pitch><duration>2</duration></note>"})}),
       "4", "divisions 2\nD5 0.700000 d2 sharp\nC5 -0.300000 d2\n"},
      {"a part whose divisions cannot grow within 64 bits is not split",
       PartwiseScore(
           {Measures({"<attributes><divisions>999999999999999989</divisions></attributes>"
                      "<note><pitch><step>C</step><octave>4</octave></pitch>"
                      "<duration>999999999999999989</duration><type>quarter</type></note>"}),
            Measures({Divisions(11) + "<forward><duration>1</duration></forward>" +
                      Words("klangor key 3") + "<forward><duration>10</duration></forward>"})}),
       "", "divisions 999999999999999989\nC4 d999999999999999989 quarter\ndivisions 11\n"},
      {"a piece of no single value has no <type>",
       PartwiseScore(
           {Measures({"<attributes><divisions>8</divisions></attributes>" +
                      Note("C4", 32, "", kWhole) + "<backup><duration>27</duration></backup>" +
                      Words("klangor key 3") + "<forward><duration>27</duration></forward>"})}),
       "", "divisions 8\nC4 d5 tie-start tied-start\nC4 0.300000 d27 tie-stop tied-stop\n"},
      {"a new semitone: sharps with no key signature, with accidentals as the measure needs",
       PartwiseScore(
           {Measures({d2 + Note("C4", 2) + Note("C4", 2) + Note("E4", 2), Note("C4", 2)})}),
       "4",
       "divisions 2\nC4 0.700000 d2 sharp\nC4 0.700000 d2 hidden-sharp\nF4 -0.300000 d2\n"
       "C4 0.700000 d2 sharp\n"},
      {"flats with a flat key signature; the signature's own flat is not shown",
       PartwiseScore({Measures(
           {"<attributes><divisions>2</divisions><key><fifths>-2</fifths></key></attributes>" +
            Note("A4", 2) + Note("D4", 2)})}),
       "4", "divisions 2\nB4 -1.300000 d2 hidden-flat\nE4 -1.300000 d2 hidden-flat\n"},
      {"exactly half way keeps the input's note; an accidental shown follows the semitone",
       PartwiseScore({Measures(
           {d2 + Note("E4", 2, "", "<accidental>natural</accidental>") + Note("F4", 2)})}),
       "2", "divisions 2\nE4 -0.500000 d2 natural\nF4 0.100000 d2\n"},
      {"a key without tone becomes a rest",
       PartwiseScore({Measures({d2 + Note("C#4", 2, "<tie type=\"start\"/>") +
                                Note("C#4", 2, "<tie type=\"stop\"/>") + Note("D4", 2)})}),
       "9", "divisions 2\nrest d2\nrest d2\nD4 d2\n"},
      {"a grace note takes the pitch in force for its key; cents under the notes",
       PartwiseScore({Measures(
           {d2 + Note("E4", 2) +
            "<note><grace/><pitch><step>E</step><octave>5</octave></pitch><voice>1</voice></note>" +
            "<note><grace/><pitch><step>G</step><octave>4</octave></pitch><voice>1</voice></note>" +
            Note("C4", 2)})}),
       "1",
       "divisions 2\nE4 -0.136900 d2 cents1=-13.7\nE5 -0.136900 d cents1=-13.7\nG4 d "
       "cents1=+0.0\nC4 d2 cents1=+0.0\n"},
  };
  for (const Case& c : cases) {
    // The description doubles as a switch: a case whose text contains "cents" is converted with
    // cents lines. Rewording a description can therefore change what its case expects.
    bool cents = std::string(c.what).find("cents") != std::string::npos;
    EXPECT_EQ(Converted(c.document, c.keys, cents), c.notes) << c.what;
  }
}

// Readers that drop an <alter>'s decimals (verovio 6.3 reads C for
// <alter>1.117313</alter> where the key signature gives the sharp) find the
// semitone in a hidden accidental; with semitones every <alter> is whole
// and the deviation is on the cents line.
TEST(MusicXmlWriter, ReadersThatDropDecimalsFindTheSemitone) {
  // Unlike in the test before, the option is a field of its own, so these descriptions can be
  // reworded freely.
  struct Case {
    const char* what;
    std::string document;
    const char* keys;
    bool semitones;
    std::string notes;
  };
  // An accidental is hidden where the signature or the measure already gives it and <alter> has
  // decimals. In the first case F sharp at 0.9022 gets a hidden sharp from the signature; the F
  // natural after it shows a natural, and that cancels the sharp for the rest of the measure, so
  // the next F sharp shows its own. With semitones the same 0.9022 becomes 1 and a line of (0.9022
  // - 1) * 100 = -9.8 cents.
  const Case cases[] = {
      {"the key signature's sharps hidden where the alteration has decimals, a natural none",
       PartwiseScore({Measures({Key(2) + Note("F#4", 2) + Note("C#5", 2) + Note("D5", 2) +
                                "<note><pitch><step>F</step><alter>0</alter><octave>4</octave>"
                                "</pitch><duration>2</duration></note>" +
                                Note("F#4", 2)})}),
       "1", false,
       "divisions 2\nF4 0.902200 d2 hidden-sharp\nC5 1.117300 d2 hidden-sharp\nD5 0.039100 d2\n"
       "F4 -0.019600 d2 natural\nF4 0.902200 d2 sharp\n"},
      {"the sharp the measure's accidental gives, and a flat of the key signature",
       PartwiseScore({Measures({Key(-1) + Note("F#4", 2) + Note("F#4", 2) + Note("Bb4", 2)})}), "1",
       false,
       "divisions 2\nF4 0.902200 d2 sharp\nF4 0.902200 d2 hidden-sharp\n"
       "B4 -0.824000 d2 hidden-flat\n"},
      {"whole alterations need nothing: an equal-tempered score stays as it was",
       PartwiseScore({Measures({Key(2) + Note("F#4", 2) + Note("C#5", 2)})}), "", false,
       "divisions 2\nF4 1 d2\nC5 1 d2\n"},
      {"a hidden accidental that the notation needs again is shown",
       PartwiseScore({Measures(
           {Key(0) + Note("F#4", 2, "", "<accidental color=\"#00000000\">sharp</accidental>")})}),
       "1", false, "divisions 2\nF4 0.902200 d2 sharp\n"},
      {"semitones: whole alterations, the deviation on the cents line",
       PartwiseScore({Measures({Key(2) + Note("F#4", 2) + Note("C#5", 2) + Note("D5", 2)})}), "1",
       true, "divisions 2\nF4 1 d2 cents1=-9.8\nC5 1 d2 cents1=+11.7\nD5 d2 cents1=+3.9\n"},
      {"semitones: a pitch nearer another key is written there, whole",
       PartwiseScore({Measures({Key(0) + Note("C4", 2) + Note("E4", 2)})}), "4", true,
       "divisions 2\nC4 1 d2 sharp cents1=-30.0\nF4 d2 cents1=-30.0\n"},
  };
  // The cents flag stays false throughout, so the cents lines in the semitones cases come from the
  // semitones option alone.
  for (const Case& c : cases)
    EXPECT_EQ(Converted(c.document, c.keys, false, c.semitones), c.notes) << c.what;
}

// Each note of a chord has a cents line of its own, the highest note's
// first, after the lines of the part's own lyrics, so that no two
// overprint; an earlier conversion's cents lines give way.
TEST(MusicXmlWriter, CentsLinesOfAChordAreApart) {
  struct Case {
    const char* what;
    std::string document;
    std::string notes;
  };
  // The second argument goes inside the note after its other content, which lets a chord note
  // bring a lyric of its own.
  auto chordNote = [](const std::string& pitch, const std::string& after = "") {
    // "<note>" is six characters long, so replacing them puts <chord/> right behind the opening
    // tag. This relies on Note() beginning with a bare "<note>".
    std::string n = Note(pitch, 2, "", after);
    return n.replace(0, 6, "<note><chord/>");
  };
  const Case cases[] = {
      {"a triad under a verse",
       PartwiseScore({Measures({Divisions(2) +
                                Note("C4", 2, "", "<lyric number=\"1\"><text>Ah</text></lyric>") +
                                chordNote("E4") + chordNote("G4") + Note("D4", 2)})}),
       "divisions 2\nC4 d2 lyric-1=Ah cents4=+0.0\n+ E4 -0.136900 d2 cents3=-13.7\n"
       "+ G4 0.019600 d2 cents2=+2.0\nD4 0.039100 d2 cents2=+3.9\n"},
      {"a lyric line without a number is the first; each part counts its own",
       PartwiseScore(
           {Measures({Divisions(2) + Note("C4", 2, "", "<lyric><text>la</text></lyric>")}),
            Measures({Divisions(2) +
                      Note("E4", 2, "", "<lyric number=\"cents\"><text>+9.0</text></lyric>") +
                      chordNote("C4",
                                "<lyric name=\"cents\" number=\"2\"><text>+8.0</text></lyric>")})}),
       "divisions 2\nC4 d2 lyric-=la cents2=+0.0\ndivisions 2\nE4 -0.136900 d2 cents1=-13.7\n"
       "+ C4 d2 cents2=+0.0\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Converted(c.document, "1", true), c.notes) << c.what;
}

// A pitch below C0 or above B9, which no <octave> holds, is written as a
// rest, with a warning for each part; a score already written out there
// keeps its own octaves.
TEST(MusicXmlWriter, PitchesBeyondTheOctavesAreRests) {
  // Warnings are compared as text, one message to a line. A case that expects none checks that the
  // writer reports nothing.
  struct Case {
    const char* what;
    std::string document;
    const char* keys;
    std::string notes;
    std::string warnings;
  };
  auto chordNote = [](const std::string& pitch) {
    return Note(pitch, 2).replace(0, 6, "<note><chord/>");
  };
  // With keys "4" A9 rises to A sharp and still fits, while B9 would become C10 and is written as
  // a rest. With keys "5" notes fall by 0.7: D0 becomes C sharp 0 (2 - 0.7 = 1.3), and C0 drops
  // below the range. C0 leaves no rest in the chord, since D0 still sounds, but the warning counts
  // it.
  const Case cases[] = {
      {"above B9 in the second measure of the second part",
       PartwiseScore({Measures({Divisions(2) + Note("C4", 2)}),
                      Measures({Divisions(2) + Note("A9", 2), Note("B9", 2) + Note("B9", 2)})}),
       "4",
       "divisions 2\nC4 0.700000 d2 sharp\ndivisions 2\nA9 0.700000 d2 sharp\nrest d2\nrest d2\n",
       "part P2 (p), measure 2: pitches outside the octaves 0 to 9 that MusicXML writes (C0 to "
       "B9), written as rests: 2\n"},
      {"below C0; of a chord the notes that can be written stay",
       PartwiseScore({Measures({Divisions(2) + Note("D0", 2) + chordNote("C0")})}), "5",
       "divisions 2\nC0 1.300000 d2 sharp\n",
       "part P1 (p), measure 1: pitches outside the octaves 0 to 9 that MusicXML writes (C0 to "
       "B9), written as rests: 1\n"},
      {"a note the score writes below C0 stays there",
       PartwiseScore({Measures({Divisions(2) + Note("C-1", 2)})}), "1", "divisions 2\nC-1 d2\n",
       ""},
  };
  for (const Case& c : cases) {
    // The steps are spelled out here because the warnings are asked of the conversion itself,
    // after Write. The order matters: read the score, type the keys at time 0, play, then write.
    Conversion conversion;
    Error error;
    // An ASSERT ends the whole test, not just this case, as nothing after it makes sense without a
    // score that was read.
    ASSERT_TRUE(conversion.Read(c.document, &error)) << error.Message();
    // The engine is built on the conversion's listener, so it is declared after the conversion and
    // destroyed before it.
    TestEngine engine(conversion.Listener());
    engine.type_keys(ScoreTime(0), 0, c.keys);
    conversion.Play(&engine);
    std::string out;
    ASSERT_TRUE(conversion.Write(WriteOptions(), &out));
    EXPECT_EQ(NotesOf(out), c.notes) << c.what;
    std::string warnings;
    for (const WriteWarning& w : conversion.WriteWarnings()) warnings += w.Message() + "\n";
    EXPECT_EQ(warnings, c.warnings) << c.what;
  }
}

// A chord whose notes fall silent in part (C sharp has no tone in tone
// system 9) stays a chord of the notes that sound, headed by the first of
// them; a chord of which none sounds is one rest. A rest never carries
// <chord/> and no note hangs on one.
TEST(MusicXmlWriter, ChordsKeepTheirSoundingNotes) {
  struct Case {
    const char* what;
    std::string document;
    const char* keys;
    std::string notes;
  };
  // The duration can differ from the head's: a chord note may be shorter than the first note,
  // which matters when it becomes the head.
  auto chordNote = [](const std::string& pitch, int duration = 2, const std::string& after = "") {
    return Note(pitch, duration, "", after).replace(0, 6, "<note><chord/>");
  };
  const std::string key1At = "<backup><duration>4</duration></backup>" + Words("klangor key 1") +
                             "<forward><duration>4</duration></forward>";
  // In the first case both C sharps fall silent, so E4 loses its <chord/> and G4 hangs on E4. In
  // the split case the first half is E4 alone; from the middle on key 1 gives C sharp a tone, and
  // it heads the chord again. The dump shows neither beam nor fermata, so the moved lyric is all
  // that the third case sees of the handover.
  const Case cases[] = {
      {"the first note silent: the next heads the chord",
       PartwiseScore({Measures({Divisions(2) + Note("C#4", 2) + chordNote("E4") + chordNote("C#5") +
                                chordNote("G4") + Note("D4", 2)})}),
       "9", "divisions 2\nE4 d2\n+ G4 d2\nD4 d2\n"},
      {"no note sounds: one rest of the chord's duration",
       PartwiseScore(
           {Measures({Divisions(2) + Note("C#4", 2) + chordNote("C#5") + Note("D4", 2)})}),
       "9", "divisions 2\nrest d2\nD4 d2\n"},
      {"what the first note held for the chord goes to the new head",
       PartwiseScore({Measures(
           {Divisions(2) +
            Note("C#4", 2, "",
                 "<type>quarter</type><beam number=\"1\">begin</beam><notations><fermata/>"
                 "</notations><lyric number=\"1\"><text>la</text></lyric>") +
            chordNote("E4", 2, "<type>quarter</type>")})}),
       "9", "divisions 2\nE4 d2 quarter lyric-1=la\n"},
      {"a silent piece of a split chord",
       PartwiseScore({Measures(
           {Divisions(2) + Note("C#4", 8, "", kWhole) + chordNote("E4", 8, kWhole) + key1At})}),
       "9",
       "divisions 2\nE4 d4 half tie-start tied-start\nC4 1.117300 d4 half tie-stop tied-stop "
       "sharp\n"
       "+ E4 -0.136900 d4 half tie-stop tied-stop\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Converted(c.document, c.keys), c.notes) << c.what;

  // The new head is shorter than the old one: a <forward> keeps the time of
  // what follows; and the head's beam and fermata are the new head's.
  std::string written = ConvertWithTestEngine(
      PartwiseScore({Measures(
          {Divisions(2) +
           Note("C#4", 4, "", "<beam number=\"1\">begin</beam><notations><fermata/></notations>") +
           chordNote("E4", 2) + Note("D4", 2)})}),
      "9");
  // The silent C sharp lasted 4 divisions and E4 lasts 2, so a <forward> of 2 makes up the
  // difference. Without it D4 would begin a quarter too early. The search is for exact text, so it
  // also pins the order of the elements and that no white space comes between them.
  EXPECT_NE(written.find("<beam number=\"1\">begin</beam><notations><fermata/></notations></note>"
                         "<forward><duration>2</duration><voice>1</voice></forward>"),
            std::string::npos)
      << written;
  // Reading the result back checks the time itself and not just the markup. Two sounds remain, E4
  // and D4, and D4 starts after 4 divisions of 2 to the quarter, which is 1/2 of a whole note.
  Conversion back;
  Error error;
  ASSERT_TRUE(back.Read(written, &error)) << error.Message();
  // Stops the test before sounds[1] is read from a list that may be too short.
  ASSERT_EQ(back.GetScore().sounds.size(), 2u);
  EXPECT_EQ(back.GetScore().sounds[1].onset, ScoreTime(1, 2));  // D4 after the half
}

TEST(MusicXmlWriter, NoteValues) {
  // A null type marks a value that NoteType must refuse. Each dot adds half of what was added
  // before: 7/16 = 1/4 + 1/8 + 1/16 is a quarter with two dots, and 12 = 8 + 4 a dotted maxima.
  // 5/16 = 1/4 + 1/16 leaves out the 1/8, and 1/3 is no sum of halvings, so neither has a type.
  struct Case {
    int64_t num, den;
    const char* type;
    int dots;
  } cases[] = {{1, 4, "quarter", 0}, {3, 8, "quarter", 1}, {7, 16, "quarter", 2},
               {15, 16, "half", 3},  {8, 1, "maxima", 0},  {1, 1024, "1024th", 0},
               {5, 16, nullptr, 0},  {1, 3, nullptr, 0},   {12, 1, "maxima", 1}};
  for (const Case& c : cases) {
    // Null and -1 are no valid results, so a call that returns true without setting both fails the
    // comparisons below.
    const char* type = nullptr;
    int dots = -1;
    bool ok = NoteType(ScoreTime(c.num, c.den), &type, &dots);
    EXPECT_EQ(ok, c.type != nullptr) << c.num << "/" << c.den;
    // Type and dots are compared where both the call and the case say there is a type; a
    // disagreement between the two has already failed above.
    if (ok && c.type) {
      EXPECT_STREQ(type, c.type);
      EXPECT_EQ(dots, c.dots);
    }
  }
}

TEST(MusicXmlWriter, KeepsTheRestOfTheDocumentAndWritesUtf8) {
  // A UTF-16 document with a DOCTYPE, comments and a processing instruction.
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE score-partwise PUBLIC "
      "\"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
      "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
      "<!-- K\xC3\xB6nig -->\n<score-partwise version=\"4.0\">\n  <part-list><score-part id=\"P1\">"
      "<part-name>\xC3\xA9t\xC3\xA9</part-name></score-part></part-list>\n  <part id=\"P1\">\n"
      "    <measure number=\"1\">\n      <attributes><divisions>1</divisions></attributes>\n"
      "      <note>\n        <pitch>\n          <step>E</step>\n          <octave>4</octave>\n"
      "        </pitch>\n        <duration>1</duration>\n        <?app hint?>\n      </note>\n"
      "    </measure>\n  </part>\n</score-partwise>\n";
  // The byte order mark of little-endian UTF-16; the loop below has to write the low byte of each
  // unit first to match it.
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    // Decodes a two-byte UTF-8 sequence: C3 A9 gives (3 << 6) | 0x29 = 0xE9. Longer sequences are
    // not handled, so the text above must stay below U+0800.
    if (c >= 0xC0) cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), ++i;
    ++i;
    // Each character becomes one 16-bit unit, low byte first: 0xE9 is written as E9 00. Surrogate
    // pairs cannot arise in this range.
    utf16 += static_cast<char>(cp & 0xFF);
    utf16 += static_cast<char>(cp >> 8);
  }
  // The expected output is the input with two edits, so a change to any other byte, such as the
  // indentation, the DOCTYPE, the comment or the processing instruction, fails the test.
  std::string expected = text;
  // The first "UTF-16" is the one in the XML declaration, which has to name the encoding that is
  // written.
  expected.replace(expected.find("UTF-16"), 6, "UTF-8");
  // Replacing zero characters inserts the new element before <octave>, as MusicXML wants <step>,
  // <alter>, <octave> in this order. The line break and ten spaces after it give <alter> a line of
  // its own, indented like its neighbours.
  expected.replace(expected.find("<octave>"), 0, "<alter>-0.136900</alter>\n          ");
  EXPECT_EQ(ConvertWithTestEngine(utf16, "1"), expected);
}

}  // namespace
}  // namespace musicxml
}  // namespace kvar
