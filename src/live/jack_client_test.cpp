// The JACK client against a real server (jackd with the dummy backend,
// started by each test and stopped by its process id; skipped with a
// message where jackd is missing). A sender client plays a known sequence
// into the client's input and a receiver client records its output:
// - with the pass-through handler every message arrives at the frame time
//   it was sent at, which is the same cycle (with the dummy backend the
//   three clients run one after another in each cycle, so a message a
//   cycle late would arrive exactly one buffer of frames later);
// - a burst larger than the output port buffer loses nothing: what does
//   not fit goes out in the next cycles, in order, counted as late;
// - the last cycle of a stop lets the handler send what ends the notes;
// - the keys pushed reach the handler, in order;
// - the recording's records carry what came in and went out;
// - a server that is killed during the run is noticed (ServerGone, the
//   wake descriptor), and a run without a server fails as NoServer.
#include "live/jack_client.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "live/jack_test_util.h"
#include "live/recording.h"

namespace kvar {
namespace live {
namespace {

using testing::JackServer;
using testing::ReceivedMessage;
using testing::TestReceiver;
using testing::TestSender;
using testing::TimedMessage;

#define NEED_SERVER(server)                                             \
  if (!(server).Running()) {                                            \
    GTEST_SKIP() << (server).Problem() << "; the live test is skipped"; \
  }

// A cadence with a held note, controllers and a system-exclusive message,
// spread over cycles and offsets (several at one offset, one at the last
// frame of a cycle).
std::vector<TimedMessage> Sequence(uint32_t frames) {
  return {
      {0, 0, {0x90, 60, 100}},
      {0, 0, {0x90, 64, 90}},
      {0, 17, {0x90, 67, 80}},
      {1, frames - 1, {0xB0, 64, 127}},
      {2, 5, {0x80, 64, 0}},
      {2, 5, {0x90, 65, 70}},
      {3, 100 % frames, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7}},
      {5, 3, {0xE0, 0x00, 0x50}},
      {5, 4, {0xC0, 19}},
      {6, 0, {0x80, 60, 0}},
      {6, 1, {0x80, 65, 0}},
      {6, 2, {0x80, 67, 0}},
  };
}

// Sends every input message on count times (velocity or last data byte
// numbering the copies): more output than input, to fill the buffer.
class MultiplyingHandler : public LiveHandler {
 public:
  explicit MultiplyingHandler(int copies) : copies_(copies) {}
  void Process(LiveCycle& cycle) override {
    for (size_t i = 0; i < cycle.EventCount(); ++i) {
      const MidiMessageView e = cycle.Event(i);
      for (int c = 0; c < copies_; ++c) {
        const uint8_t bytes[3] = {e.bytes[0], uint8_t(c >> 7), uint8_t(c & 0x7F)};
        cycle.Send(e.offset, bytes, 3);
      }
    }
  }

