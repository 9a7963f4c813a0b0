// The language and charset of the messages, chosen once per run from the
// locale, and the driver's own texts in both languages.
//
// The locale is read from the environment, as command-line tools do: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty. Its
// language (the part before "_", "." or "@") picks the texts: German for
// "de" and for the C and POSIX locales (and when nothing is set), English
// for every other language. Its charset (after ".") picks the encoding:
// UTF-8 for "UTF-8" or "utf8" in any case, C.UTF-8 included, Latin-1
// otherwise. Nothing here asks the C library, so a locale that is not
// installed works all the same. Under LC_ALL=C the texts and bytes are
// exactly those of the German set, which keeps the program's older output.
//
// Every text is a {German, English} pair in one table by DriverMessage;
// the German set keeps the program's established texts (its progress lines
// were always English). Texts are Latin-1 and may hold the placeholders
// %1 to %9, which Write fills with its arguments verbatim, and %0, the
// place of the message (messages/message.h) that the text frames. Every
// layer's messages are written here too, in the run's language, with their
// place in their table's form.
#pragma once

#include <initializer_list>
#include <ostream>
#include <string>

#include "compiler/messages.h"
#include "engine/performance.h"

namespace kvar {

enum class Language { German, English };
enum class Charset { Latin1, Utf8 };

struct MessageLocale {
  Language language = Language::German;
  Charset charset = Charset::Latin1;
};

// The locale named by the three variables' values (nullptr when not set).
MessageLocale LocaleFromValues(const char* lcAll, const char* lcMessages, const char* lang);
// The locale of this process's environment.
MessageLocale LocaleFromEnvironment();

// The driver's texts, by name.
enum class DriverMessage {
  Banner,
  Help,                     // %1: where the guide to the tuning language is
  Version,                  // --version alone
  WarningOptionAsKeys,      // %1: the argument
  WarningOptionAsFile,      // %1: the argument
  WarningUnknownOption,     // %1: the argument
  WarningOptionNeedsValue,  // %1: the argument
  WarningBadBendRange,      // %1: the argument
  ReadingTuning,            // %1: the tuning file
  ReadingScala,             // %1: the Scala scale named as the tuning
  ScalaMapping,             // %1: its mapping file, %2: the places
  ScalaNoMapping,           // %1: the places
  DeclarationCounts,        // %1..%6: logics, tones, retunings, tone systems, intervals, characters
  GeneratingTables,
  CompileSucceeded,
  CompileFailed,  // before the compiler's message
  ReadingScore,   // %1: the score file
  StepDone,
  ScoreError,         // %1: the error number, %0: the error
  ScoreErrorLine,     // %1: line, %2: column from 0, %3: from 1; the line follows
  ScoreWarning,       // %1: line, %2: column from 0, %3: the note name, %4: column from 1
  ReadingMusicXml,    // %1: the score file
  MusicXmlRefused,    // %0: the reader's message, with its line and column
  MusicXmlWarning,    // %0: the reader's warning, with its line and column
  CannotRead,         // %1: the score file
  CannotReadBecause,  // %1: the score file, %2: the system's reason
  Translating,
  Saving,                   // %1: the file written
  OutputIsInput,            // %1: the output file, %2: the input file it is
  CannotWrite,              // %1: the file
  CannotWriteBecause,       // %1: the file, %2: the system's reason
  ReportNotWritten,         // %1: the report file
  ReportNotWrittenBecause,  // %1: the report file, %2: the system's reason
  ReportIsInput,            // %1: the report file, %2: the input file it is
  ReportNotCreated,         // %1: the report file
  OutOfMemory,
  ReadingMidi,           // %1: the MIDI file
  MidiError,             // %1: the byte offset, %0: what is wrong there
  MidiWarning,           // %1: the warning
  RenderingWav,          // %1: the WAV file
  WavProgress,           // %1: percent rendered
  WavNoFluidSynth,       // %1: the package to install
  WavNoLibrary,          // %1: the FluidSynth library, %2: the package to install
  WavNoSoundFont,        // %1: the sound font file, %2: the package to install
  WavBadSoundFont,       // %1: the sound font file
  WavFailed,             // %1: the WAV file
  WavSoundFontNotAFile,  // %1: the sound font, %2: what it is (a folder, a FIFO, ...)
  WavTooLong,            // %1: the WAV file, %2: the longest time a WAV file holds
  WavTooManyTicks,       // %1: the WAV file, %2: the last tick FluidSynth counts
  MidiTooLong,           // %1: the MIDI file, %2: its last tick, %3: that in quarter notes
  NotesOutOfRange,       // %1: the notes written silent, %2: the time of the first

