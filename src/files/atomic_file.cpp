// Outputs replaced whole, and the one list the signal handler reads.
//
// The temporary file is created with O_EXCL under a fresh random name, so
// two runs (or two outputs of one run) never share one; it is created with
// mode 0666, which the kernel narrows by the umask, and gets the mode of the
// file it replaces before the rename. rename(2) replaces the name itself:
// a symbolic link there is replaced, its target never opened. The fsync
// before the rename makes sure that the name never points at a file whose
// blocks are not yet on disk; the folder is synced after it so that the
// new name survives a crash too. The system is told to start writing the
// file back every 2 MB while it is being written (sync_file_range with
// SYNC_FILE_RANGE_WRITE only starts it and waits for nothing), so that the
// fsync of a large output waits for the end only.
//
// The signal handler may only call async-signal-safe functions and must not
// allocate, so the names of the temporaries being written are kept in a
// fixed array of atomic pointers to the AtomicFile's own name strings: the
// one process-wide mutable state of the program. An AtomicFile takes a slot
// after creating its file and frees it after the rename or the removal.
// More temporaries at once than there are slots (none of our outputs comes
// near it) are still written whole; only a signal would leave them behind.
//
// Every call on the temporary goes through the FileCalls given (the
// system's by default), and the first that fails leaves its errno in the
// AtomicFile for the message, with the step it belongs to. The steps a test
// names (Step) are such a FileCalls, failing their step's call with EIO.
#include "files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <utility>

