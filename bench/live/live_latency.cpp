// The live run's latency, measured against a real JACK server: jackd with
// the dummy backend (started here, stopped by its process id), a sender
// client that plays events at a steady rate into the live client's input,
// and a receiver client that takes its output; three clients of their
// own, so that each is run once a cycle in the order of the graph. For each
// event the sender notes the frame it was written at and the receiver the
// frame it arrived at: their difference in whole buffers is the latency
// the live client added, 0 when the event left in the cycle it came in.
// The handler is the pass-through, and it times its own work on each event
// (reading it and sending it) with the monotonic clock, into room made
// before the run; or, with a tuning program named, the live retuning of
// kvar /live (the program compiled, the performance made by the output
// stage, KEYS typed as InitKeys), timed on each event from reading it
// through the engine to the last message it caused in the port buffer.
//
//   live_latency FRAMES EVENTS EVENTS_PER_SECOND [TUNING.klg [KEYS]]
//   live_latency offline EVENTS TUNING.klg KEYS warm|cold
//
// prints one line of figures: frames, events, those lost (and how many the
// live client's input heard, which tells where they were lost), the share of
// those that arrived with 0 added cycles, the largest, the handler's time per event (median,
// 99.9th percentile, largest) in microseconds, the clock's own cost, the
// late and dropped events and the xruns.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/command_line.h"
#include "driver/compile_step.h"
#include "driver/output_stage.h"
#include "live/jack_client.h"
#include "live/jack_test_util.h"
#include "live/live_retuning.h"

namespace {

using kvar::live::LiveCycle;
using kvar::live::LiveHandler;
using kvar::live::MidiMessageView;

uint64_t Nanoseconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

class TimedPassThrough : public LiveHandler {
 public:
  explicit TimedPassThrough(size_t events) : times_(events + 1024) {}
  void Process(LiveCycle& cycle) override {
    const size_t count = cycle.EventCount();
    for (size_t i = 0; i < count; ++i) {
      const uint64_t start = Nanoseconds();
      const MidiMessageView event = cycle.Event(i);
      cycle.Send(event.offset, event.bytes, event.size);
      const uint64_t end = Nanoseconds();
      if (n_ < times_.size()) times_[n_++] = uint32_t(end - start);
    }
  }
  std::vector<uint32_t> Times() const { return {times_.begin(), times_.begin() + long(n_)}; }

 private:
  std::vector<uint32_t> times_;
  size_t n_ = 0;  // the process thread's; read after the client is closed
};

// The live retuning, timed on each event as the pass-through is.
class TimedRetuning : public LiveHandler {
 public:
  TimedRetuning(kvar::live::LiveRetuning& retuning, size_t events)
      : retuning_(retuning), times_(events + 1024) {}
  void Process(LiveCycle& cycle) override {
    retuning_.BeginCycle(cycle);
    const size_t count = cycle.EventCount();
    for (size_t i = 0; i < count; ++i) {
      const uint64_t start = Nanoseconds();
      retuning_.PlayEvent(cycle.Event(i));
      const uint64_t end = Nanoseconds();
      if (n_ < times_.size()) times_[n_++] = uint32_t(end - start);
    }
    retuning_.EndCycle(cycle);
  }
  std::vector<uint32_t> Times() const { return {times_.begin(), times_.begin() + long(n_)}; }

