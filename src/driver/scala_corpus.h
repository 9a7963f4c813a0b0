// Test support: the files of the Scala corpus (tests/corpus/scala/) and the
// scale that fits each of its mappings, for the tests that play them and
// those that write them again.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace kvar {
namespace testing {

// The names of the files in folder that end in `end`, sorted.
inline std::vector<std::string> FilesEndingIn(const std::string& folder, const std::string& end) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
        names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The scale that fits a mapping: one of as many degrees as its formal
// octave, so that the mapping's pitches repeat within 72 places.
inline std::string ScaleFor(const std::string& mapping) {
  const std::map<std::string, std::string> fits = {
      {"31-edo.kbm", "31edo.scl"},
      {"31edo_meantone.kbm", "31edo.scl"},
      {"kbm-fix-012023_fournote-c-100.kbm", "kbm-fix-012023_ed4-4.scl"},
      {"liwung-tbn.kbm", "kbm-fix-012023_exact4.scl"},
      {"mapping-a442-7-to-12.kbm", "own/diatonic7.scl"},
      {"mapping-whitekeys-a440.kbm", "own/diatonic7.scl"},
      {"mapping-whitekeys-from-48-a440.kbm", "own/diatonic7.scl"},
  };
  auto found = fits.find(mapping);
  if (found != fits.end()) return found->second;
  if (mapping.rfind("kbm-fix-012023_", 0) == 0) return "kbm-fix-012023_exact4.scl";
  if (mapping.rfind("kbm-wrapping-7822_", 0) == 0) return "kbm-wrapping-7822_31edo2.scl";
  return "12-intune.scl";
}

}  // namespace testing
}  // namespace kvar
