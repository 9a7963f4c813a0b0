// The state of one compile of a tuning program: the syntax arena, the
// lexer, the declaration lists, the lookup caches, the messages raised and
// the declaration counts. What a declaration is made of while it is read is
// no part of it: the grammar's rules hold that as their values.
//
// Whoever compiles owns a Compilation and hands it to every part of the
// compiler it calls (the parser, the lexer, the arenas, the builders, the
// evaluation, the checks and the table generator all take it as their
// first argument); nothing of the compiler keeps state anywhere else. So
// two compiles in two threads, each with its own Compilation, share
// nothing, and what points into a Compilation's syntax arena stays valid
// until that Compilation releases it or is destroyed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "compiler/arena.h"
#include "compiler/declarations.h"
#include "grammar.tab.h"

namespace kvar {

// The tail of the last append to a list of one record type, so that
// appending to the same list again does not walk it (see declarations.cpp).
struct AppendCache {
  unsigned long generation = 0;
  void* head_address = nullptr;
  void* head = nullptr;
  void* tail = nullptr;
};

class Compilation {
 public:
  Compilation() = default;
  ~Compilation();
  Compilation(const Compilation&) = delete;
  Compilation& operator=(const Compilation&) = delete;

  // The syntax arena: first and current block (null while empty), the
  // pieces too large for a block, and how often it has been released.
  ArenaBlock* syntax_first_block = nullptr;
  ArenaBlock* syntax_current_block = nullptr;
  HeapPiece* syntax_large_pieces = nullptr;
  unsigned long syntax_releases = 0;

  // The lexer: the tuning file being read, the position (line breaks read
  // so far), the characters read and the one-character pushback.
  std::FILE* source_file = nullptr;
  lexer_position lexer_location = {0};
  long characters_read = 0;
  int pushed_back_character = EOF;
  int has_pushed_back = 0;
  // The keywords of the last two tokens (their spelling in kReservedWords
  // and their token; nullptr and 0 for a token that is none), so that an
  // error can say a reserved word stands where a name was meant.
  const char* keyword_read = nullptr;
  int keyword_read_token = 0;
  const char* keyword_before = nullptr;
  int keyword_before_token = 0;

  // The compiled program: the list heads (see declarations.h).
  IntervalDecl* interval_decls = nullptr;
  ToneDecl* tone_decls = nullptr;
  ToneSystemDecl* tone_system_decls = nullptr;
  RetuningDecl* retuning_decls = nullptr;
  HarmonyDecl* harmony_decls = nullptr;
  LogicDecl* logic_decls = nullptr;
  InstrumentDecl* instrument_decls = nullptr;
  // Whether the program declares MIDI channels (a MIDIKANAL section with
  // a route): without one the default route 1 -> 1 - 16 is declared for
  // the tables, and this tells the two apart.
  bool channels_declared = false;

  // The one nameless tone that find_tone returns for an absent name (an
  // empty position), made by the consistency check.
  ToneDecl* nameless_tone = nullptr;

  // The caches of the appends to the declaration lists and of the lookups
  // by name, one per record type (see declarations.cpp).
  std::unordered_map<std::type_index, AppendCache> append_caches;
  std::unordered_map<std::type_index, std::shared_ptr<void>> name_indexes;

  // Messages: the whole text of the last fatal error, the text and number
  // of the last warning (-1 before any).
  std::string fatal_message;
  std::string warning_message;
  int last_warning = -1;

  // Declaration counts formatted by format_declaration_counts.
  std::string declaration_counts_first;
  std::string declaration_counts_second;
};

}  // namespace kvar
