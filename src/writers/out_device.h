// The output devices of a conversion: score writers that listen to the
// engine (the notes it reports) and are also handed, by the conversion loop,
// the score tokens that are not notes and the advance of the score time.
// OutGis writes the retuned GUIDO score, OutMidi a MIDI file of the same
// performance, OutPair joins two of them.
#pragma once

#include "engine/listener.h"

namespace kvar {

class GisToken;  // a score token (guido/)
class frac;      // an exact score time (guido/)

class OutDevice : public EngineListener {
 public:
  virtual void Open() = 0;
  virtual void Close() = 0;
  // A score token that is not a note, handed on by the driver.
  virtual void Gis(GisToken* token, char turn) = 0;
  // The score time has advanced by time.
  virtual void AddTime(frac time) = 0;
};

}  // namespace kvar
