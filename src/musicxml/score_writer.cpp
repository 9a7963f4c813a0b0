// The MusicXML writer, in seven steps over the document the reader walked:
// (1) where each note must be split (the instants its pitch changes, for a
// chord the union over its notes), (2) the factor by which a part's
// divisions must grow so that every piece has a whole number of them,
// (3) the pieces, as copies of the note inserted after its chord, (4) each
// piece's pitch, or a rest where it has none MusicXML can write, (5) the
// chords that lost notes to rests, joined again without them, (6) the
// cents lines, and (7) the accidentals, measure by measure and staff by
// staff in document order, as a reader of the notation applies them.
// Steps (4) and (7), with the cents lines of the notes outside chords, go
// in one walk of each part; the chords are joined and their cents lines
// written after it, as neither changes what the walk found.
// Elements are added in the order the format prescribes for a <note>.
#include "musicxml/score_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "musicxml/score_reader.h"
#include "musicxml/spelling.h"

namespace kvar {
namespace musicxml {

namespace {

struct Rank {
  const char* name;
  int rank;
};
constexpr Rank kNoteOrder[] = {
    {"grace", 0},      {"cue", 0},        {"chord", 1},          {"pitch", 2},
    {"unpitched", 2},  {"rest", 2},       {"duration", 3},       {"tie", 4},
    {"instrument", 5}, {"footnote", 6},   {"level", 7},          {"voice", 8},
    {"type", 9},       {"dot", 10},       {"accidental", 11},    {"time-modification", 12},
    {"stem", 13},      {"notehead", 14},  {"notehead-text", 15}, {"staff", 16},
    {"beam", 17},      {"notations", 18}, {"lyric", 19},         {"play", 20},
    {"listen", 21}};

int RankOf(const char* name) {
  for (const Rank& r : kNoteOrder)
    if (r.name[0] == name[0] && strcmp(r.name, name) == 0) return r.rank;
  return 22;
}

// The colour of an accidental that is there for the readers that need it,
// not to be seen: transparent.
constexpr const char* kHidden = "#00000000";

// Makes an accidental that an earlier conversion hid visible.
void Show(pugi::xml_node accidental) {
  pugi::xml_attribute color = accidental.attribute("color");
  if (color && strcmp(color.value(), kHidden) == 0) accidental.remove_attribute(color);
}

// The octaves a MusicXML <octave> can hold.
constexpr int kLowestOctave = 0;
constexpr int kHighestOctave = 9;

// The document keeps the text before an element's first child as the
// element's value rather than as a node of its own (xml_text.h), and
// prints it before the children. Before a child is added in front of the
// first one, or an element's blanks removed, that text becomes its first
// node again, so that the new child finds its place among the text and
// elements as the document reads them.
void SeparateLeadingText(pugi::xml_node parent) {
  if (parent.type() != pugi::node_element || !*parent.value()) return;
  parent.prepend_child(pugi::node_pcdata).set_value(parent.value());
  parent.text().set("");
}

bool IsBlankText(const char* v) { return strspn(v, " \t\r\n") == strlen(v); }

// The blanks before parent's first element, if the document indents it:
// elements added to parent get the same, to look like their neighbours.
// Either a node of the document's or, before the first child, the
// parent's leading text.
struct Indent {
  pugi::xml_node node;
  const char* text = nullptr;
  explicit operator bool() const { return node || text; }
};

Indent Indentation(pugi::xml_node parent) {
  Indent indent;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      pugi::xml_node before = c.previous_sibling();
      if (before.type() == pugi::node_pcdata) {
        if (IsBlankText(before.value())) indent.node = before;
      } else if (!before && *parent.value() && IsBlankText(parent.value())) {
        indent.text = parent.value();
      }
      return indent;
    }
  }
  return indent;
}

// Inserts the blanks of indent into parent before child.
void InsertIndent(pugi::xml_node parent, const Indent& indent, pugi::xml_node child) {
  if (indent.node)
    parent.insert_copy_before(indent.node, child);
  else
    parent.insert_child_before(pugi::node_pcdata, child).set_value(indent.text);
}

// Adds an element called name to parent before child (at the end when child
// is null), indented as parent's other elements.
pugi::xml_node AddIndented(pugi::xml_node parent, const char* name, pugi::xml_node child) {
  if (child && !child.previous_sibling()) SeparateLeadingText(parent);
  Indent indent = Indentation(parent);
  if (!child) {
    pugi::xml_node last = parent.last_child();
    if (indent && last.type() == pugi::node_pcdata) child = last;  // the closing tag's blanks
  }
  pugi::xml_node added =
      child ? parent.insert_child_before(name, child) : parent.append_child(name);
  if (indent) InsertIndent(parent, indent, added);
  return added;
}

// Where an element called name goes in note: before the node returned (null
// for the end), after the children that come before it in a note (and
// after those of its own kind).
pugi::xml_node PlaceInNote(pugi::xml_node note, const char* name) {
  int rank = RankOf(name);
  for (pugi::xml_node c = note.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && RankOf(c.name()) > rank) {
      // Before the blanks that lead to c, the note's leading text included.
      if (!c.previous_sibling()) SeparateLeadingText(note);
      pugi::xml_node before = c.previous_sibling();
      return before.type() == pugi::node_pcdata ? before : c;
    }
  return pugi::xml_node();
}

// Adds an element called name to note in its place.
pugi::xml_node InsertChild(pugi::xml_node note, const char* name) {
  return AddIndented(note, name, PlaceInNote(note, name));
}

// Moves element moved (of another note) into note, in its place and
// indented as note's other elements. Rare (chords that lose notes to
// rests), so note's leading text always becomes a node first.
void MoveChild(pugi::xml_node note, pugi::xml_node moved) {
  SeparateLeadingText(note);
  pugi::xml_node before = PlaceInNote(note, moved.name());
  Indent indent = Indentation(note);
  if (!before) {
    pugi::xml_node last = note.last_child();
    if (indent && last.type() == pugi::node_pcdata) before = last;
  }
  pugi::xml_node added = before ? note.insert_move_before(moved, before) : note.append_move(moved);
  if (indent) InsertIndent(note, indent, added);
}

// Moves element moved to the end of parent, indented as parent's other
// elements.
void AppendIndented(pugi::xml_node parent, pugi::xml_node moved) {
  SeparateLeadingText(parent);
  Indent indent = Indentation(parent);
  pugi::xml_node last = parent.last_child();
  pugi::xml_node added = indent && last.type() == pugi::node_pcdata
                             ? parent.insert_move_before(moved, last)
                             : parent.append_move(moved);
  if (indent) InsertIndent(parent, indent, added);
}

// Takes node out of the document with the blanks that indent it (the
// parent's leading text, when node is its first child).
void RemoveIndented(pugi::xml_node node) {
  pugi::xml_node parent = node.parent();
  if (!node.previous_sibling()) SeparateLeadingText(parent);
  pugi::xml_node before = node.previous_sibling();
  if (before.type() == pugi::node_pcdata && IsBlankText(before.value()))
    parent.remove_child(before);
  parent.remove_child(node);
}

// A lyric line that a cents option wrote: named "cents" (numbered "cents"
// before chords had a line for each of their notes).
bool IsCentsLine(pugi::xml_node lyric) {
  return strcmp(lyric.attribute("name").value(), "cents") == 0 ||
         strcmp(lyric.attribute("number").value(), "cents") == 0;
}

// The line a reader sets a lyric on: its number, and where that is none
// (or none above 0), the first, as readers that count lines by number do.
int64_t LyricLine(pugi::xml_node lyric) {
  const char* number = lyric.attribute("number").value();
  int64_t line = 0;
  for (const char* c = number; *c >= '0' && *c <= '9' && line < 1000000; ++c)
    line = 10 * line + (*c - '0');
  return std::max<int64_t>(line, 1);
}

void RemoveChildren(pugi::xml_node parent, const char* name) {
  for (pugi::xml_node c = parent.child(name); c;) {
    pugi::xml_node next = c.next_sibling(name);
    parent.remove_child(c);
    c = next;
  }
}

// Removes the <tie>s and <tied>s of note whose type is type (or all when
// type is null).
void RemoveTies(pugi::xml_node note, const char* type) {
  std::vector<pugi::xml_node> gone;
  for (pugi::xml_node t : note.children("tie"))
    if (!type || strcmp(t.attribute("type").value(), type) == 0) gone.push_back(t);
  for (pugi::xml_node n : note.children("notations"))
    for (pugi::xml_node t : n.children("tied"))
      if (!type || strcmp(t.attribute("type").value(), type) == 0) gone.push_back(t);
  for (pugi::xml_node g : gone) g.parent().remove_child(g);
  for (pugi::xml_node n = note.child("notations"); n;) {
    pugi::xml_node next = n.next_sibling("notations");
    if (!n.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
      note.remove_child(n);
    n = next;
  }
}

bool HasTie(pugi::xml_node note, const char* type) {
  for (pugi::xml_node t : note.children("tie"))
    if (strcmp(t.attribute("type").value(), type) == 0) return true;
  return false;
}

void AddTie(pugi::xml_node note, const char* type) {
  if (HasTie(note, type)) return;
  InsertChild(note, "tie").append_attribute("type") = type;
  pugi::xml_node notations = note.child("notations");
  if (!notations) notations = InsertChild(note, "notations");
  SeparateLeadingText(notations);
  notations.prepend_child("tied").append_attribute("type") = type;
}

std::string DecimalText(ScoreTime value) {
  if (value.denominator() == 1) return std::to_string(value.numerator());
  // Durations read as decimals have denominators of 2s and 5s only, and
  // so do their multiples by whole factors: their decimal text is exact.
  int64_t rest = value.denominator();
  int twos = 0, fives = 0;
  while (rest % 2 == 0) rest /= 2, ++twos;
  while (rest % 5 == 0) rest /= 5, ++fives;
  int digits = std::max(twos, fives);
  if (rest != 1 || digits > 18) {
    char text[64];
    snprintf(text, sizeof text, "%.6f", value.whole_notes());
    return text;
  }
  __int128 power = 1;
  for (int i = 0; i < digits; ++i) power *= 10;
  __int128 scaled = static_cast<__int128>(value.numerator()) * (power / value.denominator());
  bool negative = scaled < 0;
  if (negative) scaled = -scaled;
  std::string text;
  for (int i = 0; i < digits || scaled > 0; ++i) {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(scaled % 10)));
    scaled /= 10;
    if (i + 1 == digits) text.insert(text.begin(), '.');
  }
  if (text[0] == '.') text.insert(text.begin(), '0');
  while (text.back() == '0') text.pop_back();
  return (negative ? "-" : "") + text;
}

