// The atomic writer: what the folder holds after a commit and after each
// failure (the old file untouched, no temporary left), the mode the new
// file gets, and a link at the target's name replaced, not written through.
// The failures of the disk itself (full, failing to sync, refusing the
// rename) are injected through FaultyCalls, which fails one system call
// as the disk would; each must leave the old file, no temporary, and the
// system's reason.
#include "files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvar {
namespace {

class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvar_atomic_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
  }
  ~Folder() {
    for (const auto& entry : Entries()) unlink((*this / entry.first).c_str());
    rmdir(path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Every name in the folder with what it is: the content of a plain file,
  // "-> target" for a link.
  std::map<std::string, std::string> Entries() const {
    std::map<std::string, std::string> entries;
    DIR* dir = opendir(path_.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      char link[4096];
      ssize_t n = readlink((*this / name).c_str(), link, sizeof link);
      entries[name] = n >= 0 ? "-> " + std::string(link, n) : Read(*this / name);
    }
    if (dir) closedir(dir);
    return entries;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

TEST(AtomicFile, CommitReplacesTheFileWhole) {
  Folder folder;
  Folder::Write(folder / "s.gmm", "old");
  AtomicFile file(folder / "s.gmm");
  ASSERT_TRUE(file.Open());
  // Hidden, beside the target, plainly ours.
  std::string temporary = file.TemporaryName();
  EXPECT_EQ(temporary.substr(0, (folder / ".s.gmm.kvar-").size()), folder / ".s.gmm.kvar-");
  EXPECT_EQ(temporary.size(), (folder / ".s.gmm.kvar-XXXXXX").size());
  // Pieces past the buffer, then five megabytes in one write, handed to
  // the disk in steps as it goes, and pieces again.
  std::string big(5 << 20, 'x');
  for (int i = 0; i < 1000; ++i) file.Stream() << "note " << i << "\n";
  file.Stream() << big;
  for (int i = 0; i < 1000; ++i) file.Stream() << "note " << i << "\n";
  EXPECT_EQ(Folder::Read(folder / "s.gmm"), "old");
  ASSERT_TRUE(file.Commit());
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "note " + std::to_string(i) + "\n";
  expected += big;
  for (int i = 0; i < 1000; ++i) expected += "note " + std::to_string(i) + "\n";
  auto entries = folder.Entries();
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries["s.gmm"], expected);
}

// A header whose sizes are known only at the end is written over its
// place once the rest, past the stream's buffer, is written; the stream
// goes on after it. Before Open or after Commit there is no file to write.
TEST(AtomicFile, WriteAtWritesOverWhatTheStreamWrote) {
  Folder folder;
  AtomicFile file(folder / "a.wav");
  EXPECT_FALSE(file.WriteAt(0, "RIFF"));
  ASSERT_TRUE(file.Open());
  std::string body(200000, 'd');
  file.Stream() << "HEAD" << body;
  ASSERT_TRUE(file.WriteAt(0, "RIFF"));
  ASSERT_TRUE(file.WriteAt(4 + body.size() - 2, "ZZ"));
  file.Stream() << "tail";
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(file.WriteAt(0, "x"));
  EXPECT_EQ(Folder::Read(folder / "a.wav"), "RIFF" + body.substr(0, body.size() - 2) + "ZZtail");
}

TEST(AtomicFile, AFailureLeavesTheOldFile) {
  const AtomicFile::Step steps[] = {AtomicFile::Step::Create, AtomicFile::Step::Write,
                                    AtomicFile::Step::Flush, AtomicFile::Step::Rename};
  for (AtomicFile::Step step : steps) {
    Folder folder;
    Folder::Write(folder / "s.gmm", "old");
    AtomicFile file(folder / "s.gmm", step);
    if (file.Open()) {
      file.Stream() << std::string(100000, 'n');
      EXPECT_FALSE(file.Commit()) << static_cast<int>(step);
    } else {
      EXPECT_EQ(step, AtomicFile::Step::Create);
    }
    EXPECT_EQ(folder.Entries(), (std::map<std::string, std::string>{{"s.gmm", "old"}}))
        << static_cast<int>(step);
  }
}

TEST(AtomicFile, RealFailures) {
  Folder folder;
  // No such folder: nothing to create.
  EXPECT_FALSE(AtomicFile(folder / "none/s.gmm").Open());
  // A folder or a FIFO at the name is refused and stays.
  ASSERT_EQ(mkdir((folder / "s.gmm").c_str(), 0755), 0);
  EXPECT_FALSE(WriteFileAtomically(folder / "s.gmm", "new"));
  EXPECT_EQ(folder.Entries().size(), 1u);
  rmdir((folder / "s.gmm").c_str());
  ASSERT_EQ(mkfifo((folder / "s.mid").c_str(), 0644), 0);
  EXPECT_FALSE(WriteFileAtomically(folder / "s.mid", "new"));
  struct stat info;
  ASSERT_EQ(lstat((folder / "s.mid").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  unlink((folder / "s.mid").c_str());
  // The rename itself failing (the name became a folder meanwhile): the
  // temporary goes.
  {
    AtomicFile file(folder / "s.gmm");
    ASSERT_TRUE(file.Open());
    file.Stream() << "new";
    ASSERT_EQ(mkdir((folder / "s.gmm").c_str(), 0755), 0);
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(folder.Entries().size(), 1u);
    rmdir((folder / "s.gmm").c_str());
  }
  // A file abandoned without a commit leaves nothing.
  {
    AtomicFile file(folder / "s.gmm");
    ASSERT_TRUE(file.Open());
    file.Stream() << "half";
  }
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(AtomicFile, ALinkIsReplacedNotFollowed) {
  Folder folder;
  Folder::Write(folder / "system", "precious");
  ASSERT_EQ(symlink((folder / "system").c_str(), (folder / "s.gmm").c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(folder / "s.gmm", "score"));
  EXPECT_EQ(folder.Entries(),
            (std::map<std::string, std::string>{{"s.gmm", "score"}, {"system", "precious"}}));
}

TEST(AtomicFile, ModeOfTheReplacedFileOrTheUmask) {
  Folder folder;
  mode_t mask = umask(022);
  ASSERT_TRUE(WriteFileAtomically(folder / "new", "1"));
  Folder::Write(folder / "kept", "old");
  chmod((folder / "kept").c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(folder / "kept", "2"));
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat((folder / "new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  ASSERT_EQ(stat((folder / "kept").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The system calls with one fault: a disk that is full after `room`
// bytes (the write that reaches it is cut short, the next fails), or one
// call that fails with `error`.
class FaultyCalls : public FileCalls {
 public:
  enum class Call { None, Open, Write, Fchmod, Fsync, Close, Rename };
  FaultyCalls(Call call, int error, size_t room = 0) : call_(call), error_(error), room_(room) {}

  int Open(const char* name, int flags, mode_t mode) override {
    return Fails(Call::Open) ? -1 : FileCalls::Open(name, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t n) override {
    if (call_ != Call::Write) return FileCalls::Write(fd, data, n);
    if (room_ == 0) {
      if (error_ == 0) return 0;  // a write that takes nothing and says nothing
      errno = error_;
      return -1;
    }
    size_t taken = n < room_ ? n : room_;
    room_ -= taken;
    return FileCalls::Write(fd, data, taken);
  }
  int Fchmod(int fd, mode_t mode) override {
    return Fails(Call::Fchmod) ? -1 : FileCalls::Fchmod(fd, mode);
  }
  int Fsync(int fd) override { return Fails(Call::Fsync) ? -1 : FileCalls::Fsync(fd); }
  int Close(int fd) override {
    // The descriptor is closed all the same, as close(2) does on an error.
    int closed = FileCalls::Close(fd);
    return Fails(Call::Close) ? -1 : closed;
  }
  int Rename(const char* from, const char* to) override {
    return Fails(Call::Rename) ? -1 : FileCalls::Rename(from, to);
  }

 private:
  bool Fails(Call call) const {
    if (call != call_) return false;
    errno = error_;
    return true;
  }
  Call call_;
  int error_;
  size_t room_;
};

TEST(AtomicFile, FaultsOfTheDiskLeaveTheOldFileAndTheirReason) {
  using Call = FaultyCalls::Call;
  const struct {
    const char* what;
    Call call;
    int error;
    size_t room;
    WriteStep step;  // the step that failed
    int expected;    // its error number
    const char* reason;
  } cases[] = {
      {"a full disk at the first write", Call::Write, ENOSPC, 0, WriteStep::Write, ENOSPC,
       "No space left on device"},
      {"a full disk after 70000 bytes", Call::Write, ENOSPC, 70000, WriteStep::Write, ENOSPC,
       "No space left on device"},
      {"a file-size limit", Call::Write, EFBIG, 1000, WriteStep::Write, EFBIG, "File too large"},
      {"a write that takes nothing", Call::Write, 0, 0, WriteStep::Write, ENOSPC,
       "No space left on device"},
      {"no room for the temporary", Call::Open, ENOSPC, 0, WriteStep::Create, ENOSPC,
       "No space left on device"},
      {"a folder that cannot be written", Call::Open, EACCES, 0, WriteStep::Create, EACCES,
       "Permission denied"},
      {"the mode refused", Call::Fchmod, EPERM, 0, WriteStep::Flush, EPERM,
       "Operation not permitted"},
      {"the disk fails to sync", Call::Fsync, EIO, 0, WriteStep::Flush, EIO, "Input/output error"},
      {"a quota found at close", Call::Close, EDQUOT, 0, WriteStep::Flush, EDQUOT,
       "Disk quota exceeded"},
      {"the rename refused", Call::Rename, EXDEV, 0, WriteStep::Rename, EXDEV,
       "Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    Folder::Write(folder / "s.gmm", "old");
    FaultyCalls calls(c.call, c.error, c.room);
    AtomicFile file(folder / "s.gmm", calls);
    if (file.Open()) {
      // More than the buffer holds, so that writes happen before the commit.
      for (int i = 0; i < 20000; ++i) file.Stream() << "note " << i << "\n";
      EXPECT_FALSE(file.Commit());
    } else {
      EXPECT_EQ(c.call, Call::Open);
    }
    EXPECT_EQ(file.Failure().step, c.step);
    EXPECT_EQ(file.Failure().error, c.expected);
    EXPECT_EQ(SystemErrorText(file.Failure().error), c.reason);
    EXPECT_EQ(folder.Entries(), (std::map<std::string, std::string>{{"s.gmm", "old"}}));
  }
  // Without a fault the same calls write the file, and no error is left.
  Folder folder;
  FaultyCalls none(Call::None, 0);
  AtomicFile file(folder / "s.gmm", none);
  ASSERT_TRUE(file.Open());
  file.Stream() << "new";
  EXPECT_TRUE(file.Commit());
  EXPECT_EQ(file.Failure().step, WriteStep::None);
  EXPECT_EQ(folder.Entries(), (std::map<std::string, std::string>{{"s.gmm", "new"}}));
}

TEST(AtomicFile, WriteFileAtomicallyGivesTheReason) {
  Folder folder;
  WriteFailure failure{WriteStep::Write, EIO};
  EXPECT_TRUE(WriteFileAtomically(folder / "s.mid", "MThd", &failure));
  EXPECT_EQ(failure.step, WriteStep::None);
  EXPECT_FALSE(WriteFileAtomically(folder / "none/s.mid", "MThd", &failure));
  EXPECT_EQ(failure.step, WriteStep::Create);
  EXPECT_EQ(failure.error, ENOENT);
  // A FIFO at the name is refused by the writer itself: no system reason.
  ASSERT_EQ(mkfifo((folder / "f.mid").c_str(), 0644), 0);
  EXPECT_FALSE(WriteFileAtomically(folder / "f.mid", "MThd", &failure));
  EXPECT_EQ(failure.step, WriteStep::Create);
  EXPECT_EQ(failure.error, 0);
  unlink((folder / "f.mid").c_str());
}

}  // namespace
}  // namespace kvar
