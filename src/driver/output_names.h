// The names of a run's outputs, by the one rule of command_line.h
// (ResultNameOf, OutputNameOf) and the extensions of each kind of score:
//
//   score kind      result              /midi         /svg       /wav       /stats
//   GUIDO           score.gmm           score.mid     .kvar.svg  .kvar.wav  .kvar.json
//   MusicXML        score.kvar.musicxml score.kvar.mid
//                   (.kvar.mxl zipped)
//   MIDI file       song.kvar.mid       (the result)
//   tuning alone                                      tuning.kvar.svg
//
// Other score files beside the score can have outputs of the same names
// (X.xml and X.musicxml both give X.kvar.musicxml): OthersWritingOutputs finds
// them, so that the run can say that one run replaces the other's file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "driver/command_line.h"

namespace kvar {

enum class ScoreKind { Guido, MusicXml, CompressedMusicXml, MidiFile, TuningAlone };

// The kind of score file path is read as, as the run tells it: a MIDI file
// by its content ("MThd" or RMID), MusicXML by its extension or content,
// GUIDO otherwise; a zipped MusicXML score by its first bytes.
ScoreKind KindOfScoreFile(const std::string& path);

class OutputNames {
 public:
  // The outputs of a run of kind from input (the score file, as read; the
  // tuning file for the tuning alone).
  OutputNames(const CommandLine& line, ScoreKind kind, std::string input);

  std::string Result() const;
  std::string Midi() const;
  std::string Picture() const;
  std::string Audio() const;
  // The statistics of /stats: NAME.kvar.json beside the result.
  std::string Statistics() const;

  // The other score files in the input's folder (its name before the last
  // extension with .gmn, .xml, .musicxml, .mxl, .mid or .midi, or without
  // extension for a MIDI file) whose runs with the same options would
  // write an output of this run's: each output name (the result's, and
  // the MIDI file's, the picture's, the audio's and the statistics' when
  // they are asked for) with the other file. None when /out names a file.
  std::vector<std::pair<std::string, std::string>> OthersWritingOutputs() const;

 private:
  const CommandLine& line_;
  ScoreKind kind_;
  std::string input_;
};

}  // namespace kvar
