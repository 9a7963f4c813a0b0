// The output stage every run shares. A run reads its document, plays it
// and writes its own format (the GUIDO score, the MusicXML document, the
// retuned MIDI file); everything else it writes is the stage's: the MIDI
// file of the performance (/midi), the tables (/table), the picture
// (/svg), the audio (/wav) and the run's reports (the action log, the
// warnings after the performance). The stage is made from the command
// line and the compiled tables; it hands the run one performance to play
// into, whose reports reach the run's own writers first and then the
// stage's outputs through one fan-out, names every output by one rule
// (OutputNames), checks each against the run's inputs and saves them in
// one order, each through a temporary file that replaces the old one
// only when complete.
//
// What an output needs of the score beyond the engine's reports (a note's
// articulated end, the tempo marks, a note's program and velocity, the
// picture's lanes and bar lines) the run's reader tells through
// ScoreDetails, which names nothing of a score format. So a new output is
// one change here, and a new reader uses the stage as it is.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/output_checks.h"
#include "driver/output_names.h"
#include "engine/engine_performance.h"
#include "engine/performance.h"
#include "midi/channel_routing.h"
#include "svg/score_picture.h"

namespace kvar {

class ActionLog;
class PoolBlocks;
class PerformanceMidiWriter;
struct SharedChannelNotes;
class StatisticsRecorder;
class TableWriter;
class WavRenderer;
struct ScoreStatistics;

// The bend range a MIDI output of method has: /bendrange=N, else 2
// semitones for an MPE zone and 12 for pitch bend.
int BendRangeFor(const CommandLine& line, MidiTuningMethod method);

// What a run plays from beside the compiled tables.
struct ConversionTuning {
  // When set, every instrument starts in this tone system instead of the
  // neutral one (a Scala scale named as the tuning file).
  const ToneSystem* Start = nullptr;
  // When set, the table of every tone system an instrument switches to is
  // printed here (/table). TablesShareEcho: it is the message stream, whose
  // action log leaves its line open.
  std::ostream* Tables = nullptr;
  bool TablesShareEcho = false;
  // The process ends after the run (see AfterRun): the input score's tree
  // is left to the system.
  bool ProcessEnds = false;
  // When the run began, for the time the statistics tell.
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  // With /stats: when set, the figures of the performance go here too.
  ScoreStatistics* Statistics = nullptr;
  // A score of a folder run: its messages are gathered apart, it shows no
  // progress of its own, and the folder run has settled which score
  // writes an output name that several would (so the stage names none).
  bool InFolder = false;
  // When set, /wav renders with this synthesizer, its sound font loaded
  // once for many runs; otherwise each render loads it.
  WavRenderer* Synth = nullptr;
  // When set, the token pools of a GUIDO score take their blocks from
  // here and give them back, for the next score of the same worker.
  PoolBlocks* Blocks = nullptr;
};

// What the outputs need to know of a score beyond the engine's reports.
// The run's reader tells it while it plays, each at its time in time order
// (and the picture's outline once the score has played).
class ScoreDetails {
 public:
  // Whether an output hears the sound of the notes (the MIDI file, the
  // audio): the next three are worth telling only then.
  virtual bool WantsSound() const = 0;
  // The articulated part of note id is over: its sound ends, although the
  // engine holds its key until the note's whole duration has passed.
  virtual void NoteSoundingEnds(ScoreTime time, NoteId id) = 0;
  // From time on the score plays at this tempo, in microseconds a quarter.
  virtual void Tempo(ScoreTime time, int32_t micros_per_quarter) = 0;
  // The note id whose note_on comes next is played with this General MIDI
  // program (0 .. 127) and velocity; -1 for either: none given.
  virtual void NoteSound(NoteId id, int program, int velocity) = 0;
  // The score ends at time, after its last rests (the reports end with its
  // last note).
  virtual void ScoreEnds(ScoreTime time) = 0;

  // Whether the picture is drawn: the outline is worth making only then.
  virtual bool WantsOutline() const = 0;
  // The picture's lanes (voices, parts or tracks), the lane of each note
  // and the bar lines.
  virtual void Outline(svg::ScoreOutline outline) = 0;

 protected:
  ~ScoreDetails() = default;
};

// Where the audio (/wav) is rendered from when the run has a better source
// than the stage's MIDI file of the performance: a MIDI file in tuning
// messages, asked for once the performance has ended.
class AudioSource {
 public:
  virtual OutputContent MidiFileForAudio() = 0;

