// The live run's texts, German and English, stored in Latin-1 as all of
// the program's texts are, with %s placeholders filled in order. The run
// writes them to the message stream it is given (live_run.h); the caller
// chooses the language, as the driver does for its own.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "compiler/messages.h"

namespace kvar {
namespace live {

enum class LiveMessage {
  Started,                     // input port, output port, rate, frames
  ConnectedFrom,               // other port, our port
  ConnectedTo,                 // our port, other port
  NoServer,                    // " (server NAME)" or ""
  ClientNotOpened,             // JACK's status bits, hex
  PortsNotRegistered,          //
  NotActivated,                // error number
  PortMissingFrom,             // port
  PortMissingTo,               // port
  PortWrongKindFrom,           // port
  PortWrongKindTo,             // port
  PortsThere,                  // list of ports
  NoPortsThere,                //
  NotConnected,                // port, error number
  ServerGone,                  //
  Ended,                       // signal name
  LateEvents,                  // count
  DroppedEvents,               // count
  RecordsLost,                 // count
  Xruns,                       // count
  SavingRecording,             // file
  RecordingSaved,              // messages recorded
  RecordingNotWritten,         // file
  RecordingNotWrittenBecause,  // file, reason
  RecordingTooLong,            // file, last tick
  BeyondKeys,                  // count
  SharedChannels,              // count
  NotesRefused,                // count, the most notes at once
  NoFileOutputs,               //
  StatusLine,                  // logic, action, anchor key, its deviation in cents
  Count
};

extern const MessageTexts kLiveTexts[static_cast<int>(LiveMessage::Count)];

void WriteLiveMessage(std::ostream& out, LiveMessage id, bool english,
                      const std::vector<std::string>& arguments = {});

}  // namespace live
}  // namespace kvar
