// What the tests of whole live runs share: a folder of their own, the
// program run in a child process (its output into a file, or on a
// pseudo-terminal), the wait for its ports, and midicsv's view of a
// recording.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "live/jack_test_util.h"
#include "midi/testing/midicsv.h"

namespace kvar {
namespace live {
namespace testing {

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/kvar_live_XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program running, its output going to a file (or to a terminal).
class Program {
 public:
  // terminal: the slave side of a pseudo-terminal to run on, or -1 for
  // standard input from /dev/null and output into outputFile.
  // program: the file run (the pass-through run's by default).
  Program(const std::vector<std::string>& arguments, const std::string& outputFile,
          int terminal = -1, const char* locale = "C",
          const std::string& program = KVAR_LIVE_PASSTHROUGH) {
    pid_ = fork();
    if (pid_ != 0) return;
    setenv("LC_ALL", locale, 1);
    if (terminal >= 0) {
      setsid();
      ioctl(terminal, TIOCSCTTY, 0);
      dup2(terminal, 0), dup2(terminal, 1), dup2(terminal, 2);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null, 0), dup2(out, 1), dup2(out, 2);
    }
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(&name[0]);
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(name.c_str(), argv.data());
    _exit(127);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit code, or -1 when it has not ended within timeoutMs (or ended by a signal).
  int Wait(int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      SleepMs(10);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits until the run's client has its ports on the server.
inline bool WaitForPorts(jack_client_t* client, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (jack_port_by_name(client, "kvar:midi_in") && jack_port_by_name(client, "kvar:midi_out"))
      return true;
    SleepMs(10);
  }
  return false;
}

// midicsv's lines of one track's MIDI events (not the meta events).
inline std::vector<std::string> TrackEvents(const std::string& csv, int track) {
  std::vector<std::string> events;
  std::istringstream lines(csv);
  std::string line;
  const std::string prefix = std::to_string(track) + ", ";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    if (line.find("_c,") != std::string::npos || line.find("System_exclusive") != std::string::npos)
      events.push_back(line.substr(prefix.size()));
  }
  return events;
}

// Appends to shown what the master side of a pseudo-terminal shows within
// about ms milliseconds.
inline void ReadTerminal(int master, int ms, std::string& shown) {
  for (int waited = 0; waited < ms; waited += 10) {
    struct pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 0) == 1) {
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, size_t(n));
    }
    SleepMs(10);
  }
}

inline std::string Midicsv(const std::string& file) {
  return testing_midi::Output("midicsv '" + file + "' 2>&1");
}

// A tuning in adaptive just intonation: "a" starts the logic "adaptiv",
// whose major and minor triads re-anchor the scale on their root; a
// controller 20 of 127 starts "midi", just intonation on c.
inline constexpr char kCadenceTuning[] =
    "INTERVALL\n"
    "  oktave = 2 : 1\n"
    "  quinte = 3 : 2\n"
    "  terz   = 5 : 4\n"
    "TON\n"
    "  c   = 261.6255653\n"
    "  cis = c + oktave - quinte - terz\n"
    "  d   = c + 2 quinte - oktave\n"
    "  es  = c + quinte - terz\n"
    "  e   = c + terz\n"
    "  f   = c + oktave - quinte\n"
    "  fis = c + 2 quinte + terz - oktave\n"
    "  g   = c + quinte\n"
    "  as  = c + oktave - terz\n"
    "  a   = c + oktave + terz - quinte\n"
    "  bes = c + 2 quinte - terz\n"
    "  b   = c + quinte + terz\n"
    "TONSYSTEM\n"
    "  rein = 60 [ c, cis, d, es, e, f, fis, g, as, a, bes, b ] oktave\n"
    "UMSTIMMUNG\n"
    "  grundton(x) = @+ x [ ]\n"
    "HARMONIE\n"
    "  dur  = { 0, 4, 7 }\n"
    "  moll = { 0, 3, 7 }\n"
    "LOGIK\n"
    "  adaptiv TASTE a = rein [\n"
    "    FORM dur  -> grundton(ZENTRUM)\n"
    "    FORM moll -> grundton(ZENTRUM)\n"
    "  ]\n"
    "  midi MIDIIN(176, 20, 127) = rein [ ]\n";

// A cadence with a held note and the MIDI trigger: D minor (its a held
// to the end), A minor, the controller, an e.
inline std::vector<TimedMessage> Cadence() {
  return {
      {0, 0, {0x90, 62, 90}},   {0, 1, {0x90, 65, 90}},  {0, 2, {0x90, 69, 90}},
      {4, 0, {0x80, 62, 0}},    {4, 0, {0x80, 65, 0}},   {4, 5, {0x90, 72, 80}},
      {4, 6, {0x90, 76, 80}},   {8, 0, {0x80, 72, 0}},   {8, 0, {0x80, 76, 0}},
      {8, 10, {0xB0, 20, 127}}, {10, 3, {0x90, 64, 70}}, {12, 0, {0x80, 69, 0}},
      {12, 1, {0x80, 64, 0}},
  };
}

}  // namespace testing
}  // namespace live
}  // namespace kvar