 private:
  int copies_;
};

// Passes the input through, sends each key typed as a note-on with the
// key as its number, and All Notes Off in the last cycle.
class KeysAndEndHandler : public PassThroughHandler {
 public:
  void Process(LiveCycle& cycle) override {
    for (size_t i = 0; i < cycle.KeyCount(); ++i) {
      const uint8_t bytes[3] = {0x91, uint8_t(cycle.Key(i) & 0x7F), 1};
      cycle.Send(0, bytes, 3);
    }
    PassThroughHandler::Process(cycle);
    if (cycle.Ending()) {
      const uint8_t off[3] = {0xB0, 123, 0};
      cycle.Send(cycle.Frames() - 1, off, 3);
    }
  }
};

// The client under test between a sender and a receiver, all connected.
struct Rig {
  Rig(JackServer& server, LiveHandler& handler, std::vector<TimedMessage> schedule)
      : sender(server.Name(), std::move(schedule)), receiver(server.Name()), client(handler, [&] {
          LiveClientOptions o;
          o.serverName = server.Name();
          return o;
        }()) {}
  bool Start(LiveFault* fault) {
    if (!sender.Ok() || !receiver.Ok()) {
      ADD_FAILURE() << "the sender or the receiver did not open";
      return false;
    }
    if (!sender.Activate() || !receiver.Activate()) {
      ADD_FAILURE() << "the sender or the receiver did not start";
      return false;
    }
    if (!client.Open(fault) || !client.Activate(fault)) return false;
    if (!client.ConnectFrom(sender.PortName(), fault) ||
        !client.ConnectTo(receiver.PortName(), fault))
      return false;
    // The server orders the graph anew after a connection; let it.
    testing::SleepMs(100);
    return true;
  }
  TestSender sender;
  TestReceiver receiver;
  JackLiveClient client;
};

TEST(JackLiveClient, PassThroughArrivesInTheCycleItWasSent) {
  JackServer server(256);
  NEED_SERVER(server);
  PassThroughHandler handler;
  const std::vector<TimedMessage> schedule = Sequence(256);
  Rig rig(server, handler, schedule);
  LiveFault fault;
  ASSERT_TRUE(rig.Start(&fault)) << int(fault.kind);
  EXPECT_EQ(rig.client.SampleRate(), 48000u);
  EXPECT_EQ(rig.client.BufferSize(), 256u);
  rig.sender.Start();
  ASSERT_TRUE(rig.receiver.WaitFor(schedule.size(), 5000)) << rig.receiver.Count();
  ASSERT_TRUE(rig.sender.Done());
  const std::vector<ReceivedMessage> got = rig.receiver.Messages();
  ASSERT_EQ(got.size(), schedule.size());
  for (size_t i = 0; i < schedule.size(); ++i) {
    EXPECT_EQ(got[i].Bytes(), schedule[i].bytes) << "message " << i;
    ASSERT_NE(rig.sender.SentFrames()[i], 0u) << "the sender could not write message " << i;
    EXPECT_EQ(got[i].frame, rig.sender.SentFrames()[i])
        << "message " << i << " arrived " << int64_t(got[i].frame - rig.sender.SentFrames()[i])
        << " frames after it was sent";
  }
  const LiveCounters counts = rig.client.Counters();
  EXPECT_EQ(counts.eventsIn, schedule.size());
  EXPECT_EQ(counts.output.sent, schedule.size());
  EXPECT_EQ(counts.output.late, 0u);
  EXPECT_EQ(counts.output.dropped, 0u);

  // The records: what came in and what went out, each at the frame it did.
  rig.client.Close();
  LiveRecording recording;
  LiveRecord record;
  while (rig.client.PopRecord(record)) recording.Add(record);
  std::vector<RecordedMessage> in, out;
  for (const RecordedMessage& m : recording.Messages())
    (m.kind == RecordKind::In ? in : out).push_back(m);
  ASSERT_EQ(in.size(), schedule.size());
  ASSERT_EQ(out.size(), schedule.size());
  for (size_t i = 0; i < schedule.size(); ++i) {
    const std::string bytes(schedule[i].bytes.begin(), schedule[i].bytes.end());
    EXPECT_EQ(in[i].bytes, bytes) << i;
    EXPECT_EQ(out[i].bytes, bytes) << i;
    EXPECT_EQ(uint32_t(in[i].frame), rig.sender.SentFrames()[i]) << i;
    EXPECT_EQ(out[i].frame, in[i].frame) << i;
  }
}

TEST(JackLiveClient, ABurstLargerThanTheOutputBufferGoesOutLateInOrder) {
  // A JACK MIDI port buffer holds as many bytes as an audio buffer of the
  // server's largest size (jackd2: 32 KB, whatever the cycle's length),
  // about 2,700 three-byte messages; 5,000 copies of each of two input
  // messages overflow it for several cycles.
  JackServer server(64);
  NEED_SERVER(server);
  constexpr int kCopies = 5000;
  MultiplyingHandler handler(kCopies);
  std::vector<TimedMessage> schedule = {{0, 10, {0x90, 0, 0}}, {1, 7, {0x91, 0, 0}}};
  Rig rig(server, handler, schedule);
  LiveFault fault;
  ASSERT_TRUE(rig.Start(&fault)) << int(fault.kind);
  rig.sender.Start();
  const size_t expected = schedule.size() * kCopies;
  ASSERT_TRUE(rig.receiver.WaitFor(expected, 10000)) << rig.receiver.Count() << " of " << expected;
  testing::SleepMs(50);
  const std::vector<ReceivedMessage> got = rig.receiver.Messages();
  ASSERT_EQ(got.size(), expected) << "nothing more, nothing less";
  for (size_t i = 0; i < got.size(); ++i) {
    const int copy = int(i % kCopies);
    const uint8_t status = i < size_t(kCopies) ? 0x90 : 0x91;
    ASSERT_EQ(got[i].Bytes(),
              (std::vector<uint8_t>{status, uint8_t(copy >> 7), uint8_t(copy & 0x7F)}))
        << "message " << i << " out of order";
  }
  // The first cycle carried what fitted at the message's offset; the rest
  // followed at the start of later cycles.
  const uint32_t sent = rig.sender.SentFrames()[0];
  EXPECT_EQ(got[0].frame, sent);
  EXPECT_GT(got.back().cycleStart, sent);
  const LiveCounters counts = rig.client.Counters();
  EXPECT_GT(counts.output.late, 0u);
  EXPECT_EQ(counts.output.sent + counts.output.late, expected);
  EXPECT_EQ(counts.output.dropped, 0u);
  EXPECT_EQ(counts.output.waiting, 0u);
  size_t late = 0;
  for (const ReceivedMessage& m : got)
    if (m.frame != sent && m.frame != rig.sender.SentFrames()[1]) ++late;
  EXPECT_EQ(late, counts.output.late) << "every late message was counted, and only those";
  size_t firstCycle = 0;
  while (firstCycle < got.size() && got[firstCycle].frame == sent) ++firstCycle;
  std::printf("64 frames: %zu messages in the first cycle's buffer, %llu of %zu late\n", firstCycle,
              (unsigned long long)counts.output.late, expected);
}

TEST(JackLiveClient, KeysReachTheHandlerAndTheLastCycleEndsTheNotes) {
  JackServer server(256);
  NEED_SERVER(server);
  KeysAndEndHandler handler;
  Rig rig(server, handler, {});
  LiveFault fault;
  ASSERT_TRUE(rig.Start(&fault)) << int(fault.kind);
  for (char key : std::string("j&a")) ASSERT_TRUE(rig.client.PushKey(uint8_t(key)));
  ASSERT_TRUE(rig.receiver.WaitFor(3, 2000));
  rig.client.Close();
  ASSERT_TRUE(rig.receiver.WaitFor(4, 2000)) << "the last cycle's All Notes Off";
  const std::vector<ReceivedMessage> got = rig.receiver.Messages();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Bytes(), (std::vector<uint8_t>{0x91, 'j', 1}));
  EXPECT_EQ(got[1].Bytes(), (std::vector<uint8_t>{0x91, '&', 1}));
  EXPECT_EQ(got[2].Bytes(), (std::vector<uint8_t>{0x91, 'a', 1}));
  EXPECT_EQ(got[3].Bytes(), (std::vector<uint8_t>{0xB0, 123, 0}));
  EXPECT_EQ(rig.client.Counters().keys, 3u);
}

TEST(JackLiveClient, AKilledServerIsNoticedAndNoServerIsAFault) {
  JackServer server(256);
  NEED_SERVER(server);
  PassThroughHandler handler;
  LiveClientOptions options;
  options.serverName = server.Name();
  JackLiveClient client(handler, options);
  LiveFault fault;
  ASSERT_TRUE(client.Open(&fault));
  ASSERT_TRUE(client.Activate(&fault));
  testing::SleepMs(50);
  EXPECT_FALSE(client.ServerGone());
  server.Kill();
  struct pollfd wake = {client.WakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 10000), 1) << "the shutdown callback did not come";
  EXPECT_TRUE(client.ServerGone());
  client.Close();  // must not wait for a last cycle that cannot come

