// The message table of the MusicXML reader, in German and English, and the
// program's message of a recorded error: its place shown before the text
// ("Zeile 3, Spalte 7: "), the detail after it.
#include "musicxml/errors.h"

namespace kvar {
namespace musicxml {

namespace {

// clang-format off
const MessageTexts kTexts[static_cast<int>(ErrorCode::Count)] = {
    /* None */ {"", ""},
    /* NotWellFormed */
    {"die Partitur ist kein wohlgeformtes XML",
     "the score is not well-formed XML"},
    /* WrongRoot */
    {"das Wurzelelement ist nicht score-partwise, also ist das keine MusicXML-Partitur",
     "the root element is not score-partwise, so this is no MusicXML score"},
    /* TimewiseScore */
    {"score-timewise wird nicht umgewandelt; die Partitur als score-partwise (die \xFC" "bliche "
     "Form) exportieren",
     "score-timewise is not converted; export the score as score-partwise (the usual form)"},
    /* BadDivisions */
    {"<divisions> muss eine positive Zahl sein (h\xF6" "chstens 18 Ziffern)",
     "<divisions> must be a positive number (at most 18 digits)"},
    /* BackupPastMeasure */
    {"<backup> geht hinter den Anfang seines Takts zur\xFC" "ck; es wird als R\xFC" "ckschritt bis "
     "zum Anfang gelesen",
     "<backup> goes back past the start of its measure; it is read as going back to the start"},
    /* NoDuration */
    {"eine Note, die keine Vorschlagsnote ist, hat keine <duration>",
     "a note that is no grace note has no <duration>"},
    /* BadDuration */
    {"eine Dauer muss eine Zahl von <divisions>-Teilen sein (h\xF6" "chstens 18 Ziffern), nicht "
     "negativ",
     "a duration must be a number of divisions (at most 18 digits), not negative"},
    /* BadPitch */
    {"eine Tonh\xF6" "he braucht einen <step> A bis G, eine ganze Zahl als <octave> und eine Zahl "
     "als <alter>",
     "a pitch needs a <step> A to G, an integer <octave> and a numeric <alter>"},
    /* UnreadableContainer */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden",
     "the compressed score (.mxl) cannot be read"},
    /* TooLong */
    {"eine Zeit oder Zahl der Partitur ist zu gro\xDF, um sie genau zu z\xE4hlen",
     "a time or number of the score is too large to be counted exactly"},
    /* DuplicateEntry */
    {"die komprimierte Partitur (.mxl) enth\xE4lt zwei Eintr\xE4ge desselben Namens, es ist also "
     "nicht zu sagen, welcher gemeint ist",
     "the compressed score (.mxl) holds two entries of the same name, so which one is meant "
     "cannot be told"},
    /* EncryptedEntry */
    {"die komprimierte Partitur (.mxl) enth\xE4lt einen verschl\xFCsselten Eintrag, der sich ohne "
     "sein Passwort weder lesen noch kopieren l\xE4sst",
     "the compressed score (.mxl) holds an entry that is encrypted, which cannot be read or "
     "copied without its password"},
    /* ZeroByte */
    {"die Partitur enth\xE4lt ein Nullbyte, das kein XML-Text enthalten kann, die Datei ist also "
     "besch\xE4" "digt (ein Absturz kann Nullen darin hinterlassen)",
     "the score holds a zero byte, which XML text cannot hold, so the file is damaged (a crash "
     "can leave zeros in it)"},
    /* Utf32Text */
    {"die Partitur ist UTF-32-Text, der nicht gelesen wird; bitte als UTF-8 speichern",
     "the score is UTF-32 text, which is not read; save it as UTF-8"},
    /* ContainerOutOfMemory */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: Speichermangel",
     "the compressed score (.mxl) cannot be read: out of memory"},
    /* EntryDamaged */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged"},
    /* EntrySizesUnstated */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt: er nennt seine Gr\xF6\xDF" "en nicht",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged: its sizes are not stated"},
    /* EntryStoresOtherSize */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt: er gibt %2 Bytes an, speichert aber %3",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged: it declares %2 bytes but "
     "stores %3"},
    /* EntryBeyondCompressed */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt: er gibt %2 Bytes an, mehr als seine %3 komprimierten Bytes fassen k\xF6nnen",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged: it declares %2 bytes, "
     "more than its %3 compressed bytes can hold"},
    /* EntryTooLarge */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt: er gibt %2 Bytes an, mehr als die %3, die von einem solchen Eintrag "
     "gelesen werden",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged: it declares %2 bytes, "
     "more than the %3 that are read of such an entry"},
    /* EntryHoldsOtherSize */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt: er gibt %2 Bytes an, enth\xE4lt aber %3",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged: it declares %2 bytes but "
     "holds %3"},
    /* EntryHoldsMore */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: der Eintrag %1 ist "
     "besch\xE4" "digt: er gibt %2 Bytes an, enth\xE4lt aber mehr",
     "the compressed score (.mxl) cannot be read: entry %1 is damaged: it declares %2 bytes but "
     "holds more"},
    /* ContainerListBroken */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: META-INF/container.xml ist "
     "kein wohlgeformtes XML",
     "the compressed score (.mxl) cannot be read: META-INF/container.xml is not well-formed"},
    /* ContainerNamesNoScore */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: META-INF/container.xml nennt "
     "keine Partitur",
     "the compressed score (.mxl) cannot be read: META-INF/container.xml names no score"},
    /* ContainerNamesItself */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: META-INF/container.xml nennt "
     "sich selbst als Partitur",
     "the compressed score (.mxl) cannot be read: META-INF/container.xml names itself as the "
     "score"},
    /* NoScoreInContainer */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: sie enth\xE4lt keine Partitur",
     "the compressed score (.mxl) cannot be read: it holds no score"},
    /* ScoreMissing */
    {"die komprimierte Partitur (.mxl) kann nicht gelesen werden: die Partitur %1 fehlt",
     "the compressed score (.mxl) cannot be read: the score %1 is missing"},
    /* NotesBeyondOctaves */
    {"Tonh\xF6hen au\xDF" "erhalb der Oktaven 0 bis 9, die MusicXML schreibt (C0 bis B9), als "
     "Pausen geschrieben",
     "pitches outside the octaves 0 to 9 that MusicXML writes (C0 to B9), written as rests"},
};
// clang-format on

