// Command line and message routing. Arguments are read left to right: an
// argument that begins with "-" or "/" is an option, compared in lower case
// with the option names; the others are, in order, the tuning file, the score
// file and the keys played before the score starts. The streams opened for
// /silent and /report live until the program ends, because Echo may point at
// them at any moment until then.
#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <streambuf>

#include "engine/echo.h"
#include "files/atomic_file.h"

namespace kvar {

const char* const ReportFileName = "kvar.rep";

namespace {

// Accepts and discards everything, and never fails: code that writes to Echo
// need not care whether anybody listens.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer nullBuffer;
std::ostream nullStream(&nullBuffer);

std::string ToLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Options with a value take it after "=": the name before it.
std::string OptionName(const std::string& name) { return name.substr(0, name.find('=')); }

bool IsOptionName(const std::string& name) {
  if (OptionName(name) == "kbm") return name.size() > 4;  // "kbm=" and a file
  return name == "silent" || name == "report" || name == "help" || name == "h" || name == "?" ||
         name == "guido" || name == "midi" || name == "table";
}

// The report file: a log written as the run goes, so it is written in
// place, not replaced. Its buffer and stream live as long as the program.
struct ReportFile {
  FdBuffer buffer;
  std::ostream stream;
  explicit ReportFile(int fd) : buffer(fd), stream(&buffer) {}
};
std::unique_ptr<ReportFile> reportStream;

// Creates or truncates kvar.rep. False when it cannot be created, and when
// kvar.rep is a symbolic link: writing through it would change whatever file
// it points at. A FIFO or device there is the user's own choice.
bool OpenReport() {
  if (!reportStream) {
    int fd = open(ReportFileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  0666);
    if (fd < 0) return false;
    reportStream = std::make_unique<ReportFile>(fd);  // open to the end of the program
  }
  return true;
}

}  // namespace

bool EchoIsReport() { return reportStream && Echo == &reportStream->stream; }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool report = false;      // /report was given
  bool reportLast = false;  // ... after the last /silent
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg.empty() ? "" : ToLower(arg.substr(1));
    // "/" also begins every absolute path, so after "/" only the known option
    // names make an option; anything else is a file name or keys.
    bool option = !arg.empty() && (arg[0] == '-' || (arg[0] == '/' && IsOptionName(name)));
    if (option) {
      if (name == "silent") {
        Echo = &nullStream;
        reportLast = false;
      } else if (name == "help" || name == "h" || name == "?") {
        line.Help = true;
      } else if (name == "report") {
        report = reportLast = true;
      } else if (name == "guido") {
        line.Guido = true;
      } else if (name == "midi") {
        line.Midi = true;
      } else if (name == "table") {
        line.Table = true;
      } else if (OptionName(name) == "kbm" && name.size() > 4) {
        line.KbmFile = arg.substr(5);  // as typed, after "/kbm="
      }
      // any other option is ignored
    } else {
      ++line.PlainArguments;
      if (line.PlainArguments == 1) {
        line.KlgFile = arg;
      } else if (line.PlainArguments == 2) {
        line.GMNFile = arg;
      } else {
        line.KeyBoard += arg;
      }
    }
  }
  if (report) {
    // Emptying the report file must not destroy a file the run reads.
    if (line.PlainArguments >= 1 && SameFile(ExtCheck(line.KlgFile, "klg"), ReportFileName))
      line.ReportIsInput = ExtCheck(line.KlgFile, "klg");
    else if (line.PlainArguments >= 2 && SameFile(ExtCheck(line.GMNFile, "gmn"), ReportFileName))
      line.ReportIsInput = ExtCheck(line.GMNFile, "gmn");
    else if (!OpenReport())
      line.ReportFailed = true;
    else if (reportLast)
      Echo = &reportStream->stream;
  }
  return line;
}

namespace {

// Where the file's own name begins: after the last "/". Dots in the folders
// before it ("../just", "dir.x/t") say nothing about the file's extension.
std::string::size_type NameStart(const std::string& fileName) {
  std::string::size_type slash = fileName.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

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