 private:
  kvar::live::LiveRetuning& retuning_;
  std::vector<uint32_t> times_;
  size_t n_ = 0;
};

// What the retuning plays from: the compiled program and the stage.
struct Retuning {
  kvar::Compilation compilation;
  kvar::MessageCatalogue messages{kvar::MessageLocale{}};
  std::ostringstream echo;
  std::unique_ptr<kvar::RetuningTables> tables;
  kvar::CommandLine line;
  kvar::ConversionTuning tuning;
  std::unique_ptr<kvar::OutputStage> stage;
  std::unique_ptr<kvar::live::LiveMidiWriter> writer;
  std::unique_ptr<kvar::live::LiveRetuning> handler;
  std::string keys;
};

double Percentile(std::vector<uint32_t> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = size_t(share * double(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)] / 1000.0;
}

// The program compiled and the live retuning made as kvar /live makes it;
// nullptr (told) when the program does not compile.
std::unique_ptr<Retuning> MakeRetuning(const char* klg, const char* keys) {
  auto retuning = std::make_unique<Retuning>();
  retuning->tables =
      kvar::KvarCompile(retuning->compilation, klg, retuning->messages, retuning->echo);
  if (!retuning->tables) {
    std::fprintf(stderr, "live_latency: %s did not compile:\n%s", klg,
                 retuning->echo.str().c_str());
    return nullptr;
  }
  retuning->keys = keys;
  retuning->line.KlgFile = klg;
  retuning->stage = std::make_unique<kvar::OutputStage>(
      retuning->line, *retuning->tables, retuning->tuning, retuning->messages, retuning->echo,
      kvar::ScoreKind::TuningAlone, klg);
  retuning->writer = std::make_unique<kvar::live::LiveMidiWriter>(
      retuning->stage->Routing(), kvar::MidiTuningMethod::TuningMessages);
  kvar::Performance& performance =
      retuning->stage->PerformLive({retuning->writer.get()}, kvar::live::kLiveNotes);
  retuning->handler = std::make_unique<kvar::live::LiveRetuning>(
      performance, *retuning->writer, retuning->stage->Routing(), retuning->keys);
  return retuning;
}

// A cycle without a server, for the offline run: no input of its own (the
// events are handed to PlayEvent), its output written into a buffer that
// starts again each cycle.
class OfflineCycle : public LiveCycle {
 public:
  uint64_t start = 0;
  size_t used = 0;
  uint64_t StartFrame() const override { return start; }
  uint32_t Frames() const override { return 256; }
  bool Ending() const override { return false; }
  size_t KeyCount() const override { return 0; }
  uint8_t Key(size_t) const override { return 0; }
  size_t EventCount() const override { return 0; }
  MidiMessageView Event(size_t) const override { return {}; }
  kvar::live::SendResult Send(uint32_t, const uint8_t*, size_t) override {
    return kvar::live::SendResult::Sent;
  }
  uint8_t* Reserve(uint32_t, size_t size, kvar::live::SendResult* result) override {
    *result = kvar::live::SendResult::Sent;
    if (used + size > sizeof bytes_) used = 0;
    uint8_t* room = bytes_ + used;
    used += size;
    return room;
  }
  bool Post(const kvar::live::LiveNotice&) override { return true; }

