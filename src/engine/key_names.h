// The names of the engine's keys as the tables (/table) and the pictures
// (/svg) show them: as the written score has them ("c0" for key 60), or in
// scientific pitch with the score's name beside it ("C4 / c0"). The driver
// chooses the naming for the reader of the messages; the outputs know no
// locale.
#pragma once

#include <string>

namespace kvar {

// The note name of a key as the written score has it: c0 for key 60, c#0,
// d0, ... b0, c1 for 72, b-1 for 59.
std::string key_note_name(int key);

// The name of a key in scientific pitch notation: C4 for key 60 (middle
// C), C#4, ... B4, C5 for 72, B3 for 59, C-1 for key 0.
std::string scientific_note_name(int key);

// How the tables and the pictures name a key.
enum class NoteNaming {
  Score,       // as the written score has it: "c0"
  Scientific,  // scientific pitch with the score's name beside it: "C4 / c0"
};

// The name of key in the naming: "c0" or "C4 / c0" for key 60.
std::string note_name(int key, NoteNaming naming);
// Its first name alone, where room is short: "c0" or "C4".
std::string short_note_name(int key, NoteNaming naming);

}  // namespace kvar
