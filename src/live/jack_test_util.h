// What the live tests need of a real JACK server: a jackd of their own
// with a unique name and the dummy backend, started and waited for, and
// stopped by its process id; a sender client that plays a known sequence
// and a receiver client that records what reaches it, each a JACK client
// of its own (one client that both plays and records sees everything a
// cycle late). Both note the frame time of every event, so that a test
// can tell in which cycle it was sent and in which it arrived.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kvar {
namespace live {
namespace testing {

inline void QuietJack(const char*) {}

// The program name found on the PATH, or "" when it is not there.
inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A jackd with the dummy backend, for one test.
class JackServer {
 public:
  explicit JackServer(int frames = 256, int rate = 48000) {
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    jackd_ = FindProgram("jackd");
    if (jackd_.empty()) {
      problem_ = "jackd is missing (Debian package jackd2)";
      return;
    }
    // The process and the clock: unique among the tests that run at once.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    name_ = "kvar-test-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    // Real-time scheduling first, as a musician runs it; where the system
    // refuses it, without.
    for (bool realtime : {true, false}) {
      if (Start(frames, rate, realtime)) return;
    }
    problem_ = "jackd -d dummy did not start";
  }
  ~JackServer() {
    Stop(SIGTERM);
    if (killed_) Reclaim();
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool Running() const { return pid_ > 0; }
  const std::string& Problem() const { return problem_; }
  const std::string& Name() const { return name_; }
  pid_t Pid() const { return pid_; }

  // Kills the server as a crash would (SIGKILL). What such a crash leaves
  // is cleared when this object goes, after the test's clients: jackd
  // keeps its servers in a machine-wide registry of eight places, which
  // only a server of the same name reclaims, so the name is started once
  // more and stopped as it should be; and the semaphore files of the
  // clients it had are removed.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    killed_ = true;
  }

  // Ends the server with signal and waits for it (SIGKILL after 5 s).
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      SleepMs(10);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void Reclaim() {
    if (Start(frames_, rate_, false)) Stop(SIGTERM);
    const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + name_ + "_";
    if (DIR* dir = opendir("/dev/shm")) {
      while (struct dirent* entry = readdir(dir))
        if (std::string(entry->d_name).compare(0, prefix.size(), prefix) == 0)
          unlink(("/dev/shm/" + std::string(entry->d_name)).c_str());
      closedir(dir);
    }
  }

  bool Start(int frames, int rate, bool realtime) {
    frames_ = frames;
    rate_ = rate;
    const std::string r = std::to_string(rate), p = std::to_string(frames);
    pid_t pid = fork();
    if (pid == 0) {
      // A test that is killed takes its server with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      if (realtime)
        execl(jackd_.c_str(), "jackd", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
              p.c_str(), (char*)nullptr);
      else
        execl(jackd_.c_str(), "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r",
              r.c_str(), "-p", p.c_str(), (char*)nullptr);
      _exit(127);
    }
    if (pid < 0) return false;
    // Accepting clients: a client opens.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
      jack_status_t status;
      jack_client_t* probe = jack_client_open(
          "probe", jack_options_t(JackNoStartServer | JackServerName), &status, name_.c_str());
      if (probe) {
        jack_client_close(probe);
        pid_ = pid;
        return true;
      }
      SleepMs(20);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }

  std::string jackd_;
  std::string name_;
  int frames_ = 0;
  int rate_ = 0;
  bool killed_ = false;
  std::string problem_;
  pid_t pid_ = -1;
};

// A client of its own on the server, with one MIDI port.
class TestClient {
 public:
  TestClient(const std::string& server, const std::string& name, bool output) {
    jack_status_t status;
    client_ = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName),
                               &status, server.c_str());
    if (!client_) return;
    port_ = jack_port_register(client_, output ? "out" : "in", JACK_DEFAULT_MIDI_TYPE,
                               output ? JackPortIsOutput : JackPortIsInput, 0);
    jack_set_process_callback(client_, &TestClient::Callback, this);
  }
  virtual ~TestClient() { Close(); }
  void Close() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
    client_ = nullptr;
  }
  bool Ok() const { return client_ && port_; }
  bool Activate() { return client_ && jack_activate(client_) == 0; }
  std::string PortName() const { return port_ ? jack_port_name(port_) : ""; }
  jack_client_t* Client() const { return client_; }

 protected:
  virtual void Cycle(jack_nframes_t frames, void* buffer, uint32_t start) = 0;

 private:
  static int Callback(jack_nframes_t frames, void* self) {
    auto* client = static_cast<TestClient*>(self);
    client->Cycle(frames, jack_port_get_buffer(client->port_, frames),
                  jack_last_frame_time(client->client_));
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
};