  JackLiveClient without(handler, options);
  LiveFault none;
  EXPECT_FALSE(without.Open(&none));
  EXPECT_EQ(none.kind, LiveFaultKind::NoServer);
}

TEST(JackLiveClient, PortsNamedWronglyAreFaultsThatOfferTheRightOnes) {
  JackServer server(256);
  NEED_SERVER(server);
  PassThroughHandler handler;
  TestSender sender(server.Name(), {});
  TestReceiver receiver(server.Name());
  ASSERT_TRUE(sender.Activate() && receiver.Activate());
  LiveClientOptions options;
  options.serverName = server.Name();
  JackLiveClient client(handler, options);
  LiveFault fault;
  ASSERT_TRUE(client.Open(&fault) && client.Activate(&fault));
  EXPECT_FALSE(client.ConnectFrom("nobody:out", &fault));
  EXPECT_EQ(fault.kind, LiveFaultKind::PortMissing);
  EXPECT_EQ(fault.port, "nobody:out");
  EXPECT_EQ(fault.candidates, std::vector<std::string>{"sender:out"});
  // An input named as a source, an audio port named as a MIDI input.
  EXPECT_FALSE(client.ConnectFrom("receiver:in", &fault));
  EXPECT_EQ(fault.kind, LiveFaultKind::PortWrongKind);
  EXPECT_FALSE(client.ConnectTo("system:playback_1", &fault));
  EXPECT_EQ(fault.kind, LiveFaultKind::PortWrongKind);
  EXPECT_EQ(fault.candidates, std::vector<std::string>{"receiver:in"});
  // Connected twice is connected.
  EXPECT_TRUE(client.ConnectTo("receiver:in", &fault));
  EXPECT_TRUE(client.ConnectTo("receiver:in", &fault));
}

}  // namespace
}  // namespace live
}  // namespace kvar
