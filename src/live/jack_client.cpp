// The JACK client of the live run. Each cycle the callback clears the
// output buffer, sends the messages left over from earlier cycles, pops
// the typed keys, hands the input and the keys to the handler, and then
// reads back what the output buffer holds: what came in, what was typed
// and what went out are pushed as records for the recording, each at its
// frame time. The process thread's counts are published through atomics
// at the end of each cycle, so the owner's thread reads them without a
// lock.
//
// libjack prints its errors (a server that cannot be reached, among them)
// on standard error; the client turns every fault into its own LiveFault
// instead, so libjack's printing is switched off when a client opens.
#include "live/jack_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kvar {
namespace live {

namespace {

// Set in Open for both error and info messages, and before the client is opened, so that what
// libjack says while opening is swallowed too.
void IgnoreJackMessage(const char*) {}

jack_client_t* Client(void* client) { return static_cast<jack_client_t*>(client); }
jack_port_t* Port(void* port) { return static_cast<jack_port_t*>(port); }

// JACK's output port buffer of one cycle.
class JackOutputBuffer : public OutputBuffer {
 public:
  explicit JackOutputBuffer(void* buffer) : buffer_(buffer) {}
  uint8_t* Reserve(uint32_t offset, size_t size) override {
    // JACK returns null when the buffer has no room left, but also for an offset outside the cycle
    // or before an event already written. CycleOutput::Reserve clamps the offset on both sides
    // first, so that a null means a lack of room and the message belongs in the late store.
    return jack_midi_event_reserve(buffer_, offset, size);
  }

 private:
  // Borrowed from JACK for the current cycle only; ProcessCycle makes a new JackOutputBuffer
  // around it each time.
  void* buffer_;
};

// The flags give the direction wanted. JACK returns null rather than an empty array when nothing
// matches, and otherwise an array ended by a null pointer.
std::vector<std::string> MidiPorts(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (!ports) return names;
  for (const char** p = ports; *p; ++p) {
    // Our own ports are no answer to a port that was named wrongly.
    jack_port_t* port = jack_port_by_name(client, *p);
    // A port that vanished between the listing and the lookup cannot be shown to be ours, so its
    // name stays in the list.
    if (!port || !jack_port_is_mine(client, port)) names.push_back(*p);
  }
  // The array is the caller's to free; the names were copied into strings before.
  jack_free(ports);
  return names;
}

// Returns false so that a caller can fill the fault and leave in one statement. A null fault is
// allowed, and candidates is left as it is, so it may be filled beforehand.
bool Fail(LiveFault* fault, LiveFaultKind kind, int status = 0, const std::string& port = "") {
  if (fault) {
    fault->kind = kind;
    fault->status = status;
    fault->port = port;
  }
  return false;
}

}  // namespace

// JACK takes plain functions and one untyped argument; self is the client that Open passed along
// with each of them.
struct JackCallbacks {
  static int Process(jack_nframes_t frames, void* self) {
    static_cast<JackLiveClient*>(self)->ProcessCycle(frames);
    return 0;
  }
  static int Xrun(void* self) {
    static_cast<JackLiveClient*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  // On JACK's own thread: the client may not be closed from here.
  static void Shutdown(jack_status_t, const char*, void* self) {
    auto* client = static_cast<JackLiveClient*>(self);
    // The flag is set before the wake-up is written, so an owner woken through WakeFd() already
    // finds ServerGone() true.
    client->serverGone_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    ssize_t written = write(client->wakeFd_, &one, sizeof one);
    (void)written;  // an eventfd that is already readable is enough
  }
};

// The cycle as the handler sees it.
class JackLiveClient::Cycle : public LiveCycle {
 public:
  // The event count is read once, here. The keys are not copied: they live on ProcessCycle's
  // stack, so a Cycle is good only during the handler's call.
  Cycle(JackLiveClient& client, uint64_t start, uint32_t frames, void* input, bool ending,
        const uint8_t* keys, size_t keyCount)
      : client_(client),
        start_(start),
        frames_(frames),
        input_(input),
        eventCount_(jack_midi_get_event_count(input)),
        ending_(ending),
        keys_(keys),
        keyCount_(keyCount) {}

