// The one message type of the program. Every layer that finds something to
// tell (the compiler, the readers of GUIDO, MusicXML, MIDI and Scala files)
// records it as a Message: the table it belongs to and its number there (a
// named number of that layer's enum), its arguments as texts, a reason that
// comes from outside the program (the system's, a library's), and where it
// was found (file, line and column, or a byte offset, where known). A
// Message holds no text of its own: each layer keeps its table of texts in
// both languages (MessageTexts), and the driver's catalogue writes a
// message in the run's language, with its place in the form its table
// shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvar {

// One message in both languages, Latin-1. The formats hold the placeholders
// %s and %d (the next argument), %1 to %9 (an argument by position) and %%
// (a percent sign); both languages name the same arguments.
struct MessageTexts {
  const char* german;
  const char* english;
};

// The tables of numbered messages, one for each layer that reports.
enum class MessageTable : uint8_t {
  None,      // no message
  Compiler,  // compiler/messages.h: CompilerErrorNumber
  Score,     // guido/scanner.h: ScoreErrorNumber
  MusicXml,  // musicxml/errors.h: musicxml::ErrorCode
  MidiFile,  // midi/midi_file.h: MidiFileError
  Scala,     // scala/scala.h: ScalaError
  AnaMark,   // tunings/anamark.h: TunError
};

// How a table shows where its messages were found, when a message has a
// line: a format before the text and one after it, in both languages, with
// %1 the file, %2 the line and %3 the column (" (Zeile %2)", "line %2,
// column %3: "). A table whose runs show the place themselves (a score's
// line and caret, a MIDI file's byte) has none.
struct MessagePlace {
  MessageTexts before;
  MessageTexts after;
};

struct Message {
  MessageTable table = MessageTable::None;
  int number = 0;
  // The texts of the number in its table (constant tables that live as long
  // as the program), and how the table shows the place; nullptr for none.
  const MessageTexts* texts = nullptr;
  const MessagePlace* place = nullptr;
  // The texts the placeholders of the formats stand for, in their order;
  // written as their bytes are (names and numbers as the input has them).
  std::vector<std::string> arguments;
  // A reason from outside the program, written as it is after ": " (the
  // system's text for an error number, a library's description, the
  // input's own text that was refused).
  std::string detail;
  std::string file;     // the file it is about; empty when none is named
  int64_t line = 0;     // from 1; 0 when not known
  int64_t column = 0;   // from 1; 0 when not known
  int64_t offset = -1;  // a byte offset in a binary file; -1 when not known

  Message() = default;
  Message(MessageTable t, int n, const MessageTexts* x, std::vector<std::string> a = {})
      : table(t), number(n), texts(x), arguments(std::move(a)) {}
  explicit operator bool() const { return table != MessageTable::None; }
};

// The pieces of a format in order: literal text, and each placeholder as
// the index of the argument it stands for. `literal(begin, length)` and
// `argument(index)` are called for them; a "%" at the very end is text.
// "%0" is kFramedMessage: in a text that frames a message (the driver's
// "Error: %0"), the place of that message.
constexpr std::size_t kFramedMessage = static_cast<std::size_t>(-1);

template <class Literal, class Argument>
void ForEachPiece(const char* format, Literal literal, Argument argument) {
  std::size_t next = 0;
  const char* start = format;
  for (const char* p = format; *p; ++p) {
    if (*p != '%' || p[1] == '\0') continue;
    if (p > start) literal(start, static_cast<std::size_t>(p - start));
    const char kind = *++p;
    start = p + 1;
    if (kind >= '1' && kind <= '9')
      argument(static_cast<std::size_t>(kind - '1'));
    else if (kind == '0')
      argument(kFramedMessage);
    else if (kind == 's' || kind == 'd')
      argument(next++);
    else
      literal(p, 1);  // "%%", or a stray "%" before another character
  }
  std::size_t rest = std::char_traits<char>::length(start);
  if (rest > 0) literal(start, rest);
}

// The format with its placeholders replaced by the arguments (a missing
// argument gives nothing).
std::string FormatMessageText(const char* format, const std::vector<std::string>& arguments);

// The pieces of a message's whole text in German or English, in order: the
// place before it, its text, ": " and its detail, the place after it.
// `text(begin, length)` gets the program's own text (Latin-1, which a
// UTF-8 stream converts), `bytes(text)` what comes from the input or the
// system (arguments, the file's name, the detail), to be written as it is.
template <class Text, class Bytes>
void ForEachMessagePiece(const Message& message, bool english, Text text, Bytes bytes) {
  auto fill = [&](const char* format, auto argument) { ForEachPiece(format, text, argument); };
  auto place = [&](const MessageTexts& texts) {
    if (message.line <= 0) return;
    fill(english ? texts.english : texts.german, [&](std::size_t index) {
      if (index == 0) {
        bytes(message.file);
      } else if (index == 1 || index == 2) {
        std::string number = std::to_string(index == 1 ? message.line : message.column);
        text(number.data(), number.size());
      }
    });
  };
  if (message.place) place(message.place->before);
  if (message.texts)
    fill(english ? message.texts->english : message.texts->german, [&](std::size_t index) {
      if (index < message.arguments.size()) bytes(message.arguments[index]);
    });
  if (!message.detail.empty()) {
    text(": ", 2);
    bytes(message.detail);
  }
  if (message.place) place(message.place->after);
}

// The whole text of a message (Latin-1 but for what comes from outside).
std::string MessageText(const Message& message, bool english);

// A number as an argument: a whole number as it is written ("0", "-1200"),
// any other as the shortest text that reads back as the same double, in
// the C locale's form ("261.6255653005986", "1e+300", "inf").
std::string NumberArgument(double value);

}  // namespace kvar
