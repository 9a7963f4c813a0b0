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

#include <fstream>
#include <memory>

#include "driver/kvar_main.h"
#include "driver/output_stage.h"
#include "driver/pictures.h"
#include "midi/midi_file.h"
#include "midi/retune_writer.h"

namespace kvar {

namespace {

// The reasons a file is refused, {German, English}.
MessageTexts MidiErrorTexts(MidiFileError error) {
  switch (error) {
    case MidiFileError::None:
      return {"kein Fehler", "no error"};
    case MidiFileError::NoHeader:
      return {"keine MIDI-Datei: sie beginnt nicht mit \"MThd\"",
              "not a MIDI file: it does not begin with \"MThd\""};
    case MidiFileError::ShortHeader:
      return {"der Kopf ist k\xFCrzer als 6 Bytes", "the header chunk is shorter than 6 bytes"};
    case MidiFileError::Format2:
      return {"Format 2 (unabh\xE4ngige Sequenzen) wird nicht gespielt",
              "format 2 (independent sequences) is not supported"};
    case MidiFileError::UnknownFormat:
      return {"unbekanntes Format", "unknown format number"};
    case MidiFileError::SmpteDivision:
      return {"SMPTE-Zeiteinteilung wird nicht unterst\xFCtzt",
              "SMPTE time division is not supported"};
    case MidiFileError::ZeroDivision:
      return {"die Zeiteinteilung ist 0 Ticks je Viertel",
              "the time division is 0 ticks a quarter note"};
    case MidiFileError::NoTracks:
      return {"der Kopf nennt keine Spur", "the header declares no track"};
    case MidiFileError::TruncatedChunk:
      return {"die Datei endet in einem Block-Kopf", "the file ends inside a chunk header"};
    case MidiFileError::ChunkPastEnd:
      return {
          "die L\xE4nge des Blocks reicht \xFC"
          "ber das Dateiende",
          "the chunk length runs past the end of the file"};
    case MidiFileError::MissingTrack:
      return {"die Datei endet vor der letzten Spur", "the file ends before all declared tracks"};
    case MidiFileError::TruncatedTrack:
      return {"die Spur endet in einem Ereignis", "the track ends inside an event"};
    case MidiFileError::LongNumber:
      return {"eine Zahl variabler L\xE4nge mit mehr als 4 Bytes",
              "a variable-length number of more than 4 bytes"};
    case MidiFileError::RunningStatusWithoutStatus:
      return {"ein Datenbyte ohne Status davor", "a data byte with no running status before it"};
    case MidiFileError::DataByteExpected:
      return {"hier wird ein Datenbyte erwartet", "a data byte was expected"};
    case MidiFileError::UnknownStatus:
      return {"ein Statusbyte, das in keiner MIDI-Datei stehen darf",
              "a status byte that a MIDI file may not hold"};
    case MidiFileError::TooBig:
      return {
          "die Datei ist 4 GB gro\xDF oder gr\xF6\xDF"
          "er",
          "the file is 4 GB or larger"};
    case MidiFileError::RiffWithoutData:
      return {"eine RIFF-MIDI-Datei (RMID) ohne Block \"data\"",
              "a RIFF MIDI file (RMID) without a \"data\" chunk"};
  }
  return {"unbekannter Fehler", "unknown error"};
}

bool IsRegularFile(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Read straight into bytes, sized to the file first: a large file is not
// copied on its way in.
bool ReadFile(const std::string& name, std::string& bytes) {
  if (!IsRegularFile(name)) return false;
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(&bytes[0], size);
  bytes.resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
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
    if (!IsRegularFile(name)) continue;
    std::ifstream in(name, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    if (LooksLikeMidiFile(std::string(head, size_t(in.gcount())))) {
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
    MessageTexts text = MidiErrorTexts(fault.error);
    messages.Write(echo, DriverMessage::MidiError,
                   {std::to_string(fault.offset),
                    messages.language() == Language::German ? text.german : text.english});
    return ExitScoreError;
  }
  messages.Write(echo, DriverMessage::StepDone);

  OutputStage stage(line, retuning, tuning, messages, echo, ScoreKind::MidiFile, path);
  const MidiChannelRouting& routing = stage.Routing();
  MidiTuningMethod method =
      line.Bend ? MidiTuningMethod::PitchBend : MidiTuningMethod::TuningMessages;
  MidiRetuneWriter result(file, routing, method);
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
  stage.Played(result.Warnings());
  return stage.Save([&] {
    written = result.Bytes();
    if (written.empty()) return OutputContent::Refused(DriverMessage::MidiTrackTooLong);
    return OutputContent::Kept(written);
  });
}

}  // namespace kvar
