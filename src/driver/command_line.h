// The command line: arguments, options, message routing, banner and help,
// and the completion of file names with default extensions.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "driver/message_catalogue.h"

namespace kvar {

// Where the run's messages go: the console, nowhere (/silent), the report
// file (/report).
enum class MessageTarget { Console, Nothing, Report };

// What the command line asked for. Filled by ParseCommandLine and read by
// the later steps of the run (compile step and conversion run).
struct CommandLine {
  std::string KlgFile;   // the tuning-file argument, as typed
  std::string GMNFile;   // the score-file argument, as typed
  std::string KeyBoard;  // every further plain argument, joined without separators
  int PlainArguments = 0;
  bool Help = false;     // /help, /h, /?, --help: the usage text
  bool Version = false;  // --version: the version alone, and nothing else is done
  bool Guido = false;    // /guido: read the score in the wider GUIDO syntax
  // /midi: also write a MIDI file of the performance beside the output score.
  bool Midi = false;
  // /table: print the tone systems as tables (to standard output, or into
  // the report), those declared and, with a score, every one switched to.
  bool Table = false;
  // /svg: draw the retuning as a picture beside the output score
  // (score.kvar.svg), or without a score the tone systems (tuning.kvar.svg).
  bool Svg = false;
  // /kbm=FILE: the keyboard mapping of a Scala scale named as the tuning.
  std::string KbmFile;
  // /cents: a MusicXML output shows each note's deviation in cents.
  bool Cents = false;
  // A MIDI file's output in pitch bend (/bend) rather than tuning messages;
  // the /midi output of a score in tuning messages (/mts) rather than bends.
  bool Bend = false;
  bool Mts = false;
  // /wav: also render the performance to audio, with the sound font of
  // /soundfont=FILE (empty: the General MIDI font of the system).
  bool Wav = false;
  std::string SoundFont;
  // Set when /report was given: kvar.rep is to be written (it replaces the
  // old one when the run ends).
  // When it cannot be, the run must stop, since every message would be lost.
  bool OpenReport = false;
  // Where the messages go: the later of /silent and /report decides.
  MessageTarget Messages = MessageTarget::Console;
  // Set when /report was given and the tuning or score file named is the
  // report file itself: it is then left as it is, and the run must stop.
  std::string ReportIsInput;
  // /out=PATH: the output file, or the folder the outputs go to when PATH
  // ends with "/" or is a folder. Empty: beside the score.
  std::string OutPath;
  // The Scala files the tuning program read (the scales and mappings its
  // tone systems name), as the compile step found them. KvarMain adds them
  // after the compile, so that no output (and not the report) replaces one.
  std::vector<std::string> TuningInputs;
  // Arguments that look like mistyped options, told after the banner.
  struct Warning {
    DriverMessage Message;
    std::string Argument;
  };
  std::vector<Warning> Warnings;
};

// Reads the arguments after the program name. Options begin with "-" or "/"
// and their names are case-insensitive: "silent" sends the messages
// nowhere, "report" into the file kvar.rep in the current directory, "help",
// "h" and "?" set Help, "guido" sets Guido, "midi" sets Midi, "table" sets
// Table, "svg" sets Svg, "cents" sets Cents, "kbm=FILE" sets KbmFile,
// "out=PATH" sets OutPath, "bend", "mts" and "wav" set Bend, Mts and Wav,
// "soundfont=FILE" sets SoundFont (an option's value follows "=" and keeps
// its case). Other names after "-" are ignored, with a warning; an argument
// beginning with "/" and no option name is a plain argument (an absolute
// path), with a warning when it is "/" and letters only and names no
// existing file, since that is more likely a mistyped option. When both
// silent and report are given the later one decides (Messages). With
// report, OpenReport asks for kvar.rep to be written, unless it is one of
// the input files (the score or NamedInputs).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The files besides the score that the command line names for the run to
// read: the tuning file (with its extension), the keyboard mapping (/kbm=,
// or for a Scala scale as the tuning the .kbm beside it, which is read when
// it exists) and the sound font (/soundfont=).
std::vector<std::string> NamedInputs(const CommandLine& line);

// The one rule that names every output of a run after the input it is
// made from (the score; the tuning file for the tone systems alone): the
// input's name with its last extension replaced by extension, beside the
// input, or in the folder that /out names. /out naming a file names the
// run's result itself (ResultNameOf), and the other outputs beside it by
// the same rule (OutputNameOf): /out=r.gmm gives r.gmm and r.mid.
std::string ResultNameOf(const CommandLine& line, const std::string& input,
                         const std::string& extension);
std::string OutputNameOf(const CommandLine& line, const std::string& input,
                         const std::string& extension);
// Whether /out names a file rather than a folder (or nothing).
bool OutNamesAFile(const CommandLine& line);

// Whether the two names are the same existing file (through links, too).
bool SameFile(const std::string& a, const std::string& b);

// The name of the report file, created in the current directory.
extern const char* const ReportFileName;

// fileName with "." and extension appended when the file's own name (after
// the last "/") holds no "."; otherwise fileName unchanged. Dots in the
// folders before the name do not count: "../just" becomes "../just.klg".
std::string ExtCheck(const std::string& fileName, const std::string& extension);

// fileName with its last extension replaced: the file's own name is cut at
// its last "." (s.old.gmn becomes s.old), then "." and extension are
// appended; a name without "." just gets them. Folders in front of the name
// are kept as they are, dots and all.
std::string ExtChange(const std::string& fileName, const std::string& extension);

}  // namespace kvar
