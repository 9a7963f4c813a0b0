// What the live run's process callback hands to the code that plays: one
// LiveCycle a JACK cycle, and the LiveHandler interface that such code
// implements. Everything here is called on JACK's process thread, in the
// time of one audio cycle.
//
// The real-time rules, which a handler must keep and which every function
// of LiveCycle keeps: no allocation (no new, no std::string or
// std::vector that grows, no std::function that captures much), no lock
// (no mutex, no condition variable, no stream, no printf), no system call
// (no file, no socket, no sleep, no clock other than what the cycle
// says). Whatever must leave the callback for the rest of the program
// (the status line, a log) goes through Post(), which copies a small
// record into a preallocated lock-free queue and returns at once.
//
// Ownership: the LiveCycle and everything it points to (the input events'
// bytes, the typed keys, the space Reserve() returns) belong to the JACK
// client and are valid only until Process() returns. The handler belongs
// to whoever runs the live run and must outlive the client that calls it.
//
// Order: Process() gets the keys typed since the last cycle, then the MIDI
// events that reached the input port in this cycle, in the order they
// arrived (their offsets never decrease). What it sends leaves in the same
// cycle, in the order sent, each at its offset (an offset earlier than one
// already sent is moved up to it, since a port buffer holds its events in
// time order). When the output port buffer is full, an event is kept and
// goes out at the start of the next cycle that has room, after the ones
// kept before it: it is late, never lost, and the client counts it.
//
// The retuning as a handler: it owns the Performance (and through it the
// engine and the run's listener, which encodes the MIDI output), made and
// sized before the client is activated, since the callback may not grow
// a table. In Process it types the keys on instrument 0 (as InitKeys,
// "&" included), then plays each input event in order: the bytes to
// midi_in, a note-on or note-off as note_on/note_off on the instrument of
// its channel, with a score time made from StartFrame() + offset. The
// listener's reports arrive during those calls; it encodes them into the
// cycle, either through Reserve() (the encoder writes the message where it
// goes) or into a buffer of its own and Send(), always at the offset of
// the event that caused them. Names for the status line go out through
// Post() as pointers into the compiled tables, which outlive the run.
// In the cycle where Ending() is true it sends All Notes Off and the
// tuning reset on every channel it used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvar {
namespace live {

// One MIDI message of the cycle's input: a complete message as JACK
// carries it (a channel message, a whole system-exclusive message, a
// real-time byte), at offset frames after the start of the cycle.
struct MidiMessageView {
  uint32_t offset = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// What became of a message handed to Send() or Reserve().
enum class SendResult {
  Sent,     // written into the output port buffer for this cycle
  Late,     // the buffer was full: kept, goes out at the start of a later cycle
  Dropped,  // larger than an empty port buffer holds, or the store for late
            // events is full: lost, and counted
};

// A notice from the callback to the run's own thread, in the order
// posted: what the status line shows (the active logic, the last action,
// a deviation), a warning. kind and the numbers are the handler's to
// define. text must point to characters that live as long as the run
// (a name in the compiled tables, a literal): the notice is read later,
// on another thread, and the callback may not copy a text of any length.
struct LiveNotice {
  uint32_t kind = 0;
  int32_t instrument = 0;
  int64_t value = 0;
  const char* text = nullptr;
  uint64_t frame = 0;  // set by Post(): the start frame of the cycle
};

class LiveCycle {
 public:
  virtual ~LiveCycle() = default;

  // The JACK frame time of the cycle's first frame, counted in 64 bits
  // from the server's start (JACK's own count wraps after 2^32 frames),
  // and the cycle's length in frames.
  virtual uint64_t StartFrame() const = 0;
  virtual uint32_t Frames() const = 0;
  // True in the last cycle of the run (it is being stopped by a signal or
  // by its caller): the cycle in which to send what ends the sounding
  // notes. No cycle follows it. A run that ends because the server went
  // away has no such cycle.
  virtual bool Ending() const = 0;

  // The bytes typed on the computer keyboard since the last cycle, each as
  // it came (a key with several bytes, such as an arrow key, comes as
  // them).
  virtual size_t KeyCount() const = 0;
  virtual uint8_t Key(size_t index) const = 0;

  // The MIDI events of the input port in this cycle.
  virtual size_t EventCount() const = 0;
  virtual MidiMessageView Event(size_t index) const = 0;

  // Sends size bytes (one complete MIDI message) at offset (0 to Frames()-1;
  // a later one is sent at the last frame).
  virtual SendResult Send(uint32_t offset, const uint8_t* bytes, size_t size) = 0;
  // Room for one message of size bytes at offset, for an encoder that
  // writes straight into the port buffer: the caller must fill all size
  // bytes before it calls Send or Reserve again (the store for late events
  // may move its contents then) and before Process returns. The room is
  // in the port buffer (result Sent) or, when that is full, in the
  // store for late events (Late); nullptr when neither has room (Dropped,
  // counted as a send would be). A size of 0 is no message: nullptr, Sent.
  virtual uint8_t* Reserve(uint32_t offset, size_t size, SendResult* result) = 0;

  // Hands a notice to the run's own thread. False when its queue is full
  // (the notice is lost and counted).
  virtual bool Post(const LiveNotice& notice) = 0;
};

// The code that plays: the live run's retuning, or a test's stand-in.
class LiveHandler {
 public:
  virtual ~LiveHandler() = default;
  // One JACK cycle. Called on JACK's process thread only, never twice at
  // once, with the real-time rules above.
  virtual void Process(LiveCycle& cycle) = 0;
};

// Sends every input event on as it came, at its offset; keys typed are not
// sent. The handler of the tests and the latency benchmark: with it the
// output port carries the input, in the same cycle.
class PassThroughHandler : public LiveHandler {
 public:
  void Process(LiveCycle& cycle) override {
    const size_t count = cycle.EventCount();
    for (size_t i = 0; i < count; ++i) {
      const MidiMessageView event = cycle.Event(i);
      cycle.Send(event.offset, event.bytes, event.size);
    }
  }
};

}  // namespace live
}  // namespace kvar
