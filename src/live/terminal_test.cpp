// The terminal keyboard and the status line on a pseudo-terminal (openpty):
// keys are read one by one without Enter and not echoed, the signal
// characters still signal, the settings come back as they were, and the
// status line is drawn only when its text changes. Without a terminal
// nothing is read and nothing drawn.
#include "live/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace kvar {
namespace live {
namespace {

struct Pty {
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // What the terminal shows (the bytes written to the slave side), after
  // waiting up to ms for the first.
  std::string Shown(int ms = 200) {
    std::string text;
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, text.empty() ? ms : 20) == 1) {
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
    return text;
  }
  int master = -1;
  int slave = -1;
};

std::string ReadAll(TerminalKeys& keys) {
  std::string got;
  struct pollfd p = {keys.Fd(), POLLIN, 0};
  while (poll(&p, 1, 200) == 1) {
    uint8_t buffer[64];
    const long n = keys.Read(buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(reinterpret_cast<char*>(buffer), size_t(n));
  }
  return got;
}

TEST(TerminalKeys, ReadsKeyByKeyWithoutEchoAndRestores) {
  Pty pty;
  ASSERT_GE(pty.master, 0) << "no pseudo-terminal";
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  {
    TerminalKeys keys(pty.slave);
    ASSERT_TRUE(keys.IsTerminal());
    ASSERT_TRUE(keys.Enter());
    struct termios during;
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must still end the run";
    // Three keys, no Enter: each can be read at once, and nothing echoes.
    ASSERT_EQ(write(pty.master, "j&a", 3), 3);
    EXPECT_EQ(ReadAll(keys), "j&a");
    EXPECT_EQ(pty.Shown(50), "") << "a key typed must not be echoed";
    // Nothing typed: a read does not wait.
    uint8_t byte;
    EXPECT_EQ(keys.Read(&byte, 1), 0);
    keys.Restore();
    struct termios after;
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    // Enter again after a stop and a continue.
    ASSERT_TRUE(keys.Enter());
  }
  struct termios afterDestructor;
  ASSERT_EQ(tcgetattr(pty.slave, &afterDestructor), 0);
  EXPECT_EQ(afterDestructor.c_lflag, before.c_lflag) << "the destructor restores too";
}

TEST(TerminalKeys, WithoutATerminalNothingIsRead) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalKeys keys(pipeFds[0]);
  EXPECT_FALSE(keys.IsTerminal());
  EXPECT_FALSE(keys.Enter());
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  uint8_t byte;
  EXPECT_EQ(keys.Read(&byte, 1), 0) << "the bytes of a pipe are no keys";
  StatusLine status(pipeFds[1], pipeFds[0]);
  EXPECT_FALSE(status.Drawing());
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(StatusLine, DrawsOnlyWhenTheTextChanges) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  struct winsize size = {};
  size.ws_col = 20;
  size.ws_row = 5;
  ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &size), 0);
  StatusLine status(pty.slave, pty.slave);
  ASSERT_TRUE(status.Drawing());
  status.Show("REIN +0.00");
  EXPECT_EQ(pty.Shown(), "\rREIN +0.00\x1b[K");
  status.Show("REIN +0.00");
  EXPECT_EQ(pty.Shown(50), "") << "the same text is not drawn again";
  status.Show("ADAPTIV -13.69");
  EXPECT_EQ(pty.Shown(), "\rADAPTIV -13.69\x1b[K");
  // A line wider than the terminal is cut so that it never wraps.
  status.Show("a status line of more than twenty columns");
  EXPECT_EQ(pty.Shown(), "\ra status line of mo\x1b[K");
  status.Clear();
  EXPECT_EQ(pty.Shown(), "\r\x1b[K");
  // Keys from a pipe, the line on a terminal: nothing is drawn.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  StatusLine piped(pty.slave, pipeFds[0]);
  EXPECT_FALSE(piped.Drawing());
  piped.Show("x");
  EXPECT_EQ(pty.Shown(50), "");
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace live
}  // namespace kvar
