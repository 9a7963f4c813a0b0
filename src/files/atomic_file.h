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
// rename wins. A failure keeps the system's error number of the call that
// failed (ENOSPC for a full disk), so that the message can give the reason.
//
// The system calls on the file go through a FileCalls object: the real
// ones by default, a test's own to fail one of them as a full disk, a
// failing device or a vanished folder would (fault injection, as leveldb
// tests its files).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "files/input_file.h"  // SystemErrorText

namespace kvar {

// The system calls an AtomicFile makes on its file, each as its POSIX
// namesake: -1 (or a short count for Write) with errno set when it fails.
// The base class makes the real calls and holds no state; a test derives
// from it to fail one.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int Open(const char* name, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const void* data, size_t n);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
};

// A stream buffer over a file descriptor it does not own. Every write
// failure is kept: Failed() tells whether any byte was lost, Error() the
// system's error number of the first write that failed.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd = -1, FileCalls* calls = nullptr);
  ~FdBuffer() override;
  // Writes what is buffered to the old descriptor and continues with fd,
  // a file written from its start.
  void Attach(int fd);
  // Has the system start writing the file to disk each time another step
  // bytes were written to it (0: never), without waiting for it: a later
  // fsync then finds most of a large file written already.
  void WriteBackEvery(size_t step) { write_back_step_ = step; }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* data, std::streamsize n) override;
  int sync() override;

 private:
  bool Drain();  // writes the buffered bytes; false on a write error
  bool WriteAll(const char* data, size_t n);
  int fd_;
  FileCalls system_;
  FileCalls* calls_;  // system_ unless a test's
  bool failed_ = false;
  int error_ = 0;
  size_t write_back_step_ = 0;
  uint64_t written_ = 0;       // bytes written to fd_
  uint64_t written_back_ = 0;  // of them, the bytes handed to the disk
  std::unique_ptr<char[]> buffer_;
};

// The steps of writing a file whole: creating the temporary, writing it,
// flushing it to disk (its mode, fsync, close) and the rename.
enum class WriteStep { None, Create, Write, Flush, Rename };

// Why a file was not written: the step that failed and the system's error
// number (errno) of its call, 0 when the refusal was the writer's own (a
// folder or FIFO at the target's name).
struct WriteFailure {
  WriteStep step = WriteStep::None;
  int error = 0;
};

class AtomicFile {
 public:
  // A test names a step to have its call fail with EIO, as a full disk or
  // a folder that vanished would.
  using Step = WriteStep;

  explicit AtomicFile(std::string target, Step failAt = Step::None);
  // With the system calls made through calls, which must outlive this.
  AtomicFile(std::string target, FileCalls& calls);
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
  // After Open or Commit failed: where and why.
  const WriteFailure& Failure() const { return failure_; }

  const std::string& Target() const { return target_; }
  const std::string& TemporaryName() const { return temporary_; }

 private:
  std::string target_;
  std::string temporary_;  // empty while no temporary file exists
  FileCalls system_;
  std::unique_ptr<FileCalls> stepFailure_;  // fails the step a test names
  FileCalls* calls_;                        // one of those, or a test's
  int fd_ = -1;
  WriteFailure failure_;
  int slot_ = -1;  // the temporary's place in the signal handler's list
  FdBuffer buffer_;
  std::ostream stream_;
};

// Writes bytes as the whole new content of target. False when it could not
// be written; the old file is then untouched, and failure (when given) says
// why.
bool WriteFileAtomically(const std::string& target, const std::string& bytes,
                         WriteFailure* failure = nullptr);

// Has SIGINT, SIGTERM and SIGHUP remove the temporary files that are being
// written and then end the process as the signal would have. A signal the
// process ignores (nohup) stays ignored. SIGXFSZ, which a file-size limit
// (ulimit -f) sends instead of failing the write, is ignored, so that such
// a write fails with EFBIG like any other: the temporary is removed and
// the run says which file could not be written.
void InstallTemporaryFileCleanup();

}  // namespace kvar