std::string CentsText(double deviation) {
  char text[32];
  double cents = std::round(deviation * 1000.0) / 10.0;
  if (cents == 0) cents = 0;  // no "-0.0"
  snprintf(text, sizeof text, "%+.1f", cents);
  return text;
}

int64_t Gcd(int64_t a, int64_t b) { return std::gcd(a, b); }

// A piece of a split note element: the element itself (index 0) or a copy
// of it after its chord.
struct Piece {
  pugi::xml_node node;
  size_t element;
  ScoreTime onset;
  size_t index;
  ScoreTime previous;  // the onset of the piece before (its own for the first)
};

// The piece of each node of a split note, by node: an open-addressing
// table (one probe sequence in one array).
template <typename Value>
class NodeTable {
 public:
  void Reserve(size_t count) {
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.assign(size, Slot{});
  }
  void Set(pugi::xml_node node, const Value& value) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    Slot& slot = Find(node.internal_object());
    if (!slot.key) ++used_;
    slot.key = node.internal_object();
    slot.value = value;
  }
  const Value* Get(pugi::xml_node node) const {
    if (slots_.empty()) return nullptr;
    const Slot& slot = const_cast<NodeTable*>(this)->Find(node.internal_object());
    return slot.key ? &slot.value : nullptr;
  }

 private:
  struct Slot {
    const void* key = nullptr;
    Value value{};
  };
  Slot& Find(const void* key) {
    size_t mask = slots_.size() - 1;
    size_t at = (reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (slots_[at].key && slots_[at].key != key) at = (at + 1) & mask;
    return slots_[at];
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    for (const Slot& s : old)
      if (s.key) Find(s.key) = s;
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The alteration last written on each staff, step and octave of a measure:
// an open-addressing table that forgets, at each new measure, only what
// the measure before put into it.
class AlterationsInForce {
 public:
  AlterationsInForce() : slots_(64) {}
  const int* Find(int64_t staff, char step, int octave) const {
    const Slot& slot = slots_[SlotOf(staff, step, octave)];
    return slot.used ? &slot.semitones : nullptr;
  }
  void Set(int64_t staff, char step, int octave, int semitones) {
    if (2 * (used_.size() + 1) > slots_.size()) Grow();
    size_t at = SlotOf(staff, step, octave);
    Slot& slot = slots_[at];
    if (!slot.used) {
      slot = Slot{staff, octave, step, true, 0};
      used_.push_back(at);
    }
    slot.semitones = semitones;
  }
  void Clear() {
    for (size_t at : used_) slots_[at].used = false;
    used_.clear();
  }

 private:
  struct Slot {
    int64_t staff = 0;
    int octave = 0;
    char step = 0;
    bool used = false;
    int semitones = 0;
  };
  size_t SlotOf(int64_t staff, char step, int octave) const {
    const size_t mask = slots_.size() - 1;
    uint64_t h = (static_cast<uint64_t>(staff) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(octave)) << 8) ^
                 static_cast<unsigned char>(step);
    size_t at = (h * 0x9E3779B97F4A7C15ull >> 32) & mask;
    while (slots_[at].used &&
           (slots_[at].staff != staff || slots_[at].step != step || slots_[at].octave != octave))
      at = (at + 1) & mask;
    return at;
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(2 * old.size(), Slot{});
    used_.clear();
    for (const Slot& s : old)
      if (s.used) {
        size_t at = SlotOf(s.staff, s.step, s.octave);
        slots_[at] = s;
        used_.push_back(at);
      }
  }
  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::vector<size_t> used_;
};

class Writer {
 public:
  Writer(Score* score, const RetuningRecord& record, const WriteOptions& options)
      : score_(*score), record_(record), options_(options) {}

  std::vector<WriteWarning> Run() {
    FindSplits();
    RaiseDivisions();
    split_ = MakePieces();
    split_pieces_.Reserve(pieces_.size());
    for (size_t i = 0; i < pieces_.size(); ++i) split_pieces_.Set(pieces_[i].node, i);
    cents_ = options_.cents || options_.semitones;
    // The lines of the score's own lyrics, before a chord's notes move.
    if (cents_) lyric_lines_ = LyricLines();
    beyond_.assign(score_.parts.size(), Beyond{});
    MakeChordNotes();
    for (const Part& part : score_.parts) WritePart(part);
    JoinChords();
    if (cents_)
      for (const ChordNote& c : chord_notes_)
        if (c.cents && !c.rest && !c.removed)
          WriteCents(c.node, score_.notes[c.element].part, c.slot, c.deviation);
    return Warnings();
  }

 private:
  // The note elements split at the same instants: a note alone, or the
  // notes of a chord.
  struct Group {
    std::vector<size_t> elements;  // the chord's first note first
    std::vector<ScoreTime> at;     // the instants, in time order
  };

  // (1) The instants each note element is split at.
  void FindSplits() {
    const size_t count = score_.notes.size();
    // The elements that a change of pitch falls inside, by element, with
    // those instants: few notes change while they sound.
    std::vector<std::pair<size_t, std::vector<ScoreTime>>> own;
    for (size_t i = 0; i < count; ++i) {
      const NoteElement& e = score_.notes[i];
      if (e.sound == kNoSound || e.grace || e.duration.numerator() == 0) continue;
      const Sound& s = score_.sounds[static_cast<size_t>(e.sound)];
      std::vector<ScoreTime> inside;
      bool endKnown = false;
      ScoreTime end;
      for (const PitchChange& c : record_.Changes(s.id)) {
        if (!(c.time > e.onset)) continue;
        if (!endKnown) end = e.onset + e.duration, endKnown = true;
        if (c.time < end) inside.push_back(c.time);
      }
      if (!inside.empty()) own.emplace_back(i, std::move(inside));
    }
    auto ownOf = [&](size_t i) -> const std::vector<ScoreTime>* {
      auto at = std::lower_bound(
          own.begin(), own.end(), i,
          [](const std::pair<size_t, std::vector<ScoreTime>>& o, size_t n) { return o.first < n; });
      return at != own.end() && at->first == i ? &at->second : nullptr;
    };
    // Chords: the members of one chord follow its first note.
    std::unordered_map<size_t, std::vector<size_t>>& chords = chord_members_;
    for (size_t i = 0; i < count; ++i) {
      const NoteElement& e = score_.notes[i];
      if (e.chord) chords[e.chord_head].push_back(i);
    }
    // Chord by chord in document order.
    std::vector<size_t>& heads = chord_heads_;
    heads.reserve(chords.size());
    for (const auto& c : chords) heads.push_back(c.first);
    std::sort(heads.begin(), heads.end());
    for (size_t i : heads) {
      const NoteElement& e = score_.notes[i];
      if (e.chord || e.grace) continue;
      const std::vector<size_t>& members = chords[i];
      Group group;
      group.elements = {i};
      group.elements.insert(group.elements.end(), members.begin(), members.end());
      bool even = true;
      for (size_t m : group.elements) {
        if (const std::vector<ScoreTime>* times = ownOf(m))
          group.at.insert(group.at.end(), times->begin(), times->end());
        if (score_.notes[m].duration != e.duration || score_.notes[m].grace) even = false;
      }
      // A chord of notes of different lengths has no one instant to be cut
      // at as a whole; its notes keep the pitch they start with.
      if (!even || group.at.empty()) continue;
      std::sort(group.at.begin(), group.at.end());
      group.at.erase(std::unique(group.at.begin(), group.at.end()), group.at.end());
      groups_.push_back(std::move(group));
    }
    for (auto& o : own) {
      const NoteElement& e = score_.notes[o.first];
      if (e.chord || chords.find(o.first) != chords.end()) continue;
      groups_.push_back(Group{{o.first}, std::move(o.second)});
    }
  }

  // (2) A part whose pieces would start between two divisions gets more
  // divisions, by one factor from the first measure that needs it on. A
  // part whose times would then not fit 64 bits is not split at all: its
  // notes keep the pitch they start with.
  void RaiseDivisions() {
    const size_t parts = score_.parts.size();
    std::vector<int64_t> factor(parts, 1);
    std::vector<int> from(parts, INT32_MAX);
    std::vector<bool> failed(parts, false);
    for (const Group& g : groups_) {
      for (size_t i : g.elements) {
        const NoteElement& e = score_.notes[i];
        if (failed[e.part]) continue;
        try {
          for (const ScoreTime& s : g.at) {
            ScoreTime at = (s - e.onset) * e.divisions * ScoreTime(4);
            if (at.denominator() == 1) continue;
            int64_t& f = factor[e.part];
            __int128 lcm = static_cast<__int128>(f / Gcd(f, at.denominator())) * at.denominator();
            if (lcm > INT64_MAX) throw std::overflow_error("divisions beyond 64 bits");
            f = static_cast<int64_t>(lcm);
            from[e.part] = std::min(from[e.part], e.measure);
          }
        } catch (const std::exception&) {
          failed[e.part] = true;
        }
      }
    }
    // Every piece and every scaled duration must be countable too.
    for (const Group& g : groups_) {
      for (size_t i : g.elements) {
        const NoteElement& e = score_.notes[i];
        if (failed[e.part]) continue;
        try {
          ScoreTime f(factor[e.part]);
          ScoreTime before = e.onset;
          for (const ScoreTime& s : g.at) {
            (void)((s - before) * e.divisions * ScoreTime(4) * f);
            before = s;
          }
          (void)((e.onset + e.duration - before) * e.divisions * ScoreTime(4) * f);
        } catch (const std::exception&) {
          failed[e.part] = true;
        }
      }
    }
    for (size_t p = 0; p < parts; ++p) {
      if (failed[p] || factor[p] == 1) continue;
      try {
        ScaleDivisions(static_cast<int>(p), from[p], ScoreTime(factor[p]), false);
      } catch (const std::exception&) {
        failed[p] = true;
      }
    }
    groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                                 [&](const Group& g) {
                                   return failed[score_.notes[g.elements.front()].part];
                                 }),
                  groups_.end());
    for (size_t p = 0; p < parts; ++p) {
      if (failed[p] || factor[p] == 1) continue;
      ScaleDivisions(static_cast<int>(p), from[p], ScoreTime(factor[p]), true);
    }
  }
  // The scaled value of element's number, written when apply is set; throws
  // when it does not fit.
  void Scale(pugi::xml_node element, ScoreTime factor, bool apply) {
    ScoreTime value;
    if (!ParseDecimal(element.child_value(), &value)) return;
    ScoreTime scaled = value * factor;
    if (apply) element.text().set(DecimalText(scaled).c_str());
  }

  // Multiplies the part's divisions and durations by factor from the
  // measure fromMeasure on; without apply only checks that they fit.
  void ScaleDivisions(int part, int fromMeasure, ScoreTime factor, bool apply) {
    std::vector<Measure>& measures = score_.parts[part].measures;
    for (size_t m = static_cast<size_t>(fromMeasure); m < measures.size(); ++m) {
      for (pugi::xml_node item : measures[m].node.children()) {
        if (item.type() != pugi::node_element) continue;
        const char* name = item.name();
        if (strcmp(name, "attributes") == 0) {
          for (pugi::xml_node d : item.children("divisions")) Scale(d, factor, apply);
        } else if (strcmp(name, "note") == 0 || strcmp(name, "backup") == 0 ||
                   strcmp(name, "forward") == 0 || strcmp(name, "figured-bass") == 0) {
          for (pugi::xml_node d : item.children("duration")) Scale(d, factor, apply);
        }
        if (strcmp(name, "direction") == 0 || strcmp(name, "harmony") == 0 ||
            strcmp(name, "figured-bass") == 0 || strcmp(name, "sound") == 0) {
          for (pugi::xml_node d : item.children("offset")) Scale(d, factor, apply);
        }
      }
    }
    Measure& first = measures[static_cast<size_t>(fromMeasure)];
    if (!apply) {
      (void)(first.divisions_at_start * factor);
      for (NoteElement& e : score_.notes)
        if (e.part == part && e.measure >= fromMeasure) (void)(e.divisions * factor);
      return;
    }
    for (NoteElement& e : score_.notes)
      if (e.part == part && e.measure >= fromMeasure) e.divisions = e.divisions * factor;
    // The measure where the change begins states its new divisions, unless
    // it sets them itself before its first note.
    pugi::xml_node attributes;
    for (pugi::xml_node item : first.node.children()) {
      if (item.type() != pugi::node_element) continue;
      const char* name = item.name();
      if (strcmp(name, "note") == 0 || strcmp(name, "backup") == 0 || strcmp(name, "forward") == 0)
        break;
      if (strcmp(name, "attributes") == 0) {
        if (item.child("divisions")) return;
        if (!attributes) attributes = item;
      }
    }
    std::string text = DecimalText(first.divisions_at_start * factor);
    if (!attributes) {
      pugi::xml_node before;
      for (pugi::xml_node item : first.node.children()) {
        if (item.type() == pugi::node_element && strcmp(item.name(), "print") != 0) {
          before = item;
          break;
        }
      }
      if (before && !before.previous_sibling()) SeparateLeadingText(first.node);
      attributes = before ? first.node.insert_child_before("attributes", before)
                          : first.node.append_child("attributes");
    }
    pugi::xml_node after;
    for (pugi::xml_node c : attributes.children())
      if (strcmp(c.name(), "footnote") == 0 || strcmp(c.name(), "level") == 0) after = c;
    if (!after) SeparateLeadingText(attributes);
    pugi::xml_node d = after ? attributes.insert_child_after("divisions", after)
                             : attributes.prepend_child("divisions");
    d.text().set(text.c_str());
  }

  // (3) The pieces of the split notes: the note itself, and for a split
  // chord copies of all its notes after it, piece by piece. Tells which
  // elements are split.
  std::vector<bool> MakePieces() {
    size_t pieces = 0;
    for (const Group& group : groups_) pieces += group.elements.size() * (group.at.size() + 1);
    pieces_.reserve(pieces);
    std::vector<bool> split(score_.notes.size(), false);
    for (const Group& group : groups_) {
      const std::vector<ScoreTime>& at = group.at;
      for (size_t m : group.elements) split[m] = true;
      pugi::xml_node last = score_.notes[group.elements.back()].node;
      pugi::xml_node parent = last.parent();
      if (!last.previous_sibling()) SeparateLeadingText(parent);
      pugi::xml_node space = last.previous_sibling();
      if (space.type() != pugi::node_pcdata) space = pugi::xml_node();
      std::vector<std::vector<pugi::xml_node>> copies(group.elements.size());
      pugi::xml_node cursor = last;
      for (size_t j = 1; j <= at.size(); ++j) {
        for (size_t k = 0; k < group.elements.size(); ++k) {
          if (space) cursor = parent.insert_copy_after(space, cursor);
          cursor = parent.insert_copy_after(score_.notes[group.elements[k]].node, cursor);
          copies[k].push_back(cursor);
        }
      }
      for (size_t k = 0; k < group.elements.size(); ++k) {
        const NoteElement& e = score_.notes[group.elements[k]];
        ScoreTime end = e.onset + e.duration;
        bool tiedBefore = HasTie(e.node, "stop"), tiedAfter = HasTie(e.node, "start");
        size_t count = at.size() + 1;
        for (size_t j = 0; j < count; ++j) {
          pugi::xml_node node = j == 0 ? e.node : copies[k][j - 1];
          ScoreTime onset = j == 0 ? e.onset : at[j - 1];
          ScoreTime pieceEnd = j + 1 < count ? at[j] : end;
          ShapePiece(node, e, pieceEnd - onset, j, count, tiedBefore, tiedAfter);
          pieces_.push_back(Piece{node, group.elements[k], onset, j,
                                  j == 0 ? onset : (j == 1 ? e.onset : at[j - 2])});
        }
      }
    }
    return split;
  }

  // Duration, value, ties and what belongs to the first piece only.
  void ShapePiece(pugi::xml_node node, const NoteElement& e, ScoreTime length, size_t j,
                  size_t count, bool tiedBefore, bool tiedAfter) {
    node.child("duration").text().set(DecimalText(length * e.divisions * ScoreTime(4)).c_str());
    ScoreTime shown = length;
    if (pugi::xml_node tm = node.child("time-modification")) {
      ScoreTime actual, normal;
      if (ParseDecimal(tm.child_value("actual-notes"), &actual) &&
          ParseDecimal(tm.child_value("normal-notes"), &normal) && actual > ScoreTime(0) &&
          normal > ScoreTime(0))
        try {
          shown = shown * actual / normal;
        } catch (const std::exception&) {
          shown = ScoreTime(0);  // no type for it
        }
    }
    const char* type;
    int dots;
    RemoveChildren(node, "dot");
    bool notatable;
    try {
      notatable = NoteType(shown, &type, &dots);
    } catch (const std::exception&) {
      notatable = false;  // a value too fine to have a type
    }
    if (notatable) {
      pugi::xml_node t = node.child("type");
      if (!t) t = InsertChild(node, "type");
      t.text().set(type);
      for (int d = 0; d < dots; ++d) InsertChild(node, "dot");
    } else {
      RemoveChildren(node, "type");
    }
    if (j > 0) {
      RemoveChildren(node, "lyric");
      RemoveChildren(node, "beam");
      // A <chord/> the reader did not take (on a note with none before it
      // in its measure) would make a later piece a member of the one before.
      if (!e.chord) RemoveChildren(node, "chord");
      for (pugi::xml_node n : node.children("notations")) {
        SeparateLeadingText(n);
        std::vector<pugi::xml_node> gone;
        for (pugi::xml_node c : n.children())
          if (strcmp(c.name(), "tied") != 0) gone.push_back(c);
        for (pugi::xml_node g : gone) n.remove_child(g);
      }
    }
    if (e.kind != NoteElement::Kind::Pitched) return;
    if (j + 1 < count) RemoveTies(node, "start");
    if (j > 0) RemoveTies(node, "stop");
    if (j > 0 || tiedBefore) AddTie(node, "stop");
    if (j + 1 < count || tiedAfter) AddTie(node, "start");
  }

  // The pieces of the chords' notes, each chord's first note first, then
  // its members, the pieces of each element in a row: what the walk of the
  // document finds, for the chords to be joined after it.
  void MakeChordNotes() {
    if (chord_heads_.empty()) return;
    chord_element_.assign(score_.notes.size(), false);
    for (size_t head : chord_heads_) {
      AddChordNotes(head);
      for (size_t m : chord_members_[head]) AddChordNotes(m);
    }
  }
  void AddChordNotes(size_t element) {
    if (!chord_base_.emplace(element, chord_notes_.size()).second) return;
    chord_element_[element] = true;
    const NoteElement& e = score_.notes[element];
    const size_t* first = split_[element] ? split_pieces_.Get(e.node) : nullptr;
    if (!first) {
      chord_notes_.push_back(ChordNote{e.node, element, 1});
      return;
    }
    size_t end = *first;
    while (end < pieces_.size() && pieces_[end].element == element) ++end;
    for (size_t i = *first; i < end; ++i)
      chord_notes_.push_back(ChordNote{pieces_[i].node, element, end - *first});
  }

  // What the writer wrote on a note.
  struct Written {
    char step = 0;
    int octave = 0;
    int semitones = 0;
    int staff = 0;
    bool fractional = false;  // the <alter> has decimals
    bool cents = false;       // its deviation goes on a cents line
    double deviation = 0;     // from the written <alter>, in semitones
  };
  static int64_t WrittenKey(const Written& w) {
    return 12 * (int64_t(w.octave) + 1) + NaturalSemitone(w.step) + w.semitones;
  }
  enum class Outcome { Unchanged, Written, Silenced };

  // (4) The pitch of one piece, with pitch its <pitch> (the first).
  Outcome WritePiece(const Piece& p, pugi::xml_node pn, Written* written) {
    const NoteElement& e = score_.notes[p.element];
    if (e.sound == kNoSound) return Outcome::Unchanged;
    const Sound& s = score_.sounds[static_cast<size_t>(e.sound)];
    if (record_.Changes(s.id).empty()) return Outcome::Unchanged;  // the engine never played it
    Pitch pitch = record_.PitchAt(s.id, p.onset);
    pugi::xml_node node = p.node;
    if (pitch.silent) {
      Silence(node, pn);
      return Outcome::Silenced;
    }
    SpelledPitch sp = Spell(pitch, s.key, e.transpose, e.step, e.octave, e.written_key, e.fifths);
    if ((sp.octave < kLowestOctave || sp.octave > kHighestOctave) && e.octave >= kLowestOctave &&
        e.octave <= kHighestOctave) {
      // Below C0 or above B9 no <octave> holds the pitch, and the pitch
      // lies beyond hearing and every instrument: written an octave or
      // more off it would show a wrong note where it is heard, so it is
      // written as a rest, as a key without tone is (a score already
      // written out there keeps its own octaves).
      Silence(node, pn);
      Beyond& b = beyond_[static_cast<size_t>(e.part)];
      b.measure = b.notes++ == 0 ? e.measure : std::min(b.measure, e.measure);
      return Outcome::Silenced;
    }
    pugi::xml_node step, a, octave;
    // The first of each, as the reader takes them (a broken score may hold
    // more than one).
    for (pugi::xml_node c = pn.first_child(); c; c = c.next_sibling()) {
      const char* name = c.name();
      if (name[0] == 's' && !step && strcmp(name, "step") == 0)
        step = c;
      else if (name[0] == 'a' && !a && strcmp(name, "alter") == 0)
        a = c;
      else if (name[0] == 'o' && !octave && strcmp(name, "octave") == 0)
        octave = c;
    }
    // Most notes keep their step and octave: the text is left as it is.
    const char stepText[2] = {sp.step, '\0'};
    if (strcmp(step.child_value(), stepText) != 0) step.text().set(stepText);
    std::string alter = AlterText(options_.semitones ? sp.semitones : sp.alter());
    if (alter == "0") {
      // Every <alter> goes, or a second one would be read in its place.
      if (a) RemoveChildren(pn, "alter");
    } else {
      if (!a) {
        pugi::xml_node next = step.next_sibling();
        a = AddIndented(pn, "alter", next.type() == pugi::node_pcdata ? next : step.next_sibling());
      }
      a.text().set(alter.c_str());
    }
    const std::string octaveText = std::to_string(sp.octave);
    if (octaveText != octave.child_value()) octave.text().set(octaveText.c_str());
    *written = Written{sp.step,
                       sp.octave,
                       sp.semitones,
                       e.staff,
                       alter.find('.') != std::string::npos,
                       cents_ && (p.index == 0 || record_.PitchAt(s.id, p.onset) !=
                                                      record_.PitchAt(s.id, p.previous)),
                       sp.deviation};
    return Outcome::Written;
  }

  // No tone for the key: the note is not heard, and written as a rest,
  // without its accidentals, ties and tied notations (found in one walk).
  void Silence(pugi::xml_node node, pugi::xml_node pitch) {
    // The <pitch> becomes an empty <rest> where it stands (its name holds
    // the shorter one, so nothing is allocated).
    if (pitch) {
      pitch.set_name("rest");
      pitch.remove_attributes();
      pitch.remove_children();
      if (*pitch.value()) pitch.text().set("");
    }
    gone_.clear();
    notations_.clear();
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const char* name = c.name();
      if (strcmp(name, "accidental") == 0 || strcmp(name, "tie") == 0)
        gone_.push_back(c);
      else if (strcmp(name, "notations") == 0)
        notations_.push_back(c);
    }
    for (pugi::xml_node n : notations_)
      for (pugi::xml_node t : n.children("tied")) gone_.push_back(t);
    for (pugi::xml_node g : gone_) g.parent().remove_child(g);
    for (pugi::xml_node n : notations_)
      if (!n.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; }))
        node.remove_child(n);
  }

  // (5) A chord whose notes became rests in part: a rest cannot be a chord
  // note (readers take <chord/> on a rest for a chord hanging on it, or
  // stop). The notes that sound stay a chord, headed by the first of them,
  // which takes over what the first note held for the whole chord (beams,
  // notations, lyrics) and, where its duration differs, a <forward> or
  // <backup> after the chord keeps the time; the silent ones go, their
  // lyrics to the head. A chord of which none sounds is its first note's
  // rest alone. Every piece of a split chord is a chord of its own.
  void JoinChords() {
    std::vector<size_t> at;
    for (size_t head : chord_heads_) {
      const std::vector<size_t>& members = chord_members_[head];
      const size_t first = chord_base_.at(head);
      const size_t count = chord_notes_[first].count;
      for (size_t j = 0; j < count; ++j) {
        at.assign(1, first + j);
        for (size_t m : members) {
          const size_t base = chord_base_.at(m);
          if (j < chord_notes_[base].count) at.push_back(base + j);
        }
        JoinChord(at);
      }
    }
  }

  void JoinChord(const std::vector<size_t>& at) {
    const bool silent =
        std::any_of(at.begin(), at.end(), [&](size_t i) { return chord_notes_[i].rest; });
    if (!silent && !options_.cents && !options_.semitones) return;
    // The cents lines of a chord read like the chord: its highest note's
    // on the first.
    std::vector<std::pair<int64_t, size_t>> sounding;
    size_t first = at.size();
    for (size_t k = 0; k < at.size(); ++k) {
      if (chord_notes_[at[k]].rest) continue;
      first = std::min(first, k);
      sounding.push_back({chord_notes_[at[k]].key, k});
    }
    std::stable_sort(sounding.begin(), sounding.end(),
                     [](const std::pair<int64_t, size_t>& a, const std::pair<int64_t, size_t>& b) {
                       return a.first < b.first;
                     });
    for (size_t slot = 0; slot < sounding.size(); ++slot)
      chord_notes_[at[sounding[slot].second]].slot = slot;
    if (sounding.size() == at.size()) return;
    // Where nothing sounds, the first note's rest stands for the chord.
    ChordNote& old = chord_notes_[at[0]];
    pugi::xml_node head = old.node;
    if (first < at.size() && first > 0) {
      head = chord_notes_[at[first]].node;
      while (pugi::xml_node chord = head.child("chord")) RemoveIndented(chord);
      TakeOver(old.node, head);
      KeepTime(old.node, head, chord_notes_[at.back()].node);
    }
    std::unordered_set<std::string> lines;  // the head's lyric lines
    for (pugi::xml_node l : head.children("lyric")) lines.insert(l.attribute("number").value());
    for (size_t k = 0; k < at.size(); ++k) {
      ChordNote& p = chord_notes_[at[k]];
      if (!p.rest || p.node == head) continue;
      // Its lyrics go to the head, on the lines the head has none on.
      std::vector<pugi::xml_node> moved;
      for (pugi::xml_node l : p.node.children("lyric"))
        if (lines.insert(l.attribute("number").value()).second) moved.push_back(l);
      for (pugi::xml_node l : moved) MoveChild(head, l);
      NoteElement& e = score_.notes[p.element];
      if (e.node == p.node) e.node = e.pitch = e.accidental = pugi::xml_node();
      RemoveIndented(p.node);
      p.removed = true;
    }
  }

  // What the first note of a chord holds for the whole chord, to its new
  // head: beams and time modification where it has none, the notations
  // other than ties.
  void TakeOver(pugi::xml_node from, pugi::xml_node to) {
    for (const char* name : {"time-modification", "beam"}) {
      if (to.child(name)) continue;
      std::vector<pugi::xml_node> moved;
      for (pugi::xml_node c : from.children(name)) moved.push_back(c);
      for (pugi::xml_node c : moved) MoveChild(to, c);
    }
    // A rest has no ties left: what its notations hold is the chord's.
    std::vector<pugi::xml_node> moved;
    for (pugi::xml_node n : from.children("notations")) moved.push_back(n);
    pugi::xml_node notations = to.child("notations");
    for (pugi::xml_node n : moved) {
      if (!notations) {
        MoveChild(to, n);
        notations = n;
        continue;
      }
      std::vector<pugi::xml_node> children;
      for (pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element) children.push_back(c);
      for (pugi::xml_node c : children) AppendIndented(notations, c);
    }
  }

  // A chord advances its part's time by its first note's duration: where
  // the new head's differs from the old one's, a <forward> (or <backup>)
  // after the chord's last note makes up the difference.
  void KeepTime(pugi::xml_node old, pugi::xml_node head, pugi::xml_node last) {
    ScoreTime was, is;
    if (!ParseDecimal(old.child_value("duration"), &was) ||
        !ParseDecimal(head.child_value("duration"), &is) || was == is)
      return;
    bool forward = is < was;
    pugi::xml_node parent = last.parent();
    pugi::xml_node space = last.previous_sibling();
    pugi::xml_node move = parent.insert_child_after(forward ? "forward" : "backup", last);
    if (space.type() == pugi::node_pcdata) parent.insert_copy_before(space, move);
    move.append_child("duration").text().set(DecimalText(forward ? was - is : is - was).c_str());
    if (forward)
      for (const char* name : {"voice", "staff"})
        if (pugi::xml_node c = old.child(name)) move.append_copy(c);
  }

  // The highest lyric line of each part's own lyrics (the cents lines of an
  // earlier conversion not counted).
  std::vector<int64_t> LyricLines() const {
    std::vector<int64_t> lines(score_.parts.size(), 0);
    for (const NoteElement& e : score_.notes)
      for (pugi::xml_node l : e.node.children("lyric"))
        if (!IsCentsLine(l))
          lines[static_cast<size_t>(e.part)] =
              std::max(lines[static_cast<size_t>(e.part)], LyricLine(l));
    return lines;
  }

  // (6) A piece's deviation on the line after its part's lyrics, each
  // note of a chord on a line of its own (its slot), so that no two
  // overprint. A line written by an earlier conversion gives way.
  void WriteCents(pugi::xml_node node, int part, size_t slot, double deviation) {
    std::vector<pugi::xml_node> old;
    for (pugi::xml_node l : node.children("lyric"))
      if (IsCentsLine(l)) old.push_back(l);
    for (pugi::xml_node l : old) RemoveIndented(l);
    int64_t line = lyric_lines_[static_cast<size_t>(part)] + 1 + static_cast<int64_t>(slot);
    pugi::xml_node lyric = InsertChild(node, "lyric");
    lyric.append_attribute("number") = std::to_string(line).c_str();
    lyric.append_attribute("name") = "cents";
    lyric.append_child("text").text().set(CentsText(deviation).c_str());
  }

  // The warnings: each part with notes beyond the octaves.
  std::vector<WriteWarning> Warnings() const {
    std::vector<WriteWarning> warnings;
    // The part list's names by id (the first of an id): a score may have
    // 100,000 parts.
    std::unordered_map<std::string, std::string> names;
    for (size_t part = 0; part < beyond_.size(); ++part) {
      const Beyond& b = beyond_[part];
      if (b.notes == 0) continue;
      if (names.empty()) {
        pugi::xml_node partList = score_.parts.front().node.parent().child("part-list");
        for (pugi::xml_node sp : partList.children("score-part"))
          names.emplace(sp.attribute("id").value(), sp.child_value("part-name"));
      }
      WriteWarning w;
      w.code = ErrorCode::NotesBeyondOctaves;
      const Part& p = score_.parts[part];
      std::string id = p.node.attribute("id").value();
      auto found = names.find(id);
      std::string name = found == names.end() ? "" : found->second;
      size_t from = name.find_first_not_of(" \t\r\n");
      name = from == std::string::npos
                 ? ""
                 : name.substr(from, name.find_last_not_of(" \t\r\n") + 1 - from);
      w.part = id.empty() ? std::to_string(part + 1) : id;
      if (!name.empty()) w.part += " (" + name + ")";
      std::string number =
          p.measures[static_cast<size_t>(b.measure)].node.attribute("number").value();
      w.measure = number.empty() ? std::to_string(b.measure + 1) : number;
      w.notes = b.notes;
      warnings.push_back(std::move(w));
    }
    return warnings;
  }

  // (4), (6) for notes outside chords and (7) in one walk of the part in
  // document order: each note's pitch, its cents line, then its
  // accidental, which is what a reader of the measure takes the written
  // note to be (key signature, then the accidentals before it on its
  // staff and line) against the semitone written. Where that is right but
  // the <alter> has decimals, the sharp or flat goes in hidden: readers
  // that drop the decimals (verovio 6.3 plays C for <alter>1.117313</alter>
  // under a key signature's sharp) take the semitone from it, and an
  // engraving shows nothing the key signature does not, as it would show
  // a cautionary, parenthesised or editorial one, which such readers take
  // as well. <accidental> has no print-object, so it is hidden by a
  // transparent colour: #00000000 is transparent both as MusicXML's ARGB
  // and as the RGBA of SVG and CSS; a reader that draws no colours shows
  // a plain sharp. A natural needs none: such a reader hears one already.
  // The parts' note elements come in order, each after the one before
  // (next_note_), with the copies of split notes between them. Joining a
  // chord adds, moves and removes no accidentals and no pitches, so it
  // can follow the walk.
  void WritePart(const Part& part) {
    int fifths = 0;
    for (const Measure& m : part.measures) {
      in_force_.Clear();
      for (pugi::xml_node item : m.node.children()) {
        if (strcmp(item.name(), "attributes") == 0) {
          for (pugi::xml_node key : item.children("key")) {
            const char* number = key.attribute("number").value();
            if (*number && strcmp(number, "1") != 0) continue;
            ScoreTime f;
            if (ParseDecimal(key.child_value("fifths"), &f) && f.denominator() == 1 &&
                f.numerator() >= -7 && f.numerator() <= 7)
              fifths = static_cast<int>(f.numerator());
          }
          continue;
        }
        if (strcmp(item.name(), "note") != 0) continue;
        // The note as read, when item is one, and the piece of item.
        const NoteElement* read = nullptr;
        if (next_note_ < score_.notes.size() && item == score_.notes[next_note_].node)
          read = &score_.notes[next_note_++];
        size_t element = read ? static_cast<size_t>(read - score_.notes.data()) : 0;
        size_t index = 0;  // of the piece
        bool known = read != nullptr;
        Outcome outcome = Outcome::Unchanged;
        Written w;
        if (read && !split_[element]) {
          outcome = WritePiece(Piece{item, element, read->onset, 0, read->onset}, read->pitch, &w);
        } else if (const size_t* piece = split_pieces_.Get(item)) {
          const Piece& p = pieces_[*piece];
          element = p.element;
          index = p.index;
          known = true;
          outcome = WritePiece(p, read ? read->pitch : item.child("pitch"), &w);
        }
        if (known && !chord_element_.empty() && chord_element_[element]) {
          // A chord's note: joined, and its cents written, once the chord
          // is known whole.
          ChordNote& c = chord_notes_[chord_base_.at(element) + index];
          c.rest = outcome == Outcome::Silenced;
          if (outcome == Outcome::Written) {
            c.key = -WrittenKey(w);
            c.cents = w.cents;
            c.deviation = w.deviation;
          }
        } else if (outcome == Outcome::Written && w.cents) {
          WriteCents(item, score_.notes[element].part, 0, w.deviation);
        }
        if (outcome != Outcome::Written) {
          pugi::xml_node pitch = outcome == Outcome::Silenced
                                     ? pugi::xml_node()
                                     : (read ? read->pitch : item.child("pitch"));
          if (!pitch) continue;
          ScoreTime staffNumber;
          int64_t staff =
              ParseDecimal(item.child_value("staff"), &staffNumber) ? staffNumber.numerator() : 1;
          ScoreTime alter;
          const char* step = pitch.child_value("step");
          ScoreTime octave;
          if (!ParseDecimal(pitch.child_value("octave"), &octave)) continue;
          int semitones = 0;
          if (ParseDecimal(pitch.child_value("alter"), &alter))
            semitones = static_cast<int>(std::lround(alter.whole_notes()));
          in_force_.Set(staff, step[0], static_cast<int>(octave.numerator()), semitones);
          continue;
        }
        const int64_t staff = w.staff;
        const int* inForce = in_force_.Find(staff, w.step, w.octave);
        int implied = inForce ? *inForce : KeySignatureAlter(fifths, w.step);
        // A note as read keeps the <accidental> it was read with until here.
        pugi::xml_node accidental = read ? read->accidental : item.child("accidental");
        const char* name = AccidentalName(w.semitones);
        if (!*name) {
          if (accidental) item.remove_child(accidental);
        } else if (accidental || w.semitones != implied) {
          if (!accidental) accidental = InsertChild(item, "accidental");
          accidental.text().set(name);
          // One that the reader of the notation needs must show, even
          // where an earlier conversion hid it.
          if (w.semitones != implied) Show(accidental);
        } else if (w.fractional && w.semitones != 0) {
          accidental = InsertChild(item, "accidental");
          accidental.append_attribute("color") = kHidden;
          accidental.text().set(name);
        }
        in_force_.Set(staff, w.step, w.octave, w.semitones);
      }
    }
  }

  Score& score_;
  const RetuningRecord& record_;
  WriteOptions options_;
  std::vector<Group> groups_;
  HugeVector<Piece> pieces_;        // of the split notes
  std::vector<bool> split_;         // by element
  NodeTable<size_t> split_pieces_;  // the piece of each node in pieces_
  size_t next_note_ = 0;
  AlterationsInForce in_force_;
  std::vector<pugi::xml_node> gone_, notations_;  // Silence's, kept for their memory
  // A piece of a chord's note, and what writing it made of it.
  struct ChordNote {
    pugi::xml_node node;
    size_t element = 0;
    size_t count = 1;      // how many pieces its element has
    bool rest = false;     // no pitch MusicXML can write: a rest
    bool removed = false;  // a silent note of a chord, taken out
    bool cents = false;    // its deviation goes on a cents line
    double deviation = 0;  // from the written <alter>, in semitones
    int64_t key = 0;       // minus the key written (0 where none was), to sort by
    size_t slot = 0;       // its place among the sounding notes of its chord
  };
  // The members of each chord (after <chord/>), by the index of its first
  // note, and those first notes in document order.
  std::unordered_map<size_t, std::vector<size_t>> chord_members_;
  std::vector<size_t> chord_heads_;
  std::vector<ChordNote> chord_notes_;
  std::unordered_map<size_t, size_t> chord_base_;  // by element: its first in chord_notes_
  std::vector<bool> chord_element_;                // by element: in a chord (empty: none is)
  bool cents_ = false;                             // cents lines are written
  std::vector<int64_t> lyric_lines_;               // by part, with cents_
  // A part's notes written as rests for lying beyond the octaves.
  struct Beyond {
    int64_t notes = 0;
    int measure = 0;  // the index of the first one's measure
  };
  std::vector<Beyond> beyond_;  // by part
};

}  // namespace

