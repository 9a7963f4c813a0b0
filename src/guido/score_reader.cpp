// The GUIDO score reader: one scan per Read, into a result of its own.
#include "guido/score_reader.h"

#include "guido/scanner.h"

namespace kvar {

GuidoReadResult ScoreReader::Read(const std::string& fileName) const {
  GuidoReadResult result;
  ScanScore(fileName.c_str(), options_, result);
  return result;
}

}  // namespace kvar
