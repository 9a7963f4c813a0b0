// The live run's one JACK client: a MIDI input port and a MIDI output
// port, and a process callback that reads the input of a cycle, has the
// LiveHandler play it and writes what the handler sends into the output
// port in the same cycle. (A client of its own for each direction, or a
// queue between input and output, would send everything a cycle late.)
//
// Threads and who calls what:
// - The owner's thread (the run's own) makes the client, opens,
//   activates and connects it, pushes the typed keys, pops the records and
//   notices, reads the counters and stops it. None of these may be called
//   from two threads at once.
// - JACK's process thread calls the handler, once a cycle, through a
//   LiveCycle (live_cycle.h), under the real-time rules: the callback
//   allocates nothing, takes no lock and makes no system call. It pops the
//   keys, and pushes what it heard and sent (records) and the handler's
//   notices into preallocated lock-free queues; a full queue loses the item
//   and counts it, never waits.
// - JACK's notification thread reports xruns (counted) and the server's
//   end (ServerGone(), and WakeFd() becomes readable).
//
// The client does not start a server (JackNoStartServer): without one,
// Open fails with LiveFaultKind::NoServer. A process that wants its
// signals on its own thread must block them before Open, since JACK's
// threads, made in Open and Activate, inherit the mask.
//
// Ownership: the client keeps a reference to the handler, which must
// outlive it. Close (or the destructor) stops the callback before it
// returns, so after it the handler is no longer called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/cycle_output.h"
#include "live/live_cycle.h"
#include "live/live_record.h"
#include "live/spsc_queue.h"

namespace kvar {
namespace live {

struct LiveClientOptions {
  std::string clientName = "kvar";
  // The server to connect to; empty: libjack's default (the environment's
  // JACK_DEFAULT_SERVER, else "default").
  std::string serverName;
  size_t recordCapacity = size_t(1) << 16;  // records between two drains
  size_t noticeCapacity = size_t(1) << 12;
  size_t keyCapacity = size_t(1) << 12;
  size_t lateStoreBytes = size_t(1) << 18;  // messages waiting for room
  bool keepRecords = true;                  // push what came and went as records
};

enum class LiveFaultKind {
  None,
  NoServer,            // no server to connect to
  ClientNotOpened,     // the server refused the client (status: JACK's bits)
  PortsNotRegistered,  // the server refused the two MIDI ports
  NotActivated,        // the server refused to activate the client
  PortMissing,         // a port named for a connection does not exist
  PortWrongKind,       // it exists, but is not a MIDI port of the needed direction
  NotConnected,        // the server refused the connection (status: its error number)
};

// What went wrong when the client was set up.
struct LiveFault {
  LiveFaultKind kind = LiveFaultKind::None;
  int status = 0;    // JACK's status bits or error number, where one is given
  std::string port;  // the port named, for the port faults
  // For the port faults: the MIDI ports there are of the direction that
  // was needed, which the message offers instead.
  std::vector<std::string> candidates;
};

// The counts of a run so far.
struct LiveCounters {
  uint64_t cycles = 0;
  uint64_t eventsIn = 0;  // MIDI messages of the input port
  uint64_t keys = 0;      // bytes typed that reached the callback
  OutputCounts output;    // sent in their cycle, late, dropped, still waiting
  uint64_t xruns = 0;
  uint64_t recordsLost = 0;  // messages the recording misses (its queue was full)
  uint64_t noticesLost = 0;
};

class JackLiveClient {
 public:
  JackLiveClient(LiveHandler& handler, LiveClientOptions options);
  ~JackLiveClient();
  JackLiveClient(const JackLiveClient&) = delete;
  JackLiveClient& operator=(const JackLiveClient&) = delete;

  // Connects to the server and registers the ports "midi_in" and
  // "midi_out"; the callback does not run yet.
  bool Open(LiveFault* fault);
  // Starts the callback.
  bool Activate(LiveFault* fault);
  // Connects the output port named port (another client's) to our input,
  // or our output to the input port named port. Needs an active client.
  bool ConnectFrom(const std::string& port, LiveFault* fault);
  bool ConnectTo(const std::string& port, LiveFault* fault);

  // As the server named them (the client's name may have been made unique).
  std::string ClientName() const;
  std::string InputPortName() const;
  std::string OutputPortName() const;
  uint32_t SampleRate() const;
  uint32_t BufferSize() const;
  // The start frame of the first cycle the callback ran (0 before it ran).
  uint64_t FirstFrame() const { return firstFrame_.load(std::memory_order_acquire); }

  // Queues a typed byte for the next cycle; false when the queue is full
  // (the caller keeps the byte and tries again).
  bool PushKey(uint8_t key) { return keys_->TryPush(key); }
  bool PopRecord(LiveRecord& record) { return records_->TryPop(record); }
  bool PopNotice(LiveNotice& notice) { return notices_->TryPop(notice); }
  LiveCounters Counters() const;

  // The server has ended (or thrown the client out): the callback runs no
  // more, and nothing can be sent.
  bool ServerGone() const { return serverGone_.load(std::memory_order_acquire); }
  // Becomes readable when the server has gone, for poll(); -1 before Open.
  int WakeFd() const { return wakeFd_; }

  // Has the handler play one last cycle (LiveCycle::Ending()) and waits up
  // to timeoutMs for it, unless the server is gone; then stops the callback
  // and leaves the server. The records of that cycle can be popped after.
  void Close(int timeoutMs = 1000);

 private:
  class Cycle;
  friend class Cycle;
  friend struct JackCallbacks;  // the callbacks JACK calls, in the source file
  void ProcessCycle(uint32_t frames);
  bool Connect(const std::string& port, bool toOurInput, LiveFault* fault);
  void PublishCounters();

  LiveHandler& handler_;
  LiveClientOptions options_;
  void* client_ = nullptr;  // jack_client_t, kept opaque so that users need no JACK header
  void* input_ = nullptr;   // jack_port_t
  void* output_ = nullptr;
  bool active_ = false;
  int wakeFd_ = -1;

  std::unique_ptr<RecordQueue> records_;
  std::unique_ptr<SpscQueue<LiveNotice>> notices_;
  std::unique_ptr<SpscQueue<uint8_t>> keys_;
  std::unique_ptr<CycleOutput> output_state_;

  // The process thread's own state.
  uint64_t frameHigh_ = 0;  // the bits above JACK's 32-bit frame time
  uint32_t lastFrameLow_ = 0;
  bool sawCycle_ = false;
  LiveCounters counts_;  // the process thread's counts, and below as the owner reads them
  struct Published {
    std::atomic<uint64_t> cycles{0}, eventsIn{0}, keys{0}, sent{0}, late{0}, dropped{0},
        tooLarge{0}, waiting{0}, recordsLost{0}, noticesLost{0};
  } published_;

  std::atomic<uint64_t> firstFrame_{0};
  std::atomic<uint64_t> xruns_{0};
  std::atomic<bool> ending_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> serverGone_{false};
};

}  // namespace live
}  // namespace kvar
