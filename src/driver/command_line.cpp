// Command line and message routing. Arguments are read left to right: an
// argument that begins with "-" or "/" is an option, compared in lower case
// with the option names ("--name" is read as "-name", so that --help and
// --version work as in other tools); the others are, in order, the tuning
// file, the score file and the keys played before the score starts. What
// looks like a mistyped option keeps doing what it always did (ignored
// after "-", a file name or keys after "/"), but is told in a warning, so
// that "/mid" played as the keys "/mid" does not pass unnoticed. Where the
// messages go is only recorded here; the run's Echo follows it.
#include "driver/command_line.h"

#include <sys/stat.h>

#include <cctype>

#include "files/atomic_file.h"
#include "midi/midi_messages.h"
#include "scala/scala.h"

namespace kvar {

const char* const ReportFileName = "kvar.rep";

namespace {

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The options without a value.
bool IsOptionName(const std::string& name) {
  return name == "silent" || name == "report" || name == "help" || name == "h" || name == "?" ||
         name == "guido" || name == "midi" || name == "table" || name == "svg" || name == "cents" ||
         name == "bend" || name == "wav" || name == "mts" || name == "version" ||
         name == "semitones" || name == "live" || name == "mpe";
}

// "/" followed by letters only, like "/mid": more likely a mistyped option
// than the absolute path it also is.
bool LooksLikeOption(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '/') return false;
  for (std::size_t i = 1; i < arg.size(); ++i)
    if (!std::isalpha(static_cast<unsigned char>(arg[i]))) return false;
  return true;
}

bool Exists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// The formats of /export=scl,tun: each known one once, in the order named.
void AddExports(CommandLine& line, const std::string& value) {
  std::string::size_type from = 0;
  for (;;) {
    std::string::size_type comma = value.find(',', from);
    std::string name = value.substr(from, comma == std::string::npos ? comma : comma - from);
    TuningFormat format;
    if (TuningFormatOfName(name, format)) {
      bool known = false;
      for (TuningFormat f : line.Exports) known = known || f == format;
      if (!known) line.Exports.push_back(format);
    } else if (!name.empty()) {
      line.Warnings.push_back({DriverMessage::WarningUnknownExportFormat, name});
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
}

// Whether the file name of a table ends in the extension (any case).
bool EndsWith(const std::string& name, const char* extension) {
  std::string lower = ToLower(name);
  std::string end = extension;
  return lower.size() > end.size() &&
         lower.compare(lower.size() - end.size(), end.size(), end) == 0;
}

// /jobs=N: a whole number from 1 to kMostJobs, nothing else.
bool ParseJobs(const std::string& value, int& jobs) {
  if (value.empty() || value.size() > 6) return false;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMostJobs) return false;
  jobs = n;
  return true;
}

}  // namespace

bool IsFolder(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool report = false;      // /report was given
  bool reportLast = false;  // ... after the last /silent
  bool silent = false;      // /silent was given
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // "--name" is the option "-name"; "--" alone stays a plain argument.
    size_t dashes = arg.size() > 2 && arg.compare(0, 2, "--") == 0 ? 2 : 1;
    std::string name = arg.empty() ? "" : ToLower(arg.substr(dashes));
    // An option with a value: its name, then "=" and the value as typed.
    std::string::size_type equals = name.find('=');
    std::string key = name.substr(0, equals);
    bool hasValue = equals != std::string::npos;
    std::string value = hasValue ? arg.substr(dashes + equals + 1) : "";
    // The options that take a value are known by name, so that one typed
    // without its value is told as such.
    bool takesValue = key == "out" || key == "kbm" || key == "soundfont" || key == "export" ||
                      key == "jobs" || key == "bendrange" || key == "from" || key == "to" ||
                      key == "record";
    // /stats is an option alone and with a value.
    bool known = IsOptionName(name) || takesValue || key == "stats";
    // "/" also begins every absolute path, so after "/" only the known option
    // names make an option; anything else is a file name or keys.
    bool option = !arg.empty() && (arg[0] == '-' || (arg[0] == '/' && known));
    if (option) {
      if (!known) {
        line.Warnings.push_back({DriverMessage::WarningUnknownOption, arg});
      } else if (takesValue && value.empty()) {
        line.Warnings.push_back({DriverMessage::WarningOptionNeedsValue, arg});
      } else if (key == "out") {
        line.OutPath = value;
      } else if (key == "kbm") {
        line.KbmFile = value;
      } else if (key == "soundfont") {
        line.SoundFont = value;
      } else if (key == "export") {
        AddExports(line, value);
      } else if (key == "jobs") {
        if (!ParseJobs(value, line.Jobs))
          line.Warnings.push_back({DriverMessage::WarningBadJobs, arg});
      } else if (key == "stats") {
        line.Stats = true;
        if (hasValue && (EndsWith(value, ".csv") || EndsWith(value, ".jsonl")))
          line.StatsTable = value;
        else if (hasValue)
          line.Warnings.push_back({DriverMessage::WarningStatsTableFormat, arg});
      } else if (key == "bendrange") {
        int range = 0;
        for (char ch : value)
          range = std::isdigit(static_cast<unsigned char>(ch)) && range <= kMaxBendRange
                      ? range * 10 + (ch - '0')
                      : kMaxBendRange + 1;
        if (range >= 1 && range <= kMaxBendRange)
          line.BendRange = range;
        else
          line.Warnings.push_back({DriverMessage::WarningBadBendRange, arg});
      } else if (name == "mpe") {
        line.Mpe = true;
      } else if (key == "from") {
        line.LiveFrom.push_back(value);
      } else if (key == "to") {
        line.LiveTo.push_back(value);
      } else if (key == "record") {
        line.LiveRecord = value;
      } else if (name == "live") {
        line.Live = true;
      } else if (name == "bend") {
        line.Bend = true;
      } else if (name == "wav") {
        line.Wav = true;
      } else if (name == "mts") {
        line.Mts = true;
      } else if (name == "silent") {
        silent = true;
        reportLast = false;
      } else if (name == "help" || name == "h" || name == "?") {
        line.Help = true;
      } else if (name == "version") {
        line.Version = true;
      } else if (name == "report") {
        report = reportLast = true;
      } else if (name == "guido") {
        line.Guido = true;
      } else if (name == "midi") {
        line.Midi = true;
      } else if (name == "table") {
        line.Table = true;
      } else if (name == "svg") {
        line.Svg = true;
      } else if (name == "cents") {
        line.Cents = true;
      } else if (name == "semitones") {
        line.Semitones = true;
      }
    } else {
      ++line.PlainArguments;
      if (LooksLikeOption(arg) && !Exists(arg)) {
        line.Warnings.push_back({line.PlainArguments > 2 ? DriverMessage::WarningOptionAsKeys
                                                         : DriverMessage::WarningOptionAsFile,
                                 arg});
      }
      if (line.PlainArguments == 1) {
        line.KlgFile = arg;
      } else if (line.PlainArguments == 2) {
        line.GMNFile = arg;
      } else {
        line.KeyBoard += arg;
      }
    }
  }
  if (line.Live && line.PlainArguments >= 2) {
    // A live run reads no score: what follows the tuning file is keys.
    line.KeyBoard = line.GMNFile + line.KeyBoard;
    line.GMNFile.clear();
  }
  if (report) {
    // The report must not replace a file the run reads.
    std::vector<std::string> inputs = NamedInputs(line);
    if (line.PlainArguments >= 2 && !line.Live)
      inputs.insert(inputs.begin() + 1, ExtCheck(line.GMNFile, "gmn"));
    for (const std::string& input : inputs) {
      if (SameFile(input, ReportFileName)) {
        line.ReportIsInput = input;
        break;
      }
    }
    line.OpenReport = line.ReportIsInput.empty();
  }
  if (line.OpenReport && reportLast)
    line.Messages = MessageTarget::Report;
  else if (silent)
    line.Messages = MessageTarget::Nothing;
  return line;
}

