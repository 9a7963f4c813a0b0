// The live run's loop. Signals are taken through a signalfd rather than a
// handler, so that ending the run (the last cycle, the recording written,
// the terminal restored) is ordinary code on this thread, whatever signal
// came. The loop wakes for a signal, the client's wake descriptor (the
// server went) or a key, and at least every 20 ms to drain the queues.
// Keys that find the client's queue full wait here, in order, for the
// next turn.
#include "live/live_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "live/live_messages.h"
#include "live/terminal.h"
#include "midi/midi_file.h"

namespace kvar {
namespace live {

namespace {

// Passed to poll() as its timeout, so it bounds how long a queued record, a notice or a new status
// text waits when nothing else wakes the loop.
constexpr int kDrainMilliseconds = 20;

// SIGTSTP is in the set because its default action would stop the process with the terminal still
// set for reading keys. RunLive ends on whatever else is listed here, so a signal added to the set
// ends the run unless the loop gets a case for it.
sigset_t RunSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, s);
  return set;
}

// The signals blocked for the run and read from a signalfd; the old mask
// again at the end, with the ones that came meanwhile taken off first.
class RunSignalMask {
 public:
  RunSignalMask() : set_(RunSignals()) {
    // Blocking comes first: a signalfd hands out only pending signals, and one that is not blocked
    // would take its default action instead.
    pthread_sigmask(SIG_BLOCK, &set_, &saved_);
    // Non-blocking, so that Take() can be called on every turn, whatever woke poll().
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~RunSignalMask() {
    if (fd_ >= 0) close(fd_);
    const struct timespec now = {0, 0};
    // With a zero timeout sigtimedwait takes a pending signal or fails at once. Without this loop
    // a second Ctrl-C, pressed while the recording was being written, would be delivered as soon
    // as the old mask is back and would kill the process.
    while (sigtimedwait(&set_, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  int Fd() const { return fd_; }
  // The next signal that came, 0 when none.
  int Take() {
    struct signalfd_siginfo info;
    // One signal per call; further ones stay pending and make the next poll() return at once. With
    // nothing pending the read fails, which the size check turns into 0.
    const ssize_t n = read(fd_, &info, sizeof info);
    return n == ssize_t(sizeof info) ? int(info.ssi_signo) : 0;
  }

 private:
  sigset_t set_;
  sigset_t saved_;
  int fd_ = -1;
};

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "signal " + std::to_string(signal);
  }
}

void WriteFault(std::ostream& echo, const LiveFault& fault, const LiveClientOptions& client,
                bool english) {
  switch (fault.kind) {
    case LiveFaultKind::None:
      return;
    case LiveFaultKind::NoServer: {
      std::string server;
      if (!client.serverName.empty())
        server = (english ? " (server " : " (Server ") + client.serverName + ")";
      WriteLiveMessage(echo, LiveMessage::NoServer, english, {server});
      return;
    }
    case LiveFaultKind::ClientNotOpened: {
      char hex[16];
      // Hexadecimal because the status is a set of bits: 17 is shown as 11.
      std::snprintf(hex, sizeof hex, "%X", unsigned(fault.status));
      WriteLiveMessage(echo, LiveMessage::ClientNotOpened, english, {hex});
      return;
    }
    case LiveFaultKind::PortsNotRegistered:
      WriteLiveMessage(echo, LiveMessage::PortsNotRegistered, english);
      return;
    case LiveFaultKind::NotActivated:
      WriteLiveMessage(echo, LiveMessage::NotActivated, english, {std::to_string(fault.status)});
      return;
    case LiveFaultKind::NotConnected:
      WriteLiveMessage(echo, LiveMessage::NotConnected, english,
                       {fault.port, std::to_string(fault.status)});
      return;
    // Already told by WritePortFault, which is passed the side the port was named for; this
    // function does not know it.
    case LiveFaultKind::PortMissing:
    case LiveFaultKind::PortWrongKind:
      break;
  }
}

void WritePortFault(std::ostream& echo, const LiveFault& fault, bool from, bool english) {
  const bool missing = fault.kind == LiveFaultKind::PortMissing;
  const LiveMessage id =
      missing ? (from ? LiveMessage::PortMissingFrom : LiveMessage::PortMissingTo)
              : (from ? LiveMessage::PortWrongKindFrom : LiveMessage::PortWrongKindTo);
  WriteLiveMessage(echo, id, english, {fault.port});
  if (fault.candidates.empty()) {
    WriteLiveMessage(echo, LiveMessage::NoPortsThere, english);
    return;
  }
  std::string list;
  // Each name brings its own line break in front, so the list starts on a new line below the
  // message's text.
  for (const std::string& name : fault.candidates) list += "\n    " + name;
  WriteLiveMessage(echo, LiveMessage::PortsThere, english, {list});
}

// Only counts above zero are told, so a run without trouble adds no lines here.
void WriteEnd(std::ostream& echo, const LiveResult& result, bool english) {
  const LiveCounters& c = result.counters;
  if (c.output.late > 0)
    WriteLiveMessage(echo, LiveMessage::LateEvents, english, {std::to_string(c.output.late)});
  if (c.output.dropped > 0)
    WriteLiveMessage(echo, LiveMessage::DroppedEvents, english, {std::to_string(c.output.dropped)});
  if (c.recordsLost > 0)
    WriteLiveMessage(echo, LiveMessage::RecordsLost, english, {std::to_string(c.recordsLost)});
  if (c.xruns > 0) WriteLiveMessage(echo, LiveMessage::Xruns, english, {std::to_string(c.xruns)});
}

}  // namespace

LiveResult RunLive(LiveHandler& handler, LiveObserver& observer, const LiveRunOptions& options,
                   std::ostream& echo, bool english) {
  LiveResult result;
  // Declared before the client, so destroyed after it: the signals stay blocked until the client
  // is gone.
  RunSignalMask signals;
  LiveClientOptions clientOptions = options.client;
  // The path alone decides whether records are kept; a value the caller set in options.client is
  // overwritten in this copy.
  clientOptions.keepRecords = !options.recordPath.empty();
  JackLiveClient client(handler, clientOptions);

  // Opens, activates, then connects, since JACK connects only the ports of an active client. The
  // name, rate and buffer size are stored right after opening, so the result has them even if a
  // later step fails. Any failure leaves result.end at NotStarted, which LiveExitCode turns into
  // 6.
  auto started = [&]() {
    if (!client.Open(&result.fault)) return false;
    result.clientName = client.ClientName();
    result.sampleRate = client.SampleRate();
    result.bufferSize = client.BufferSize();
    if (!client.Activate(&result.fault)) return false;
    for (const std::string& port : options.from) {
      if (!client.ConnectFrom(port, &result.fault)) {
        WritePortFault(echo, result.fault, true, english);
        return false;
      }
    }
    for (const std::string& port : options.to) {
      if (!client.ConnectTo(port, &result.fault)) {
        WritePortFault(echo, result.fault, false, english);
        return false;
      }
    }
    return true;
  };
  if (!started()) {
    WriteFault(echo, result.fault, options.client, english);
    return result;
  }
  WriteLiveMessage(echo, LiveMessage::Started, english,
                   {client.InputPortName(), client.OutputPortName(),
                    std::to_string(result.sampleRate), std::to_string(result.bufferSize)});
  for (const std::string& port : options.from)
    WriteLiveMessage(echo, LiveMessage::ConnectedFrom, english, {port, client.InputPortName()});
  for (const std::string& port : options.to)
    WriteLiveMessage(echo, LiveMessage::ConnectedTo, english, {client.OutputPortName(), port});

  TerminalKeys keys(options.keysFd);
  StatusLine status(options.statusFd, options.keysFd);
  // The keyboard is taken only after the set-up succeeded, so a run that fails to start never
  // changes the terminal's settings.
  bool readingKeys = keys.Enter();
  LiveRecording recording;
  recording.AddStartKeys(options.startKeys);
  std::deque<uint8_t> waitingKeys;

  auto drain = [&]() {
    LiveRecord record;
    while (client.PopRecord(record)) recording.Add(record);
    LiveNotice notice;
    while (client.PopNotice(notice)) observer.Notice(notice);
  };

  for (;;) {
    struct pollfd fds[3];
    nfds_t count = 0;
    // The zero in each entry is revents: when poll() is interrupted and fills nothing in, the key
    // check below still sees no event.
    fds[count++] = {signals.Fd(), POLLIN, 0};
    fds[count++] = {client.WakeFd(), POLLIN, 0};
    // The keyboard comes last because it is optional; the two descriptors before it keep their
    // places.
    if (readingKeys) fds[count++] = {keys.Fd(), POLLIN, 0};
    const int ready = poll(fds, count, kDrainMilliseconds);
    // An interrupted poll() is treated like a timeout, and the turn goes on.
    if (ready < 0 && errno != EINTR) break;

    const int signal = signals.Take();
    if (signal == SIGTSTP) {
      // Give the terminal back while stopped; take it again after.
      status.Clear();
      // Restored before stopping, so the shell gets a normal terminal. SIGSTOP does the stopping
      // because SIGTSTP is blocked and was just consumed; execution resumes at Enter() once the
      // process is continued.
      keys.Restore();
      kill(getpid(), SIGSTOP);
      readingKeys = keys.Enter();
    } else if (signal != 0) {
      result.end = LiveEnd::Signal;
      result.signal = signal;
      break;
    }
    // Checked after the signal, so when both happen in one turn the run counts as ended by the
    // signal.
    if (client.ServerGone()) {
      result.end = LiveEnd::ServerGone;
      break;
    }
    // The count matters after a stop: if the keyboard was not polled this turn (count 2) but
    // Enter() then succeeded, readingKeys is true while fds[2] was never filled.
    if (readingKeys && count == 3 && fds[2].revents) {
      uint8_t typed[256];
      const long n = keys.Read(typed, sizeof typed);
      for (long i = 0; i < n; ++i) waitingKeys.push_back(typed[i]);
      // A terminal that hung up sends SIGHUP as well, which ends the run.
      if (n < 0 || (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL))) readingKeys = false;
    }
    while (!waitingKeys.empty() && client.PushKey(waitingKeys.front())) waitingKeys.pop_front();
    drain();
    status.Show(observer.StatusText(client.Counters()));
  }

