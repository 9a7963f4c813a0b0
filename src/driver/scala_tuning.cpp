// Scala files as tunings. The Scala module reads a scale and a mapping into
// a keyboard tuning (anchor, frequencies of one period, period in cents);
// the table generator's tone_system_from_frequencies makes the tone system of
// it, refusing frequencies beyond the pitch scale as it does for declared
// tones. The Scala module refuses what a tone system cannot hold, with the
// line at fault, from the range the pitch scale gives it. The mapping is
// the one named, else the .kbm of the same name beside the scale, else the
// default (degree 0 on c0 at its tempered pitch, 261.6256 Hz, or an
// .ascl's reference pitch). An AnaMark .tun is read into the pitches of
// its 128 keys, which the tunings module fits to a keyboard tuning of the
// same shape.
#include "driver/scala_tuning.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/messages.h"
#include "compiler/retuning_tables.h"
#include "compiler/table_generator.h"
#include "driver/echo.h"
#include "scala/scala.h"
#include "tunings/anamark.h"

namespace kvar {

bool IsTuningFileName(const std::string& file) {
  return IsScaleFileName(file) || IsAsclFileName(file) || IsTunFileName(file);
}

namespace {

bool FileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The mapping to read: the one named, else the one beside the scale when
// it exists; empty for the default mapping.
std::string MappingFor(const std::string& scaleFile, const std::string& named) {
  if (!named.empty()) return named;
  // An .ascl says its own reference pitch; the .kbm of a .scl written
  // beside it is no mapping of its notes.
  if (IsAsclFileName(scaleFile)) return "";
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
          ScalaFailure& failure, ScalaScale& scale) {
  if (!ReadScaleFile(scaleFile, scale, failure)) return false;
  KeyboardMapping mapping = DefaultMappingFor(scale);
  if (!mappingFile.empty() && !ReadMappingFile(mappingFile, mapping, failure)) return false;
  ScalaPitchRange range = PitchRange();
  return TuneScale(scale, mapping, tuning, failure, &range);
}

// Reads an AnaMark tuning into the keyboard tuning its keys make.
bool TuneAnaMark(const std::string& file, ScalaTuning& tuning, TunFailure& failure) {
  TunKeys keys;
  std::vector<int> keysWithoutTone;
  return ReadTunFile(file, keys, failure) && TuneKeys(keys, tuning, keysWithoutTone, failure);
}

// A frequency for a message, without trailing zeros: "440", "261.625565".
std::string Hz(double frequency) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", frequency);
  std::string hz = text;
  while (hz.back() == '0') hz.pop_back();
  if (hz.back() == '.') hz.pop_back();
  return hz;
}

std::string Source(const std::string& scaleFile, const std::string& mappingFile) {
  return scaleFile + ", mapping " + (mappingFile.empty() ? "none" : mappingFile);
}

// The refusal of a Scala file as a compiler error carrying the Scala
// module's message.
CompilerError RefusedScalaFile(const ScalaFailure& failure) {
  return CompilerError(kErrorBadToneSystemDeclaration, ScalaFailureMessage(failure));
}

CompilerError RefusedTunFile(const TunFailure& failure) {
  return CompilerError(kErrorBadToneSystemDeclaration, TunFailureMessage(failure));
}

bool AnaMarkCompile(const std::string& file, const std::string& mappingFile, ScalaRunTuning& run,
                    const MessageCatalogue& messages, std::ostream& echo) {
  messages.Write(echo, DriverMessage::ReadingAnaMark, {file});
  if (!mappingFile.empty())
    messages.Write(echo, DriverMessage::AnaMarkIgnoresMapping, {mappingFile});
  ScalaTuning tuning;
  TunFailure failure;
  bool tuned = TuneAnaMark(file, tuning, failure);
  if (!tuned || !tone_system_from_frequencies(tuning.anchor, tuning.width, tuning.frequency.data(),
                                              tuning.periodCents, run.toneSystem)) {
    messages.Write(echo, DriverMessage::CompileFailed);
    messages.WriteCompilerError(
        echo, tuned ? CompilerError(kErrorValueOutOfRange, {file}) : RefusedTunFile(failure));
    echo << "\n";
    return false;
  }
  run.title = file;
  messages.Write(echo, DriverMessage::AnaMarkPlaces, {std::to_string(tuning.width)});
  messages.Write(echo, DriverMessage::CompileSucceeded);
  return true;
}

}  // namespace

bool ScalaCompile(const std::string& scaleFile, const std::string& mappingFile, ScalaRunTuning& run,
                  const MessageCatalogue& messages, std::ostream& echo) {
  if (IsTunFileName(scaleFile)) return AnaMarkCompile(scaleFile, mappingFile, run, messages, echo);
  messages.Write(echo, DriverMessage::ReadingScala, {scaleFile});
  std::string mapping = MappingFor(scaleFile, mappingFile);
  ScalaTuning tuning;
  ScalaFailure failure;
  ScalaScale scale;
  bool tuned = Tune(scaleFile, mapping, tuning, failure, scale);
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
  if (mapping.empty() && scale.reference.given)
    messages.Write(
        echo, DriverMessage::ScalaReferencePitch,
        {std::to_string(ReferencePitchKey(scale.reference, static_cast<int>(scale.cents.size()))),
         Hz(scale.reference.frequency), std::to_string(tuning.width)});
  else if (mapping.empty())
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
    std::string mapping =
        s->anamark ? "" : MappingFor(scaleFile, s->kbm_file ? resolve(s->kbm_file) : "");
    filesRead.push_back(scaleFile);
    if (!mapping.empty()) filesRead.push_back(mapping);
    ScalaTuning tuning;
    if (s->anamark) {
      TunFailure failure;
      if (!TuneAnaMark(scaleFile, tuning, failure)) {
        if (failure.error == TunError::CannotOpen)
          fatal_error_at(compilation, t->line, kErrorCannotOpen, failure.file.c_str());
        CompilerError error = RefusedTunFile(failure);
        compilation.fatal_message = error.what();
        throw error;
      }
    } else {
      ScalaFailure failure;
      ScalaScale scale;
      if (!Tune(scaleFile, mapping, tuning, failure, scale)) {
        if (failure.error == ScalaError::CannotOpen)
          fatal_error_at(compilation, t->line, kErrorCannotOpen, failure.file.c_str());
        CompilerError error = RefusedScalaFile(failure);
        compilation.fatal_message = error.what();
        throw error;
      }
    }
    // The width is at most 72, as the tuning never holds more places.
    if (tuning.width > kScalaMaxPlaces)
      fatal_error_at(compilation, t->line, kErrorValueOutOfRange, t->name);
    t->key = tuning.anchor;
    s->width = tuning.width;
    for (int i = 0; i < tuning.width; ++i) s->hz[i] = tuning.frequency[static_cast<std::size_t>(i)];
    s->period_cents = tuning.periodCents;
    std::string source =
        s->anamark ? "AnaMark " + scaleFile : "Scala " + Source(scaleFile, mapping);
    char* text = static_cast<char*>(xmalloc_large(compilation, source.size() + 1));
    std::memcpy(text, source.c_str(), source.size() + 1);
    s->source = text;
    s->loaded = 1;
  }
}

}  // namespace kvar
