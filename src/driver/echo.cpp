// The run's message stream: the report file, begun, pointed at and put in
// place.
#include "driver/echo.h"

#include <sys/stat.h>

namespace kvar {

bool Echo::OpenReport(const char* fileName) {
  if (report_) return true;
  // The writer replaces a link rather than write through it; the report
  // refuses it altogether, as it always has.
  struct stat info;
  if (lstat(fileName, &info) == 0 && S_ISLNK(info.st_mode)) return false;
  auto report = std::make_unique<AtomicFile>(fileName);
  if (!report->Open()) return false;
  report_ = std::move(report);
  return true;
}

void Echo::ToReport() {
  if (report_) stream_ = &report_->Stream();
}

bool Echo::CommitReport(WriteFailure& failure) {
  failure = WriteFailure();
  if (!report_) return true;
  if (IsReport()) stream_ = console_;
  bool committed = report_->Commit();
  if (!committed) failure = report_->Failure();
  report_.reset();
  return committed;
}

void Echo::DiscardReport() {
  if (IsReport()) stream_ = console_;
  report_.reset();
}

}  // namespace kvar
