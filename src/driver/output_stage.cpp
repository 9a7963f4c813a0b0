// The output stage. The outputs are made when the performance begins, from
// what the command line asks: the action log on the message stream (none
// when the messages go nowhere: under /silent its lines would be formatted
// only to be thrown away), the MIDI file of the performance (for /midi,
// and for /wav unless the run gives its own audio source; in tuning
// messages unless /midi asks for bends), the tables and the picture's
// recorder and the statistics (/stats). They hear the performance in that
// order, after the run's own writers. Every file goes the same way (SaveOutput): its name told,
// checked against the run's inputs, its content made, written through a
// temporary file, and a failure told with the system's reason.
#include "driver/output_stage.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>

#include "driver/kvar_main.h"
#include "driver/output_checks.h"
#include "driver/pictures.h"
#include "engine/action_log.h"
#include "files/atomic_file.h"
#include "midi/midi_file.h"
#include "midi/performance_writer.h"
#include "midi/wav_render.h"
#include "stats/score_statistics.h"
#include "writers/out_table.h"

namespace kvar {

namespace {

// What is at the name of a sound font that is no regular file.
MessageTexts KindOfFileText(SoundFontKind kind) {
  switch (kind) {
    case SoundFontKind::Folder:
      return {"ein Ordner", "a folder"};
    case SoundFontKind::Fifo:
      return {"eine FIFO", "a FIFO"};
    case SoundFontKind::Socket:
      return {"ein Socket", "a socket"};
    case SoundFontKind::Device:
      return {"ein Ger\xE4t", "a device"};
    case SoundFontKind::Missing:
    case SoundFontKind::File:
      break;
  }
  return {"keine Datei", "no file"};
}

// A time of whole seconds in hours, minutes and seconds ("6 h 45 min 47 s").
std::string DurationText(uint64_t seconds) {
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min " +
         std::to_string(seconds % 60) + " s";
}

// The stage's MIDI file of the performance, for /midi and for the audio.
OutputContent PerformanceMidi(PerformanceMidiWriter& midi) {
  std::string bytes = midi.FileBytes();
  if (midi.TooLong())
    return OutputContent::Refused(
        DriverMessage::MidiTooLong,
        {std::to_string(kMidiLastTick), std::to_string(kMidiLastTick / kMidiTicksPerQuarter)});
  return OutputContent::Bytes(std::move(bytes));
}

}  // namespace

int BendRangeFor(const CommandLine& line, MidiTuningMethod method) {
  if (line.BendRange > 0) return line.BendRange;
  return method == MidiTuningMethod::Mpe ? kMpeBendRange : kBendRange;
}

OutputStage::OutputStage(const CommandLine& line, const RetuningTables& tables,
                         const ConversionTuning& tuning, const MessageCatalogue& messages,
                         std::ostream& echo, ScoreKind kind, const std::string& score)
    : line_(line),
      tables_(tables),
      tuning_(tuning),
      messages_(messages),
      echo_(echo),
      score_(score),
      kind_(kind),
      names_(line, kind, score),
      routing_(MidiChannelRouting::FromTable(tables.channel_routing, tables.channels_declared)) {}

OutputStage::~OutputStage() = default;

Performance& OutputStage::Perform(std::initializer_list<PerformanceListener*> own) {
  messages_.Write(echo_, DriverMessage::Translating);
  for (PerformanceListener* listener : own)
    if (listener) fan_out_.add(*listener);
  fan_out_.add(actions_);
  if (line_.Messages != MessageTarget::Nothing) {
    log_ = std::make_unique<ActionLog>(echo_);
    fan_out_.add(*log_);
  }
  const bool midiFile = line_.Midi && kind_ != ScoreKind::MidiFile;
  if (midiFile) {
    // The MIDI file asked for is in bends unless /mts or /mpe.
    const MidiTuningMethod method = line_.Mpe   ? MidiTuningMethod::Mpe
                                    : line_.Mts ? MidiTuningMethod::TuningMessages
                                                : MidiTuningMethod::PitchBend;
    midi_ = std::make_unique<PerformanceMidiWriter>(routing_, method, BendRangeFor(line_, method));
    fan_out_.add(*midi_);
  }
  if (line_.Wav && !audio_source_) {
    // The audio is rendered from tuning messages, which FluidSynth plays to
    // the cent (bends only to their step, and the renderer's half cent is
    // added to tuning messages alone): the MIDI file's when it has them.
    if (midiFile && line_.Mts && !line_.Mpe) {
      audio_midi_ = midi_.get();
    } else {
      audio_writer_ =
          std::make_unique<PerformanceMidiWriter>(routing_, MidiTuningMethod::TuningMessages);
      fan_out_.add(*audio_writer_);
      audio_midi_ = audio_writer_.get();
    }
  }
  if (tuning_.Tables) {
    table_writer_ = std::make_unique<TableWriter>(*tuning_.Tables, tuning_.TablesShareEcho,
                                                  NoteNamingFor(messages_));
    fan_out_.add(*table_writer_);
  }
  if (line_.Svg) {
    recorder_ = std::make_unique<svg::RetuningRecorder>();
    fan_out_.add(*recorder_);
  }
  if (line_.Stats) {
    stats_ = std::make_unique<StatisticsRecorder>();
    fan_out_.add(*stats_);
  }
  MakePerformance();
  Engine& engine = performance_->engine();
  const ToneSystem* start[kInstrumentCount];
  for (int i = 0; i < kInstrumentCount; ++i) start[i] = engine.instrument(i).tone_system;
  if (table_writer_) table_writer_->Start(start);
  if (stats_) stats_->Start(start);
  return *performance_;
}

Performance& OutputStage::PerformLive(std::initializer_list<PerformanceListener*> own,
                                      size_t notes) {
  for (PerformanceListener* listener : own)
    if (listener) fan_out_.add(*listener);
  MakePerformance();
  performance_->reserve_notes(notes);
  performance_->engine().prepare_all_widths();
  return *performance_;
}

void OutputStage::MakePerformance() {
  performance_ = std::make_unique<Performance>(tables_, fan_out_);
  Engine& engine = performance_->engine();
  if (tuning_.Start)
    for (int i = 0; i < kInstrumentCount; ++i) *engine.instrument(i).tone_system = *tuning_.Start;
}

bool OutputStage::WantsSound() const { return midi_ || audio_writer_; }

void OutputStage::NoteSoundingEnds(ScoreTime time, NoteId id) {
  for (PerformanceMidiWriter* w : {midi_.get(), audio_writer_.get()})
    if (w) w->NoteSoundingEnds(time, id);
}

void OutputStage::Tempo(ScoreTime time, int32_t micros_per_quarter) {
  for (PerformanceMidiWriter* w : {midi_.get(), audio_writer_.get()})
    if (w) w->Tempo(time, micros_per_quarter);
}

void OutputStage::NoteSound(NoteId id, int program, int velocity) {
  for (PerformanceMidiWriter* w : {midi_.get(), audio_writer_.get()})
    if (w) w->NoteSound(id, program, velocity);
}

void OutputStage::ScoreEnds(ScoreTime time) {
  for (PerformanceMidiWriter* w : {midi_.get(), audio_writer_.get()})
    if (w) w->ScoreEnds(time);
}

void OutputStage::Played(const std::vector<std::string>& writer_warnings,
                         const SharedChannelNotes* writer_shared) {
  messages_.Write(echo_, DriverMessage::StepDone);
  if (performance_) messages_.WriteNotesOutOfRange(echo_, performance_->notes_out_of_range());
  for (const std::string& w : writer_warnings)
    messages_.Write(echo_, DriverMessage::MidiWarning, {w});
  // The notes of the MIDI file asked for share, or those of the audio's.
  PerformanceMidiWriter* own = midi_ ? midi_.get() : audio_writer_.get();
  for (const SharedChannelNotes* shared : {writer_shared, own ? &own->Shared() : nullptr}) {
    if (!shared || shared->count == 0) continue;
    char cents[32];
    std::snprintf(cents, sizeof cents, "%.2f", shared->largest_cents);
    messages_.Write(echo_, DriverMessage::NotesShareChannel,
                    {std::to_string(shared->count), shared->first.text(), cents});
  }
  TellNoLogicStarted();
  if (!tuning_.InFolder)
    for (const auto& [output, other] : names_.OthersWritingOutputs())
      messages_.Write(echo_, DriverMessage::OutputOfAnotherScore, {output, other});
}

void OutputStage::TellNoLogicStarted() {
  if (!performance_ || actions_.any || tables_.local_key_triggers.empty()) return;
  // The keys of the logics' own triggers, each once, in declaration order,
  // as they are typed (letters in lower case).
  std::string seen, keys;
  for (const KeyTrigger* t = tables_.key_triggers[0]; t != nullptr; t = t->next) {
    if (!t->logic_to_activate) continue;
    const char key = char(std::tolower(static_cast<unsigned char>(t->key)));
    if (seen.find(key) != std::string::npos) continue;
    seen += key;
    keys += std::string(keys.empty() ? "" : ", ") + key;
  }
  if (keys.empty())
    messages_.Write(echo_, DriverMessage::NoLogicStartedNoKeys);
  else
    messages_.Write(echo_, DriverMessage::NoLogicStarted, {keys});
}

int OutputStage::Save(const std::function<OutputContent()>& result,
                      const std::function<void()>& result_saved) {
  int code = ExitDone;
  const bool saved = SaveFile(names_.Result(), result);
  if (saved && result_saved) result_saved();
  if (!saved) {
    code = ExitWriteFailed;
  } else if (midi_ && line_.Midi && kind_ != ScoreKind::MidiFile &&
             !SaveFile(names_.Midi(), [this] { return PerformanceMidi(*midi_); })) {
    code = ExitWriteFailed;
  } else if (recorder_ && !SaveFile(names_.Picture(), [this] {
               svg::RetuningRecord record = recorder_->Finish();
               return OutputContent::Bytes(
                   svg::DrawScorePicture(score_ + " retuned by " + line_.KlgFile, outline_, record,
                                         svg::PictureLimits(), NoteNamingFor(messages_)));
             })) {
    code = ExitWriteFailed;
  } else if (line_.Wav) {
    code = SaveAudio();
  }
  if (code == ExitDone && stats_ && !SaveFile(names_.Statistics(), [this] {
        ScoreStatistics figures = stats_->Finish();
        figures.score = score_;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - tuning_.Started)
                .count();
        std::string json = StatisticsJson(score_, line_.KlgFile, line_.KeyBoard, figures, seconds);
        if (tuning_.Statistics) *tuning_.Statistics = std::move(figures);
        return OutputContent::Bytes(std::move(json));
      }))
    code = ExitWriteFailed;
  echo_.flush();
  return code;
}

