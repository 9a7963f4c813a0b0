// Non-canonical mode with VMIN 0 and VTIME 0: a read returns what has been
// typed or nothing, never waits, so the run's loop reads the keys after
// poll() says there are some and is never held up by the terminal. ISIG
// stays set; so do the input translations (Enter still gives a line feed),
// which a musician's keys do not need changed.
#include "live/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace kvar {
namespace live {

TerminalKeys::TerminalKeys(int fd) : fd_(fd), isTerminal_(isatty(fd) == 1) {}

TerminalKeys::~TerminalKeys() { Restore(); }

bool TerminalKeys::Enter() {
  if (!isTerminal_ || entered_) return entered_;
  if (tcgetattr(fd_, &saved_) != 0) return false;
  struct termios keys = saved_;
  keys.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL);
  keys.c_lflag |= ISIG;
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &keys) != 0) return false;
  entered_ = true;
  return true;
}

void TerminalKeys::Restore() {
  if (!entered_) return;
  // TCSADRAIN: what was drawn before reaches the terminal in the old mode.
  while (tcsetattr(fd_, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
  }
  entered_ = false;
}

long TerminalKeys::Read(uint8_t* bytes, size_t n) {
  if (!entered_) return 0;
  for (;;) {
    const ssize_t got = read(fd_, bytes, n);
    if (got > 0) return long(got);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // With VMIN 0 a read that finds nothing returns 0; a terminal that
    // hung up does too, which poll() tells (POLLHUP) and the caller asks.
    return got == 0 ? 0 : -1;
  }
}

StatusLine::StatusLine(int fd, int keysFd)
    : fd_(fd), drawing_(isatty(fd) == 1 && isatty(keysFd) == 1) {}

void StatusLine::Put(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal that takes nothing more shows nothing more
    done += size_t(n);
  }
}

void StatusLine::Show(const std::string& text) {
  if (!drawing_ || (shown_ && text == text_)) return;
  text_ = text;
  shown_ = true;
  std::string shown = text;
  struct winsize size {};
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && shown.size() >= size.ws_col)
    shown.resize(size.ws_col - 1);
  // Back to the start of the line, the text, and the rest of the line
  // cleared (the text before may have been longer).
  Put("\r" + shown + "\x1b[K");
}

void StatusLine::Clear() {
  if (!drawing_ || !shown_) return;
  Put("\r\x1b[K");
  shown_ = false;
  text_.clear();
}

}  // namespace live
}  // namespace kvar