std::vector<std::string> NamedInputs(const CommandLine& line) {
  std::vector<std::string> inputs;
  if (line.PlainArguments >= 1) inputs.push_back(ExtCheck(line.KlgFile, "klg"));
  if (!line.KbmFile.empty())
    inputs.push_back(line.KbmFile);
  else if (line.PlainArguments >= 1 && IsScaleFileName(line.KlgFile))
    inputs.push_back(MappingBeside(line.KlgFile));
  if (!line.SoundFont.empty()) inputs.push_back(line.SoundFont);
  return inputs;
}

namespace {

// Where the file's own name begins: after the last "/". Dots in the folders
// before it ("../just", "dir.x/t") say nothing about the file's extension.
std::string::size_type NameStart(const std::string& fileName) {
  std::string::size_type slash = fileName.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

bool OutNamesAFile(const CommandLine& line) {
  return !line.OutPath.empty() && line.OutPath.back() != '/' && !IsFolder(line.OutPath);
}

std::string ResultNameOf(const CommandLine& line, const std::string& input,
                         const std::string& extension) {
  return OutNamesAFile(line) ? line.OutPath : OutputNameOf(line, input, extension);
}

std::string OutputNameOf(const CommandLine& line, const std::string& input,
                         const std::string& extension) {
  std::string own = ExtChange(input, extension);
  if (line.OutPath.empty()) return own;
  if (!OutNamesAFile(line)) {
    std::string folder = line.OutPath;
    if (folder.back() != '/') folder += '/';
    return folder + own.substr(NameStart(own));
  }
  // Beside the file /out names, never over it.
  std::string beside = ExtChange(line.OutPath, extension);
  return beside == line.OutPath ? line.OutPath + "." + extension : beside;
}

std::string ExportFileName(const CommandLine& line, const std::string& tuningFile,
                           const std::string& name, const std::string& extension) {
  std::string file;
  for (char ch : name) {
    bool safe = std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '+';
    file += safe && static_cast<unsigned char>(ch) < 0x80 ? ch : '_';
  }
  if (file.empty()) file = "_";
  std::string folder = tuningFile.substr(0, NameStart(tuningFile));
  if (!line.OutPath.empty()) {
    if (line.OutPath.back() == '/' || IsFolder(line.OutPath)) {
      folder = line.OutPath;
      if (folder.back() != '/') folder += '/';
    } else {
      folder = line.OutPath.substr(0, NameStart(line.OutPath));
    }
  }
  return folder + file + "." + extension;
}

std::string ExtCheck(const std::string& fileName, const std::string& extension) {
  if (fileName.find('.', NameStart(fileName)) != std::string::npos) return fileName;
  return fileName + "." + extension;
}

std::string ExtChange(const std::string& fileName, const std::string& extension) {
  // Only the last extension goes: scores that differ before it
  // ("v1.66_fingering.gmn", "v1.70_variables.gmn") keep different outputs.
  std::string::size_type start = NameStart(fileName);
  std::string::size_type dot = fileName.rfind('.');
  if (dot == std::string::npos || dot < start) dot = fileName.size();
  return fileName.substr(0, dot) + "." + extension;
}

}  // namespace kvar