  uint64_t StartFrame() const override { return start_; }
  uint32_t Frames() const override { return frames_; }
  bool Ending() const override { return ending_; }
  size_t KeyCount() const override { return keyCount_; }
  uint8_t Key(size_t index) const override { return index < keyCount_ ? keys_[index] : 0; }
  size_t EventCount() const override { return eventCount_; }
  // The view points into JACK's input buffer and holds only for this cycle. An index past the end,
  // or an event JACK cannot read, gives a default-made view.
  MidiMessageView Event(size_t index) const override {
    MidiMessageView view;
    jack_midi_event_t event;
    if (index < eventCount_ && jack_midi_event_get(&event, input_, uint32_t(index)) == 0) {
      view.offset = event.time;
      view.bytes = event.buffer;
      view.size = event.size;
    }
    return view;
  }
  SendResult Send(uint32_t offset, const uint8_t* bytes, size_t size) override {
    return client_.output_state_->Send(offset, bytes, size);
  }
  uint8_t* Reserve(uint32_t offset, size_t size, SendResult* result) override {
    return client_.output_state_->Reserve(offset, size, result);
  }
  bool Post(const LiveNotice& notice) override {
    LiveNotice stamped = notice;
    // Whatever frame the handler filled in is replaced by the cycle's start.
    stamped.frame = start_;
    if (client_.notices_->TryPush(stamped)) return true;
    ++client_.counts_.noticesLost;
    return false;
  }