  // The tuning files other programs read and write.
  WarningUnknownExportFormat,  // %1: the format named in /export=
  ReadingAnaMark,              // %1: the AnaMark tuning (.tun) named as the tuning
  AnaMarkPlaces,               // %1: the places of its tone system
  ScalaReferencePitch,         // %1: the key of an .ascl's reference pitch, %2: its Hz, %3: places
  AnaMarkIgnoresMapping,       // %1: the mapping named by /kbm=
  ExportKeysWithoutTone,       // %1: the file written, %2: the keys written equal-tempered
  ExportKeysOutOfRange,        // %1: the file written, %2: the keys written at the nearest pitch
  ExportPeriodNotAbove0,       // %1: the tone system, %2: its period in cents
  ExportNoTone,                // %1: the tone system
  ExportProgramOutOfRange,     // %1: the tone system, %2: its tuning program
  ExportNothing,               // the tuning has no tone system to write
  NotesBeyondOctaves,          // %1: the part, %2: its first measure concerned, %3: the notes
  OutputOfAnotherScore,        // %1: an output of the run, %2: the other score file that writes it
  MidiTrackTooLong,            // %1: the MIDI file
  WavTrackTooLong,             // %1: the WAV file
  NotesShareChannel,  // %1: the notes sharing a MIDI channel, %2: the time of the first, %3: cents
  NoLogicStarted,     // %1: the keys that start the logics
  NoLogicStartedNoKeys,  // no key starts a logic

  // A folder as the score, and the statistics.
  WarningBadJobs,           // %1: the argument
  WarningStatsTableFormat,  // %1: the argument
  FolderScores,             // %1: the folder, %2: scores, %3: other files, %4: jobs
  FolderOutNotAFolder,      // %1: the path /out= names
  FolderNotRead,            // %1: the folder, %2: the system's reason
  FolderSameOutput,         // %1: the score left out, %2: the output, %3: the score that writes it
  FolderOutputIsScore,      // %1: the score left out, %2: its output, a score of the folder
  FolderProgress,           // %1: scores done, %2: of all, %3: failed, %4: the time left
  FolderStopping,           // the first interrupt
  FolderFailedScore,        // %1: the score refused
  FolderFailedWrite,        // %1: the score an output of which was not written
  FolderFailedMemory,       // %1: the score that ran out of memory
  FolderSummary,            // %1: converted, %2: scores, %3: failed, %4..%6: of them refused,
                            // not written, out of memory; %7: other files skipped, %8: scores
                            // left out for their outputs
  FolderInterrupted,        // %1: scores begun, %2: scores not begun
  LiveNotBuilt,             // /live in a kvar built without JACK

  Count  // number of texts, not a text
};

// The table itself, for the test that every text has both languages.
extern const MessageTexts DriverTexts[static_cast<int>(DriverMessage::Count)];

class MessageCatalogue {
 public:
  explicit MessageCatalogue(MessageLocale locale) : locale_(locale) {}

  MessageLocale locale() const { return locale_; }
  Language language() const { return locale_.language; }

  // The text of id in the chosen language, with its placeholders.
  const char* Text(DriverMessage id) const;

  // Writes the text of id with %1.. filled from arguments (verbatim).
  void Write(std::ostream& out, DriverMessage id,
             std::initializer_list<std::string> arguments = {}) const;
  // The same with %0 the message it frames.
  void Write(std::ostream& out, DriverMessage id, std::initializer_list<std::string> arguments,
             const Message& message) const;

  // Writes a message of any layer in the chosen language: its place as its
  // table shows it, its text, and its detail.
  void WriteMessage(std::ostream& out, const Message& message) const;
  // The same as a text (Latin-1; what came from the input as it was).
  std::string TextOf(const Message& message) const;

  // Writes the message of a compiler error in the chosen language.
  void WriteCompilerError(std::ostream& out, const CompilerError& error) const {
    WriteMessage(out, error.message());
  }

  // After a performance: the warning that notes were written silent because
  // their pitch left the pitch scale, when there are any.
  void WriteNotesOutOfRange(std::ostream& out, const NotesOutOfRange& notes) const;

 private:
  MessageLocale locale_;
};

}  // namespace kvar
