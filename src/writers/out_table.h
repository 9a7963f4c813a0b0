// Tone systems as text tables (the /table option): one row a key over one
// period from the anchor, with the key number, the note name, the frequency
// in Hz and the deviation from equal temperament in cents. TableWriter is an
// output device that prints the table of every tone system an instrument
// switches to while the score plays, with the time and the actions.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "compiler/retuning_tables.h"
#include "engine/key_names.h"
#include "engine/performance.h"

namespace kvar {

// Prints the table of ts under the heading "Tone system <title>: anchor
// <key>, <n> places, period <cents> cents", preceded by an empty line:
//
//   Tone system JUST: anchor 60, 12 places, period 1200.000 cents
//       key  note            Hz      cents
//        60  c0         261.626      +0.00
//        61  c#0              -          -
//
// A key without tone shows "-" for frequency and deviation. In the
// scientific naming the note column is wider ("C4 / c0", "C#4 / c#0").
void PrintToneSystemTable(std::ostream& out, const std::string& title, const ToneSystem& ts,
                          NoteNaming naming = NoteNaming::Score);

// Prints a table each time the tone system of an instrument changes, with
// the score time (in whole notes) and the actions that ran since the
// instrument's last change of tone system, for example
// "Tone system of instrument 1 at 3/4 after M, MEANTONE: ...". It keeps the
// last tone system of each instrument to compare with; the ones at the
// start are given to Start. Notes it ignores.
class TableWriter : public PerformanceListener {
 public:
  // afterOpenLine: out is the message stream, whose action log leaves its
  // last line open; a table then ends that line first. naming: how the
  // tables name the keys.
  TableWriter(std::ostream& out, bool afterOpenLine, NoteNaming naming = NoteNaming::Score)
      : Out(out), AfterOpenLine(afterOpenLine), Naming(naming) {}

  // The tone systems the instruments start from (printed nowhere).
  void Start(const ToneSystem* const current[kInstrumentCount]);

  void note_started(ScoreTime, NoteId, int, int, Pitch) override {}
  void note_retuned(ScoreTime, NoteId, Pitch) override {}
  void note_ended(ScoreTime, NoteId) override {}
  // The actions since the last table are named in its heading.
  void action_executed(ScoreTime time, int instrument, std::string_view name) override;
  // A table when the instrument's tone system is another than before.
  void tone_system_changed(ScoreTime time, int instrument, const ToneSystem& tones) override;

 private:
  std::ostream& Out;
  bool AfterOpenLine;
  NoteNaming Naming;
  std::array<ToneSystem, kInstrumentCount> Last{};
  std::array<std::string, kInstrumentCount> Actions;
};

}  // namespace kvar
