// The terminal as the computer keyboard of a live run. TerminalKeys puts
// the terminal into non-canonical mode without echo, so that every byte
// typed can be read at once, without Enter, and nothing typed is printed;
// the signal characters stay on (Ctrl-C still sends SIGINT, which ends the
// run). The terminal's settings are restored by Restore(), by the
// destructor (an exception, a return on any path) and, for a run that
// handles its signals on its own thread, by the code that received the
// signal (live_run.cpp), before the process ends or stops.
//
// StatusLine draws one line of text at the bottom of the output: again
// only when the text changed, so that a line that says the same thing
// costs nothing, and cut to the terminal's width so that it never wraps.
//
// Without a terminal (standard input or output not a tty: a pipe, a file,
// a service), nothing is read and nothing is drawn.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvar {
namespace live {

class TerminalKeys {
 public:
  // fd is the terminal to read (standard input); nothing changes yet.
  explicit TerminalKeys(int fd);
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  // Whether fd is a terminal at all.
  bool IsTerminal() const { return isTerminal_; }
  // Switches to reading key by key; false (and nothing changed) without a
  // terminal or when the settings cannot be changed.
  bool Enter();
  // The settings as they were before Enter; again after a stop (SIGTSTP)
  // and a continue, Enter() sets the keyboard mode anew.
  void Restore();
  bool Entered() const { return entered_; }
  int Fd() const { return fd_; }

  // Reads what has been typed, at most n bytes, without waiting when
  // nothing has: the count read, 0 when nothing was there (or the
  // terminal hung up, which poll() tells), -1 on an error.
  long Read(uint8_t* bytes, size_t n);

 private:
  int fd_;
  bool isTerminal_;
  bool entered_ = false;
  struct termios saved_ {};
};

class StatusLine {
 public:
  // Draws on fd when keysFd and fd are both terminals.
  StatusLine(int fd, int keysFd);
  bool Drawing() const { return drawing_; }
  // Shows text (one line, no line break in it) unless it is shown already.
  void Show(const std::string& text);
  // Removes the line, so that what is printed next starts at the left.
  void Clear();

 private:
  void Put(const std::string& bytes);
  int fd_;
  bool drawing_;
  bool shown_ = false;
  std::string text_;  // what the line shows
};

}  // namespace live
}  // namespace kvar
