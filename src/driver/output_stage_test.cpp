// The output stage as a reader of its own uses it (as the live run will):
// the reader plays notes into the performance the stage makes, tells what
// the outputs need beyond the reports, and gets every output asked for,
// named by the rule of its kind and saved in one order; a refused output
// ends the saving; the action log is written only where the messages go.
#include "driver/output_stage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/binary_runner.h"
#include "driver/compile_step.h"
#include "driver/kvar_main.h"
#include "midi/midi_file.h"

namespace kvar {
namespace {

using testing::FolderFiles;
using testing::TempFolder;

// A reader's own writer: the reports it hears, one line each.
class Heard : public PerformanceListener {
 public:
  std::vector<std::string> lines;
  void note_started(ScoreTime, NoteId id, int, int key, Pitch) override {
    lines.push_back("start " + std::to_string(id) + " key " + std::to_string(key));
  }
  void note_retuned(ScoreTime, NoteId id, Pitch) override {
    lines.push_back("retune " + std::to_string(id));
  }
  void note_ended(ScoreTime, NoteId id) override { lines.push_back("end " + std::to_string(id)); }
};

// The channel messages and tempos of a file, one line each with the tick.
std::vector<std::string> Events(const std::string& bytes) {
  MidiFile file;
  MidiFileFault fault;
  std::vector<std::string> events;
  if (!ReadMidiFile(bytes, file, fault)) return {"not a MIDI file"};
  for (const MidiTrack& t : file.tracks)
    for (const MidiEvent& e : t.events) {
      std::string line = std::to_string(e.tick) + " ";
      if (e.IsChannelMessage() && e.Kind() != 0xB0 && e.Kind() != 0xE0) {
        char text[16];
        std::snprintf(text, sizeof text, "%02X", e.status);
        line += text;
        for (uint32_t i = 0; i < e.length; ++i)
          line += " " + std::to_string(uint8_t(file.bytes[e.data + i]));
      } else if (e.status == 0xFF && e.meta_type == 0x51) {
        line += "tempo";
      } else {
        continue;
      }
      events.push_back(line);
    }
  return events;
}

TEST(OutputStage, AReaderOfItsOwnGetsEveryOutput) {
  TempFolder folder;
  RetuningTables tables;  // the neutral tuning
  CommandLine line;
  line.KlgFile = "t";
  line.Midi = line.Svg = true;
  ConversionTuning tuning;
  std::ostringstream tableText, echo;
  tuning.Tables = &tableText;
  const MessageCatalogue messages(MessageLocale{});
  OutputStage stage(line, tables, tuning, messages, echo, ScoreKind::MusicXml, folder / "s.xml");
  Heard own;
  Performance& performance = stage.Perform({&own});
  ScoreDetails& details = stage.Details();
  ASSERT_TRUE(details.WantsSound());
  ASSERT_TRUE(details.WantsOutline());
  details.NoteSound(1, 73, 112);
  performance.note_on(ScoreTime(0), 1, 0, 60, 100);
  details.Tempo(ScoreTime(1, 8), 1000000);
  details.NoteSoundingEnds(ScoreTime(1, 5), 1);
  performance.note_off(ScoreTime(1, 4), 1);
  svg::ScoreOutline outline;
  outline.voice_of_note[1] = outline.AddVoice("The voice");
  details.Outline(outline);
  stage.Played();
  EXPECT_EQ(stage.Save([] { return OutputContent::Bytes("the result"); }), ExitDone);

  EXPECT_EQ(own.lines, (std::vector<std::string>{"start 1 key 60", "end 1"}));
  EXPECT_EQ(echo.str(), "Translating ... OK\nSaving " + folder / "s.kvar.musicxml" +
                            " ... OK\nSaving " + folder / "s.kvar.mid" + " ... OK\nSaving " +
                            folder / "s.kvar.svg" + " ... OK\n");
  auto files = FolderFiles(folder.Path());
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files["s.kvar.musicxml"], "the result");
  // The flute's note at velocity 112, its articulated end at 1/5 (768
  // ticks), the tempo at 1/8 between them.
  EXPECT_EQ(
      Events(files["s.kvar.mid"]),
      (std::vector<std::string>{"0 tempo", "0 C0 73", "0 90 60 112", "480 tempo", "768 80 60 64"}));
  EXPECT_NE(files["s.kvar.svg"].find("The voice"), std::string::npos);
}

// The result first: when it is refused (or any output is), the run says
// why and stops saving there, with the exit code of a file not written.
TEST(OutputStage, ARefusedResultEndsTheSaving) {
  TempFolder folder;
  RetuningTables tables;
  CommandLine line;
  line.Midi = true;
  ConversionTuning tuning;
  std::ostringstream echo;
  const MessageCatalogue messages(MessageLocale{});
  OutputStage stage(line, tables, tuning, messages, echo, ScoreKind::MidiFile, folder / "m.mid");
  stage.Perform({});
  stage.Played();
  EXPECT_EQ(stage.Save([] { return OutputContent::Refused(DriverMessage::MidiTrackTooLong); }),
            ExitWriteFailed);
  EXPECT_EQ(echo.str(), "Translating ... OK\nSaving " + folder / "m.kvar.mid" +
                            " ... failed !\n  Die MIDI-Datei " + folder / "m.kvar.mid" +
                            " wird nicht geschrieben: eine ihrer Spuren w\xE4re 4 GB lang oder "
                            "l\xE4nger, mehr als eine MIDI-Datei angeben kann\n");
  EXPECT_TRUE(FolderFiles(folder.Path()).empty());
}

// The action log is the messages': under /silent its lines would go
// nowhere, so they are not made; the tables asked for are printed all the
// same.
TEST(OutputStage, TheActionLogIsWrittenOnlyWhereTheMessagesGo) {
  TempFolder folder;
  testing::WriteFile(folder / "t.klg",
                     "INTERVALL oktave = 2 : 1\nTON c = 261.6255653\n"
                     "TONSYSTEM rein = 60 [ c ] oktave\n"
                     "LOGIK just TASTE j = rein [ ]\n");
  std::ostringstream compiling;
  const MessageCatalogue messages(MessageLocale{});
  Compilation compilation;
  std::unique_ptr<RetuningTables> tables =
      KvarCompile(compilation, folder / "t.klg", messages, compiling);
  ASSERT_TRUE(tables) << compiling.str();
  for (MessageTarget target : {MessageTarget::Console, MessageTarget::Nothing}) {
    CommandLine line;
    line.Messages = target;
    ConversionTuning tuning;
    std::ostringstream echo, tableText;
    tuning.Tables = &tableText;
    OutputStage stage(line, *tables, tuning, messages, echo, ScoreKind::Guido, folder / "s.gmn");
    stage.Perform({}).type_keys(ScoreTime(0), 0, "j");
    stage.Played();
    EXPECT_EQ(echo.str(), target == MessageTarget::Console
                              ? "Translating ...\n  Action: #1 : JUST\n  Action: #1 : REIN OK\n"
                              : "Translating ... OK\n");
    EXPECT_NE(tableText.str().find("Tone system of instrument 1 at 0 after JUST, REIN"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kvar
