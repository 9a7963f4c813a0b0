// Output names: the extensions of each kind of score over the one naming
// rule, and the score files beside a score whose outputs share its names.
// Those are found by trying the few names a score of the same name can
// have, not by reading the folder, so a run in a folder of thousands of
// files costs a few stat calls more.
#include "driver/output_names.h"

#include <sys/stat.h>

#include <fstream>

#include "driver/midi_run.h"
#include "driver/musicxml_run.h"
#include "musicxml/mxl_container.h"

namespace kvar {

namespace {

bool IsRegularFile(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The extension of a run's result, of its /midi file ("" for none: a MIDI
// file's result is its MIDI file).
const char* ResultExtension(ScoreKind kind) {
  switch (kind) {
    case ScoreKind::Guido:
      return "gmm";
    case ScoreKind::MusicXml:
      return "kvar.musicxml";
    case ScoreKind::CompressedMusicXml:
      return "kvar.mxl";
    case ScoreKind::MidiFile:
      return "kvar.mid";
    case ScoreKind::TuningAlone:
      break;
  }
  return "";
}

const char* MidiExtension(ScoreKind kind) {
  switch (kind) {
    case ScoreKind::Guido:
      return "mid";
    case ScoreKind::MusicXml:
    case ScoreKind::CompressedMusicXml:
      return "kvar.mid";
    case ScoreKind::MidiFile:
    case ScoreKind::TuningAlone:
      break;
  }
  return "";
}

// The score file's name without its last extension (where ExtChange cuts).
std::string Stem(const std::string& name) {
  std::string::size_type slash = name.rfind('/');
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

}  // namespace

ScoreKind KindOfScoreFile(const std::string& path) {
  std::string found;
  if (FindMidiScore(path, found)) return ScoreKind::MidiFile;
  if (!IsMusicXmlScore(path)) return ScoreKind::Guido;
  char head[4] = {};
  if (IsRegularFile(path)) {
    std::ifstream in(path, std::ios::binary);
    in.read(head, sizeof head);
    if (musicxml::LooksLikeZip(std::string_view(head, size_t(in.gcount()))))
      return ScoreKind::CompressedMusicXml;
  }
  return ScoreKind::MusicXml;
}

OutputNames::OutputNames(const CommandLine& line, ScoreKind kind, std::string input)
    : line_(line), kind_(kind), input_(std::move(input)) {}

std::string OutputNames::Result() const {
  return ResultNameOf(line_, input_, ResultExtension(kind_));
}

std::string OutputNames::Midi() const { return OutputNameOf(line_, input_, MidiExtension(kind_)); }

std::string OutputNames::Picture() const { return OutputNameOf(line_, input_, "kvar.svg"); }

std::string OutputNames::Audio() const { return OutputNameOf(line_, input_, "kvar.wav"); }

std::string OutputNames::Statistics() const { return OutputNameOf(line_, input_, "kvar.json"); }

std::vector<std::pair<std::string, std::string>> OutputNames::OthersWritingOutputs() const {
  std::vector<std::pair<std::string, std::string>> others;
  if (OutNamesAFile(line_) || kind_ == ScoreKind::TuningAlone) return others;
  const std::string stem = Stem(input_);
  for (const char* extension : {"", ".gmn", ".xml", ".musicxml", ".mxl", ".mid", ".midi"}) {
    std::string other = stem + extension;
    if (other == input_ || !IsRegularFile(other) || SameFile(other, input_)) continue;
    ScoreKind kind = KindOfScoreFile(other);
    // Without an extension a file is read as itself only when it is a
    // MIDI file; otherwise its name stands for its .gmn.
    if (!*extension && kind != ScoreKind::MidiFile) continue;
    OutputNames names(line_, kind, other);
    auto same = [&](const std::string& mine, const std::string& theirs) {
      if (!mine.empty() && mine == theirs) others.emplace_back(mine, other);
    };
    same(Result(), names.Result());
    bool bothHaveMidi = *MidiExtension(kind_) && *MidiExtension(kind);
    if (line_.Midi && bothHaveMidi) same(Midi(), names.Midi());
    if (line_.Svg) same(Picture(), names.Picture());
    if (line_.Wav) same(Audio(), names.Audio());
    if (line_.Stats) same(Statistics(), names.Statistics());
  }
  return others;
}

}  // namespace kvar
