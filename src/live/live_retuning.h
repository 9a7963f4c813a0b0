// The retuning as a live handler: what reaches the input port and the
// keys typed are played into the engine's performance at once, in the
// order they came, and what the engine reports is encoded straight into
// the output port's buffer of the same cycle, at the offset of the event
// that caused it.
//
// LiveMidiWriter is the run's listener. In tuning messages (the default)
// it is the retuned MIDI file's writer in stream form: the same
// TuningMessageStream decides what goes out before each event (the
// tuning program's selection on a channel's first note, a single-note
// tuning change before a note starts and whenever a retuning moves it)
// and which events are left out (a note without a tone, the player's own
// tuning messages); so a live run and the conversion of its recording
// write the same messages. With /bend each note takes the output channel
// that the MIDI writers' one rule gives it (midi/channel_allocation.h: a
// free channel of its input channel's pool, released longest ago; when
// none is left, the one whose bend is nearest, counted) and is bent there
// from its nearest key (at kBendRange, set on a channel when it is first
// used). MIDIOUT bytes go out as they are, split into
// messages. Its warnings and what the status line shows leave as
// notices (LiveNoticeKind).
//
// LiveRetuning is the handler: it types the InitKeys in the first cycle,
// then each cycle the keys typed (on instrument 0, "&" as in InitKeys)
// and the events (through the MidiInputPlayer: MIDI input triggers
// first, then the note, on the instrument of its channel), each event
// sent on after what it caused unless the writer left it out. In the
// last cycle it sends All Notes Off and the tuning reset on every
// channel used.
//
// Real time: everything here runs on JACK's process thread and neither
// allocates, locks nor calls the system once made: the writer's tables
// and the player's pool are sized when they are made (LiveRetuningLimits),
// and the performance must have been sized as well (OutputStage::
// PerformLive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/engine_performance.h"
#include "engine/note_id_map.h"
#include "live/live_cycle.h"
#include "midi/channel_allocation.h"
#include "midi/channel_routing.h"
#include "midi/midi_player.h"
#include "midi/retune_stream.h"
#include "midi/retune_writer.h"

namespace kvar {
namespace live {

// The notices of the retuning (LiveNotice::kind) and what their fields say.
enum class LiveNoticeKind : uint32_t {
  Action = 1,         // text: the action's name; instrument
  Logic = 2,          // value: the logic now active on instrument 0 (-1 none)
  Anchor = 3,         // instrument 0's tone system: value the anchor's deviation
                      // from its key in pitch units, instrument the anchor key
  BeyondKeys = 4,     // a pitch beyond the MIDI keys played at the end; value: key
  SharedChannel = 5,  // /bend: a note found no free channel; value: the channel
  NoteRefused = 6,    // more notes at once than the player holds
};

// How many notes may sound at once: the player's, the performance's and
// the writer's tables are made this large.
constexpr size_t kLiveNotes = 1024;
// The members' bend range of a live MPE zone unless /bendrange says
// another: MPE's own default, which an MPE controller plays at unless it
// is told otherwise, so that its bends keep their step.
constexpr int kLiveMpeBendRange = 48;

class LiveMidiWriter : public PerformanceListener, private RetuneEdits {
 public:
  // bendRange: the output's bend range in semitones (pitch bend and MPE;
  // 0: kBendRange for pitch bend, kLiveMpeBendRange for MPE).
  LiveMidiWriter(const MidiChannelRouting& routing, MidiTuningMethod method, int bendRange = 0,
                 size_t notes = kLiveNotes);
  LiveMidiWriter(const LiveMidiWriter&) = delete;
  LiveMidiWriter& operator=(const LiveMidiWriter&) = delete;

