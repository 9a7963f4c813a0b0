// The run's message stream: opening the report file and pointing at it.
#include "driver/echo.h"

#include <fcntl.h>

namespace kvar {

bool Echo::OpenReport(const char* fileName) {
  if (!report_) {
    int fd = open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    report_ = std::make_unique<ReportFile>(fd);
  }
  return true;
}

void Echo::ToReport() {
  if (report_) stream_ = &report_->stream;
}

}  // namespace kvar
