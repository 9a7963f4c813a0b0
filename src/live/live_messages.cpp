// The texts of the live run. A fault says what to do next: start a server,
// name a port that exists (the ports there are listed), or look at the
// connection; the German texts follow the established German messages,
// the progress lines stay as the program has always written them.
#include "live/live_messages.h"

namespace kvar {
namespace live {

// clang-format off
const MessageTexts kLiveTexts[static_cast<int>(LiveMessage::Count)] = {
    /* Started */
    {"Live: Eingang %s, Ausgang %s (%s Hz, %s Frames je Zyklus); Strg-C beendet das Spiel\n",
     "Playing live: input %s, output %s (%s Hz, %s frames a cycle); Ctrl-C ends the run\n"},
    /* ConnectedFrom */
    {"  verbunden: %s -> %s\n", "  connected: %s -> %s\n"},
    /* ConnectedTo */
    {"  verbunden: %s -> %s\n", "  connected: %s -> %s\n"},
    /* NoServer */
    {"Fehler: kein JACK-Server erreichbar%s. Starten Sie zuerst einen, etwa mit\n"
     "  jackd -d alsa\n"
     "oder, auf einem PipeWire-System, Kvar mit pw-jack: pw-jack kvar ...\n",
     "Error: no JACK server is running%s. Start one first, for example with\n"
     "  jackd -d alsa\n"
     "or, on a PipeWire desktop, run Kvar through pw-jack: pw-jack kvar ...\n"},
    /* ClientNotOpened */
    {"Fehler: der JACK-Server nimmt Kvar nicht als Client an (Status 0x%s)\n",
     "Error: the JACK server did not accept Kvar as a client (status 0x%s).\n"},
    /* PortsNotRegistered */
    {"Fehler: der JACK-Server gibt Kvar keine MIDI-Ports\n",
     "Error: the JACK server did not give Kvar its MIDI ports.\n"},
    /* NotActivated */
    {"Fehler: der JACK-Server startet Kvar nicht (Fehler %s)\n",
     "Error: the JACK server did not start Kvar (error %s).\n"},
    /* PortMissingFrom */
    {"Fehler: den JACK-Port %s (/from=) gibt es nicht\n",
     "Error: there is no JACK port %s (named by /from=).\n"},
    /* PortMissingTo */
    {"Fehler: den JACK-Port %s (/to=) gibt es nicht\n",
     "Error: there is no JACK port %s (named by /to=).\n"},
    /* PortWrongKindFrom */
    {"Fehler: der JACK-Port %s (/from=) ist kein MIDI-Ausgang\n",
     "Error: the JACK port %s (named by /from=) is not a MIDI output.\n"},
    /* PortWrongKindTo */
    {"Fehler: der JACK-Port %s (/to=) ist kein MIDI-Eingang\n",
     "Error: the JACK port %s (named by /to=) is not a MIDI input.\n"},
    /* PortsThere */
    {"  Ports, die passen:%s\n"
     "  (jack_lsp -t listet alle; Ger\xE4te und ALSA-Clients erscheinen mit a2jmidid -e)\n",
     "  Ports that fit:%s\n"
     "  (jack_lsp -t lists them all; hardware and ALSA clients appear through a2jmidid -e)\n"},
    /* NoPortsThere */
    {"  Es gibt keinen passenden Port; Ger\xE4te und ALSA-Clients erscheinen mit a2jmidid -e\n",
     "  No port there fits; hardware and ALSA clients appear through a2jmidid -e\n"},
    /* NotConnected */
    {"Fehler: der JACK-Server verbindet %s nicht (Fehler %s)\n",
     "Error: the JACK server did not connect %s (error %s).\n"},
    /* ServerGone */
    {"Fehler: der JACK-Server hat sich w\xE4hrend des Spiels beendet\n",
     "Error: the JACK server stopped during the run.\n"},
    /* Ended */
    {"Live-Spiel beendet (%s)\n", "The live run ended (%s).\n"},
    /* LateEvents */
    {"  Warnung: %s Ereignisse gingen sp\xE4ter hinaus, weil der Ausgangspuffer voll war\n",
     "  Warning: %s events left in a later cycle, as the output buffer was full\n"},
    /* DroppedEvents */
    {"  Warnung: %s Ereignisse gingen verloren: gr\xF6\xDF" "er als der Ausgangspuffer, oder zu viele warteten\n",
     "  Warning: %s events were lost: larger than the output buffer, or too many were waiting\n"},
    /* RecordsLost */
    {"  Warnung: der Aufnahme fehlen %s Ereignisse\n",
     "  Warning: the recording misses %s events\n"},
    /* Xruns */
    {"  Warnung: %s Aussetzer (xruns) des JACK-Servers\n",
     "  Warning: the JACK server reported %s xruns\n"},
    /* SavingRecording */
    {"Saving %s ...", "Writing %s ..."},
    /* RecordingSaved */
    {" OK (%s Ereignisse)\n", " OK (%s events)\n"},
    /* RecordingNotWritten */
    {" failed !\n  Cannot write the file %s\n",
     " failed.\n  The file %s could not be written.\n"},
    /* RecordingNotWrittenBecause */
    {" failed !\n  Cannot write the file %s: %s\n",
     " failed.\n  The file %s could not be written: %s.\n"},
    /* RecordingTooLong */
    {" failed !\n  Die MIDI-Datei %s wird nicht geschrieben: sie h\xE4tte Ereignisse nach "
     "Tick %s, weiter als MIDI-Programme z\xE4hlen\n",
     " failed.\n  The MIDI file %s was not written: it would have events past tick %s, "
     "farther than MIDI programs count.\n"},
    /* BeyondKeys */
    {"  Warnung: %s Noten lagen au\xDF" "erhalb der MIDI-Tasten 0 bis 127 und klangen an deren Ende\n",
     "  Warning: %s notes lay beyond the MIDI keys 0 to 127 and sounded at their end\n"},
    /* SharedChannels */
    {"  Warnung: %s Noten fanden keinen freien Kanal und teilten die Tonh\xF6henbeugung eines "
     "anderen\n",
     "  Warning: %s notes found no free channel and shared the pitch bend of another\n"},
    /* NotesRefused */
    {"  Warnung: %s Noten wurden nicht gestimmt: mehr als %s klangen zugleich\n",
     "  Warning: %s notes were not retuned: more than %s sounded at once\n"},
    /* NoFileOutputs */
    {"Warnung: live schreiben /midi, /svg, /wav und /table keine Dateien; nehmen Sie mit "
     "/record=DATEI.mid auf und wandeln Sie die Aufnahme um\n",
     "Warning: a live run writes no /midi, /svg, /wav or /table; record it with "
     "/record=FILE.mid and convert the recording\n"},
    /* StatusLine */
    {"Logik %s | Aktion %s | Anker %s %s Cent", "logic %s | action %s | anchor %s %s cents"},
};
// clang-format on

void WriteLiveMessage(std::ostream& out, LiveMessage id, bool english,
                      const std::vector<std::string>& arguments) {
  // The id is used directly as the row number, so the rows of kLiveTexts must stand in the order
  // of the enum in live_messages.h. The compiler does not check this: with the row of ConnectedTo
  // (2) left out, the table would still compile, NoServer (3) would print the text of
  // ClientNotOpened, and the last row would be empty. A new message therefore needs its enumerator
  // and its row at the same place. Count only sizes the table; passing it as id would read past
  // the end.
  const MessageTexts& texts = kLiveTexts[static_cast<int>(id)];
  // Each row holds the German text first and the English second, and both take the same arguments
  // in the same order, so a caller builds one list whatever the language. Numbers come already
  // turned into text: ClientNotOpened supplies the 0x itself and wants bare hex digits. Where %s
  // directly follows a word or a colon, as in NoServer and PortsThere, the argument must bring its
  // own leading space, and an empty one leaves no gap. Line ends belong to the texts; none is
  // added here.
  out << format_compiler_message(english ? texts.english : texts.german, arguments);
  // SavingRecording and StatusLine end without a newline, so a buffered stream could hold them
  // back; the flush shows the first while the file is still being written. The outcome then
  // completes the same line: SavingRecording with take.mid, followed by RecordingSaved with 12,
  // reads "Writing take.mid ... OK (12 events)". No other message should come between the two.
  // Since this function builds strings and writes to a stream, it breaks the real-time rules of
  // live_cycle.h and must not be called from Process(); what the callback has to tell goes through
  // Post() and is written on the run's own thread.
  out.flush();
}

}  // namespace live
}  // namespace kvar
