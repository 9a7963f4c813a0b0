// The message catalogue: the locale read from three environment variables,
// the driver's texts in both languages, and the writing of a text with its
// arguments. Literal text goes through the stream (and so through its
// Latin-1 to UTF-8 conversion where there is one); arguments are file names
// and identifiers as the user typed them and are written verbatim.
#include "driver/message_catalogue.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/messages.h"
#include "driver/message_stream.h"
#include "guido/scanner.h"

namespace kvar {

// clang-format off
const MessageTexts DriverTexts[static_cast<int>(DriverMessage::Count)] = {
    /* Banner */
    {"Kvar Version 0.60 - microtonal retuning of GUIDO scores\n",
     "Kvar Version 0.60 - microtonal retuning of scores\n"},
    /* Help */
    {"for more information see: man kvar, and the guide\n"
     "  %1\n"
     "Usage: kvar klgfile[.klg] scorefile[.gmn] [InitKeys] [options]\n"
     "       kvar klgfile[.klg] /table | /svg\n"
     "  klgfile    Klangor file as used for Klangor II, Extension .klg,\n"
     "             or a Scala scale (.scl)\n"
     "  scorefile  Music file: GUIDO Music Notation (.gmn), MusicXML\n"
     "             (.musicxml, .xml, .mxl) or a Standard MIDI File (.mid)\n"
     "  InitKeys   Sequenz of computer keys as input for instrument 0\n"
     "             (to force tonsystems instead of logics use leading \"&\")\n"
     "  Options:\n"
     "    /silent  Convert with no echo at all\n"
     "    /report  Report into file kvar.rep\n"
     "    /help    Shows this help screen (also -h, --help)\n"
     "    --version  Shows the version\n"
     "    /guido   Read the score in the full GUIDO syntax\n"
     "    /midi    Also write a MIDI file (.mid) of the performance\n"
     "    /table   Print the tone systems as tables (no scorefile needed)\n"
     "    /svg     Draw the retuning as an SVG picture (no scorefile: the tone systems)\n"
     "    /kbm=FILE  Keyboard mapping for a Scala scale (.scl) as klgfile\n"
     "    /out=PATH  Write the output to the file PATH, or into the folder PATH/\n"
     "    /cents   MusicXML: show each note's deviation in cents under it\n"
     "    /bend    MIDI file as scorefile: retune by pitch bend, not tuning messages\n"
     "    /mts     /midi writes MIDI tuning messages instead of pitch bend\n"
     "    /wav     Also render the performance to a WAV file (.kvar.wav)\n"
     "    /soundfont=FILE  Sound font for /wav\n",
     "Documentation: man kvar, and the guide\n"
     "  %1\n"
     "Usage: kvar tuning[.klg] score[.gmn] [keys] [options]\n"
     "       kvar tuning[.klg] /table | /svg\n"
     "  tuning     the tuning program in Klangor (extension .klg), or a Scala\n"
     "             scale (.scl)\n"
     "  score      the score: GUIDO Music Notation (.gmn), MusicXML (.musicxml,\n"
     "             .xml, .mxl) or a Standard MIDI File (.mid); the retuned score\n"
     "             is written beside it (score.gmm, score.kvar.musicxml,\n"
     "             score.kvar.mid)\n"
     "  keys       computer keys played on instrument 0 before the score begins\n"
     "             (a key after \"&\" plays an instruction of the active logic)\n"
     "  Options:\n"
     "    /silent    print nothing\n"
     "    /report    write these messages into the file kvar.rep instead\n"
     "    /help      show this help (also -h, --help)\n"
     "    --version  show the version\n"
     "    /guido     read the score in the full GUIDO syntax\n"
     "    /midi      also write a MIDI file (.mid) of the performance\n"
     "    /table     print the tone systems as tables (no score needed)\n"
     "    /svg       draw the retuning as a picture, score.kvar.svg; without a score\n"
     "               the tone systems, tuning.kvar.svg\n"
     "    /kbm=FILE  the keyboard mapping of a Scala scale (.scl) named as the tuning\n"
     "    /out=PATH  write the result to the file PATH, or into the folder PATH/\n"
     "    /cents     MusicXML: show each note's deviation in cents under it\n"
     "    /bend      for a MIDI file as the score: retune by pitch bend, not tuning messages\n"
     "    /mts       the /midi file in MIDI tuning messages instead of pitch bend\n"
     "    /wav       also render the performance to a WAV file (.kvar.wav)\n"
     "    /soundfont=FILE  the sound font for /wav\n"},
    /* Version */
    {"Kvar Version 0.60\n", "Kvar Version 0.60\n"},
    /* WarningOptionAsKeys */
    {"Warnung: %1 ist keine Option; es wird als Tasten gespielt\n",
     "Warning: %1 is not an option; it is played as keys\n"},
    /* WarningOptionAsFile */
    {"Warnung: %1 ist keine Option; es wird als Dateiname gelesen\n",
     "Warning: %1 is not an option; it is read as a file name\n"},
    /* WarningUnknownOption */
    {"Warnung: unbekannte Option %1 wird ignoriert\n",
     "Warning: unknown option %1 ignored\n"},
    /* WarningOptionNeedsValue */
    {"Warnung: %1 braucht einen Wert nach \"=\" und wird ignoriert\n",
     "Warning: %1 needs a value after \"=\"; ignored\n"},
    /* ReadingTuning */
    {"Klangor parsing file: %1\n",
     "Reading the tuning %1\n"},
    /* ReadingScala */
    {"Scala reading file: %1\n",
     "Reading the Scala scale %1\n"},
    /* ScalaMapping */
    {"  mapping: %1\n  places: %2\n\n",
     "  mapping: %1\n  places: %2\n\n"},
    /* ScalaNoMapping */
    {"  mapping: none (degree 0 on key 60 at 261.6256 Hz)\n  places: %1\n\n",
     "  mapping: none (degree 0 on key 60, c0, at 261.6256 Hz)\n  places: %1\n\n"},
    /* DeclarationCounts */
    {"  logics: %1\n  tones: %2\n  tunes: %3\n  tone systems: %4\n  intervalls; %5\n  read chars: %6\n\n",
     "  logics: %1\n  tones: %2\n  retunings: %3\n  tone systems: %4\n  intervals: %5\n  characters read: %6\n\n"},
    /* GeneratingTables */
    {"Generating tables\n",
     "Building the tuning tables\n"},
    /* CompileSucceeded */
    {"Translation successful !\nNo error occured !\n",
     "The tuning compiled without errors.\n"},
    /* CompileFailed */
    {"Translation interrupted !\nError: ",
     "The tuning did not compile.\nError: "},
    /* ReadingScore */
    {"GSP parsing file: %1 ...",
     "Reading the score %1 ..."},
    /* StepDone */
    {" OK\n",
     " OK\n"},
    /* ScoreError */
    {"\n  Parsing interupted !\n  ErrorNr: %1 - ",
     "\n  The score could not be read.\n  Error %1: "},
    /* ScoreErrorLine */
    {"\n  Line: %1, %2\n  ",
     "\n  Line %1, column %3:\n  "},
    /* ScoreWarning */
    {"  Warning: line %1, %2: unknown note name \"%3\" is read as a rest\n",
     "  Warning: line %1, column %4: the note name \"%3\" is unknown; it is played as a rest\n"},
    /* ReadingMusicXml */
    {"MusicXML parsing file: %1 ...",
     "Reading the MusicXML score %1 ..."},
    /* MusicXmlRefused */
    {" failed !\n  %1\n",
     " failed.\n  %1\n"},
    /* MusicXmlWarning */
    {"  Warning: %1\n",
     "  Warning: %1\n"},
    /* CannotRead */
    {" failed !\n  Cannot read the file %1\n",
     " failed.\n  The file %1 could not be read.\n"},
    /* Translating */
    {"Translating ...",
     "Playing the score through the tuning ..."},
    /* Saving */
    {"Saving %1 ...",
     "Writing %1 ..."},
    /* OutputIsInput */
    {" failed !\n  The output file %1 is the input file %2; it was not overwritten\n",
     " failed.\n  The output file %1 is the input file %2; it was left unchanged.\n"},
    /* CannotWrite */
    {" failed !\n  Cannot write the file %1\n",
     " failed.\n  The file %1 could not be written.\n"},
    /* CannotWriteBecause */
    {" failed !\n  Cannot write the file %1: %2\n",
     " failed.\n  The file %1 could not be written: %2.\n"},
    /* ReportNotWritten */
    {"kvar: could not write the report file %1\n",
     "kvar: the report file %1 could not be written\n"},
    /* ReportNotWrittenBecause */
    {"kvar: could not write the report file %1: %2\n",
     "kvar: the report file %1 could not be written: %2\n"},
    /* ReportIsInput */
    {"kvar: the report file %1 is the input file %2; it was not overwritten\n",
     "kvar: the report file %1 is the input file %2; it was left unchanged\n"},
    /* ReportNotCreated */
    {"kvar: cannot create the report file %1\n",
     "kvar: the report file %1 could not be created\n"},
    /* OutOfMemory */
    {"kvar: out of memory\n",
     "kvar: there is not enough memory for this run\n"},
    /* ReadingMidi */
    {"MIDI reading file: %1 ...",
     "Reading the MIDI file %1 ..."},
    /* MidiError */
    {"\n  Reading interrupted !\n  Byte %1: %2\n",
     "\n  The MIDI file could not be read.\n  At byte %1: %2.\n"},
    /* MidiWarning */
    {"  Warning: %1\n",
     "  Warning: %1\n"},
    /* RenderingWav */
    {"Rendering %1 ...",
     "Rendering the audio file %1 ..."},
    /* WavProgress */
    {"\r  %1 %",
     "\r  %1 %"},
    /* WavNoFluidSynth */
    {" failed !\n  This kvar was built without FluidSynth: install %1 and build it again\n",
     " failed.\n  This kvar was built without FluidSynth: install %1 and build it again.\n"},
    /* WavNoLibrary */
    {" failed !\n  Cannot load the FluidSynth library %1: install %2\n",
     " failed.\n  The FluidSynth library %1 could not be loaded: install %2.\n"},
    /* WavNoSoundFont */
    {" failed !\n  No sound font %1: install %2 or name one with /soundfont=FILE\n",
     " failed.\n  There is no sound font %1: install %2 or name one with /soundfont=FILE.\n"},
    /* WavBadSoundFont */
    {" failed !\n  FluidSynth cannot load the sound font %1\n",
     " failed.\n  FluidSynth could not load the sound font %1.\n"},
    /* WavFailed */
    {" failed !\n  Cannot render the file %1\n",
     " failed.\n  The file %1 could not be rendered.\n"},
    /* WavSoundFontNotAFile */
    {" failed !\n  Der Soundfont %1 ist %2, keine gew\xF6hnliche Datei\n",
     " failed.\n  The sound font %1 is %2, not a regular file.\n"},
    /* WavTooLong */
    {" failed !\n  Die Audiodatei %1 wird nicht geschrieben: sie w\xE4re l\xE4nger als %2, "
     "mehr als eine WAV-Datei fasst\n",
     " failed.\n  The audio file %1 was not written: it would last longer than %2, more than "
     "a WAV file holds.\n"},
    /* WavTooManyTicks */
    {" failed !\n  Die Audiodatei %1 wird nicht geschrieben: ihre MIDI-Datei hat Ereignisse "
     "nach Tick %2, weiter als FluidSynth z\xE4hlt\n",
     " failed.\n  The audio file %1 was not written: its MIDI file has events past tick %2, "
     "farther than FluidSynth counts.\n"},
    /* MidiTooLong */
    {" failed !\n  Die MIDI-Datei %1 wird nicht geschrieben: sie h\xE4tte Ereignisse nach "
     "Tick %2 (%3 Viertel), weiter als MIDI-Programme z\xE4hlen\n",
     " failed.\n  The MIDI file %1 was not written: it would have events past tick %2 (%3 "
     "quarter notes), farther than MIDI programs count.\n"},
    /* NotesOutOfRange */
    {"  Warnung: die Tonh\xF6he verlie\xDF bei %2 Ganzen den Bereich von 128 Halbt\xF6nen um Taste 0; "
     "stumm geschriebene Noten: %1\n",
     "  Warning: the pitch left the range of 128 semitones around key 0 at %2 whole notes; "
     "notes written silent: %1\n"},
    /* OutputOfAnotherScore */
    {"  Warnung: auch %2 im selben Ordner wird als %1 geschrieben; der sp\xE4tere Lauf ersetzt "
     "die Datei des fr\xFCheren (/out= beh\xE4lt beide)\n",
     "  Warning: %2 in the same folder is written as %1 too; the later run replaces the earlier "
     "one's file (/out= keeps both)\n"},
    /* MidiTrackTooLong */
    {" failed !\n  Die MIDI-Datei %1 wird nicht geschrieben: eine ihrer Spuren w\xE4re 4 GB lang "
     "oder l\xE4nger, mehr als eine MIDI-Datei angeben kann\n",
     " failed.\n  The MIDI file %1 was not written: one of its tracks would be 4 GB or longer, "
     "more than a MIDI file can state.\n"},
    /* WavTrackTooLong */
    {" failed !\n  Die Audiodatei %1 wird nicht geschrieben: eine Spur ihrer MIDI-Datei w\xE4re "
     "4 GB lang oder l\xE4nger, mehr als eine MIDI-Datei angeben kann\n",
     " failed.\n  The audio file %1 was not written: a track of its MIDI file would be 4 GB or "
     "longer, more than a MIDI file can state.\n"},
};
// clang-format on

namespace {

std::string Lower(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Writes format with its placeholders filled: %1 to %9 name an argument by
// position, %s and %d take the next one, %% is a percent sign.
void WriteFormatted(std::ostream& out, const char* format,
                    const std::vector<std::string>& arguments) {
  std::size_t next = 0;
  const char* literal = format;
  auto flush = [&](const char* end) { out.write(literal, end - literal); };
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || p[1] == '\0') continue;
    flush(p);
    char kind = *++p;
    literal = p + 1;
    std::size_t index;
    if (kind >= '1' && kind <= '9') {
      index = static_cast<std::size_t>(kind - '1');
    } else if (kind == 's' || kind == 'd') {
      index = next++;
    } else {
      out << kind;  // "%%", or a stray "%" followed by its character
      continue;
    }
    if (index < arguments.size()) out << Verbatim{arguments[index]};
  }
  flush(literal + std::char_traits<char>::length(literal));
}

}  // namespace

