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
     "       kvar klgfile[.klg] /table | /svg | /export=FORMATS\n"
     "       kvar klgfile[.klg] /live [InitKeys] [/from=PORT] [/to=PORT] [/record=FILE.mid]\n"
     "  klgfile    Klangor file as used for Klangor II, Extension .klg,\n"
     "             or a Scala scale (.scl, .ascl) or AnaMark tuning (.tun)\n"
     "  scorefile  Music file: GUIDO Music Notation (.gmn), MusicXML\n"
     "             (.musicxml, .xml, .mxl) or a Standard MIDI File (.mid),\n"
     "             or a folder: all such files in it and its subfolders\n"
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
     "    /export=FORMATS  Write the tone systems as scl (with kbm), tun, ascl, syx\n"
     "    /out=PATH  Write the output to the file PATH, or into the folder PATH/\n"
     "    /cents   MusicXML: show each note's deviation in cents under it\n"
     "    /semitones  MusicXML: whole semitones in <alter>, the cents under each note\n"
     "    /bend    MIDI file as scorefile: retune by pitch bend, not tuning messages\n"
     "    /mts     /midi writes MIDI tuning messages instead of pitch bend\n"
     "    /mpe     MIDI output as an MPE zone (channel 1, members 2 to 16)\n"
     "    /bendrange=N  Pitch bend range in semitones (12, with /mpe 2)\n"
     "    /wav     Also render the performance to a WAV file (.kvar.wav)\n"
     "    /soundfont=FILE  Sound font for /wav\n"
     "    /stats   Write the statistics of the tuning (.kvar.json)\n"
     "    /stats=FILE  Also one table of all scores (FILE.csv or FILE.jsonl)\n"
     "    /jobs=N  Folder as scorefile: N scores at a time (default: processors)\n"
     "    /live    Play live through JACK: MIDI in, retuned MIDI out (/bend: pitch bend)\n"
     "    /from=PORT, /to=PORT  /live: connect the JACK ports PORT to input, output\n"
     "    /record=FILE.mid  /live: record what came in and went out\n",
     "Documentation: man kvar, and the guide\n"
     "  %1\n"
     "Usage: kvar tuning[.klg] score[.gmn] [keys] [options]\n"
     "       kvar tuning[.klg] /table | /svg | /export=FORMATS\n"
     "       kvar tuning[.klg] /live [keys] [/from=PORT] [/to=PORT] [/record=FILE.mid]\n"
     "  tuning     the tuning program in Klangor (extension .klg), a Scala\n"
     "             scale (.scl, .ascl) or an AnaMark tuning (.tun)\n"
     "  score      the score: GUIDO Music Notation (.gmn), MusicXML (.musicxml,\n"
     "             .xml, .mxl) or a Standard MIDI File (.mid); the retuned score\n"
     "             is written beside it (score.gmm, score.kvar.musicxml,\n"
     "             score.kvar.mid); or a folder: every score in it and its\n"
     "             subfolders\n"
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
     "    /export=FORMATS  write each tone system as NAME.scl and NAME.kbm, .tun,\n"
     "               .ascl, .syx (FORMATS: scl,tun,ascl,syx; no score needed)\n"
     "    /out=PATH  write the result to the file PATH, or into the folder PATH/\n"
     "    /cents     MusicXML: show each note's deviation in cents under it\n"
     "    /semitones MusicXML: whole semitones in <alter>, the cents under each note\n"
     "    /bend      for a MIDI file as the score: retune by pitch bend, not tuning messages\n"
     "    /mts       the /midi file in MIDI tuning messages instead of pitch bend\n"
     "    /mpe       the MIDI outputs as an MPE zone (manager channel 1, members 2 to 16)\n"
     "    /bendrange=N  the bend range of pitch bend and MPE, N semitones (12; 2 with /mpe)\n"
     "    /wav       also render the performance to a WAV file (.kvar.wav)\n"
     "    /soundfont=FILE  the sound font for /wav\n"
     "    /stats     also write the statistics of the tuning, score.kvar.json\n"
     "    /stats=FILE  also one table of every score, FILE.csv or FILE.jsonl\n"
     "    /jobs=N    a folder as the score: N scores at a time (default: one a processor)\n"
     "    /live      play live through JACK: MIDI in, retuned MIDI out (/bend: by pitch bend)\n"
     "    /from=PORT, /to=PORT  /live: connect the JACK port PORT to the input, the output\n"
     "    /record=FILE.mid  /live: record what came in and what went out\n"},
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
    /* WarningBadBendRange */
    {"Warnung: %1 braucht eine ganze Zahl von 1 bis 96 (Halbt\xF6ne) und wird ignoriert\n",
     "Warning: %1 needs a whole number from 1 to 96 (semitones); ignored\n"},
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
    {"\n  Parsing interupted !\n  ErrorNr: %1 - %0",
     "\n  The score could not be read.\n  Error %1: %0"},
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
    {" failed !\n  %0\n",
     " failed.\n  %0\n"},
    /* MusicXmlWarning */
    {"  Warnung: %0\n",
     "  Warning: %0\n"},
    /* CannotRead */
    {" failed !\n  Cannot read the file %1\n",
     " failed.\n  The file %1 could not be read.\n"},
    /* CannotReadBecause */
    {" failed !\n  Cannot read the file %1: %2\n",
     " failed.\n  The file %1 could not be read: %2.\n"},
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
    {"\n  Reading interrupted !\n  Byte %1: %0\n",
     "\n  The MIDI file could not be read.\n  At byte %1: %0.\n"},
    /* MidiWarning */
    {"  Warning: %1\n",
     "  Warning: %1\n"},
    /* RenderingWav */
    {"Rendering %1 (Tonh\xF6hen auf 0,5 Cent genau) ...",
     "Rendering the audio file %1 (pitches within 0.5 cent) ..."},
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
    /* WarningUnknownExportFormat */
    {"Warnung: unbekanntes Exportformat %1 wird ignoriert (bekannt: scl, tun, ascl, syx)\n",
     "Warning: unknown export format %1 ignored (the formats: scl, tun, ascl, syx)\n"},
    /* ReadingAnaMark */
    {"AnaMark reading file: %1\n",
     "Reading the AnaMark tuning %1\n"},
    /* AnaMarkPlaces */
    {"  places: %1\n\n",
     "  places: %1\n\n"},
    /* ScalaReferencePitch */
    {"  mapping: none (@ABL REFERENCE_PITCH: key %1 at %2 Hz)\n  places: %3\n\n",
     "  mapping: none (@ABL REFERENCE_PITCH: key %1 at %2 Hz)\n  places: %3\n\n"},
    /* AnaMarkIgnoresMapping */
    {"  Warnung: eine AnaMark-Datei stimmt jede Taste selbst; /kbm=%1 wird ignoriert\n",
     "  Warning: an AnaMark file tunes every key itself; /kbm=%1 ignored\n"},
    /* ExportKeysWithoutTone */
    {"  Warnung: %1 kann keine Taste ohne Ton angeben; gleichstufig geschrieben: Tasten %2\n",
     "  Warning: %1 cannot say that a key has no tone; written equal-tempered: keys %2\n"},
    /* ExportKeysOutOfRange */
    {"  Warnung: %1 fasst Tonh\xF6hen von Taste 0 bis knapp unter Taste 128; auf die n\xE4" "chste "
     "geschrieben: Tasten %2\n",
     "  Warning: %1 holds pitches from key 0 to just below key 128; written at the nearest: "
     "keys %2\n"},
    /* ExportPeriodNotAbove0 */
    {" failed !\n  Das Tonsystem %1 hat die Periode %2 Cent; eine Scala-Tonleiter wiederholt "
     "sich nur aufw\xE4rts\n",
     " failed.\n  The tone system %1 has a period of %2 cents; a Scala scale repeats upwards "
     "only.\n"},
    /* ExportNoTone */
    {" failed !\n  Das Tonsystem %1 hat keinen Ton\n",
     " failed.\n  The tone system %1 has no tone.\n"},
    /* ExportProgramOutOfRange */
    {" failed !\n  Das Tonsystem %1 w\xE4re Stimmungsprogramm %2; ein Bulk Dump hat nur 0 bis 127\n",
     " failed.\n  The tone system %1 would be tuning program %2; a bulk dump has 0 to 127 only.\n"},
    /* ExportNothing */
    {"Warnung: kein Tonsystem zu exportieren\n",
     "Warning: there is no tone system to export\n"},
    /* NotesBeyondOctaves */
    {"  Warnung: Stimme %1 ab Takt %2: die Tonh\xF6he liegt au\xDF""erhalb der Oktaven 0 bis 9 "
     "von MusicXML (C0 bis B9); als Pausen geschriebene Noten: %3\n",
     "  Warning: part %1 from measure %2 on: the pitch lies outside MusicXML's octaves 0 to 9 "
     "(C0 to B9); notes written as rests: %3\n"},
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
    /* NotesShareChannel */
    {"  Warnung: kein MIDI-Kanal war frei; %1 Noten teilen einen Kanal mit anderen Noten, die "
     "erste bei %2 Ganzen (h\xF6" "chstens %3 Cent neben ihrer Tonh\xF6he)\n",
     "  Warning: no MIDI channel was free; %1 notes share a channel with other notes, the first "
     "at %2 whole notes (at most %3 cents from their pitch)\n"},
    /* NoLogicStarted */
    {"  Warnung: keine Logik wurde gestartet, die Stimmung blieb unver\xE4ndert; die Logiken "
     "starten mit den Tasten %1\n",
     "  Warning: no logic was started, so the tuning never changed; the logics start with the "
     "keys %1\n"},
    /* NoLogicStartedNoKeys */
    {"  Warnung: keine Logik wurde gestartet, die Stimmung blieb unver\xE4ndert; keine Taste "
     "startet eine Logik\n",
     "  Warning: no logic was started, so the tuning never changed; no key starts a logic\n"},
    /* WarningBadJobs */
    {"Warnung: %1 wird ignoriert: /jobs= nimmt eine ganze Zahl von 1 bis 1024; es laufen so "
     "viele wie Prozessoren\n",
     "Warning: %1 ignored: /jobs= takes a whole number from 1 to 1024; as many run as there are "
     "processors\n"},
    /* WarningStatsTableFormat */
    {"Warnung: %1: die Tabelle von /stats= hei\xDFt DATEI.csv oder DATEI.jsonl; sie wird nicht "
     "geschrieben\n",
     "Warning: %1: the table of /stats= is named FILE.csv or FILE.jsonl; no table is written\n"},
    /* FolderScores */
    {"Ordner %1: %2 Partituren, %3 andere Dateien \xFC" "bergangen, %4 zugleich\n",
     "Folder %1: %2 scores, %3 other files skipped, %4 at a time\n"},
    /* FolderOutNotAFolder */
    {"Fehler: mit einem Ordner als Partitur nennt /out= einen vorhandenen Ordner, nicht %1\n",
     "Error: with a folder as the score, /out= names an existing folder, not %1\n"},
    /* FolderNotRead */
    {"Fehler: der Ordner %1 kann nicht gelesen werden: %2\n",
     "Error: the folder %1 could not be read: %2\n"},
    /* FolderSameOutput */
    {"Warnung: %1 wird nicht umgestimmt: %3 schreibt schon %2\n",
     "Warning: %1 is not converted: %3 writes %2 already\n"},
    /* FolderOutputIsScore */
    {"Warnung: %1 wird nicht umgestimmt: seine Ausgabe %2 ist eine Partitur des Ordners\n",
     "Warning: %1 is not converted: its output %2 is a score of the folder\n"},
    /* FolderProgress */
    {"\r  %1 von %2 Partituren, %3 fehlgeschlagen, noch etwa %4 ",
     "\r  %1 of %2 scores, %3 failed, about %4 left "},
    /* FolderStopping */
    {"Abbruch: keine weitere Partitur wird begonnen, die begonnenen werden fertig (ein "
     "zweites Mal: sofort)\n",
     "Interrupted: no further score is begun, those begun are finished (a second time: at "
     "once)\n"},
    /* FolderFailedScore */
    {"  Fehlgeschlagen: %1 (die Partitur wurde abgelehnt)\n",
     "  Failed: %1 (the score was refused)\n"},
    /* FolderFailedWrite */
    {"  Fehlgeschlagen: %1 (eine Ausgabe wurde nicht geschrieben)\n",
     "  Failed: %1 (an output was not written)\n"},
    /* FolderFailedMemory */
    {"  Fehlgeschlagen: %1 (der Speicher reichte nicht)\n",
     "  Failed: %1 (there was not enough memory)\n"},
    /* FolderSummary */
    {"%1 von %2 Partituren umgestimmt; fehlgeschlagen: %3 (abgelehnt %4, nicht geschrieben %5, "
     "Speicher %6); \xFC" "bergangen: %7 andere Dateien, %8 Partituren mit denselben Ausgaben\n",
     "%1 of %2 scores converted; failed: %3 (refused %4, not written %5, out of memory %6); "
     "skipped: %7 other files, %8 scores of the same outputs\n"},
    /* FolderInterrupted */
    {"Abgebrochen: %1 Partituren begonnen, %2 nicht begonnen\n",
     "Interrupted: %1 scores begun, %2 not begun\n"},
    /* LiveNotBuilt */
    {"Fehler: dieses Kvar wurde ohne JACK gebaut und spielt nicht live; installieren Sie "
     "libjack-jackd2-dev und bauen Sie es neu\n",
     "Error: this Kvar was built without JACK and cannot play live; install "
     "libjack-jackd2-dev and build it again.\n"},
};
// clang-format on

