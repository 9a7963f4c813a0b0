// The checks of every output: the message of a file that could not be
// written, with the system's reason in both languages.
#include "driver/output_checks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>

namespace kvar {
namespace {

TEST(OutputChecks, NotWrittenWithTheSystemsReason) {
  const struct {
    WriteFailure failure;
    Language language;
    const char* expected;
  } rows[] = {
      {{WriteStep::Write, ENOSPC},
       Language::German,
       " failed !\n  Cannot write the file s.gmm: No space left on device\n"},
      {{WriteStep::Write, ENOSPC},
       Language::English,
       " failed.\n  The file s.gmm could not be written: No space left on device.\n"},
      {{WriteStep::Flush, EIO},
       Language::German,
       " failed !\n  Cannot write the file s.gmm: Input/output error\n"},
      {{WriteStep::Rename, EXDEV},
       Language::English,
       " failed.\n  The file s.gmm could not be written: Invalid cross-device link.\n"},
      // A file that could not be begun, or a refusal of the writer's own,
      // keeps the message without a reason.
      {{WriteStep::Create, ENOENT}, Language::German, " failed !\n  Cannot write the file s.gmm\n"},
      {{WriteStep::Create, 0},
       Language::English,
       " failed.\n  The file s.gmm could not be written.\n"},
      {{WriteStep::Write, 0}, Language::German, " failed !\n  Cannot write the file s.gmm\n"},
  };
  for (const auto& row : rows) {
    std::ostringstream out;
    TellNotWritten("s.gmm", row.failure, MessageCatalogue({row.language, Charset::Latin1}), out);
    EXPECT_EQ(out.str(), row.expected);
  }
}

}  // namespace
}  // namespace kvar
