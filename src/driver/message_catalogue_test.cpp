// Tests of the message catalogue: the locale chosen from the environment's
// values, the texts in both languages, the messages of every layer with
// their places, compiler errors with the line of their declaration, and the
// UTF-8 stream with its verbatim bytes.
#include "driver/message_catalogue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/message_stream.h"
#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "midi/midi_file.h"
#include "musicxml/errors.h"
#include "scala/scala.h"

namespace kvar {
namespace {

// Goes through the choice of the variable and the reading of its name together, one row for each
// case; the parameters are passed directly, so the environment of the test run has no influence.
TEST(MessageLocale, ChosenFromTheFirstVariableSet) {
  struct Row {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    Language language;
    Charset charset;
  };
  const Language de = Language::German, en = Language::English;
  const Charset latin1 = Charset::Latin1, utf8 = Charset::Utf8;
  // Each row gives the three values in order of precedence, then the expected result. Several rows
  // put a conflicting value in a lower variable, such as "C" above "en_US.UTF-8", to show that
  // neither its language nor its charset leaks through.
  const Row rows[] = {
      {nullptr, nullptr, nullptr, de, latin1},
      {"", "", "", de, latin1},
      {"C", nullptr, "en_US.UTF-8", de, latin1},
      {"POSIX", nullptr, nullptr, de, latin1},
      {"C.UTF-8", nullptr, nullptr, de, utf8},
      {"C.utf8", nullptr, nullptr, de, utf8},
      {nullptr, nullptr, "en_US.UTF-8", en, utf8},
      {nullptr, nullptr, "en_GB", en, latin1},
      {nullptr, nullptr, "fr_FR.ISO-8859-1", en, latin1},
      {nullptr, nullptr, "de_DE.UTF-8", de, utf8},
      {nullptr, nullptr, "de_AT@euro", de, latin1},
      {nullptr, nullptr, "de", de, latin1},
      {nullptr, nullptr, "sv_SE.utf8@euro", en, utf8},
      {nullptr, "en_US.UTF-8", "de_DE.ISO-8859-1", en, utf8},
      {"", "de_DE.UTF-8", "en_US", de, utf8},
      {"en_US.UTF-8", "de_DE", "de_DE", en, utf8},
      // A name is taken as it is, installed or not.
      {"xx_YY.UTF-8", nullptr, nullptr, en, utf8},
  };
  for (const Row& row : rows) {
    MessageLocale locale = LocaleFromValues(row.lcAll, row.lcMessages, row.lang);
    // Names the row in a failure message, as the checks below do not stop the loop. The "-" stands
    // in for nullptr, from which a std::string must not be built.
    SCOPED_TRACE(std::string(row.lcAll ? row.lcAll : "-") + " " +
                 (row.lcMessages ? row.lcMessages : "-") + " " + (row.lang ? row.lang : "-"));
    EXPECT_EQ(row.language, locale.language);
    EXPECT_EQ(row.charset, locale.charset);
  }
}

TEST(MessageCatalogue, EveryDriverTextInBothLanguages) {
  // A row left out of the table leaves null entries at its end.
  for (int id = 0; id < static_cast<int>(DriverMessage::Count); ++id) {
    // ASSERT rather than EXPECT: the lookups further down make sense only when the table is full,
    // so the test ends at the first gap.
    ASSERT_NE(nullptr, DriverTexts[id].german) << id;
    ASSERT_NE(nullptr, DriverTexts[id].english) << id;
  }
  // The rows are in the order of their names.
  MessageCatalogue german({Language::German, Charset::Latin1});
  MessageCatalogue english({Language::English, Charset::Latin1});
  // The texts compared come from places far apart in the table, so a row dropped or inserted
  // before one of them shifts it and shows up here.
  EXPECT_STREQ(" OK\n", german.Text(DriverMessage::StepDone));
  EXPECT_STREQ("kvar: out of memory\n", german.Text(DriverMessage::OutOfMemory));
  EXPECT_STREQ("Saving %1 ...", german.Text(DriverMessage::Saving));
  EXPECT_STREQ("Reading the tuning %1\n", english.Text(DriverMessage::ReadingTuning));
  EXPECT_STREQ("Translating ...", german.Text(DriverMessage::Translating));
}

TEST(MessageCatalogue, WritesArgumentsByPosition) {
  MessageCatalogue german({Language::German, Charset::Latin1});
  MessageCatalogue english({Language::English, Charset::Latin1});
  std::ostringstream out;
  german.Write(out, DriverMessage::OutputIsInput, {"s.gmm", "s.gmm"});
  // The English text uses %1 and %3 and passes over %2, so 6 is printed and 5 is not. This shows
  // that numbers select arguments by position and not by order of use.
  english.Write(out, DriverMessage::ScoreErrorLine, {"3", "5", "6"});
  EXPECT_EQ(
      " failed !\n  The output file s.gmm is the input file s.gmm; it was not overwritten\n"
      "\n  Line 3, column 6:\n  ",
      out.str());
}

TEST(MessageCatalogue, CompilerErrorsInTheChosenLanguage) {
  MessageCatalogue german({Language::German, Charset::Latin1});
  MessageCatalogue english({Language::English, Charset::Latin1});
  struct Row {
    CompilerError error;
    const char* german;
    const char* english;
  };
  const Row rows[] = {
      // An error about a declaration names its line in both languages.
      {CompilerError(33, {"X", "DUR"}, 12), "Unbekannter Ton: X (in Tonsystem DUR) (Zeile 12)",
       "Unknown tone X (in tone system DUR) (line 12)"},
      // One whose text names the line has it there only.
      {CompilerError(2, {"36", "3"}),
       "Ung\xFC"
       "ltiges Zeichen im Quelltext: asc=36 (Zeile 3)",
       "Character with code 36 cannot be used in a tuning program (line 3)"},
      {CompilerError(3, {"n\xC3\xA4he.klg"}),
       "Kann Datei nicht \xF6"
       "ffnen: n\xC3\xA4he.klg",
       "Cannot open the file n\xC3\xA4he.klg"},
  };
  for (const Row& row : rows) {
    std::ostringstream de, en;
    german.WriteCompilerError(de, row.error);
    english.WriteCompilerError(en, row.error);
    EXPECT_EQ(row.german, de.str());
    EXPECT_EQ(row.english, en.str());
    EXPECT_EQ(row.german, german.TextOf(row.error.message()));
    EXPECT_EQ(row.german, std::string(row.error.what()));
  }
}

// Every layer's messages go through the one catalogue: each with its place
// in its table's form, in the run's language, the detail after it, and
// what came from the input as its bytes are.
TEST(MessageCatalogue, MessagesOfEveryTableInBothLanguages) {
  MessageCatalogue german({Language::German, Charset::Latin1});
  MessageCatalogue english({Language::English, Charset::Latin1});
  GuidoReadResult missing = ScoreReader().Read("/nonexistent/s.gmn");
  musicxml::Error pitch;
  pitch.code = musicxml::ErrorCode::BadPitch;
  pitch.detail = "H";
  pitch.line = 3;
  pitch.column = 7;
  MidiFileFault midi;
  midi.error = MidiFileError::ShortHeader;
  midi.offset = 4;
  ScalaFailure places;
  places.error = ScalaError::TooManyPlaces;
  places.file = "maqamat.kbm";
  places.line = 2;
  places.number = 176;
  struct Row {
    Message message;
    const char* german;
    const char* english;
  };
  const Row rows[] = {
      {missing.Error,
       "Kann Datei /nonexistent/s.gmn nicht \xF6"
       "ffnen: No such file or directory",
       "cannot open /nonexistent/s.gmn: No such file or directory"},
      {pitch.ToMessage(),
       "Zeile 3, Spalte 7: eine Tonh\xF6"
       "he braucht einen <step> A bis G, eine ganze Zahl als <octave> und eine Zahl als <alter>: H",
       "line 3, column 7: a pitch needs a <step> A to G, an integer <octave> and a numeric "
       "<alter>: H"},
      {MidiFileMessage(midi),
       "der Kopf ist k\xFC"
       "rzer als 6 Bytes",
       "the header chunk is shorter than 6 bytes"},
      {ScalaFailureMessage(places),
       "Scala-Datei maqamat.kbm, Zeile 2: 176 Pl\xE4"
       "tze, ein Tonsystem hat h\xF6"
       "chstens 72",
       "Scala file maqamat.kbm, line 2: 176 places; a tone system holds at most 72"},
  };
  for (const Row& row : rows) {
    std::ostringstream de, en;
    german.WriteMessage(de, row.message);
    english.WriteMessage(en, row.message);
    EXPECT_EQ(row.german, de.str());
    EXPECT_EQ(row.english, en.str());
  }
  EXPECT_EQ(MessageTable::Score, missing.Error.table);
  EXPECT_EQ(kScoreCannotOpen, missing.Error.number);
  EXPECT_EQ(0, missing.Error.line);
  // A text that frames a message; in UTF-8 the German text is converted
  // and the offset, an argument, is not.
  std::ostringstream target;
  Utf8MessageStream utf8(target);
  german.Write(utf8, DriverMessage::MidiError, {"4"}, MidiFileMessage(midi));
  utf8.flush();
  EXPECT_EQ(
      "\n  Reading interrupted !\n  Byte 4: der Kopf ist k\xC3\xBC"
      "rzer als 6 Bytes\n",
      target.str());
  std::ostringstream en;
  english.Write(en, DriverMessage::MidiError, {"4"}, MidiFileMessage(midi));
  EXPECT_EQ(
      "\n  The MIDI file could not be read.\n  At byte 4: the header chunk is shorter than 6 "
      "bytes.\n",
      en.str());
}

TEST(MessageStream, Latin1BecomesUtf8ButVerbatimBytesStay) {
  std::ostringstream target;
  Utf8MessageStream out(target);
  const std::string typed = "n\xC3\xA4he.gmn";  // a file name typed in UTF-8
  // Mixes strings, single characters and a verbatim name, to check that all reach the target in
  // the order written. The byte DF becomes C3 9F: its top two bits give C0 | 3, its low six 80 |
  // 1F.
  out << "Ung\xFC"
         "ltig "
      << Verbatim{typed} << " \xDF" << 'x' << '\xE4';
  out.flush();
  // The stream goes bad when the target takes fewer bytes than it was given, so a good state means
  // that nothing was refused.
  EXPECT_TRUE(out.good());
  EXPECT_EQ(
      "Ung\xC3\xBC"
      "ltig n\xC3\xA4he.gmn \xC3\x9Fx\xC3\xA4",
      target.str());
  // Without the conversion, Verbatim writes the bytes as any text.
  std::ostringstream plain;
  plain << "\xFC" << Verbatim{typed};
  EXPECT_EQ(
      "\xFC"
      "n\xC3\xA4he.gmn",
      plain.str());
}

}  // namespace
}  // namespace kvar
