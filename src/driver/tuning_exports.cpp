// The exports of a tuning: the declared tone systems in their run-time
// form (as a logic that switches to one gets it), with the names of their
// tones, written format by format. The refusals of a format (a Scala
// scale that would repeat downwards, a 129th tuning program) and the keys
// a format could not say are the tunings module's findings; the messages
// and the files are written here.
#include "driver/tuning_exports.h"

#include <cstdio>

#include "compiler/compilation.h"
#include "compiler/declarations.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "driver/output_checks.h"
#include "files/atomic_file.h"

namespace kvar {

namespace {

// Converts the period from pitch units: dividing by kUnitsPerSemitone gives semitones, and 100
// cents make each one, so minus twelve semitones reads "-1200.000". The cast comes before the
// multiplication so that the product is formed in double and cannot overflow int32_t.
std::string PeriodCents(int32_t period) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                static_cast<double>(period) * 100.0 / static_cast<double>(kUnitsPerSemitone));
  return text;
}

// Tells why a format could not hold the tone system, after "Saving ...".
void TellRefusal(const ToneSystemExport& source, ExportRefusal refusal,
                 const MessageCatalogue& messages, std::ostream& echo) {
  // Only the refusal's reason is written here; the caller has already written the "Saving" line
  // and counts the failure itself.
  switch (refusal) {
    case ExportRefusal::PeriodNotAbove0:
      messages.Write(echo, DriverMessage::ExportPeriodNotAbove0,
                     {source.name, PeriodCents(source.tones.period)});
      break;
    case ExportRefusal::NoTone:
      messages.Write(echo, DriverMessage::ExportNoTone, {source.name});
      break;
    case ExportRefusal::ProgramOutOfRange:
      messages.Write(echo, DriverMessage::ExportProgramOutOfRange,
                     {source.name, std::to_string(source.program)});
      break;
    case ExportRefusal::None:
      break;
  }
}

}  // namespace

bool DeclaredToneSystemExports(Compilation& compilation, const std::string& tuningFile,
                               const MessageCatalogue& messages, std::ostream& echo,
                               std::vector<ToneSystemExport>& exports) {
  bool all = true;
  int program = 0;
  // The program number advances in the loop header, so a declaration skipped by continue still
  // uses up its number: if the second of three fails, the other two keep 0 and 2.
  for (ToneSystemDecl* t = compilation.tone_system_decls; t != nullptr; t = t->next, ++program) {
    ToneSystemExport item;
    item.name = t->name;
    item.origin = tuningFile;
    item.program = program;
    // A place without a name adds an empty string instead of being skipped, so that an index into
    // toneNames stays the position of the place.
    for (ToneDecl* place = t->tones; place != nullptr; place = place->next)
      item.toneNames.push_back(place->name ? place->name : "");
    // A CompilerError costs only this tone system: its message follows the name, the item is
    // dropped before push_back, and the loop goes on.
    try {
      item.tones = tone_system_of(compilation, t);
    } catch (const CompilerError& error) {
      echo << "\nTone system " << t->name << ": ";
      messages.WriteCompilerError(echo, error);
      echo << "\n";
      all = false;
      continue;
    }
    exports.push_back(item);
  }
  return all;
}

ToneSystemExport FileToneSystemExport(const std::string& file, const ToneSystem& tones) {
  ToneSystemExport item;
  // Without a slash the name starts at 0, otherwise just behind the last one:
  // "scales/meantone.scl" gives "meantone.scl".
  std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  std::string::size_type dot = name.rfind('.');
  // Only the last extension goes, so "a.b.scl" becomes "a.b"; a name whose only dot comes first
  // stays whole, as cutting there would leave it empty.
  item.name = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  item.origin = file;
  item.tones = tones;
  return item;
}

bool WriteTuningExports(const CommandLine& line, const std::string& tuningFile,
                        const std::vector<ToneSystemExport>& exports,
                        const MessageCatalogue& messages, std::ostream& echo) {
  // Having nothing to export is a warning and no failure: the loops below do not run and the
  // result stays true.
  if (exports.empty() && !line.Exports.empty()) messages.Write(echo, DriverMessage::ExportNothing);
  bool all = true;
  for (const ToneSystemExport& source : exports) {
    for (TuningFormat format : line.Exports) {
      TuningExport result = ExportToneSystem(source, format);
      if (result.refusal != ExportRefusal::None) {
        // A refusal ends the format before the loop over its files, so the "Saving" line is
        // written here, with the format's name in place of an extension.
        messages.Write(echo, DriverMessage::Saving,
                       {ExportFileName(line, tuningFile, source.name, TuningFormatName(format))});
        TellRefusal(source, result.refusal, messages, echo);
        all = false;
        continue;
      }
      // One format may make several files, as Scala does with .scl and .kbm. Each is checked and
      // written on its own, so a .scl that would replace an input does not keep its .kbm from
      // being written.
      for (const ExportedFile& file : result.files) {
        const std::string name = ExportFileName(line, tuningFile, source.name, file.extension);
        messages.Write(echo, DriverMessage::Saving, {name});
        // This must come before the write, which would otherwise put the export in the input's
        // place.
        if (ReplacesAnInput(name, "", line, messages, echo)) {
          all = false;
          continue;
        }
        WriteFailure failure;
        if (!WriteFileAtomically(name, file.bytes, &failure)) {
          TellNotWritten(name, failure, messages, echo);
          all = false;
          continue;
        }
        messages.Write(echo, DriverMessage::StepDone);
      }
      // The key warnings concern the format as a whole, so they come once, after its files, under
      // the first file's name. This relies on a result without refusal holding at least one file.
      const std::string shown =
          ExportFileName(line, tuningFile, source.name, result.files.front().extension);
      if (!result.keysWithoutTone.empty())
        messages.Write(echo, DriverMessage::ExportKeysWithoutTone,
                       {shown, KeyList(result.keysWithoutTone)});
      if (!result.keysOutOfRange.empty())
        messages.Write(echo, DriverMessage::ExportKeysOutOfRange,
                       {shown, KeyList(result.keysOutOfRange)});
    }
  }
  return all;
}

bool ExportTuning(const CommandLine& line, Compilation& compilation, const ScalaRunTuning* scale,
                  const MessageCatalogue& messages, std::ostream& echo) {
  std::vector<ToneSystemExport> exports;
  // A scale or tuning file gives exactly one tone system, already made, so the compilation is not
  // consulted on this path.
  if (scale) {
    exports.push_back(FileToneSystemExport(line.KlgFile, scale->toneSystem));
    return WriteTuningExports(line, line.KlgFile, exports, messages, echo);
  }
  const std::string program = ExtCheck(line.KlgFile, "klg");
  bool all = DeclaredToneSystemExports(compilation, program, messages, echo, exports);
  // The write stands left of && so that it runs even when a declaration has failed; the other way
  // round, a false all would skip the tone systems that can be written.
  return WriteTuningExports(line, program, exports, messages, echo) && all;
}

}  // namespace kvar