  // The order matters: close first, then drain what the last cycle queued, then read the counters.
  // Draining before closing would miss the last cycle's records.
  client.Close(options.lastCycleTimeoutMs);
  drain();
  result.counters = client.Counters();
  // Cleared before the end messages, which would otherwise be written onto the status line.
  status.Clear();
  keys.Restore();

  if (result.end == LiveEnd::ServerGone)
    WriteLiveMessage(echo, LiveMessage::ServerGone, english);
  else
    WriteLiveMessage(echo, LiveMessage::Ended, english, {SignalName(result.signal)});
  WriteEnd(echo, result, english);

  // Reached after the server went as well as after a signal, so both ends save what was played.
  if (!options.recordPath.empty()) {
    result.recordedMessages = recording.Messages().size();
    WriteLiveMessage(echo, LiveMessage::SavingRecording, english, {options.recordPath});
    result.recordingSaved =
        recording.Write(options.recordPath, result.sampleRate, client.FirstFrame(),
                        &result.recordingError, &result.recordingFailure);
    if (result.recordingSaved) {
      WriteLiveMessage(echo, LiveMessage::RecordingSaved, english,
                       {std::to_string(result.recordedMessages)});
    } else if (result.recordingError == RecordingError::TooLong) {
      WriteLiveMessage(echo, LiveMessage::RecordingTooLong, english,
                       {options.recordPath, std::to_string(kMidiLastTick)});
    } else if (result.recordingFailure.error != 0) {
      WriteLiveMessage(echo, LiveMessage::RecordingNotWrittenBecause, english,
                       {options.recordPath, SystemErrorText(result.recordingFailure.error)});
    } else {
      WriteLiveMessage(echo, LiveMessage::RecordingNotWritten, english, {options.recordPath});
    }
  }
  return result;
}

// How the run ended outranks the recording: server gone with a failed recording gives 6, a signal
// with a failed recording 4. Without a record path the error stays None, so a signal gives 0.
int LiveExitCode(const LiveResult& result) {
  if (result.end != LiveEnd::Signal) return kExitLive;
  if (result.recordingError != RecordingError::None) return kExitFileNotWritten;
  return 0;
}

}  // namespace live
}  // namespace kvar
