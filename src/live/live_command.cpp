// The live command. The order: the stage, the writer and the performance
// made and sized before the client opens (the callback may not grow a
// table); the client run until its end; then, on this thread, the
// warnings of what the callback counted and the notes the pitch range
// made silent.
#include "live/live_command.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/output_stage.h"
#include "engine/action_log.h"
#include "live/live_messages.h"
#include "live/live_retuning.h"
#include "live/live_run.h"

namespace kvar {
namespace live {

namespace {

// What the status line and the log make of the callback's notices, on the
// run's own thread.
class RetuningObserver : public LiveObserver {
 public:
  RetuningObserver(const Compilation* compilation, bool english, std::ostream* log)
      : english_(english) {
    if (compilation)
      for (const LogicDecl* l = compilation->logic_decls; l; l = l->next)
        logics_.push_back(l->name ? l->name : "");
    if (log) log_ = std::make_unique<ActionLog>(*log);
  }

  void Notice(const LiveNotice& n) override {
    switch (LiveNoticeKind(n.kind)) {
      case LiveNoticeKind::Action:
        action_ = n.text ? n.text : "";
        if (log_) log_->write(n.instrument, action_);
        break;
      case LiveNoticeKind::Logic:
        logic_ = int(n.value);
        break;
      case LiveNoticeKind::Anchor:
        anchorKey_ = n.instrument;
        anchorDeviation_ = n.value;
        anchorKnown_ = true;
        break;
      case LiveNoticeKind::BeyondKeys:
        ++beyondKeys_;
        break;
      case LiveNoticeKind::SharedChannel:
        ++sharedChannels_;
        break;
      case LiveNoticeKind::NoteRefused:
        notesRefused_ = uint64_t(n.value);
        break;
    }
  }

  std::string StatusText(const LiveCounters&) override {
    const std::string none = "-";
    std::string logic = none;
    if (logic_ >= 0 && size_t(logic_) < logics_.size()) logic = logics_[size_t(logic_)];
    std::string key = none, cents = none;
    if (anchorKnown_) {
      key = std::to_string(anchorKey_);
      if (anchorDeviation_ != INT64_MIN) {
        char text[32];
        double value = double(anchorDeviation_) * 100.0 / double(kUnitsPerSemitone);
        if (std::fabs(value) < 0.005) value = 0;  // no "-0.00"
        std::snprintf(text, sizeof text, "%+.2f", value);
        cents = text;
      }
    }
    const MessageTexts& texts = kLiveTexts[int(LiveMessage::StatusLine)];
    return format_compiler_message(english_ ? texts.english : texts.german,
                                   {logic, action_.empty() ? none : action_, key, cents});
  }

  void WriteWarnings(std::ostream& echo) const {
    if (beyondKeys_ > 0)
      WriteLiveMessage(echo, LiveMessage::BeyondKeys, english_, {std::to_string(beyondKeys_)});
    if (sharedChannels_ > 0)
      WriteLiveMessage(echo, LiveMessage::SharedChannels, english_,
                       {std::to_string(sharedChannels_)});
    if (notesRefused_ > 0)
      WriteLiveMessage(echo, LiveMessage::NotesRefused, english_,
                       {std::to_string(notesRefused_), std::to_string(kLiveNotes)});
  }

 private:
  bool english_;
  std::vector<std::string> logics_;
  std::unique_ptr<ActionLog> log_;
  std::string action_;
  int logic_ = -1;
  int anchorKey_ = 0;
  int64_t anchorDeviation_ = 0;
  bool anchorKnown_ = false;
  uint64_t beyondKeys_ = 0, sharedChannels_ = 0, notesRefused_ = 0;
};

}  // namespace

int RunLiveCommand(const LiveRunInput& input) {
  const CommandLine& line = input.line;
  std::ostream& echo = input.echo;
  const bool english = input.messages.language() == Language::English;
  if (line.Midi || line.Svg || line.Wav || line.Table)
    WriteLiveMessage(echo, LiveMessage::NoFileOutputs, english);

  // The stage makes the performance as for every run; its own outputs
  // stay out of the callback.
  OutputStage stage(line, input.tables, input.tuning, input.messages, echo, ScoreKind::TuningAlone,
                    line.KlgFile);
  const MidiChannelRouting& routing = stage.Routing();
  const MidiTuningMethod method = line.Mpe    ? MidiTuningMethod::Mpe
                                  : line.Bend ? MidiTuningMethod::PitchBend
                                              : MidiTuningMethod::TuningMessages;
  LiveMidiWriter writer(routing, method, line.BendRange);
  Performance& performance = stage.PerformLive({&writer}, kLiveNotes);
  LiveRetuning handler(performance, writer, routing, line.KeyBoard);

  // The action log only where no status line is drawn, and not under /silent.
  const bool terminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  const bool log = !terminal && line.Messages != MessageTarget::Nothing;
  RetuningObserver observer(input.compilation, english, log ? &echo : nullptr);

  LiveRunOptions options;
  options.from = line.LiveFrom;
  options.to = line.LiveTo;
  options.recordPath = line.LiveRecord;
  options.startKeys = line.KeyBoard;
  const LiveResult result = RunLive(handler, observer, options, echo, english);
  if (result.end != LiveEnd::NotStarted) {
    observer.WriteWarnings(echo);
    input.messages.WriteNotesOutOfRange(echo, performance.notes_out_of_range());
  }
  echo.flush();
  return LiveExitCode(result);
}

}  // namespace live
}  // namespace kvar
