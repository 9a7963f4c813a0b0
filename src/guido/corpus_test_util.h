// Test support: the score corpus that the reader, the output device and the
// whole conversion are tried on.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvar {
namespace testing_corpus {

// The names of the .gmn files in KVAR_CORPUS_DIR, sorted; empty when the
// folder cannot be read.
inline std::vector<std::string> CorpusScores() {
  std::vector<std::string> names;
  if (DIR* dir = opendir(KVAR_CORPUS_DIR)) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gmn") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_corpus
}  // namespace kvar
