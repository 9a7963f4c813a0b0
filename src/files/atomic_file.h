// Outputs replaced whole. An AtomicFile writes into a hidden temporary file
// beside its target (".name.kvar-XXXXXX" in the same folder) and, on
// Commit, flushes it to disk, gives it the mode of the file it replaces
// (a new one gets 0666 less the umask) and renames it over the target's
// name. Until then the old file is untouched; a failure, a destructor
// without Commit, or SIGINT, SIGTERM or SIGHUP (once
// InstallTemporaryFileCleanup ran) removes the temporary. A target that is
// a symbolic link is replaced by a regular file, never written through; one
// that is a folder, a device, a FIFO or a socket is refused.
// Two runs that write the same name each rename a whole file; the later
// rename wins.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace kvar {

// A stream buffer over a file descriptor it does not own. Every write
// failure is kept: Failed() tells whether any byte was lost.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd = -1);
  ~FdBuffer() override;
  // Writes what is buffered to the old descriptor and continues with fd,
  // a file written from its start.
  void Attach(int fd);
  // Has the system start writing the file to disk each time another step
  // bytes were written to it (0: never), without waiting for it: a later
  // fsync then finds most of a large file written already.
  void WriteBackEvery(size_t step) { write_back_step_ = step; }
  bool Failed() const { return failed_; }

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int sync() override;

 private:
  bool Drain();  // writes the buffered bytes; false on a write error
  bool WriteAll(const char* data, size_t n);
  int fd_;
  bool failed_ = false;
  size_t write_back_step_ = 0;
  uint64_t written_ = 0;       // bytes written to fd_
  uint64_t written_back_ = 0;  // of them, the bytes handed to the disk
  std::unique_ptr<char[]> buffer_;
};

class AtomicFile {
 public:
  // The steps that can fail; a test names one to have it fail as the real
  // system call would (a full disk, a folder that vanished).
  enum class Step { None, Create, Write, Flush, Rename };

  explicit AtomicFile(std::string target, Step failAt = Step::None);
  ~AtomicFile();  // removes the temporary file unless it was committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file. False when it cannot be created (no such
  // folder, no permission to write in it) or the target is neither a
  // regular file nor a link.
  bool Open();
  // Where the content goes, between Open and Commit.
  std::ostream& Stream() { return stream_; }
  // Writes bytes at offset of the content, over what Stream wrote there
  // (a header whose sizes are known only at the end). False when it could
  // not be written; Commit then fails too.
  bool WriteAt(uint64_t offset, const std::string& bytes);
  // Flushes and syncs the temporary file and renames it over the target.
  // False, with the temporary removed and the target untouched, when any
  // write, the flush or the rename failed.
  bool Commit();
  // Removes the temporary file; the target stays as it was.
  void Discard();

  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;  // empty while no temporary file exists
  Step failAt_;
  int fd_ = -1;
  int slot_ = -1;  // the temporary's place in the signal handler's list
  FdBuffer buffer_;
  std::ostream stream_;
};

// Writes bytes as the whole new content of target. False when it could not
// be written; the old file is then untouched.
bool WriteFileAtomically(const std::string& target, const std::string& bytes);

// Has SIGINT, SIGTERM and SIGHUP remove the temporary files that are being
// written and then end the process as the signal would have. A signal the
// process ignores (nohup) stays ignored.
void InstallTemporaryFileCleanup();

}  // namespace kvar
