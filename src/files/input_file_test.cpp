// Opening an input: a regular file opens; a missing one fails with the
// system's reason; a folder, a FIFO without a writer, a device and a socket
// are refused at once as no file, without waiting.
#include "files/input_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvar {
namespace {

// Checks a table of names against OpenInputFile, comparing descriptor, error and system error row
// by row, then reads text back through OpenInputStream. Folder supplies a fresh scratch directory
// and removes it when the test body ends, even after a failed ASSERT, which returns early.
class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvar_input_XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
  }
  ~Folder() {
    // A new fixture name must be added here, or the final rmdir fails on a folder that is not
    // empty.
    for (const char* entry : {"file", "fifo", "socket", "sub"}) {
      std::string name = path_ + "/" + entry;
      // One of the two calls fits the entry's kind; the other fails and is ignored, as both do for
      // an entry never created.
      unlink(name.c_str());
      rmdir(name.c_str());
    }
    rmdir(path_.c_str());
  }
  std::string operator/(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(InputFile, OpensOnlyRegularFilesAndTellsWhy) {
  Folder folder;
  // The temporary stream closes at the end of the statement, so the four bytes are written before
  // anything opens the file.
  std::ofstream(folder / "file") << "text";
  ASSERT_EQ(0, mkfifo((folder / "fifo").c_str(), 0600));
  ASSERT_EQ(0, mkdir((folder / "sub").c_str(), 0700));
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketName = folder / "socket";
  // Strictly less leaves room for the terminator that strcpy adds.
  ASSERT_LT(socketName.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketName.c_str());
  // bind creates the socket's entry in the folder; open fails on it, so this row reaches the stat
  // branch.
  ASSERT_EQ(0, bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address));

  struct Row {
    std::string name;
    InputError error;
    int systemError;
  };
  const Row rows[] = {
      {folder / "file", InputError::None, 0},
      {folder / "missing", InputError::CannotOpen, ENOENT},
      {folder / "file/below", InputError::CannotOpen, ENOTDIR},
      {folder / "sub", InputError::NotAFile, 0},
      {folder / "fifo", InputError::NotAFile, 0},  // no writer: refused, not waited for
      {"/dev/null", InputError::NotAFile, 0},
      {socketName, InputError::NotAFile, 0},
  };
  for (const Row& row : rows) {
    InputFailure failure;
    // A successful open must also reset this to 0.
    failure.system_error = -1;  // filled in either way
    int fd = OpenInputFile(row.name, &failure);
    EXPECT_EQ(row.error == InputError::None, fd >= 0) << row.name;
    EXPECT_EQ(row.error, failure.error) << row.name;
    EXPECT_EQ(row.systemError, failure.system_error) << row.name;
    if (fd >= 0) close(fd);
  }
  close(listening);

  std::FILE* file = OpenInputStream(folder / "file");
  ASSERT_NE(nullptr, file);
  // Zeroed and longer than the text, so the four bytes read stay terminated for the string
  // comparison.
  char text[8] = {};
  EXPECT_EQ(4u, std::fread(text, 1, sizeof text, file));
  EXPECT_STREQ("text", text);
  std::fclose(file);
  InputFailure failure;
  EXPECT_EQ(nullptr, OpenInputStream(folder / "missing", &failure));
  EXPECT_EQ(InputError::CannotOpen, failure.error);
  EXPECT_EQ(ENOENT, failure.system_error);
}

}  // namespace
}  // namespace kvar
