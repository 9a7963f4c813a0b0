// The compile step. A compile starts from an empty syntax arena and a reset
// lexer, runs the whole compile sequence (parse, defaults, evaluation,
// checks), reads the Scala files that tone systems name, prints the
// declaration counts and generates the retuning tables.
// Every compiler error is fatal and arrives here as one CompilerError, thrown
// from wherever the compiler found it; the compile is then abandoned and its
// message printed in the language of the run. Whatever the failed compile
// left in the arena is released by the next compile.
#include "driver/compile_step.h"

#include <memory>

#include "compiler/arena.h"
#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/lexer.h"
#include "compiler/messages.h"
#include "compiler/table_generator.h"
#include "driver/echo.h"
#include "driver/message_stream.h"
#include "driver/pictures.h"
#include "driver/scala_tuning.h"
#include "writers/out_table.h"

namespace kvar {

std::unique_ptr<RetuningTables> KvarCompile(Compilation& compilation, const std::string& fileName,
                                            const MessageCatalogue& messages, std::ostream& echo,
                                            std::vector<std::string>* scalaFiles) {
  std::unique_ptr<RetuningTables> tables;
  std::vector<std::string> scalaRead;
  try {
    release_syntax_arena(compilation);
    reset_lexer(compilation);
    messages.Write(echo, DriverMessage::ReadingTuning, {fileName});
    compile_tuning_program(compilation, fileName.c_str());
    // Scala files named by tone systems are read once the program is known
    // to be sound, relative to the tuning file's folder.
    ReadScalaToneSystems(compilation, fileName, scalaFiles ? *scalaFiles : scalaRead);
    messages.Write(echo, DriverMessage::DeclarationCounts,
                   {std::to_string(logic_count(compilation.logic_decls)),
                    std::to_string(tone_count(compilation.tone_decls)),
                    std::to_string(retuning_count(compilation.retuning_decls)),
                    std::to_string(tone_system_count(compilation.tone_system_decls)),
                    std::to_string(interval_count(compilation.interval_decls)),
                    std::to_string(compilation.characters_read)});
    messages.Write(echo, DriverMessage::GeneratingTables);
    tables = generate_retuning_tables(compilation);
  } catch (const CompilerError& error) {
    messages.Write(echo, DriverMessage::CompileFailed);
    messages.WriteCompilerError(echo, error);
    echo << "\n";
    return nullptr;
  }
  messages.Write(echo, DriverMessage::CompileSucceeded);
  return tables;
}

void PrintDeclaredToneSystems(Compilation& compilation, std::ostream& out,
                              const MessageCatalogue& messages) {
  // The tables are written as they are; only the message in place of one is
  // a text of ours, converted where the charset is UTF-8.
  std::unique_ptr<Utf8MessageStream> utf8;
  if (messages.locale().charset == Charset::Utf8) utf8 = std::make_unique<Utf8MessageStream>(out);
  std::ostream& text = utf8 ? *utf8 : out;
  for (ToneSystemDecl* t = compilation.tone_system_decls; t != nullptr; t = t->next) {
    std::string title = t->name;
    if (t->scala != nullptr && t->scala->source != nullptr)
      title += std::string(" (") + t->scala->source + ")";
    try {
      PrintToneSystemTable(out, title, tone_system_of(compilation, t), NoteNamingFor(messages));
    } catch (const CompilerError& error) {
      out << "\nTone system " << title << ": ";
      messages.WriteCompilerError(text, error);
      out << "\n";
    }
  }
}

}  // namespace kvar