bool NoteType(ScoreTime value, const char** type, int* dots) {
  static constexpr const char* kTypes[] = {"maxima",  "long",   "breve", "whole", "half",
                                           "quarter", "eighth", "16th",  "32nd",  "64th",
                                           "128th",   "256th",  "512th", "1024th"};
  if (value <= ScoreTime(0)) return false;
  for (int t = 0; t < 14; ++t) {
    // maxima is 8 whole notes, each type after it half the one before.
    ScoreTime base = t <= 3 ? ScoreTime(int64_t(8) >> t) : ScoreTime(1, int64_t(1) << (t - 3));
    ScoreTime sum = base, add = base;
    for (int d = 0; d <= 3; ++d) {
      if (sum == value) {
        *type = kTypes[t];
        *dots = d;
        return true;
      }
      add = add / ScoreTime(2);
      sum += add;
    }
  }
  return false;
}

std::vector<WriteWarning> WriteRetuning(Score* score, const RetuningRecord& record,
                                        const WriteOptions& options) {
  return Writer(score, record, options).Run();
}

std::string WriteWarning::Message() const {
  const MessageTexts* texts = ErrorTexts(code);
  return "part " + part + ", measure " + measure + ": " + (texts ? texts->english : "") + ": " +
         std::to_string(notes);
}

}  // namespace musicxml
}  // namespace kvar
