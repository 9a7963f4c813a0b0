// One MusicXML score through the engine: the bytes of a .musicxml, .xml or
// .mxl file read into a Score, its performance played into the engine, the
// engine's reports recorded, and the document written back retuned (zipped
// again when it came zipped). The kind of file is told by its content: a
// zip archive, or XML text.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/performance.h"
#include "musicxml/errors.h"
#include "musicxml/huge_pages.h"
#include "musicxml/mxl_container.h"
#include "musicxml/retuning_record.h"
#include "musicxml/score.h"
#include "musicxml/score_writer.h"
#include "musicxml/xml_text.h"

namespace kvar {
namespace musicxml {

// True when bytes are a MusicXML score or could only be meant as one (a zip
// archive, or XML text: the reader then names what is wrong with it).
bool LooksLikeMusicXml(const std::string& bytes);

// Tells, while a score file is read, whether the rest of it is worth
// reading. Text that has come to a zero byte its encoding does not allow,
// or that is UTF-32, is refused by Conversion::Read for what was read so
// far just as for the whole file, so reading can stop: a file of zeros,
// which a crash can leave, is refused after its first bytes rather than
// read whole. A zip archive is read whole.
class ScoreFileScan {
 public:
  // bytes: what was read so far, at each call a longer start of the file.
  bool WorthReadingOn(std::string_view bytes);

 private:
  size_t scanned_ = 0;  // the bytes before it hold no zero to stop at
};

class Conversion {
 public:
  // Reads the score in bytes. False, with error set, when it cannot be
  // played. helpers: the threads the parse may take beside its own (see
  // XmlMemoryAhead); none given, it takes what it wants.
  bool Read(HugeText bytes, Error* error, ThreadBudget* helpers = nullptr);
  bool Read(const std::string& bytes, Error* error) {
    return Read(HugeText(bytes.begin(), bytes.end()), error);
  }
  bool Compressed() const { return compressed_; }

  // The listener to give the engine for this score.
  PerformanceListener* Listener() { return &record_; }
  // Plays the score into input (an engine reporting to Listener()).
  void Play(PerformanceInput* input);
  // Writes the retuned document to out: UTF-8 text, or a zip archive for a
  // compressed input. False when the archive could not be built. Once.
  bool Write(const WriteOptions& options, std::ostream& out);
  bool Write(const WriteOptions& options, std::string* bytes);
  // What the writing wrote otherwise than the performance sounds it.
  const std::vector<WriteWarning>& WriteWarnings() const { return write_warnings_; }

  const Score& GetScore() const { return score_; }
  const RetuningRecord& Record() const { return record_; }
  RetuningRecord& Record() { return record_; }

 private:
  bool compressed_ = false;
  MxlContainer container_;
  XmlText xml_;
  Score score_;
  RetuningRecord record_;
  std::vector<WriteWarning> write_warnings_;
};

}  // namespace musicxml
}  // namespace kvar
