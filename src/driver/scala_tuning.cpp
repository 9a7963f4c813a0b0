// Scala files as tunings. The Scala module reads a scale and a mapping into
// a keyboard tuning (anchor, frequencies of one period, period in cents);
// the table generator's tone_system_from_frequencies makes the tone system of
// it, refusing frequencies beyond the pitch scale as it does for declared
// tones. The Scala module refuses what a tone system cannot hold, with the
// line at fault, from the range the pitch scale gives it. The mapping is
// the one named, else the .kbm of the same name beside the scale, else the
// default (degree 0 on c0 at its tempered pitch, 261.6256 Hz).
#include "driver/scala_tuning.h"

#include <sys/stat.h>

#include <cstring>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/messages.h"
#include "compiler/retuning_tables.h"
#include "compiler/table_generator.h"
#include "driver/echo.h"
#include "scala/scala.h"

namespace kvar {

namespace {

bool FileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The mapping to read: the one named, else the one beside the scale when
// it exists; empty for the default mapping.
std::string MappingFor(const std::string& scaleFile, const std::string& named) {
  if (!named.empty()) return named;
  std::string beside = MappingBeside(scaleFile);
  return FileExists(beside) ? beside : "";
}

// What a tone system holds, for the Scala module to refuse the rest with
// the line at fault.
ScalaPitchRange PitchRange() {
  ScalaPitchRange range;
  range.frequencyFits = frequency_fits;
  range.ratioFits = ratio_fits;
  range.lowestHz = lowest_fitting_frequency();
  range.highestHz = highest_fitting_frequency();
  range.widestPeriodCents = widest_fitting_interval_cents();
  return range;
}

// Reads scale and mapping and makes the tone system. False with failure
// filled in.
bool Tune(const std::string& scaleFile, const std::string& mappingFile, ScalaTuning& tuning,
          ScalaFailure& failure) {
  ScalaScale scale;
  KeyboardMapping mapping = DefaultMapping();
  if (!ReadScaleFile(scaleFile, scale, failure)) return false;
  if (!mappingFile.empty() && !ReadMappingFile(mappingFile, mapping, failure)) return false;
  ScalaPitchRange range = PitchRange();
  return TuneScale(scale, mapping, tuning, failure, &range);
}

std::string Source(const std::string& scaleFile, const std::string& mappingFile) {
  return scaleFile + ", mapping " + (mappingFile.empty() ? "none" : mappingFile);
}

// The refusal of a Scala file as a compiler error carrying the Scala
// module's message.
CompilerError RefusedScalaFile(const ScalaFailure& failure) {
  return CompilerError(kErrorBadToneSystemDeclaration, ScalaFailureMessage(failure));
}

}  // namespace

bool ScalaCompile(const std::string& scaleFile, const std::string& mappingFile, ScalaRunTuning& run,
                  const MessageCatalogue& messages, std::ostream& echo) {
  messages.Write(echo, DriverMessage::ReadingScala, {scaleFile});
  std::string mapping = MappingFor(scaleFile, mappingFile);
  ScalaTuning tuning;
  ScalaFailure failure;
  bool tuned = Tune(scaleFile, mapping, tuning, failure);
  if (!tuned || !tone_system_from_frequencies(tuning.anchor, tuning.width, tuning.frequency.data(),
                                              tuning.periodCents, run.toneSystem)) {
    messages.Write(echo, DriverMessage::CompileFailed);
    // A frequency beyond the pitch scale: the wording of a declared tone
    // system whose values do not fit.
    messages.WriteCompilerError(echo, tuned ? CompilerError(kErrorValueOutOfRange, {scaleFile})
                                            : RefusedScalaFile(failure));
    echo << "\n";
    return false;
  }
  run.title = Source(scaleFile, mapping);
  if (mapping.empty())
    messages.Write(echo, DriverMessage::ScalaNoMapping, {std::to_string(tuning.width)});
  else
    messages.Write(echo, DriverMessage::ScalaMapping, {mapping, std::to_string(tuning.width)});
  messages.Write(echo, DriverMessage::CompileSucceeded);
  return true;
}

void ReadScalaToneSystems(Compilation& compilation, const std::string& tuningFile,
                          std::vector<std::string>& filesRead) {
  std::string::size_type slash = tuningFile.rfind('/');
  std::string folder = slash == std::string::npos ? "" : tuningFile.substr(0, slash + 1);
  auto resolve = [&](const char* name) {
    return name[0] == '/' ? std::string(name) : folder + name;
  };
  for (ToneSystemDecl* t = compilation.tone_system_decls; t != nullptr; t = t->next) {
    ScalaToneSystem* s = t->scala;
    if (s == nullptr) continue;
    std::string scaleFile = resolve(s->scl_file);
    std::string mapping = MappingFor(scaleFile, s->kbm_file ? resolve(s->kbm_file) : "");
    filesRead.push_back(scaleFile);
    if (!mapping.empty()) filesRead.push_back(mapping);
    ScalaTuning tuning;
    ScalaFailure failure;
    if (!Tune(scaleFile, mapping, tuning, failure)) {
      if (failure.error == ScalaError::CannotOpen)
        fatal_error_at(compilation, t->line, kErrorCannotOpen, failure.file.c_str());
      CompilerError error = RefusedScalaFile(failure);
      compilation.fatal_message = error.what();
      throw error;
    }
    // The width is at most 72, as the tuning never holds more places.
    if (tuning.width > kScalaMaxPlaces)
      fatal_error_at(compilation, t->line, kErrorValueOutOfRange, t->name);
    t->key = tuning.anchor;
    s->width = tuning.width;
    for (int i = 0; i < tuning.width; ++i) s->hz[i] = tuning.frequency[static_cast<std::size_t>(i)];
    s->period_cents = tuning.periodCents;
    std::string source = "Scala " + Source(scaleFile, mapping);
    char* text = static_cast<char*>(xmalloc_large(compilation, source.size() + 1));
    std::memcpy(text, source.c_str(), source.size() + 1);
    s->source = text;
    s->loaded = 1;
  }
}

}  // namespace kvar