 private:
  JackLiveClient& client_;
  uint64_t start_;
  uint32_t frames_;
  void* input_;
  size_t eventCount_;
  bool ending_;
  const uint8_t* keys_;
  size_t keyCount_;
};

// The queues and the late store get their memory here, before a callback can run. Their sizes are
// read from the member options_, which is declared ahead of them, because the parameter has been
// moved from by then.
JackLiveClient::JackLiveClient(LiveHandler& handler, LiveClientOptions options)
    : handler_(handler),
      options_(std::move(options)),
      records_(new RecordQueue(options_.recordCapacity)),
      notices_(new SpscQueue<LiveNotice>(options_.noticeCapacity)),
      keys_(new SpscQueue<uint8_t>(options_.keyCapacity)),
      output_state_(new CycleOutput(options_.lateStoreBytes)) {}

// With a timeout of 0 the deadline has passed at the first check, so a final cycle is asked for
// but not waited for.
JackLiveClient::~JackLiveClient() { Close(0); }

bool JackLiveClient::Open(LiveFault* fault) {
  jack_set_error_function(IgnoreJackMessage);
  jack_set_info_function(IgnoreJackMessage);
  jack_status_t status = jack_status_t(0);
  // JackServerName makes jack_client_open read one more argument, the server's name, so the flag
  // and the longer call below must go together.
  const int options = JackNoStartServer | (options_.serverName.empty() ? 0 : JackServerName);
  client_ = options_.serverName.empty()
                ? jack_client_open(options_.clientName.c_str(), jack_options_t(options), &status)
                : jack_client_open(options_.clientName.c_str(), jack_options_t(options), &status,
                                   options_.serverName.c_str());
  if (!client_) {
    return Fail(
        fault,
        (status & JackServerFailed) ? LiveFaultKind::NoServer : LiveFaultKind::ClientNotOpened,
        int(status));
  }
  // Made before the shutdown callback is registered, since that callback writes to it. It starts
  // at 0, which means not readable.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  input_ =
      jack_port_register(Client(client_), "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  output_ =
      jack_port_register(Client(client_), "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!input_ || !output_) return Fail(fault, LiveFaultKind::PortsNotRegistered);
  // The callbacks are set while the client is still inactive, as JACK requires; they must not move
  // behind jack_activate.
  jack_set_process_callback(Client(client_), JackCallbacks::Process, this);
  jack_set_xrun_callback(Client(client_), JackCallbacks::Xrun, this);
  jack_on_info_shutdown(Client(client_), JackCallbacks::Shutdown, this);
  return true;
}

bool JackLiveClient::Activate(LiveFault* fault) {
  if (!client_) return Fail(fault, LiveFaultKind::NotActivated);
  const int error = jack_activate(Client(client_));
  if (error != 0) return Fail(fault, LiveFaultKind::NotActivated, error);
  // Set only on success: Close relies on it to know whether a last cycle can come at all.
  active_ = true;
  return true;
}

bool JackLiveClient::Connect(const std::string& port, bool toOurInput, LiveFault* fault) {
  jack_client_t* client = Client(client_);
  // From another client's output into our input, or from our output into
  // another's input.
  const unsigned long needed = toOurInput ? JackPortIsOutput : JackPortIsInput;
  auto faultWithCandidates = [&](LiveFaultKind kind) {
    // The server is asked for alternatives only if there is a fault to put them in.
    if (fault) fault->candidates = MidiPorts(client, needed);
    return Fail(fault, kind, 0, port);
  };
  jack_port_t* other = jack_port_by_name(client, port.c_str());
  if (!other) return faultWithCandidates(LiveFaultKind::PortMissing);
  const char* type = jack_port_type(other);
  if (!(jack_port_flags(other) & int(needed)) || !type ||
      std::string(type) != JACK_DEFAULT_MIDI_TYPE)
    return faultWithCandidates(LiveFaultKind::PortWrongKind);
  const char* ours = jack_port_name(Port(toOurInput ? input_ : output_));
  const char* otherName = jack_port_name(other);
  const int error =
      toOurInput ? jack_connect(client, otherName, ours) : jack_connect(client, ours, otherName);
  // JACK answers EEXIST when the two ports are already connected, which is what the caller wanted.
  if (error != 0 && error != EEXIST) return Fail(fault, LiveFaultKind::NotConnected, error, port);
  return true;
}

bool JackLiveClient::ConnectFrom(const std::string& port, LiveFault* fault) {
  return Connect(port, true, fault);
}

bool JackLiveClient::ConnectTo(const std::string& port, LiveFault* fault) {
  return Connect(port, false, fault);
}

std::string JackLiveClient::ClientName() const {
  return client_ ? jack_get_client_name(Client(client_)) : "";
}

std::string JackLiveClient::InputPortName() const {
  return input_ ? jack_port_name(Port(input_)) : "";
}

std::string JackLiveClient::OutputPortName() const {
  return output_ ? jack_port_name(Port(output_)) : "";
}

uint32_t JackLiveClient::SampleRate() const {
  return client_ ? jack_get_sample_rate(Client(client_)) : 0;
}

uint32_t JackLiveClient::BufferSize() const {
  return client_ ? jack_get_buffer_size(Client(client_)) : 0;
}

void JackLiveClient::ProcessCycle(uint32_t frames) {
  void* in = jack_port_get_buffer(Port(input_), frames);
  void* out = jack_port_get_buffer(Port(output_), frames);
  // A buffer not cleared would send the last cycle's events again.
  jack_midi_clear_buffer(out);
  // Cycles keep coming until the client is deactivated. After the last one they leave the cleared
  // output empty and no longer reach the handler.
  if (ended_.load(std::memory_order_relaxed)) return;

  const uint32_t low = jack_last_frame_time(Client(client_));
  // JACK's frame time is 32 bits wide and wraps, at 48 kHz after about 25 hours. If low goes from
  // 4294967040 to 0, frameHigh_ grows by 4294967296 and start becomes 4294967296 instead of
  // falling back to 0.
  if (sawCycle_ && low < lastFrameLow_) frameHigh_ += uint64_t(1) << 32;
  lastFrameLow_ = low;
  const uint64_t start = frameHigh_ | low;
  if (!sawCycle_) {
    sawCycle_ = true;
    firstFrame_.store(start, std::memory_order_release);
  }
  // Read once, so the handler's Ending() and the store to ended_ below agree. A request that
  // arrives during the cycle is met by the next one, which the handler then sees as the last.
  const bool ending = ending_.load(std::memory_order_acquire);

  // Keys typed since the last cycle; those beyond a cycle's share stay in
  // the queue for the next.
  constexpr size_t kKeysPerCycle = 256;
  // On the stack, as the callback may not allocate. With 300 keys queued, 256 are taken now and 44
  // in the next cycle; the bound is tested before the pop, so no key is taken without a place for
  // it.
  uint8_t keys[kKeysPerCycle];
  size_t keyCount = 0;
  while (keyCount < kKeysPerCycle && keys_->TryPop(keys[keyCount])) ++keyCount;

  JackOutputBuffer buffer(out);
  // The largest event size is asked for while the buffer is still empty, before Begin puts late
  // messages into it. Otherwise a message that merely has to wait would be dropped as too large.
  output_state_->Begin(buffer, frames, jack_midi_max_event_size(out));
  Cycle cycle(*this, start, frames, in, ending, keys, keyCount);
  counts_.eventsIn += cycle.EventCount();
  counts_.keys += keyCount;
  // Pushed before the handler runs, so in the queue a cycle's keys and input come ahead of its
  // output. Typed bytes have no offset and all get the start frame; an input event at offset 12 of
  // a cycle starting at 4800 gets 4812.
  if (options_.keepRecords) {
    for (size_t i = 0; i < keyCount; ++i)
      if (!PushMessage(*records_, RecordKind::Key, start, &keys[i], 1)) ++counts_.recordsLost;
    for (size_t i = 0, n = cycle.EventCount(); i < n; ++i) {
      const MidiMessageView event = cycle.Event(i);
      if (!PushMessage(*records_, RecordKind::In, start + event.offset, event.bytes, event.size))
        ++counts_.recordsLost;
    }
  }

  handler_.Process(cycle);

  if (options_.keepRecords) {
    // Reading the buffer back, rather than noting each Send, records late messages in the cycle
    // they really leave and omits those still waiting. It also finds the bytes the handler wrote
    // after Reserve had returned.
    const uint32_t sent = jack_midi_get_event_count(out);
    for (uint32_t i = 0; i < sent; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, out, i) != 0) continue;
      if (!PushMessage(*records_, RecordKind::Out, start + event.time, event.buffer, event.size))
        ++counts_.recordsLost;
    }
  }
  ++counts_.cycles;
  counts_.output = output_state_->Counts();
  PublishCounters();
  // Stored last, with release: once Close sees it, this cycle's records and published counts are
  // visible to the owner as well.
  if (ending) ended_.store(true, std::memory_order_release);
}

// Only the process thread writes these, so plain stores do and no read-modify-write is needed.
void JackLiveClient::PublishCounters() {
  const auto put = [](std::atomic<uint64_t>& to, uint64_t value) {
    to.store(value, std::memory_order_relaxed);
  };
  put(published_.cycles, counts_.cycles);
  put(published_.eventsIn, counts_.eventsIn);
  put(published_.keys, counts_.keys);
  put(published_.sent, counts_.output.sent);
  put(published_.late, counts_.output.late);
  put(published_.dropped, counts_.output.dropped);
  put(published_.tooLarge, counts_.output.tooLarge);
  put(published_.waiting, counts_.output.waiting);
  put(published_.recordsLost, counts_.recordsLost);
  put(published_.noticesLost, counts_.noticesLost);
}

// Each value is loaded on its own, so a call during a cycle's publishing may mix counts of two
// neighbouring cycles. Xruns come straight from their own atomic, as another thread counts them.
LiveCounters JackLiveClient::Counters() const {
  const auto get = [](const std::atomic<uint64_t>& from) {
    return from.load(std::memory_order_relaxed);
  };
  LiveCounters c;
  c.cycles = get(published_.cycles);
  c.eventsIn = get(published_.eventsIn);
  c.keys = get(published_.keys);
  c.output.sent = get(published_.sent);
  c.output.late = get(published_.late);
  c.output.dropped = get(published_.dropped);
  c.output.tooLarge = get(published_.tooLarge);
  c.output.waiting = get(published_.waiting);
  c.recordsLost = get(published_.recordsLost);
  c.noticesLost = get(published_.noticesLost);
  c.xruns = xruns_.load(std::memory_order_relaxed);
  return c;
}

// A second call finds no client and does nothing. The queues are untouched, so records and notices
// can still be popped afterwards.
void JackLiveClient::Close(int timeoutMs) {
  if (!client_) return;
  if (active_ && !ServerGone()) {
    ending_.store(true, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended_.load(std::memory_order_acquire) && !ServerGone() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After a timeout this keeps cycles that start later away from the handler until the
    // deactivation takes hold.
    ended_.store(true, std::memory_order_release);
    jack_deactivate(Client(client_));
  }
  active_ = false;
  jack_client_close(Client(client_));
  client_ = nullptr;
  input_ = output_ = nullptr;
  // Closed only after the client, because the shutdown callback could still write to it until
  // then.
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
}

}  // namespace live
}  // namespace kvar
