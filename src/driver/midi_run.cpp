// The MIDI run. The file is read and checked whole before anything plays;
// a refused file is reported with the byte offset of its fault and nothing
// is written. The engine's performance is played from the file by the
// player, and its reports go to the writer of the result (tuning messages,
// or pitch bend with /bend) and, for /wav, to a second writer with tuning
// messages, whose file FluidSynth renders. The warnings of the writer of
// the result are printed after the performance, one a line. With /table
// the tables of the tone systems switched to are printed as the score runs
// print them. With /svg the
// picture of the performance is saved after the result, its lanes the
// file's tracks.
#include "driver/midi_run.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "driver/echo.h"
#include "driver/kvar_main.h"
#include "driver/output_checks.h"
#include "driver/pictures.h"
#include "engine/action_log.h"
#include "engine/engine_performance.h"
#include "files/atomic_file.h"
#include "files/input_file.h"
#include "midi/midi_file.h"
#include "midi/midi_writer.h"
#include "midi/wav_render.h"
#include "writers/out_midi.h"
#include "writers/out_table.h"

namespace kvar {

namespace {

// The text of the run's language.
const char* Say(const MessageCatalogue& messages, const MessageTexts& texts) {
  return messages.language() == Language::German ? texts.german : texts.english;
}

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

// Reads at most limit bytes of the regular file name (all of it when limit
// is 0); false when it is no file or cannot be read.
bool ReadFile(const std::string& name, std::string& bytes, size_t limit = 0) {
  int fd = OpenInputFile(name);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  bool read = true;
  for (;;) {
    size_t want = sizeof buffer;
    if (limit && limit - bytes.size() < want) want = limit - bytes.size();
    if (want == 0) break;
    ssize_t got = ::read(fd, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      read = got == 0;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return read;
}

// The engine's reports to every writer, the action log and the other
// listeners (the tables of /table, the picture's recorder of /svg); the
// player's position to the writers and the picture's outline, which learns
// each note's track from it.
class Both : public PerformanceListener, public MidiEventCursor {
 public:
  Both(std::vector<MidiRetuneWriter*> writers, ActionLog& log,
       std::vector<PerformanceListener*> others, MidiFileOutline* outline)
      : writers_(std::move(writers)), log_(log), others_(std::move(others)), outline_(outline) {}
  void at_event(size_t track, size_t index) override {
    for (MidiRetuneWriter* w : writers_) w->at_event(track, index);
    if (outline_) outline_->at_event(track, index);
  }
  void at_end() override {
    for (MidiRetuneWriter* w : writers_) w->at_end();
  }
  void note_started(ScoreTime time, NoteId id, int instrument, int key, Pitch pitch) override {
    for (MidiRetuneWriter* w : writers_) w->note_started(time, id, instrument, key, pitch);
    if (outline_) outline_->Note(id);
    for (PerformanceListener* l : others_) l->note_started(time, id, instrument, key, pitch);
  }
  void note_retuned(ScoreTime time, NoteId id, Pitch pitch) override {
    for (MidiRetuneWriter* w : writers_) w->note_retuned(time, id, pitch);
    for (PerformanceListener* l : others_) l->note_retuned(time, id, pitch);
  }
  void note_ended(ScoreTime time, NoteId id) override {
    for (MidiRetuneWriter* w : writers_) w->note_ended(time, id);
    for (PerformanceListener* l : others_) l->note_ended(time, id);
  }
  void midi_out(ScoreTime time, int instrument, const std::vector<uint8_t>& bytes) override {
    for (MidiRetuneWriter* w : writers_) w->midi_out(time, instrument, bytes);
  }
  void action_executed(ScoreTime time, int instrument, const std::string& name) override {
    log_.write(instrument, name.c_str());
    for (PerformanceListener* l : others_) l->action_executed(time, instrument, name);
  }
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override {
    for (PerformanceListener* l : others_) l->tone_system_changed(time, instrument, tones);
  }

 private:
  std::vector<MidiRetuneWriter*> writers_;
  ActionLog& log_;
  std::vector<PerformanceListener*> others_;
  MidiFileOutline* outline_;
};

// The output with this extension: beside the MIDI file, or as /out says.
// The retuned MIDI file is the result, so /out naming a file names it.
std::string OutputOf(const CommandLine& line, const std::string& extension) {
  bool outIsFile = !line.OutPath.empty() && OutputName(line, "gmm") == line.OutPath;
  if (outIsFile && extension == "kvar.mid") return line.OutPath;
  return OutputName(line, extension);
}

}  // namespace

bool SavePerformanceMidi(MidiWriter& midi, const std::string& name,
                         const MessageCatalogue& messages, std::ostream& echo) {
  WriteFailure failure;
  if (midi.Save(name, &failure)) return true;
  if (midi.TooLong())
    messages.Write(
        echo, DriverMessage::MidiTooLong,
        {name, std::to_string(kMidiLastTick), std::to_string(kMidiLastTick / MidiTicksPerQuarter)});
  else
    TellNotWritten(name, failure, messages, echo);
  return false;
}

int RenderPerformanceWav(const CommandLine& line, const MessageCatalogue& messages,
                         std::ostream& echo, const std::string& input, MidiWriter& midi) {
  std::string bytes = midi.FileBytes();
  if (!midi.TooLong()) return RenderPerformanceWav(line, messages, echo, input, bytes);
  std::string wavName = OutputOf(line, "kvar.wav");
  messages.Write(echo, DriverMessage::RenderingWav, {wavName});
  messages.Write(echo, DriverMessage::WavTooManyTicks, {wavName, std::to_string(kMidiLastTick)});
  return ExitWriteFailed;
}

int RenderPerformanceWav(const CommandLine& line, const MessageCatalogue& messages,
                         std::ostream& echo, const std::string& path, const std::string& midi) {
  std::string wavName = OutputOf(line, "kvar.wav");
  messages.Write(echo, DriverMessage::RenderingWav, {wavName});
  if (ReplacesAnInput(wavName, path, line, messages, echo)) return ExitWriteFailed;
  std::string font = line.SoundFont.empty() ? kDefaultSoundFont : line.SoundFont;
  // Progress is for a person watching: only on a terminal, and never when
  // the messages are silenced or go to the report.
  bool showProgress = isatty(STDERR_FILENO) && line.Messages == MessageTarget::Console;
  int shown = -1;
  WavProgress progress;
  if (showProgress) {
    progress = [&](double done) {
      int percent = int(done * 100);
      if (percent == shown) return;
      shown = percent;
      messages.Write(std::cerr, DriverMessage::WavProgress, {std::to_string(percent)});
      std::cerr.flush();
    };
  }
  WavRenderError error = RenderMidiToWav(midi, font, wavName, progress);
  if (shown >= 0) std::cerr << "\n";
  switch (error) {
    case WavRenderError::None:
      messages.Write(echo, DriverMessage::StepDone);
      return ExitDone;
    case WavRenderError::NoFluidSynth:
      messages.Write(echo, DriverMessage::WavNoFluidSynth, {kFluidSynthPackage});
      break;
    case WavRenderError::NoLibrary:
      messages.Write(echo, DriverMessage::WavNoLibrary,
                     {kFluidSynthLibrary, kFluidSynthRuntimePackage});
      break;
    case WavRenderError::NoSoundFont:
      messages.Write(echo, DriverMessage::WavNoSoundFont, {font, kSoundFontPackage});
      break;
    case WavRenderError::SoundFontNotAFile:
      messages.Write(echo, DriverMessage::WavSoundFontNotAFile,
                     {font, Say(messages, KindOfFileText(KindOfSoundFont(font)))});
      break;
    case WavRenderError::TooLong:
      messages.Write(echo, DriverMessage::WavTooLong,
                     {wavName, DurationText(kWavLongestFrames / kWavSampleRate)});
      break;
    case WavRenderError::TooManyTicks:
      messages.Write(echo, DriverMessage::WavTooManyTicks,
                     {wavName, std::to_string(kMidiLastTick)});
      break;
    case WavRenderError::BadSoundFont:
      messages.Write(echo, DriverMessage::WavBadSoundFont, {font});
      break;
    case WavRenderError::SynthFailed:
      messages.Write(echo, DriverMessage::WavFailed, {wavName});
      break;
    case WavRenderError::WriteFailed:
      messages.Write(echo, DriverMessage::CannotWrite, {wavName});
      break;
  }
  return ExitWriteFailed;
}

MidiRunTuning MidiTuningOf(const RetuningTables& tables, const ToneSystem* start) {
  MidiRunTuning tuning;
  tuning.routing = MidiChannelRouting::FromTable(tables.channel_routing);
  tuning.make_performance = [&tables, start](PerformanceListener& listener) {
    auto performance = std::make_unique<Performance>(tables, listener);
    if (start)
      for (int i = 0; i < kInstrumentCount; ++i)
        *performance->engine().instrument(i).tone_system = *start;
    return std::unique_ptr<PerformanceInput>(std::move(performance));
  };
  tuning.starting_tone_systems = [](PerformanceInput& performance,
                                    const ToneSystem* starting[kInstrumentCount]) {
    // make_performance made it: the engine's performance.
    Engine& engine = static_cast<Performance&>(performance).engine();
    for (int i = 0; i < kInstrumentCount; ++i) starting[i] = engine.instrument(i).tone_system;
  };
  tuning.notes_out_of_range = [](const PerformanceInput& performance) {
    return static_cast<const Performance&>(performance).notes_out_of_range();
  };
  return tuning;
}

bool FindMidiScore(const std::string& typed, std::string& path) {
  for (const std::string& name : {typed, ExtCheck(typed, "gmn")}) {
    std::string head;
    if (!ReadFile(name, head, 12)) continue;
    if (LooksLikeMidiFile(head)) {
      path = name;
      return true;
    }
    return false;
  }
  return false;
}

int MidiRun(const CommandLine& line, const MessageCatalogue& messages, std::ostream& echo,
            const std::string& path, const MidiRunTuning& tuning) {
  messages.Write(echo, DriverMessage::ReadingMidi, {path});
  std::string bytes;
  MidiFile file;
  MidiFileFault fault;
  if (!ReadFile(path, bytes)) {
    fault.error = MidiFileError::NoHeader;
  } else if (ReadMidiFile(std::move(bytes), file, fault)) {
    fault.error = MidiFileError::None;
  }
  if (fault.error != MidiFileError::None) {
    messages.Write(echo, DriverMessage::MidiError, {std::to_string(fault.offset)},
                   MidiFileMessage(fault));
    return ExitScoreError;
  }
  messages.Write(echo, DriverMessage::StepDone);

  messages.Write(echo, DriverMessage::Translating);
  MidiTuningMethod method =
      line.Bend ? MidiTuningMethod::PitchBend : MidiTuningMethod::TuningMessages;
  MidiRetuneWriter result(file, tuning.routing, method);
  // The audio is rendered from tuning messages, which FluidSynth follows
  // exactly, whatever the result is written in.
  std::unique_ptr<MidiRetuneWriter> forAudio;
  std::vector<MidiRetuneWriter*> writers = {&result};
  if (line.Wav && method != MidiTuningMethod::TuningMessages) {
    forAudio =
        std::make_unique<MidiRetuneWriter>(file, tuning.routing, MidiTuningMethod::TuningMessages);
    writers.push_back(forAudio.get());
  }
  ActionLog log(echo);
  // With /svg the picture hears the performance too, and the player tells
  // it the track of each note.
  // With /table every tone system an instrument switches to is printed.
  std::vector<PerformanceListener*> others;
  std::unique_ptr<TableWriter> tables;
  if (tuning.tables && tuning.starting_tone_systems) {
    tables = std::make_unique<TableWriter>(*tuning.tables, tuning.tables_share_echo,
                                           NoteNamingFor(messages));
    others.push_back(tables.get());
  }
  std::unique_ptr<svg::RetuningRecorder> recorder;
  std::unique_ptr<MidiFileOutline> outline;
  if (line.Svg) {
    recorder = std::make_unique<svg::RetuningRecorder>();
    outline = std::make_unique<MidiFileOutline>(file, svg::PictureLimits().max_notes);
    others.push_back(recorder.get());
  }
  Both listener(writers, log, std::move(others), outline.get());
  std::unique_ptr<PerformanceInput> performance = tuning.make_performance(listener);
  if (tables) {
    const ToneSystem* start[kInstrumentCount];
    tuning.starting_tone_systems(*performance, start);
    tables->Start(start);
  }
  if (!line.KeyBoard.empty()) performance->type_keys(ScoreTime(0), 0, line.KeyBoard);
  PlayMidiFile(file, tuning.routing, *performance, &listener);
  messages.Write(echo, DriverMessage::StepDone);
  if (tuning.notes_out_of_range)
    messages.WriteNotesOutOfRange(echo, tuning.notes_out_of_range(*performance));
  for (const std::string& w : result.Warnings())
    messages.Write(echo, DriverMessage::MidiWarning, {w});

  std::string midiName = OutputOf(line, "kvar.mid");
  messages.Write(echo, DriverMessage::Saving, {midiName});
  if (ReplacesAnInput(midiName, path, line, messages, echo)) return ExitWriteFailed;
  std::string written = result.Bytes();
  WriteFailure failure;
  if (!WriteFileAtomically(midiName, written, &failure)) {
    TellNotWritten(midiName, failure, messages, echo);
    return ExitWriteFailed;
  }
  messages.Write(echo, DriverMessage::StepDone);
  if (recorder && !SaveScorePicture(line, path, *recorder, outline->Finish(), messages, echo))
    return ExitWriteFailed;
  if (line.Wav)
    return RenderPerformanceWav(line, messages, echo, path, forAudio ? forAudio->Bytes() : written);
  return ExitDone;
}

}  // namespace kvar
