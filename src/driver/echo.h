// The message stream of a run. Every progress and error message goes to the
// stream an Echo points at: the console at start, a stream that discards
// everything with /silent, the report file kvar.rep with /report. KvarMain
// owns the run's Echo and points it as the command line asks; the steps of
// the run get the stream itself (std::ostream&) and write their progress
// lines and the action log there.
//
// The report file is an output like the others: the messages go to a
// hidden temporary file beside kvar.rep, which replaces it when the run
// has ended (CommitReport), whatever its exit code. So kvar.rep is always
// the whole report of one run: never the part of one that was killed or
// found the disk full (the old report stays then), never two runs' messages
// mixed.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "files/atomic_file.h"

namespace kvar {

class Echo {
 public:
  explicit Echo(std::ostream& console) : console_(&console), stream_(&console) {}
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

  // Where the messages go now. Never a stream that is gone: the streams it
  // may point at live as long as this object.
  std::ostream& Stream() const { return *stream_; }

  // /silent: from now on the messages are discarded.
  void Silence() { stream_ = &null_; }
  // Begins the report file. False when it cannot be created, and when the
  // name is a symbolic link (the report is never written through one, nor
  // does it replace one), a folder, a FIFO, a device or a socket.
  bool OpenReport(const char* fileName);
  // /report: from now on the messages go into the report file opened.
  void ToReport();
  bool IsReport() const { return report_ && stream_ == &report_->Stream(); }
  bool HasReportFile() const { return report_ != nullptr; }
  // Ends the report file opened: it replaces the old one. False, with the
  // old one left as it was, when a message could not be written or the
  // file could not be put in place; failure then says why. The messages
  // go to the console afterwards.
  bool CommitReport(WriteFailure& failure);
  // Drops the report file opened; the old one stays as it was.
  void DiscardReport();

 private:
  // Accepts and discards everything, and never fails: code that writes to
  // the messages need not care whether anybody listens.
  class NullBuffer : public std::streambuf {
   protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };

  std::ostream* console_;
  std::ostream* stream_;
  NullBuffer nullBuffer_;
  std::ostream null_{&nullBuffer_};
  std::unique_ptr<AtomicFile> report_;
};

}  // namespace kvar
