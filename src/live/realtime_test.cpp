// The process callback allocates nothing: a heap-counting hook (this test
// binary's operator new) counts every allocation made on JACK's process
// thread from the first cycle on, while the callback passes messages
// through, takes typed keys, posts notices, keeps records, stores late
// messages of a burst and sends them, and plays its last cycle; and while
// the retuning plays the adaptive cadence many times over (tuning messages,
// pitch bend and MPE), with chords of 20 notes, the MIDI trigger, keys typed
// and the InitKeys, and sends its end. Any allocation there, ours or
// libjack's, fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

#include "compiler/compilation.h"
#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/output_stage.h"
#include "live/jack_client.h"
#include "live/jack_test_util.h"
#include "live/live_retuning.h"
#include "live/live_test_util.h"

namespace {

// The hook's own state: which thread is the process thread, and the count.
thread_local bool onProcessThread = false;
std::atomic<long> processThreadAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (onProcessThread) processThreadAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kvar {
namespace live {
namespace {

// Passes everything through, and for each message also 3,000 copies of it
// (to fill the port buffer), each key as a note, a notice a cycle, All
// Notes Off at the end; it marks its thread as the process thread.
class BusyHandler : public LiveHandler {
 public:
  void Process(LiveCycle& cycle) override {
    onProcessThread = true;
    for (size_t i = 0; i < cycle.KeyCount(); ++i) {
      const uint8_t note[3] = {0x90, uint8_t(cycle.Key(i) & 0x7F), 1};
      cycle.Send(0, note, 3);
    }
    for (size_t i = 0; i < cycle.EventCount(); ++i) {
      const MidiMessageView e = cycle.Event(i);
      for (int copy = 0; copy < 3000; ++copy) cycle.Send(e.offset, e.bytes, e.size);
      SendResult result;
      if (uint8_t* room = cycle.Reserve(e.offset, e.size, &result))
        for (size_t b = 0; b < e.size; ++b) room[b] = e.bytes[b];
    }
    LiveNotice notice;
    notice.kind = 1;
    notice.text = "a name that lives as long as the run";
    cycle.Post(notice);
    if (cycle.Ending()) {
      const uint8_t off[3] = {0xB0, 123, 0};
      cycle.Send(0, off, 3);
    }
  }
};

TEST(RealTime, TheProcessCallbackAllocatesNothing) {
  testing::JackServer server(256);
  if (!server.Running()) GTEST_SKIP() << server.Problem() << "; the live test is skipped";
  std::vector<testing::TimedMessage> schedule;
  for (uint32_t cycle = 0; cycle < 20; ++cycle)
    schedule.push_back({cycle, cycle * 7 % 256, {0x90, uint8_t(cycle), 100}});
  schedule.push_back(
      {21, 0, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
               0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0xF7}});
  testing::TestSender sender(server.Name(), schedule);
  testing::TestReceiver receiver(server.Name());
  ASSERT_TRUE(sender.Activate() && receiver.Activate());
  BusyHandler handler;
  LiveClientOptions options;
  options.serverName = server.Name();
  JackLiveClient client(handler, options);
  LiveFault fault;
  ASSERT_TRUE(client.Open(&fault) && client.Activate(&fault));
  ASSERT_TRUE(client.ConnectFrom(sender.PortName(), &fault));
  ASSERT_TRUE(client.ConnectTo(receiver.PortName(), &fault));
  testing::SleepMs(100);
  const long before = processThreadAllocations.load();
  sender.Start();
  for (const char key : std::string("j&a")) client.PushKey(uint8_t(key));
  // The keys, 3,001 messages for each one sent, and All Notes Off.
  const size_t expected = 3 + schedule.size() * 3001 + 1;
  receiver.WaitFor(expected - 1, 10000);
  // Drain as the run's thread does, so that the records flow.
  LiveRecord record;
  LiveNotice notice;
  for (int i = 0; i < 50; ++i) {
    while (client.PopRecord(record)) {
    }
    while (client.PopNotice(notice)) {
    }
    testing::SleepMs(5);
  }
  client.Close();
  receiver.WaitFor(expected, 2000);
  EXPECT_EQ(processThreadAllocations.load() - before, 0)
      << "allocations on JACK's process thread during the run";
  const LiveCounters counts = client.Counters();
  EXPECT_GT(counts.output.late, 0u) << "the burst did reach the late store";
  EXPECT_EQ(counts.output.dropped, 0u);
  EXPECT_EQ(receiver.Count(), expected);
}

// The retuning, on a thread it marks as the process thread.
class MarkedRetuning : public LiveHandler {
 public:
  explicit MarkedRetuning(LiveHandler& retuning) : retuning_(retuning) {}
  void Process(LiveCycle& cycle) override {
    onProcessThread = true;
    retuning_.Process(cycle);
  }

 private:
  LiveHandler& retuning_;
};

TEST(RealTime, TheRetuningAllocatesNothingInTheCallback) {
  testing::JackServer server(64);
  if (!server.Running()) GTEST_SKIP() << server.Problem() << "; the live test is skipped";
  testing::Folder folder;
  const std::string klg = folder / "cadence.klg";
  std::ofstream(klg) << testing::kCadenceTuning;
  Compilation compilation;
  const MessageCatalogue messages(MessageLocale{});
  std::ostringstream echo;
  std::unique_ptr<RetuningTables> tables = KvarCompile(compilation, klg, messages, echo);
  ASSERT_TRUE(tables) << echo.str();

  // The cadence 30 times, a chord of 20 notes between, in cycles of 64.
  std::vector<testing::TimedMessage> schedule;
  uint32_t cycle = 0;
  for (int round = 0; round < 30; ++round) {
    for (testing::TimedMessage m : testing::Cadence()) {
      m.cycle += cycle;
      m.offset %= 64;
      schedule.push_back(m);
    }
    cycle += 14;
    for (uint8_t k = 0; k < 20; ++k) schedule.push_back({cycle, k, {0x90, uint8_t(40 + k), 64}});
    for (uint8_t k = 0; k < 20; ++k) schedule.push_back({cycle + 1, k, {0x80, uint8_t(40 + k), 0}});
    cycle += 2;
  }
  for (const MidiTuningMethod method :
       {MidiTuningMethod::TuningMessages, MidiTuningMethod::PitchBend, MidiTuningMethod::Mpe}) {
    CommandLine line;
    line.KlgFile = klg;
    ConversionTuning tuning;
    OutputStage stage(line, *tables, tuning, messages, echo, ScoreKind::TuningAlone, klg);
    LiveMidiWriter writer(stage.Routing(), method);
    Performance& performance = stage.PerformLive({&writer}, kLiveNotes);
    LiveRetuning retuning(performance, writer, stage.Routing(), "a");
    MarkedRetuning handler(retuning);

    testing::TestSender sender(server.Name(), schedule);
    testing::TestReceiver receiver(server.Name());
    ASSERT_TRUE(sender.Activate() && receiver.Activate());
    LiveClientOptions options;
    options.serverName = server.Name();
    const long before = processThreadAllocations.load();
    {
      JackLiveClient client(handler, options);
      LiveFault fault;
      ASSERT_TRUE(client.Open(&fault) && client.Activate(&fault));
      ASSERT_TRUE(client.ConnectFrom(sender.PortName(), &fault));
      ASSERT_TRUE(client.ConnectTo(receiver.PortName(), &fault));
      testing::SleepMs(100);
      sender.Start();
      for (const char key : std::string("&aa")) client.PushKey(uint8_t(key));
      LiveRecord record;
      LiveNotice notice;
      for (int i = 0; i < 400 && !sender.Done(); ++i) {
        while (client.PopRecord(record)) {
        }
        while (client.PopNotice(notice)) {
        }
        testing::SleepMs(5);
      }
      testing::SleepMs(50);
      client.Close();
      EXPECT_TRUE(sender.Done());
      EXPECT_EQ(client.Counters().output.dropped, 0u);
    }
    EXPECT_EQ(processThreadAllocations.load() - before, 0)
        << "allocations on JACK's process thread while the retuning played";
    EXPECT_GT(receiver.Count(), schedule.size()) << "the notes and their tuning went out";
    sender.Close();
    receiver.Close();
  }
}

}  // namespace
}  // namespace live
}  // namespace kvar