 protected:
  ~AudioSource() = default;
};

class OutputStage : private ScoreDetails {
 public:
  // An output stage for a run of kind over the score file `score` (the
  // file read, as the run named it). tables and tuning must outlive it.
  OutputStage(const CommandLine& line, const RetuningTables& tables, const ConversionTuning& tuning,
              const MessageCatalogue& messages, std::ostream& echo, ScoreKind kind,
              const std::string& score);
  ~OutputStage();
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // The channel routing of the compiled tables.
  const MidiChannelRouting& Routing() const { return routing_; }
  // Whether the audio is rendered (/wav).
  bool RendersAudio() const { return line_.Wav; }
  // The run renders the audio from source instead of the stage's MIDI
  // file. Before Perform; source must live as long as the stage is used.
  void TakeAudioFrom(AudioSource& source) { audio_source_ = &source; }

  // Begins the performance ("Translating ..."): makes the engine's
  // performance of the tables, every instrument in the tuning's start tone
  // system, whose reports go to own (the run's writers, its result's
  // first, in order) and then to the stage's outputs. The run plays its
  // score into it; own must live as long as the stage is used (to Save).
  Performance& Perform(std::initializer_list<PerformanceListener*> own);
  // Begins a live performance, which plays in an audio callback: its
  // reports go to own alone (the stage's outputs print, allocate and
  // write files, which a callback may not; a live run records instead),
  // nothing is announced, and the performance has room for notes sounding
  // at once and every width's harmony index made, so that playing
  // allocates nothing.
  Performance& PerformLive(std::initializer_list<PerformanceListener*> own, size_t notes);
  // What the run's reader tells the outputs.
  ScoreDetails& Details() { return *this; }
  // The performance has ended: the step is told done, then the warnings:
  // the notes the pitch range made silent, those of the run's own writer
  // (one a line), the notes that had to share a MIDI channel (in the run's
  // own writer, when it chooses channels, and in the stage's MIDI file),
  // and the other score files whose outputs would have the names of this
  // run's.
  void Played(const std::vector<std::string>& writer_warnings = {},
              const SharedChannelNotes* writer_shared = nullptr);
  // Saves the run's result (named by the rule of its kind, with the
  // content the run gives it; once it is saved, result_saved tells what
  // writing it found, such as the warnings of the writer), then the
  // outputs asked for, in this order: the MIDI file, the picture, the
  // audio, the statistics. The exit code: ExitDone, or ExitWriteFailed at the first that
  // is not written (the ones before it are saved, the ones after it not
  // tried).
  int Save(const std::function<OutputContent()>& result,
           const std::function<void()>& result_saved = nullptr);

  const OutputNames& Names() const { return names_; }

 private:
  bool WantsSound() const override;
  void NoteSoundingEnds(ScoreTime time, NoteId id) override;
  void Tempo(ScoreTime time, int32_t micros_per_quarter) override;
  void NoteSound(NoteId id, int program, int velocity) override;
  void ScoreEnds(ScoreTime time) override;
  bool WantsOutline() const override { return line_.Svg; }
  void Outline(svg::ScoreOutline outline) override { outline_ = std::move(outline); }

  bool SaveFile(const std::string& name, const std::function<OutputContent()>& make) {
    return SaveOutput(name, score_, line_, messages_, echo_, make);
  }
  int SaveAudio();
  // The performance of the fan-out, every instrument in the start tone system.
  void MakePerformance();
  // Warns when the tuning program has logics and the run executed no
  // action: the keys that start them were not typed, or no logic waits
  // for those that were.
  void TellNoLogicStarted();

  // Whether any action ran: a listener of the actions alone.
  class ActionWatch : public PerformanceListener {
   public:
    bool any = false;
    void note_started(ScoreTime, NoteId, int, int, Pitch) override {}
    void note_retuned(ScoreTime, NoteId, Pitch) override {}
    void note_ended(ScoreTime, NoteId) override {}
    bool hears_notes() const override { return false; }
    void action_executed(ScoreTime, int, std::string_view) override { any = true; }
  };

  const CommandLine& line_;
  const RetuningTables& tables_;
  const ConversionTuning& tuning_;
  const MessageCatalogue& messages_;
  std::ostream& echo_;
  const std::string score_;
  const ScoreKind kind_;
  const OutputNames names_;
  const MidiChannelRouting routing_;
  AudioSource* audio_source_ = nullptr;

  ListenerFanOut fan_out_;
  ActionWatch actions_;
  std::unique_ptr<ActionLog> log_;
  std::unique_ptr<PerformanceMidiWriter> midi_;  // the MIDI file of /midi
  // The audio's MIDI file, in tuning messages: midi_ under /mts, else a
  // writer of its own (audio_writer_).
  std::unique_ptr<PerformanceMidiWriter> audio_writer_;
  PerformanceMidiWriter* audio_midi_ = nullptr;
  std::unique_ptr<TableWriter> table_writer_;
  std::unique_ptr<svg::RetuningRecorder> recorder_;
  std::unique_ptr<StatisticsRecorder> stats_;
  svg::ScoreOutline outline_;
  std::unique_ptr<Performance> performance_;
};

}  // namespace kvar