MessageLocale LocaleFromValues(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* chosen = nullptr;
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value && *value) {
      chosen = value;
      break;
    }
  }
  MessageLocale locale;
  if (!chosen) return locale;  // nothing set: the C locale
  std::string name = chosen;
  std::string::size_type end = name.find_first_of("_.@");
  std::string language = Lower(name.substr(0, end));
  if (language != "c" && language != "posix" && language != "de")
    locale.language = Language::English;
  std::string::size_type dot = name.find('.');
  if (dot != std::string::npos) {
    std::string charset = Lower(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    if (charset == "utf-8" || charset == "utf8") locale.charset = Charset::Utf8;
  }
  return locale;
}

MessageLocale LocaleFromEnvironment() {
  return LocaleFromValues(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const char* MessageCatalogue::Text(DriverMessage id) const {
  const MessageTexts& texts = DriverTexts[static_cast<int>(id)];
  return locale_.language == Language::English ? texts.english : texts.german;
}

void MessageCatalogue::WriteNotesOutOfRange(std::ostream& out, const NotesOutOfRange& notes) const {
  if (notes.count > 0)
    Write(out, DriverMessage::NotesOutOfRange, {std::to_string(notes.count), notes.first.text()});
}

void MessageCatalogue::Write(std::ostream& out, DriverMessage id,
                             std::initializer_list<std::string> arguments) const {
  WriteFormatted(out, Text(id), std::vector<std::string>(arguments));
}

void MessageCatalogue::WriteCompilerError(std::ostream& out, const CompilerError& error) const {
  if (!error.fromTable()) {
    if (error.englishFormat().empty()) {
      out << error.what();  // made with its own text alone
    } else {
      bool english = locale_.language == Language::English;
      WriteFormatted(out, (english ? error.englishFormat() : error.germanFormat()).c_str(),
                     error.arguments());
    }
    return;
  }
  if (error.nr() < 0 || error.nr() >= kErrorTextCount) {
    out << error.what();
    return;
  }
  const MessageTexts& texts = kErrorTexts[error.nr()];
  if (locale_.language == Language::German) {
    // Exactly the established text (fatal_message).
    WriteFormatted(out, texts.german, error.arguments());
    return;
  }
  WriteFormatted(out, texts.english, error.arguments());
  if (error.declarationLine() > 0) out << " (line " << error.declarationLine() << ")";
}

const char* MessageCatalogue::ScannerErrorText(int nr) const {
  if (nr < 0 || nr >= ReaderErrorCount) return "";
  return locale_.language == Language::English ? ReaderErrorText[nr].english
                                               : ReaderErrorText[nr].german;
}

}  // namespace kvar