 private:
  uint8_t bytes_[1 << 16];
};

// live_latency offline EVENTS TUNING.klg KEYS warm|cold: the same events
// played through the retuning without JACK, 32 a cycle, each timed; "cold"
// writes 64 MB between two cycles, as other programs would between two
// audio cycles, so that the retuning finds its memory and code out of the
// caches. Prints the time per event and that of a cycle's first event.
int Offline(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: live_latency offline EVENTS TUNING.klg KEYS warm|cold\n");
    return 2;
  }
  const size_t events = size_t(std::atol(argv[2]));
  const bool cold = std::string(argv[5]) == "cold";
  std::unique_ptr<Retuning> retuning = MakeRetuning(argv[3], argv[4]);
  if (!retuning) return 1;
  std::vector<uint8_t> other(cold ? size_t(64) << 20 : 0);
  std::vector<uint32_t> times, first;
  times.reserve(events);
  OfflineCycle cycle;
  for (size_t i = 0; i < events; ++i) {
    if (i % 32 == 0) {
      for (size_t b = 0; b < other.size(); b += 64) ++other[b];
      cycle.start += 256;
      cycle.used = 0;
      retuning->handler->BeginCycle(cycle);
    }
    const uint32_t tag = uint32_t(i % 16384);
    const uint8_t bytes[3] = {uint8_t(i % 2 ? 0x80 : 0x90), uint8_t(tag >> 7), uint8_t(tag & 0x7F)};
    const uint64_t start = Nanoseconds();
    retuning->handler->PlayEvent({0, bytes, 3});
    times.push_back(uint32_t(Nanoseconds() - start));
    if (i % 32 == 0) first.push_back(times.back());
  }
  std::printf(
      "offline %s  events %zu  retuning median %.3f us  p99.9 %.3f us  max %.3f us  "
      "a cycle's first event: median %.3f us  p99 %.3f us\n",
      cold ? "cold" : "warm", events, Percentile(times, 0.5), Percentile(times, 0.999),
      Percentile(times, 1.0), Percentile(first, 0.5), Percentile(first, 0.99));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "offline") return Offline(argc, argv);
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr,
                 "usage: live_latency FRAMES EVENTS EVENTS_PER_SECOND [TUNING.klg [KEYS]]\n");
    return 2;
  }
  std::unique_ptr<Retuning> retuning;
  if (argc >= 5) {
    retuning = MakeRetuning(argv[4], argc == 6 ? argv[5] : "");
    if (!retuning) return 1;
  }
  const int frames = std::atoi(argv[1]);
  const size_t events = size_t(std::atol(argv[2]));
  const double perSecond = std::atof(argv[3]);
  const int rate = 48000;
  kvar::live::testing::JackServer server(frames, rate);
  if (!server.Running()) {
    std::fprintf(stderr, "live_latency: %s\n", server.Problem().c_str());
    return 1;
  }
  // Note-ons and note-offs in turn, evenly spaced in frames; key and
  // velocity number the events (modulo 16,384), so that an event lost
  // (in an xrun) does not shift the ones after it.
  std::vector<kvar::live::testing::TimedMessage> schedule;
  schedule.reserve(events);
  const double spacing = rate / perSecond;
  for (size_t i = 0; i < events; ++i) {
    const uint64_t frame = uint64_t(double(i) * spacing);
    const uint32_t tag = uint32_t(i % 16384);
    schedule.push_back({uint32_t(frame / uint64_t(frames)),
                        uint32_t(frame % uint64_t(frames)),
                        {uint8_t(i % 2 ? 0x80 : 0x90), uint8_t(tag >> 7), uint8_t(tag & 0x7F)}});
  }
  kvar::live::testing::TestSender sender(server.Name(), schedule);
  kvar::live::testing::TestReceiver receiver(server.Name(), events + 1024);
  if (!sender.Activate() || !receiver.Activate()) {
    std::fprintf(stderr, "live_latency: the sender or the receiver did not start\n");
    return 1;
  }
  TimedPassThrough passThrough(events);
  std::unique_ptr<TimedRetuning> timedRetuning;
  if (retuning) timedRetuning = std::make_unique<TimedRetuning>(*retuning->handler, events);
  LiveHandler& handler = timedRetuning ? static_cast<LiveHandler&>(*timedRetuning) : passThrough;
  kvar::live::LiveClientOptions options;
  options.serverName = server.Name();
  options.keepRecords = false;
  kvar::live::JackLiveClient client(handler, options);
  kvar::live::LiveFault fault;
  if (!client.Open(&fault) || !client.Activate(&fault) ||
      !client.ConnectFrom(sender.PortName(), &fault) ||
      !client.ConnectTo(receiver.PortName(), &fault)) {
    std::fprintf(stderr, "live_latency: the live client did not start (fault %d)\n",
                 int(fault.kind));
    return 1;
  }
  kvar::live::testing::SleepMs(300);
  const uint64_t xrunsBefore = client.Counters().xruns;
  sender.Start();
  const int timeoutMs = int(1000.0 * double(events) / perSecond) + 10000;
  // The retuning sends tuning messages besides the notes.
  receiver.WaitFor(events, timeoutMs);
  for (int waited = 0; retuning && waited < 2000 && !sender.Done(); waited += 10)
    kvar::live::testing::SleepMs(10);
  kvar::live::testing::SleepMs(retuning ? 200 : 0);
  const kvar::live::LiveCounters counts = client.Counters();
  client.Close();

  const std::vector<kvar::live::testing::ReceivedMessage> got = receiver.Messages();
  const std::vector<uint32_t>& sent = sender.SentFrames();
  size_t sameCycle = 0, matched = 0;
  uint32_t largest = 0;
  size_t j = 0;  // the sender's event that the next one received may be
  size_t notesGot = 0;
  for (const kvar::live::testing::ReceivedMessage& m : got) {
    if (m.size != 3 || (m.bytes[0] & 0xE0) != 0x80) continue;  // a tuning message
    ++notesGot;
    const uint32_t tag = uint32_t(m.bytes[1]) << 7 | m.bytes[2];
    while (j < sent.size() && j % 16384 != tag) ++j;
    if (j == sent.size()) break;
    ++matched;
    const uint32_t added = (m.frame - sent[j]) / uint32_t(frames);
    if (added == 0) ++sameCycle;
    largest = std::max(largest, added);
    ++j;
  }
  const std::vector<uint32_t> times = timedRetuning ? timedRetuning->Times() : passThrough.Times();
  // The clock's own cost, as the handler pays it on every event.
  std::vector<uint32_t> clock(100000);
  for (uint32_t& c : clock) {
    const uint64_t a = Nanoseconds();
    c = uint32_t(Nanoseconds() - a);
  }
  std::printf(
      "frames %d  events %zu/%zu  lost %zu (the live client heard %llu)  0 cycles %.3f %%  ",
      frames, notesGot, events, events - matched, (unsigned long long)counts.eventsIn,
      matched ? 100.0 * double(sameCycle) / double(matched) : 0.0);
  std::printf("largest %u cycles  %s median %.3f us  p99.9 %.3f us  max %.3f us  ", largest,
              retuning ? "retuning" : "handler", Percentile(times, 0.5), Percentile(times, 0.999),
              Percentile(times, 1.0));
  std::printf("(clock %.3f us)  late %llu  dropped %llu (too large %llu)  xruns %llu\n",
              Percentile(clock, 0.5), (unsigned long long)counts.output.late,
              (unsigned long long)counts.output.dropped, (unsigned long long)counts.output.tooLarge,
              (unsigned long long)(counts.xruns - xrunsBefore));
  return notesGot == events ? 0 : 1;
}
