// A live run from start to end: the JACK client opened and connected, the
// terminal as the keyboard, the records of the callback gathered into the
// recording, the status line, and the end (a signal, the server gone), the
// recording written and what happened told. The engine, or a test's
// stand-in, is the LiveHandler; what the status line says is the
// LiveObserver's.
//
// Threads: RunLive runs on the calling thread, which is the "other
// thread" of the real-time design: it waits in poll() for a signal, the
// server's end or a key, and at least every 20 ms drains the callback's
// queues (records into the recording, notices to the observer) and
// redraws the status line when its text changed. SIGINT, SIGTERM, SIGHUP
// and SIGQUIT end the run; SIGTSTP (Ctrl-Z) gives the terminal back, stops
// the process, and takes the keyboard again when it continues. These
// signals are blocked from before the client opens (so that JACK's
// threads, which inherit the mask, never take them) until RunLive
// returns, and read in its loop; the mask is then as it was, and a signal
// that came again during the end is taken as part of it, not delivered.
//
// The observer is called on this thread only, so it may allocate, lock
// and print; the handler on JACK's process thread only (live_cycle.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "live/jack_client.h"
#include "live/recording.h"

namespace kvar {
namespace live {

struct LiveRunOptions {
  LiveClientOptions client;
  std::vector<std::string> from;  // /from=PORT: connected into our input
  std::vector<std::string> to;    // /to=PORT: our output connected to them
  std::string recordPath;         // /record=FILE.mid; empty: no recording
  std::string startKeys;          // typed by the handler in its first cycle: recorded first
  int keysFd = 0;                 // the computer keyboard, when a terminal
  int statusFd = 1;               // where the status line is drawn, when a terminal
  int lastCycleTimeoutMs = 1000;  // how long the end waits for the last cycle
};

// The run's own thread's side of the handler.
class LiveObserver {
 public:
  virtual ~LiveObserver() = default;
  // A notice the handler posted, in the order posted.
  virtual void Notice(const LiveNotice& notice) { (void)notice; }
  // The status line's text now (one line). Asked after every drain; drawn
  // only when it differs from the one shown.
  virtual std::string StatusText(const LiveCounters& counters) = 0;
};

enum class LiveEnd {
  NotStarted,  // the client could not be set up (fault)
  Signal,      // a signal ended it (signal)
  ServerGone,  // the server stopped, or threw the client out
};

struct LiveResult {
  LiveEnd end = LiveEnd::NotStarted;
  int signal = 0;
  LiveFault fault;
  LiveCounters counters;
  std::string clientName;
  uint32_t sampleRate = 0;
  uint32_t bufferSize = 0;
  size_t recordedMessages = 0;
  bool recordingSaved = false;
  RecordingError recordingError = RecordingError::None;
  WriteFailure recordingFailure;
};

// Runs until a signal ends it or the server goes. Writes the start line,
// a fault, and at the end the counts of late and lost events, the xruns
// and the recording's saving to echo, in German or English.
LiveResult RunLive(LiveHandler& handler, LiveObserver& observer, const LiveRunOptions& options,
                   std::ostream& echo, bool english);

// The exit code of a run: 0 when a signal ended it and its recording (if
// any) was saved; 6 when no server could be reached, a port named was
// missing or could not be connected, or the server went during the run;
// 4 when only the recording could not be written.
constexpr int kExitLive = 6;
constexpr int kExitFileNotWritten = 4;  // the program's code for an output not written
int LiveExitCode(const LiveResult& result);

}  // namespace live
}  // namespace kvar
