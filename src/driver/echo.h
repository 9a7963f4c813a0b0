// The message stream of a run. Every progress and error message goes to the
// stream an Echo points at: the console at start, a stream that discards
// everything with /silent, the report file kvar.rep with /report. KvarMain
// owns the run's Echo and points it as the command line asks; the steps of
// the run get the stream itself (std::ostream&) and write their progress
// lines and the action log there.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "files/atomic_file.h"

namespace kvar {

class Echo {
 public:
  explicit Echo(std::ostream& console) : stream_(&console) {}
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

  // Where the messages go now. Never a stream that is gone: the streams it
  // may point at live as long as this object.
  std::ostream& Stream() const { return *stream_; }

  // /silent: from now on the messages are discarded.
  void Silence() { stream_ = &null_; }
  // Creates or truncates the report file. False when it cannot be created,
  // and when it is a symbolic link: writing through it would change
  // whatever file it points at. A FIFO or device there is the user's own
  // choice. The report is a log written as the run goes, so it is written
  // in place, not replaced.
  bool OpenReport(const char* fileName);
  // /report: from now on the messages go into the report file opened.
  void ToReport();
  bool IsReport() const { return report_ && stream_ == &report_->stream; }

 private:
  // Accepts and discards everything, and never fails: code that writes to
  // the messages need not care whether anybody listens.
  class NullBuffer : public std::streambuf {
   protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  struct ReportFile {
    FdBuffer buffer;
    std::ostream stream;
    explicit ReportFile(int fd) : buffer(fd), stream(&buffer) {}
  };

  std::ostream* stream_;
  NullBuffer nullBuffer_;
  std::ostream null_{&nullBuffer_};
  std::unique_ptr<ReportFile> report_;
};

}  // namespace kvar
