// The run for a MIDI file as the score: read it, play it through the
// engine, write the retuned MIDI file beside it and, with /wav, render it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "engine/performance.h"
#include "midi/midi_player.h"

namespace kvar {

class MidiWriter;

// The file to read when the score argument names a MIDI file: one that
// begins with "MThd", whatever its name, as typed or with the score's
// default extension. False for anything else (a GUIDO score, a missing file).
bool FindMidiScore(const std::string& typed, std::string& path);

// What the MIDI run needs of the compiled tuning.
struct MidiRunTuning {
  MidiChannelRouting routing;
  // Makes a performance of the engine that reports to listener.
  std::function<std::unique_ptr<PerformanceInput>(PerformanceListener&)> make_performance;
  // The tone systems the instruments of a performance that make_performance
  // made start in, for the tables of /table.
  std::function<void(PerformanceInput&, const ToneSystem* start[kInstrumentCount])>
      starting_tone_systems;
  // The notes of a performance that make_performance made that were written
  // silent because their pitch left the pitch scale, for the run's warning.
  std::function<NotesOutOfRange(const PerformanceInput&)> notes_out_of_range;
  // With /table: where the tables of the tone systems switched to go, and
  // whether that is the message stream (see TableWriter). They are printed
  // only when starting_tone_systems is set, which they compare with.
  std::ostream* tables = nullptr;
  bool tables_share_echo = false;
};

// The routing and the engine's performance of the compiled tables; every
// instrument starts in start when it is given (a Scala scale named as the
// tuning), else in the neutral tone system. tables must outlive the result.
MidiRunTuning MidiTuningOf(const RetuningTables& tables, const ToneSystem* start);

// Plays the MIDI file path and writes its results, printing its progress;
// returns ExitDone, ExitScoreError (the file was refused; nothing was
// written) or ExitWriteFailed (an output could not be written or rendered).
int MidiRun(const CommandLine& line, const MessageCatalogue& messages, std::ostream& echo,
            const std::string& path, const MidiRunTuning& tuning);

// Renders midi, the MIDI file of the performance of input, to the WAV file
// <name>.kvar.wav (as /out says) with the sound font of /soundfont or the
// system's, printing its progress; ExitDone or ExitWriteFailed.
int RenderPerformanceWav(const CommandLine& line, const MessageCatalogue& messages,
                         std::ostream& echo, const std::string& input, const std::string& midi);
// The same for the file of a score's MIDI writer; one too long to be
// written is not rendered, with a message that says so.
int RenderPerformanceWav(const CommandLine& line, const MessageCatalogue& messages,
                         std::ostream& echo, const std::string& input, MidiWriter& midi);

// Saves the /midi file of a score's performance as name; false, with the
// message that says why (too long, or a write that failed), when it is
// not written.
bool SavePerformanceMidi(MidiWriter& midi, const std::string& name,
                         const MessageCatalogue& messages, std::ostream& echo);

}  // namespace kvar