int OutputStage::SaveAudio() {
  const std::string wavName = names_.Audio();
  messages_.Write(echo_, DriverMessage::RenderingWav, {wavName});
  OutputContent midi =
      audio_source_ ? audio_source_->MidiFileForAudio() : PerformanceMidi(*audio_midi_);
  if (midi.IsRefused()) {
    // The MIDI file cannot be made, so neither can its audio.
    DriverMessage why = midi.Refusal == DriverMessage::MidiTooLong ? DriverMessage::WavTooManyTicks
                                                                   : DriverMessage::WavTrackTooLong;
    messages_.Write(echo_, why, {wavName, std::to_string(kMidiLastTick)});
    return ExitWriteFailed;
  }
  if (ReplacesAnInput(wavName, score_, line_, messages_, echo_)) return ExitWriteFailed;
  std::string font = line_.SoundFont.empty() ? kDefaultSoundFont : line_.SoundFont;
  // Progress is for a person watching: only on a terminal, and never when
  // the messages are silenced or go to the report, nor for a score of a
  // folder, whose run shows its own.
  bool showProgress =
      isatty(STDERR_FILENO) && line_.Messages == MessageTarget::Console && !tuning_.InFolder;
  int shown = -1;
  WavProgress progress;
  if (showProgress) {
    progress = [&](double done) {
      int percent = int(done * 100);
      if (percent == shown) return;
      shown = percent;
      messages_.Write(std::cerr, DriverMessage::WavProgress, {std::to_string(percent)});
      std::cerr.flush();
    };
  }
  WriteFailure failure;
  WavRenderError error =
      tuning_.Synth ? tuning_.Synth->Render(midi.Data(), font, wavName, progress,
                                            kFluidSynthLibrary, kWavLongestFrames, &failure)
                    : RenderMidiToWav(midi.Data(), font, wavName, progress, kFluidSynthLibrary,
                                      kWavLongestFrames, &failure);
  if (shown >= 0) std::cerr << "\n";
  switch (error) {
    case WavRenderError::None:
      messages_.Write(echo_, DriverMessage::StepDone);
      return ExitDone;
    case WavRenderError::NoFluidSynth:
      messages_.Write(echo_, DriverMessage::WavNoFluidSynth, {kFluidSynthPackage});
      break;
    case WavRenderError::NoLibrary:
      messages_.Write(echo_, DriverMessage::WavNoLibrary,
                      {kFluidSynthLibrary, kFluidSynthRuntimePackage});
      break;
    case WavRenderError::NoSoundFont:
      messages_.Write(echo_, DriverMessage::WavNoSoundFont, {font, kSoundFontPackage});
      break;
    case WavRenderError::SoundFontNotAFile: {
      MessageTexts kind = KindOfFileText(KindOfSoundFont(font));
      messages_.Write(
          echo_, DriverMessage::WavSoundFontNotAFile,
          {font, messages_.language() == Language::German ? kind.german : kind.english});
      break;
    }
    case WavRenderError::TooLong:
      messages_.Write(echo_, DriverMessage::WavTooLong,
                      {wavName, DurationText(kWavLongestFrames / kWavSampleRate)});
      break;
    case WavRenderError::TooManyTicks:
      messages_.Write(echo_, DriverMessage::WavTooManyTicks,
                      {wavName, std::to_string(kMidiLastTick)});
      break;
    case WavRenderError::BadSoundFont:
      messages_.Write(echo_, DriverMessage::WavBadSoundFont, {font});
      break;
    case WavRenderError::SynthFailed:
      messages_.Write(echo_, DriverMessage::WavFailed, {wavName});
      break;
    case WavRenderError::WriteFailed:
      TellNotWritten(wavName, failure, messages_, echo_);
      break;
  }
  return ExitWriteFailed;
}

}  // namespace kvar