namespace {

// Both the language and the charset of a locale name are lowered here before they are compared, so
// LocaleFromValues compares against lower-case spellings only: "UTF-8" becomes "utf-8" and "C"
// becomes "c". An empty text gives an empty result.
std::string Lower(const std::string& text) {
  std::string lower;
  // The inner cast is needed because std::tolower takes an int that must be EOF or fit an unsigned
  // char. Where char is signed, a byte such as 0xE4 would otherwise arrive as a negative number,
  // which is undefined behaviour. The outer cast brings the int back to a char before it is
  // appended.
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Writes format with its placeholders filled: %1 to %9 name an argument by
// position, %s and %d take the next one, %% is a percent sign, %0 is the
// framed message (when there is one).
void WriteFormatted(std::ostream& out, const char* format,
                    const std::vector<std::string>& arguments,
                    const MessageCatalogue* catalogue = nullptr, const Message* framed = nullptr) {
  // ForEachPiece takes the format apart and calls one of two functions for each piece, in the
  // order of the text: the first for literal text, the second for a placeholder. Nothing is
  // collected first, so the output appears piece by piece. An argument is not scanned again: a
  // file called "a%2.gmn" is written with its "%2" as it stands.
  ForEachPiece(
      format,
      [&](const char* text, std::size_t length) {
        // The piece is given by pointer and length, so it is written by length and not as a
        // zero-terminated string, which could run on into the rest of the format. Going through
        // the stream also lets a Utf8MessageStream convert it: the Latin-1 byte \xF6 in
        // "Halbt\xF6ne" must become two bytes there.
        out.write(text, static_cast<std::streamsize>(length));
      },
      [&](std::size_t index) {
        // The index counts from 0, so %1 is arguments[0]. kFramedMessage is a marker and not a
        // position in the list, so it has to be tested before the index is compared with the
        // number of arguments.
        if (index == kFramedMessage) {
          // catalogue is used only when framed is set, so a caller that passes a message must pass
          // the catalogue too. Without a message, %0 writes nothing. The framed message goes
          // through WriteMessage of the same catalogue, so it comes out in the same language as
          // the text around it.
          if (framed) catalogue->WriteMessage(out, *framed);
        } else if (index < arguments.size()) {
          // Verbatim keeps the argument's bytes out of the Latin-1 conversion. A file name typed
          // in UTF-8 holds "ö" as the two bytes C3 B6; converted as if they were Latin-1, they
          // would become four bytes and name no existing file. A placeholder past the end of the
          // arguments fails the test above and writes nothing, so a caller that passes too few
          // leaves a gap in the text, with no error.
          out << Verbatim{arguments[index]};
        }
      });
}

}  // namespace

// Works out the locale from the values alone, without touching the environment, so that it can be
// called with chosen values. A null pointer stands for a variable that is not set. Language and
// charset are then read separately from the one value chosen: "fr_FR.utf8" gives the English texts
// in UTF-8.
MessageLocale LocaleFromValues(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* chosen = nullptr;
  // The order of this list is the precedence POSIX gives the variables: LC_ALL overrides
  // LC_MESSAGES, which overrides LANG. Changing the order changes which setting of the user wins.
  for (const char* value : {lcAll, lcMessages, lang}) {
    // An empty value counts as not set: with LC_ALL="" and LANG="en_US.UTF-8", LANG is chosen. The
    // null test has to come first, since the second test reads the first character.
    if (value && *value) {
      chosen = value;
      // The first value found decides everything, and the later ones are not used to fill in what
      // it lacks. With LC_MESSAGES="de_DE" and LANG="en_US.UTF-8" the charset stays at its initial
      // value, although LANG names one.
      break;
    }
  }
  // The initial values are what the result keeps wherever the name says nothing that is recognised
  // below. The code after this only ever moves the language to English and the charset to UTF-8.
  MessageLocale locale;
  if (!chosen) return locale;  // nothing set: the C locale
  std::string name = chosen;
  // A locale name has the form language_TERRITORY.charset@modifier, where all but the language may
  // be absent, so the language ends at whichever of the three separators comes first. For
  // "de_AT.UTF-8" that is position 2.
  std::string::size_type end = name.find_first_of("_.@");
  // When there is no separator, end is npos and substr takes the whole name, so "C" gives "c" and
  // "de" stays "de". "C.UTF-8" is cut at its dot and gives "c" as well.
  std::string language = Lower(name.substr(0, end));
  // The comparison is with the whole language part and not with its beginning: "de_CH" passes as
  // "de", but a long name such as "german" does not and selects English. Every language other than
  // these three, French for example, gets the English texts too, so a further language needs a
  // branch of its own here and a further text in each table entry.
  if (language != "c" && language != "posix" && language != "de")
    locale.language = Language::English;
  // The charset is looked for in the full name, since the language part was cut off before it. A
  // name without a dot, such as "en_US", states no charset and leaves the initial one in place.
  std::string::size_type dot = name.find('.');
  if (dot != std::string::npos) {
    // The charset runs from after the dot to the modifier, if there is one. In "de_DE.UTF-8@euro"
    // the dot is at 5 and the "@" at 11, so 11 - 5 - 1 = 5 characters are taken: "UTF-8". Without
    // an "@", find returns npos, the count is far larger than the rest of the name, and substr
    // stops at its end. A dot at the very end gives an empty charset, as dot + 1 is then the size
    // of the name, which substr accepts.
    std::string charset = Lower(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    // Both spellings are in use for the same charset, and Lower has already removed the
    // differences of case. Other charsets, "ISO-8859-1" for example, change nothing. The result
    // decides in KvarMain whether the messages and standard error are wrapped in a
    // Utf8MessageStream, so a spelling not matched here means Latin-1 bytes on the terminal.
    if (charset == "utf-8" || charset == "utf8") locale.charset = Charset::Utf8;
  }
  return locale;
}

// KvarMain calls this before it parses the command line, so that its warnings and early errors
// already have their language. The environment is read at each call and nothing is remembered
// between calls.
MessageLocale LocaleFromEnvironment() {
  // std::getenv returns a null pointer for a variable that is not set, which LocaleFromValues
  // accepts. The three parameters have the same type, so the compiler would not notice two of them
  // exchanged: they must stay in the order of precedence.
  return LocaleFromValues(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

// Gives the unformatted text, with its placeholders still in it. The pointer leads into the
// constant table DriverTexts, so the caller does not free it and it stays valid for the whole run.
const char* MessageCatalogue::Text(DriverMessage id) const {
  // The value of the enumerator is the index, so the entries of DriverTexts must stand in exactly
  // the order of DriverMessage. The names in comments beside them are not checked by the compiler:
  // an entry put in at another place than its enumerator shifts every text after it. An entry
  // missing at the end compiles too and leaves null texts. DriverMessage::Count is the size of the
  // table and must not be passed as a message.
  const MessageTexts& texts = DriverTexts[static_cast<int>(id)];
  // Whatever is not English gets the texts of the german member. Some of those are worded in
  // English all the same, such as the banner, so the wording alone does not show which language
  // was selected.
  return locale_.language == Language::English ? texts.english : texts.german;
}

// Callers may hand over the result of a run without looking at it first: when no note left the
// range, nothing at all is written, not even an empty line.
void MessageCatalogue::WriteNotesOutOfRange(std::ostream& out, const NotesOutOfRange& notes) const {
  // The count fills %1 and the place of the first such note fills %2. The German text names the
  // place before the count and the English one the count before the place in its arguments'
  // numbering only, so this order must hold for both texts.
  if (notes.count > 0)
    Write(out, DriverMessage::NotesOutOfRange, {std::to_string(notes.count), notes.first.text()});
}

// Writes one of the driver's messages. The arguments are matched by position, and the two
// languages need not use the same ones: for ScoreErrorLine the German text uses %1 and %2, the
// English %1 and %3. A caller therefore passes every argument that either text names. The stream
// is not flushed here; callers that need the text out at once, as before an early return, flush it
// themselves.
void MessageCatalogue::Write(std::ostream& out, DriverMessage id,
                             std::initializer_list<std::string> arguments) const {
  // No catalogue and no message are passed on, so a %0 in the text would come out as nothing.
  // Texts that hold %0, such as MusicXmlRefused, need the overload that takes a Message.
  WriteFormatted(out, Text(id), std::vector<std::string>(arguments));
}

// Writes a driver's text around a message from elsewhere, which takes the place of %0. For
// ScoreError in English with the argument "7", the last line reads "  Error 7: " followed by the
// message. The placeholder may stand anywhere in the text, and the arguments keep their numbers
// from %1 on.
void MessageCatalogue::Write(std::ostream& out, DriverMessage id,
                             std::initializer_list<std::string> arguments,
                             const Message& message) const {
  // The address of message is used only during this call, so a temporary is enough for the caller.
  // Passing this along with it is what lets WriteFormatted come back to WriteMessage in the
  // language of this catalogue.
  WriteFormatted(out, Text(id), std::vector<std::string>(arguments), this, &message);
}

// Writes a message without a frame; WriteFormatted also uses it for %0. It makes the same division
// as there: the message's own wording can be converted by the stream, while the bytes that came
// from the user's input are written as Verbatim and stay as they were.
void MessageCatalogue::WriteMessage(std::ostream& out, const Message& message) const {
  // The message's language is passed as a yes or no for English, so here too every other language
  // means the German side. It is the same test as in Text, and the two must agree, or a frame and
  // the message inside it would differ in language.
  ForEachMessagePiece(
      message, locale_.language == Language::English,
      [&](const char* text, std::size_t length) {
        // Like the literal pieces in WriteFormatted, this one comes with a length and is written
        // by it, through the stream, so that its conversion applies.
        out.write(text, static_cast<std::streamsize>(length));
      },
      [&](const std::string& bytes) { out << Verbatim{bytes}; });
}

// For callers that need the message as a string and not on a stream. Only the language is taken
// into account, not the charset of the locale: no Utf8MessageStream is involved, so the conversion
// that WriteMessage gets from its stream does not happen here.
std::string MessageCatalogue::TextOf(const Message& message) const {
  return MessageText(message, locale_.language == Language::English);
}

}  // namespace kvar