// The place of a MusicXML message, before its text.
constexpr MessagePlace kPlace = {{"Zeile %2, Spalte %3: ", "line %2, column %3: "}, {"", ""}};

}  // namespace

// The row is found by position alone: the code's number is the index into kTexts, and the names
// beside the rows are only comments that the compiler does not check. A new code therefore needs
// its row at the same place in the table as in the enum. BadPitch, for example, is the ninth row,
// so it must have the number 8; a row inserted above it without a matching enumerator would give
// it and the codes after it the wrong text, with no compile error as long as the table still fits
// its declared size.
const MessageTexts* ErrorTexts(ErrorCode code) {
  int index = static_cast<int>(code);
  // Count is the size of the table and no error itself, so the last valid index is Count - 1.
  // Index 0 is None, whose row of empty strings only keeps the numbering aligned: it is answered
  // with null, not with empty texts, so a caller has to test the pointer. The same test catches a
  // number outside the enum that was cast to ErrorCode.
  if (index <= 0 || index >= static_cast<int>(ErrorCode::Count)) return nullptr;
  // The pointer leads into a constant table that lasts as long as the program, so it can be stored
  // and must not be freed. The German texts hold Latin-1 bytes, such as \xFC for ü, not UTF-8. In
  // the table a literal is split after such a byte when a letter from a to f follows, because the
  // escape would otherwise take that letter as a further hex digit.
  return &kTexts[index];
}

// Builds a message that is still free of any language: it carries both texts of the row, and the
// choice between them is left to whoever turns it into a string. The error itself is not changed,
// so this can be called repeatedly. For None the message gets the number 0 and null for its texts.
kvar::Message Error::ToMessage() const {
  // The type is written with its namespace because inside this class plain Message means the
  // member function below. The arguments belong to %1, %2 and %3 of the row, so whoever records an
  // error must keep to the order its text uses: for EntryHoldsOtherSize the entry, the declared
  // bytes, then the bytes it holds.
  kvar::Message message(MessageTable::MusicXml, static_cast<int>(code), ErrorTexts(code),
                        arguments);
  // In kPlace, %2 and %3 are the line and the column, unlike in the table's texts, where they are
  // arguments of the error. Only the address is kept, which is sound because kPlace has static
  // storage. It is set for every code, without a test here whether a position is known.
  message.place = &kPlace;
  // One string serves both languages, so the detail reads the same after the German and the
  // English text.
  message.detail = detail;
  message.line = line;
  message.column = column;
  return message;
}

// Goes through ToMessage, so the string and the structured message cannot differ in code,
// arguments or position. The text is put together anew at each call, and one error can be shown in
// either language.
std::string Error::Message(bool english) const { return MessageText(ToMessage(), english); }

}  // namespace musicxml
}  // namespace kvar
