// The command line: arguments, options, message routing, banner and help,
// and the completion of file names with default extensions.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "driver/message_catalogue.h"
#include "tunings/tuning_export.h"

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
  // /export=FORMATS: write every tone system of the tuning in these
  // formats (scl, tun, ascl, syx, separated by commas), in their order,
  // each once.
  std::vector<TuningFormat> Exports;
  // /cents: a MusicXML output shows each note's deviation in cents.
  bool Cents = false;
  // /semitones: a MusicXML output's <alter>s are whole semitones, each
  // note's deviation shown in cents (as with /cents), for readers that
  // take only whole alterations.
  bool Semitones = false;
  // A MIDI file's output in pitch bend (/bend) rather than tuning messages;
  // the /midi output of a score in tuning messages (/mts) rather than bends.
  bool Bend = false;
  bool Mts = false;
  // /mpe: the MIDI outputs (a score's /midi, a MIDI file's result) as an
  // MPE lower zone instead. /bendrange=N: the bend range of pitch bend and
  // MPE in semitones, 1 to 96 (0: the default, 12, or 2 for MPE).
  bool Mpe = false;
  int BendRange = 0;
  // /wav: also render the performance to audio, with the sound font of
  // /soundfont=FILE (empty: the General MIDI font of the system).
  bool Wav = false;
  std::string SoundFont;
  // /live: play live through JACK instead of converting a score: every
  // plain argument after the tuning file is then an InitKey (KeyBoard),
  // and GMNFile stays empty. /from=PORT and /to=PORT (each may be given
  // again) connect the input and the output to other clients' ports;
  // /record=FILE.mid writes what came in and went out when the run ends.
  bool Live = false;
  std::vector<std::string> LiveFrom;
  std::vector<std::string> LiveTo;
  std::string LiveRecord;
  // /stats: the statistics of the tuning beside each result (NAME.kvar.json);
  // /stats=FILE also the table of every score converted (FILE.csv, or JSON
  // Lines for FILE.jsonl). StatsTable is FILE, as typed.
  bool Stats = false;
  std::string StatsTable;
  // /jobs=N: a folder as the score is converted N scores at a time; 0: as
  // many as the machine has processors.
  int Jobs = 0;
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
// Table, "svg" sets Svg, "cents" sets Cents, "semitones" sets Semitones,
// "kbm=FILE" sets KbmFile, "out=PATH" sets OutPath, "export=FORMATS" sets
// Exports (an unknown format is left out, with a warning), "bend", "mts"
// and "wav" set Bend, Mts and Wav, "mpe" sets Mpe, "bendrange=N" sets
// BendRange (a value that is no whole number from 1 to 96 is left out,
// with a warning),
// "soundfont=FILE" sets SoundFont, "stats" sets Stats and "stats=FILE"
// also StatsTable (a FILE whose extension is neither .csv nor .jsonl is
// left out, with a warning), "jobs=N" sets Jobs (N from 1 to kMostJobs;
// another value is left out, with a warning), "live" sets Live, "from=PORT"
// and "to=PORT" add to LiveFrom and LiveTo, "record=FILE" sets LiveRecord
// (an option's value follows "=" and keeps its case). Other names after "-" are ignored, with a
// warning; an argument beginning with "/" and no option name is a plain argument (an absolute
// path), with a warning when it is "/" and letters only and names no
// existing file, since that is more likely a mistyped option. When both
// silent and report are given the later one decides (Messages). With
// report, OpenReport asks for kvar.rep to be written, unless it is one of
// the input files (the score or NamedInputs).
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The most scores /jobs= converts at a time.
constexpr int kMostJobs = 1024;

// Whether name is a folder (through links too).
bool IsFolder(const std::string& name);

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

// The name of the file that holds the tone system `name` in the format of
// `extension`: NAME.extension beside the tuning file, or in the folder
// /out= names (for /out= naming a file, beside it). The tone system's name
// becomes a file name of letters, digits, "_", "-" and "+": every other
// byte, "." and "/" too, is written as "_", so that it never names another
// folder or a hidden file.
std::string ExportFileName(const CommandLine& line, const std::string& tuningFile,
                           const std::string& name, const std::string& extension);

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
