// The MIDI and audio outputs under hostile input, through the kvar binary:
// inputs whose performance no MIDI file or WAV file can hold are refused
// at once with a message that says why (before, a 620-byte score took
// gigabytes of empty events, a 28-byte one rendered until memory ended), a
// RIFF-wrapped MIDI file is read as the MIDI file inside it, and a sound
// font that is no file or is damaged is refused in Kvar's words alone.
// Each run is held to 1 GB of address space (where the sanitizers do not
// need more) and a minute; the reproducers are in fuzz/findings/.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "driver/binary_runner.h"
#include "midi/wav_render.h"

#if defined(__SANITIZE_ADDRESS__)
#define KVAR_LIMITS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVAR_LIMITS_SANITIZED 1
#endif
#endif
#ifdef KVAR_LIMITS_SANITIZED
constexpr rlim_t kMemoryLimit = 0;
#else
constexpr rlim_t kMemoryLimit = rlim_t(1) << 30;
#endif

namespace kvar {
namespace {

using testing::FolderFiles;
using testing::KvarResult;
using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

std::string Finding(const std::string& name) {
  return ReadFile(std::string(KVAR_SOURCE_DIR) + "/fuzz/findings/" + name);
}

// A sound font whose RIFF header says "sfbk" over nothing but zeros: the
// library that reads sound fonts for FluidSynth complains through GLib.
std::string DamagedSoundFont() {
  return "RIFF" + std::string("\xBC\x0B\0\0sfbk", 8) + std::string(3000, '\0');
}

struct Row {
  const char* what;
  std::string score;  // its name in fuzz/findings/, or a GUIDO score's text as s.gmn
  std::vector<std::string> options;
  bool fluidsynth;  // only where the build renders audio
  int status;
  std::string messages;              // from the line of the output refused to the end
  std::vector<std::string> written;  // every file of the folder after the run
};

TEST(MidiAudioLimits, PerformancesThatNoFileHolds) {
  const Row rows[] = {
      {"/midi of <divisions> of 10^-18: a note lasts 10^18 quarter notes",
       "musicxml-tiny-divisions.musicxml",
       {"/midi"},
       false,
       4,
       "Saving musicxml-tiny-divisions.kvar.mid ... failed !\n"
       "  Die MIDI-Datei musicxml-tiny-divisions.kvar.mid wird nicht geschrieben: sie h\xE4tte "
       "Ereignisse nach Tick 2147483647 (2236962 Viertel), weiter als MIDI-Programme "
       "z\xE4hlen\n",
       {"musicxml-tiny-divisions.kvar.musicxml"}},
      {"/wav of the same",
       "musicxml-tiny-divisions.musicxml",
       {"/wav"},
       false,
       4,
       "Rendering musicxml-tiny-divisions.kvar.wav (Tonh\xF6hen auf 0,5 Cent genau) ... failed !\n"
       "  Die Audiodatei musicxml-tiny-divisions.kvar.wav wird nicht geschrieben: ihre "
       "MIDI-Datei hat Ereignisse nach Tick 2147483647, weiter als FluidSynth z\xE4hlt\n",
       {"musicxml-tiny-divisions.kvar.musicxml"}},
      {"/wav of a GUIDO note of 2147483647 whole notes",
       "convert-note-of-2147483647-wholes.gmn",
       {"/wav"},
       false,
       4,
       "Rendering convert-note-of-2147483647-wholes.kvar.wav (Tonh\xF6hen auf 0,5 Cent genau) ... "
       "failed !\n"
       "  Die Audiodatei convert-note-of-2147483647-wholes.kvar.wav wird nicht geschrieben: "
       "ihre MIDI-Datei hat Ereignisse nach Tick 2147483647, weiter als FluidSynth z\xE4hlt\n",
       {"convert-note-of-2147483647-wholes.gmm"}},
      {"/wav of a MIDI file of 2^32 ticks: 277 days",
       "midi-longer-than-a-wav-file.mid",
       {"/wav"},
       true,
       4,
       "Rendering midi-longer-than-a-wav-file.kvar.wav (Tonh\xF6hen auf 0,5 Cent genau) ... failed "
       "!\n"
       "  Die Audiodatei midi-longer-than-a-wav-file.kvar.wav wird nicht geschrieben: sie "
       "w\xE4re l\xE4nger als 6 h 45 min 47 s, mehr als eine WAV-Datei fasst\n",
       {"midi-longer-than-a-wav-file.kvar.mid"}},
      {"a FIFO as the sound font",
       "[ c d e ]",
       {"/wav", "/soundfont=fifo.sf2"},
       true,
       4,
       "Rendering s.kvar.wav (Tonh\xF6hen auf 0,5 Cent genau) ... failed !\n"
       "  Der Soundfont fifo.sf2 ist eine FIFO, keine gew\xF6hnliche Datei\n",
       {"s.gmm"}},
      {"a folder as the sound font",
       "[ c d e ]",
       {"/wav", "/soundfont=."},
       true,
       4,
       "Rendering s.kvar.wav (Tonh\xF6hen auf 0,5 Cent genau) ... failed !\n"
       "  Der Soundfont . ist ein Ordner, keine gew\xF6hnliche Datei\n",
       {"s.gmm"}},
      {"a damaged sound font, with nothing on standard error",
       "[ c d e ]",
       {"/wav", "/soundfont=damaged.sf2"},
       true,
       4,
       "Rendering s.kvar.wav (Tonh\xF6hen auf 0,5 Cent genau) ... failed !\n"
       "  FluidSynth cannot load the sound font damaged.sf2\n",
       {"s.gmm"}},
  };
  for (const Row& row : rows) {
    if (row.fluidsynth && !WavRenderingAvailable()) continue;
    TempFolder folder;
    WriteFile(folder / "t.klg", ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"));
    bool guido = row.score.front() == '[';
    std::string score = guido ? "s.gmn" : row.score;
    WriteFile(folder / score, guido ? row.score : Finding(row.score));
    ASSERT_EQ(mkfifo((folder / "fifo.sf2").c_str(), 0600), 0);
    WriteFile(folder / "damaged.sf2", DamagedSoundFont());
    std::vector<std::string> args = {"t", score, "a"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    KvarResult run = RunKvar(folder.Path(), args, kMemoryLimit, 60);
    EXPECT_EQ(run.Status, row.status) << row.what << "\n" << run.Out << run.Err;
    EXPECT_EQ(run.Err, "") << row.what;
    size_t from = run.Out.find(row.messages.substr(0, row.messages.find('\n')));
    EXPECT_EQ(from == std::string::npos ? run.Out : run.Out.substr(from), row.messages) << row.what;
    std::vector<std::string> files;
    for (const auto& file : FolderFiles(folder.Path()))
      if (file.first != "t.klg" && file.first != score && file.first != "damaged.sf2")
        files.push_back(file.first);
    EXPECT_EQ(files, row.written) << row.what;
  }
}

// An RMID file (a RIFF form that holds a Standard MIDI File in its "data"
// chunk, here one whose chunk declares 10 bytes too few) was read as a
// GUIDO score ("Error 33: zero byte"); it is read as the MIDI file inside
// it, and written as that file is.
TEST(MidiAudioLimits, ARiffMidiFileIsReadAsTheFileInside) {
  std::string rmid = Finding("midi-riff-wrapped.mid");
  std::string results[2];
  for (int inside = 0; inside < 2; ++inside) {
    TempFolder folder;
    WriteFile(folder / "t.klg", ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"));
    WriteFile(folder / "song.mid", inside ? rmid.substr(20) : rmid);
    KvarResult run = RunKvar(folder.Path(), {"t", "song.mid", "a"}, kMemoryLimit, 60);
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("MIDI reading file: song.mid ... OK\n"), std::string::npos) << run.Out;
    results[inside] = ReadFile(folder / "song.kvar.mid");
  }
  EXPECT_FALSE(results[0].empty());
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace kvar