  // A cycle begins: what follows goes into it.
  void BeginCycle(LiveCycle& cycle) { cycle_ = &cycle; }
  // The first cycle: the MPE zone's set-up.
  void Start();
  // The event message (or, empty, a key typed) plays next, at offset.
  void BeginEvent(uint32_t offset, ByteSpan message);
  // The event has played: it goes out itself unless it was left out.
  void FinishEvent();
  // The run ends: All Notes Off and the tuning reset on every channel the
  // run used, at the end of the cycle.
  void End();
  // Whether a channel (0..15) has played a retuned note.
  bool Used(int channel) const;

  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override;
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override;
  void note_ended(ScoreTime time, NoteId id) override;
  void action_executed(ScoreTime time, int instrument, std::string_view name) override;
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override;
  void midi_out(ScoreTime time, int instrument, ByteSpan bytes) override;

 private:
  // RetuneEdits: what the stream (and the bend encoder) sends.
  void Message(const uint8_t* bytes, size_t size) override;
  void Raw(const uint8_t* bytes, size_t size) override { Message(bytes, size); }
  void DropCurrent() override { dropped_ = true; }
  void ChannelUsed(int channel) override;
  void PitchBeyondKeys(int channel, int key, double semitones, int end) override;

  void Post(LiveNoticeKind kind, int instrument, int64_t value, const char* text = nullptr);

  // Pitch bend.
  struct BentNote {
    uint8_t input = 0;  // its input channel
    uint8_t out_channel = 0;
    uint8_t out_key = 0;
    bool silent = false;
    double deviation = 0;  // its tuned pitch less out_key, in semitones
  };
  struct OutChannel {
    NoteId leader = 0;    // the note whose pitch its bend carries
    bool led = false;     // ... when one does
    bool ranged = false;  // its bend range is set
  };
  bool Bends() const { return method_ != MidiTuningMethod::TuningMessages; }
  bool Mpe() const { return method_ == MidiTuningMethod::Mpe; }
  int BendOf(const BentNote& note) const;
  // MPE: what a channel message of the input does (not a note); true when
  // it was handled (sent on, or kept to itself) and must not go out as it
  // came.
  bool ForwardMpe(const uint8_t* message, size_t size);
  // The bend of an input channel, in semitones at its range.
  double InputBend(int channel) const;
  void SendBendOf(int channel, int bend);
  void Release(NoteId id, const BentNote& note, bool isRelease, int kind);

  const MidiChannelRouting& routing_;
  MidiTuningMethod method_;
  TuningMessageStream stream_;
  LiveCycle* cycle_ = nullptr;
  uint32_t offset_ = 0;
  uint8_t current_[3] = {};  // the channel message playing, for the bend encoder
  ByteSpan message_;         // the event playing
  bool dropped_ = false;
  NoteIdMap<BentNote> bent_;
  OutChannel out_[kMidiChannels];
  ChannelAllocation channels_{ChannelAllocation::Setting::Bend};
  int range_;                   // the output's bend range (bends, MPE)
  std::vector<int> pool_;       // MPE: the zone's members
  int in_bend_[kMidiChannels];  // MPE: the input's bend a channel
  double in_range_[kMidiChannels];
  uint8_t in_rpn_msb_[kMidiChannels], in_rpn_lsb_[kMidiChannels];
};

class LiveRetuning : public LiveHandler {
 public:
  // performance's listener must reach writer; initKeys (which must outlive
  // the handler) are typed in the first cycle. The player plays on the
  // instruments of routing.
  LiveRetuning(Performance& performance, LiveMidiWriter& writer, const MidiChannelRouting& routing,
               std::string_view initKeys, size_t notes = kLiveNotes);
  void Process(LiveCycle& cycle) override;

  // Process in its three parts, for a caller that times each event (the
  // latency benchmark): the cycle's start and its keys, one event, the
  // cycle's end.
  void BeginCycle(LiveCycle& cycle);
  void PlayEvent(const MidiMessageView& event);
  void EndCycle(LiveCycle& cycle);

 private:
  Performance& performance_;
  LiveMidiWriter& writer_;
  MidiInputPlayer player_;
  std::string_view initKeys_;
  ScoreTime time_;  // the cycle's
  bool started_ = false;
  int logic_ = -1;  // the logic of instrument 0 last told
  uint64_t refused_ = 0;
};

}  // namespace live
}  // namespace kvar
