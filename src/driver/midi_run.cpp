// The MIDI run. The file is read and checked whole before anything plays;
// a refused file is reported with the byte offset of its fault and nothing
// is written. The engine's performance is played from the file by the
// player, and its reports go to the writer of the result (tuning messages,
// or pitch bend with /bend) first, then to the output stage's outputs. The
// audio of /wav comes from the run: from the result's own file in tuning
// messages, which keeps the file's programs and drums, or under /bend from
// a second writer with tuning messages. The warnings of the writer of the
// result are printed after the performance, one a line. With /svg the
// player tells the picture's outline each note's track: its lanes are the
// file's tracks.
#include "driver/midi_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "driver/kvar_main.h"
#include "driver/output_stage.h"
#include "driver/pictures.h"
#include "files/input_file.h"
#include "midi/midi_file.h"
#include "midi/retune_writer.h"

namespace kvar {

namespace {

// Reads at most limit bytes of the regular file name (all of it when limit
// is 0), straight into bytes, sized to the file first, so that a large file
// is not copied on its way in; false when it is no file or cannot be read.
bool ReadFile(const std::string& name, std::string& bytes, size_t limit = 0) {
  int fd = OpenInputFile(name);
  if (fd < 0) return false;
  struct stat st;
  size_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (limit && size > limit) size = limit;
  bytes.assign(size, '\0');
  size_t have = 0;
  bool read = true;
  for (;;) {
    // One byte more than the size stated tells of a file that grew.
    if (have == bytes.size()) {
      if (limit && have >= limit) break;
      bytes.resize(have + 65536);
      if (limit && bytes.size() > limit) bytes.resize(limit);
    }
    ssize_t got = ::read(fd, &bytes[have], bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      read = got == 0;
      break;
    }
    have += static_cast<size_t>(got);
  }
  close(fd);
  bytes.resize(have);
  return read;
}

// The player's position, told to everything that follows it: the writers,
// which place what the engine reports before or instead of the event that
// plays, and the picture's outline, which learns each note's track.
class PlayerCursors : public MidiEventCursor {
 public:
  void Add(MidiEventCursor* cursor) {
    if (cursor) cursors_.push_back(cursor);
  }
  void AtEvent(size_t track, size_t index) override {
    for (MidiEventCursor* c : cursors_) c->AtEvent(track, index);
  }
  void AtEnd() override {
    for (MidiEventCursor* c : cursors_) c->AtEnd();
  }

 private:
  std::vector<MidiEventCursor*> cursors_;
};

// The retuned MIDI file for /wav: the result's own file when it is in
// tuning messages (its bytes are made once, for both), else the file of a
// writer in tuning messages that heard the same performance.
class RetunedAudio : public AudioSource {
 public:
  RetunedAudio(const std::string& result, const MidiRetuneWriter* own)
      : result_(result), own_(own) {}
  OutputContent MidiFileForAudio() override {
    if (!own_) return OutputContent::Kept(result_);
    std::string bytes = own_->Bytes();
    if (bytes.empty()) return OutputContent::Refused(DriverMessage::MidiTrackTooLong);
    return OutputContent::Bytes(std::move(bytes));
  }

 private:
  const std::string& result_;
  const MidiRetuneWriter* own_;
};

}  // namespace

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

int MidiRun(const CommandLine& line, const std::string& path, const RetuningTables& retuning,
            const MessageCatalogue& messages, std::ostream& echo, const ConversionTuning& tuning) {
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

  OutputStage stage(line, retuning, tuning, messages, echo, ScoreKind::MidiFile, path);
  const MidiChannelRouting& routing = stage.Routing();
  MidiTuningMethod method = line.Mpe    ? MidiTuningMethod::Mpe
                            : line.Bend ? MidiTuningMethod::PitchBend
                                        : MidiTuningMethod::TuningMessages;
  MidiRetuneWriter result(file, routing, method, BendRangeFor(line, method));
  // The audio is rendered from tuning messages, which FluidSynth follows
  // exactly, whatever the result is written in.
  std::unique_ptr<MidiRetuneWriter> forAudio;
  if (stage.RendersAudio() && method != MidiTuningMethod::TuningMessages)
    forAudio = std::make_unique<MidiRetuneWriter>(file, routing, MidiTuningMethod::TuningMessages);
  std::string written;
  RetunedAudio audio(written, forAudio.get());
  if (stage.RendersAudio()) stage.TakeAudioFrom(audio);
  std::unique_ptr<MidiFileOutline> outline;
  if (stage.Details().WantsOutline())
    outline = std::make_unique<MidiFileOutline>(file, svg::PictureLimits().max_notes);
  // The result's writer hears the performance first, then the outputs.
  Performance& performance = stage.Perform({&result, forAudio.get(), outline.get()});
  PlayerCursors cursors;
  cursors.Add(&result);
  cursors.Add(forAudio.get());
  cursors.Add(outline.get());
  if (!line.KeyBoard.empty()) performance.type_keys(ScoreTime(0), 0, line.KeyBoard);
  PlayMidiFile(file, routing, performance, &cursors);
  if (outline) stage.Details().Outline(outline->Finish());
  stage.Played(result.Warnings(), &result.Shared());
  return stage.Save([&] {
    written = result.Bytes();
    if (written.empty()) return OutputContent::Refused(DriverMessage::MidiTrackTooLong);
    return OutputContent::Kept(written);
  });
}

}  // namespace kvar