struct TimedMessage {
  uint32_t cycle = 0;   // the sender's cycle, counted from its start
  uint32_t offset = 0;  // in that cycle
  std::vector<uint8_t> bytes;
};

// Plays a schedule from the cycle after Start(); notes the frame time of
// each message it wrote (0 when the write was refused).
class TestSender : public TestClient {
 public:
  TestSender(const std::string& server, std::vector<TimedMessage> schedule)
      : TestClient(server, "sender", true),
        schedule_(std::move(schedule)),
        frames_(schedule_.size(), 0) {}
  ~TestSender() override { Close(); }
  void Start() { armed_.store(true, std::memory_order_release); }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Valid once Done().
  const std::vector<uint32_t>& SentFrames() const { return frames_; }

 protected:
  void Cycle(jack_nframes_t, void* buffer, uint32_t start) override {
    jack_midi_clear_buffer(buffer);
    if (!armed_.load(std::memory_order_acquire) || Done()) return;
    while (next_ < schedule_.size() && schedule_[next_].cycle == cycle_) {
      const TimedMessage& m = schedule_[next_];
      if (jack_midi_event_write(buffer, m.offset, m.bytes.data(), m.bytes.size()) == 0)
        frames_[next_] = start + m.offset;
      ++next_;
    }
    ++cycle_;
    if (next_ == schedule_.size()) done_.store(true, std::memory_order_release);
  }

 private:
  std::vector<TimedMessage> schedule_;
  std::vector<uint32_t> frames_;
  size_t next_ = 0;
  uint32_t cycle_ = 0;
  std::atomic<bool> armed_{false};
  std::atomic<bool> done_{false};
};

struct ReceivedMessage {
  uint32_t frame = 0;  // the cycle's start frame plus the event's offset
  uint32_t cycleStart = 0;
  uint8_t size = 0;
  std::array<uint8_t, 32> bytes{};
  std::vector<uint8_t> Bytes() const { return {bytes.begin(), bytes.begin() + size}; }
};

// Records up to capacity messages in preallocated room.
class TestReceiver : public TestClient {
 public:
  TestReceiver(const std::string& server, size_t capacity = 1 << 18)
      : TestClient(server, "receiver", false), received_(capacity) {}
  ~TestReceiver() override { Close(); }
  size_t Count() const { return count_.load(std::memory_order_acquire); }
  // The messages received so far.
  std::vector<ReceivedMessage> Messages() const {
    return {received_.begin(), received_.begin() + long(Count())};
  }
  // Waits until count messages have arrived or timeoutMs passed.
  bool WaitFor(size_t count, int timeoutMs) const {
    for (int waited = 0; Count() < count && waited < timeoutMs; waited += 5) SleepMs(5);
    return Count() >= count;
  }

 protected:
  void Cycle(jack_nframes_t, void* buffer, uint32_t start) override {
    size_t n = count_.load(std::memory_order_relaxed);
    const uint32_t events = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < events && n < received_.size(); ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0) continue;
      ReceivedMessage& m = received_[n++];
      m.frame = start + e.time;
      m.cycleStart = start;
      m.size = uint8_t(e.size < m.bytes.size() ? e.size : m.bytes.size());
      for (size_t b = 0; b < m.size; ++b) m.bytes[b] = e.buffer[b];
    }
    count_.store(n, std::memory_order_release);
  }

 private:
  std::vector<ReceivedMessage> received_;
  std::atomic<size_t> count_{0};
};

inline bool Connect(jack_client_t* client, const std::string& from, const std::string& to) {
  return jack_connect(client, from.c_str(), to.c_str()) == 0;
}

}  // namespace testing
}  // namespace live
}  // namespace kvar