namespace kvar {

namespace {

constexpr size_t kBufferSize = 1 << 16;
// A large output goes to the disk while it is being written, in steps of
// this size; the fsync before the rename then waits for little more than
// the last step.
constexpr size_t kWriteBackStep = size_t(2) << 20;
// A folder run writes one output a job at a time, and at most kMostJobs
// jobs run; a few more for the report and the corpus outputs.
constexpr int kTemporarySlots = 1040;
constexpr int kCreateAttempts = 100;
// A temporary name keeps this much of the target's name, so that it stays
// within the file system's limit on one name.
constexpr size_t kNameKept = 200;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

static_assert(std::atomic<const char*>::is_always_lock_free,
              "the signal handler needs lock-free pointers");

std::atomic<const char*> temporaries[kTemporarySlots];

int Register(const char* name) {
  for (int i = 0; i < kTemporarySlots; ++i) {
    const char* empty = nullptr;
    if (temporaries[i].compare_exchange_strong(empty, name)) return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) temporaries[slot].store(nullptr);
}

extern "C" void RemoveTemporariesAndDie(int sig) {
  for (auto& slot : temporaries) {
    const char* name = slot.load();
    if (name) unlink(name);
  }
  // SA_RESETHAND restored the default action; the signal, blocked while
  // the handler runs, arrives again as soon as it returns.
  raise(sig);
}

// The folder part of target, with its slash ("" for a name in the current
// folder), and the name.
void SplitPath(const std::string& target, std::string& folder, std::string& name) {
  std::string::size_type slash = target.rfind('/');
  folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  name = slash == std::string::npos ? target : target.substr(slash + 1);
}

// The calls of a test that names a Step: that step's call fails with EIO
// and does nothing.
class StepFailure : public FileCalls {
 public:
  explicit StepFailure(AtomicFile::Step step) : step_(step) {}
  int Open(const char* name, int flags, mode_t mode) override {
    return Fails(AtomicFile::Step::Create) ? -1 : FileCalls::Open(name, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t n) override {
    return Fails(AtomicFile::Step::Write) ? -1 : FileCalls::Write(fd, data, n);
  }
  int Fsync(int fd) override { return Fails(AtomicFile::Step::Flush) ? -1 : FileCalls::Fsync(fd); }
  int Rename(const char* from, const char* to) override {
    return Fails(AtomicFile::Step::Rename) ? -1 : FileCalls::Rename(from, to);
  }

 private:
  bool Fails(AtomicFile::Step step) const {
    if (step != step_) return false;
    errno = EIO;
    return true;
  }
  AtomicFile::Step step_;
};

}  // namespace

int FileCalls::Open(const char* name, int flags, mode_t mode) { return open(name, flags, mode); }
ssize_t FileCalls::Write(int fd, const void* data, size_t n) { return write(fd, data, n); }
int FileCalls::Fchmod(int fd, mode_t mode) { return fchmod(fd, mode); }
int FileCalls::Fsync(int fd) { return fsync(fd); }
int FileCalls::Close(int fd) { return close(fd); }
int FileCalls::Rename(const char* from, const char* to) { return rename(from, to); }

FdBuffer::FdBuffer(int fd, FileCalls* calls)
    : fd_(fd), calls_(calls ? calls : &system_), buffer_(new char[kBufferSize]) {
  setp(buffer_.get(), buffer_.get() + kBufferSize);
}

FdBuffer::~FdBuffer() { Drain(); }

void FdBuffer::Attach(int fd) {
  Drain();
  fd_ = fd;
  failed_ = false;
  error_ = 0;
  written_ = written_back_ = 0;
}

bool FdBuffer::WriteAll(const char* data, size_t n) {
  if (fd_ < 0) {
    failed_ = failed_ || n > 0;
    return n == 0;
  }
  while (n > 0) {
    ssize_t written = calls_->Write(fd_, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of nothing that sets no error is a full disk too.
      if (!failed_) error_ = written < 0 ? errno : ENOSPC;
      failed_ = true;
      return false;
    }
    data += written;
    n -= static_cast<size_t>(written);
    written_ += static_cast<uint64_t>(written);
  }
#ifdef SYNC_FILE_RANGE_WRITE
  if (write_back_step_ && written_ - written_back_ >= write_back_step_) {
    // Only a start: a failure here shows again in the fsync, which counts.
    sync_file_range(fd_, static_cast<off_t>(written_back_),
                    static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
  }
#endif
  return true;
}

bool FdBuffer::Drain() {
  size_t n = static_cast<size_t>(pptr() - pbase());
  setp(buffer_.get(), buffer_.get() + kBufferSize);
  return WriteAll(buffer_.get(), n);
}

int FdBuffer::overflow(int c) {
  if (!Drain()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = static_cast<char>(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize FdBuffer::xsputn(const char* data, std::streamsize n) {
  if (n < epptr() - pptr()) {
    std::memcpy(pptr(), data, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (!Drain() || !WriteAll(data, static_cast<size_t>(n))) return 0;
  return n;
}

int FdBuffer::sync() { return Drain() ? 0 : -1; }

AtomicFile::AtomicFile(std::string target, Step failAt)
    : target_(std::move(target)),
      stepFailure_(failAt == Step::None ? nullptr : new StepFailure(failAt)),
      calls_(stepFailure_ ? stepFailure_.get() : &system_),
      buffer_(-1, calls_),
      stream_(&buffer_) {}

AtomicFile::AtomicFile(std::string target, FileCalls& calls)
    : target_(std::move(target)), calls_(&calls), buffer_(-1, calls_), stream_(&buffer_) {}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open() {
  Discard();
  failure_ = WriteFailure();
  // A folder, device, FIFO or socket at the name is not an old output: it
  // is never replaced (a device node would be gone for every program).
  struct stat old;
  if (lstat(target_.c_str(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    failure_ = {WriteStep::Create, 0};
    return false;
  }
  std::string folder, name;
  SplitPath(target_, folder, name);
  if (name.size() > kNameKept) name.resize(kNameKept);
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string candidate = folder + "." + name + ".kvar-";
    for (int i = 0; i < 6; ++i) candidate += kLetters[letter(random)];
    // A signal between creating the file and listing it would leave it
    // behind, so the signals wait until it is listed.
    sigset_t cleanupSignals, before;
    sigemptyset(&cleanupSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cleanupSignals, sig);
    sigprocmask(SIG_BLOCK, &cleanupSignals, &before);
    int fd =
        calls_->Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    int error = errno;
    if (fd >= 0) {
      temporary_ = std::move(candidate);
      slot_ = Register(temporary_.c_str());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
      if (error == EEXIST) continue;
      failure_ = {WriteStep::Create, error};
      return false;
    }
    fd_ = fd;
    buffer_.Attach(fd_);
    buffer_.WriteBackEvery(kWriteBackStep);
    stream_.clear();
    return true;
  }
  failure_ = {WriteStep::Create, EEXIST};
  return false;
}

bool AtomicFile::Commit() {
  if (fd_ < 0) return false;
  stream_.flush();
  // The first call that fails gives the reason.
  auto failed = [this](bool failing, WriteStep step) {
    if (failing && failure_.step == WriteStep::None) failure_ = {step, errno};
    return failing;
  };
  bool ok = !buffer_.Failed() && stream_.good();
  if (!ok) failure_ = {WriteStep::Write, buffer_.Error()};
  if (ok) {
    // The replaced file's permissions go to the new one, as an editor keeps
    // them; a link or a new name keeps the umask's default.
    struct stat old;
    if (lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
      ok = !failed(calls_->Fchmod(fd_, old.st_mode & 07777) != 0, WriteStep::Flush);
  }
  ok = ok && !failed(calls_->Fsync(fd_) != 0, WriteStep::Flush);
  buffer_.Attach(-1);
  // A file system that writes back only at close (NFS) reports a full disk
  // there.
  ok = !failed(calls_->Close(fd_) != 0, WriteStep::Flush) && ok;
  fd_ = -1;
  ok = ok && !failed(calls_->Rename(temporary_.c_str(), target_.c_str()) != 0, WriteStep::Rename);
  if (!ok) {
    Discard();
    return false;
  }
  Unregister(slot_);
  slot_ = -1;
  temporary_.clear();
  std::string folder, name;
  SplitPath(target_, folder, name);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);  // the data is safe already; this only hurries the name
    close(dir);
  }
  return true;
}

bool AtomicFile::WriteAt(uint64_t offset, const std::string& bytes) {
  if (fd_ < 0) return false;
  stream_.flush();
  bool ok = !buffer_.Failed() && stream_.good();
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n =
        pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (!ok) stream_.setstate(std::ios::badbit);
  return ok;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    buffer_.Attach(-1);
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    Unregister(slot_);
    slot_ = -1;
    temporary_.clear();
  }
}

bool WriteFileAtomically(const std::string& target, const std::string& bytes,
                         WriteFailure* failure) {
  AtomicFile file(target);
  bool written = file.Open();
  if (written) {
    file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written = file.Commit();
  }
  if (failure) *failure = written ? WriteFailure() : file.Failure();
  return written;
}

void InstallTemporaryFileCleanup() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporariesAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  // Past a file-size limit the kernel sends SIGXFSZ, whose default ends the
  // process on the spot and would leave the temporary behind; ignored, the
  // write fails with EFBIG and the output fails as on a full disk.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kvar
