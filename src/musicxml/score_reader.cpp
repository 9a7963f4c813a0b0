// The MusicXML reader. One pass over the document in order: each <part>
// keeps its clock, <divisions>, key signature, transposition and
// instrument; each <measure> starts where the longest voice of the measure
// before it ended, which makes pickups and short measures come out right.
// Times are exact (ScoreTime); a time that does not fit 64 bits is refused
// rather than rounded.
#include "musicxml/score_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "musicxml/spelling.h"

namespace kvar {
namespace musicxml {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// text without the blanks around it; a view into text, which must stay.
std::string_view TrimmedView(const char* text) {
  while (IsBlank(*text)) ++text;
  size_t n = strlen(text);
  while (n > 0 && IsBlank(text[n - 1])) --n;
  return std::string_view(text, n);
}

const char* Trimmed(const char* s, std::string* buffer) {
  std::string_view trimmed = TrimmedView(s);
  buffer->assign(trimmed.data(), trimmed.size());
  return buffer->c_str();
}

// ParseDecimal of text already trimmed.
bool ParseTrimmedDecimal(std::string_view text, ScoreTime* value) {
  const char* s = text.data();
  const char* const end = s + text.size();
  bool negative = false;
  if (s < end && (*s == '+' || *s == '-')) negative = *s++ == '-';
  int64_t numerator = 0, denominator = 1;
  int digits = 0;
  bool point = false;
  for (; s < end; ++s) {
    if (*s == '.' && !point) {
      point = true;
      continue;
    }
    if (*s < '0' || *s > '9') return false;
    // Eighteen significant digits fit 64 bits; later fraction digits are
    // below any duration a score can mean, whole-number digits are not.
    if (numerator == 0 && *s == '0' && !point) continue;
    if (digits >= 18) {
      if (point) continue;
      return false;
    }
    numerator = numerator * 10 + (*s - '0');
    if (point) denominator *= 10;
    ++digits;
  }
  if (text.empty() || (digits == 0 && text.find('0') == std::string_view::npos)) return false;
  *value = denominator == 1 ? ScoreTime::FromLowestTerms(negative ? -numerator : numerator, 1)
                            : ScoreTime(negative ? -numerator : numerator, denominator);
  return true;
}

bool ParseInteger(const char* text, int64_t* value) {
  ScoreTime t;
  if (!ParseTrimmedDecimal(TrimmedView(text), &t) || t.denominator() != 1) return false;
  *value = t.numerator();
  return true;
}

// The state of one part while it is read.
struct PartState {
  // Durations before the part's first <divisions> count in quarters, as
  // notation programs read such scores.
  ScoreTime divisions = ScoreTime(1);
  // The divisions of a whole note (4 * divisions), made when a duration
  // first needs them: a <divisions> no duration uses is never multiplied.
  ScoreTime whole;
  bool whole_made = false;
  int fifths = 0;
  int64_t transpose = 0;
  ScoreTime cursor;
  size_t last_head = SIZE_MAX;  // the last note that was no <chord/> member
};

class Reader {
 public:
  Reader(const XmlText& xml, Score* score, Error* error)
      : xml_(xml), score_(*score), error_(*error) {}

  bool Run() {
    pugi::xml_node root = xml_.Root();
    if (strcmp(root.name(), "score-partwise") != 0) {
      return Fail(strcmp(root.name(), "score-timewise") == 0 ? ErrorCode::TimewiseScore
                                                             : ErrorCode::WrongRoot,
                  root, root.name());
    }
    // The note lists are made at their size at once: they are a score's
    // bulk, and grown step by step they would be copied as often.
    const size_t notes = xml_.NoteTagsAtMost();
    score_.notes.reserve(notes);
    score_.note_order.reserve(notes);
    score_.sounds.reserve(notes);
    for (pugi::xml_node part : root.children("part")) {
      if (!ReadPart(part)) return false;
    }
    return true;
  }

 private:
  bool Fail(ErrorCode code, pugi::xml_node at, const std::string& detail = "") {
    error_.code = code;
    error_.detail = xml_.Shown(detail);
    xml_.Place(at, &error_.line, &error_.column);
    return false;
  }

  void Warn(ErrorCode code, pugi::xml_node at) {
    Error w;
    w.code = code;
    xml_.Place(at, &w.line, &w.column);
    score_.warnings.push_back(std::move(w));
  }

  // A duration element's value in divisions, turned into whole notes.
  bool Duration(pugi::xml_node element, PartState* state, ScoreTime* whole) {
    ScoreTime divisions;
    const char* text = element.child_value();
    if (!ParseTrimmedDecimal(TrimmedView(text), &divisions) || divisions.numerator() < 0)
      return Fail(ErrorCode::BadDuration, element, text);
    if (!state->whole_made) {
      state->whole = state->divisions * ScoreTime(4);
      state->whole_made = true;
    }
    *whole = divisions / state->whole;
    return true;
  }

  bool ReadAttributes(pugi::xml_node attributes, PartState* state) {
    if (pugi::xml_node d = attributes.child("divisions")) {
      ScoreTime value;
      if (!ParseDecimal(d.child_value(), &value) || value <= ScoreTime(0))
        return Fail(ErrorCode::BadDivisions, d, d.child_value());
      state->divisions = value;
      state->whole_made = false;
    }
    for (pugi::xml_node key : attributes.children("key")) {
      const char* number = key.attribute("number").value();
      if (*number && strcmp(number, "1") != 0) continue;
      int64_t fifths;
      if (ParseInteger(key.child_value("fifths"), &fifths) && fifths >= -7 && fifths <= 7)
        state->fifths = static_cast<int>(fifths);
    }
    if (pugi::xml_node t = attributes.child("transpose")) {
      ScoreTime chromatic;
      int64_t octaves = 0;
      if (ParseDecimal(t.child_value("chromatic"), &chromatic)) {
        ParseInteger(t.child_value("octave-change"), &octaves);
        double semitones = chromatic.whole_notes() + 12.0 * static_cast<double>(octaves);
        state->transpose = std::fabs(semitones) < 1e6 ? std::llround(semitones) : 0;
      }
    }
    return true;
  }

  // A tempo of 0, or one that is no number, sets nothing.
  void ReadTempo(pugi::xml_node sound, const PartState& state) {
    ScoreTime tempo;
    if (!ParseDecimal(sound.attribute("tempo").value(), &tempo) || tempo <= ScoreTime(0)) return;
    score_.tempos.push_back({state.cursor, tempo.whole_notes()});
  }

  void ReadDirection(pugi::xml_node direction, int part, const PartState& state) {
    if (pugi::xml_node sound = direction.child("sound")) ReadTempo(sound, state);
    for (pugi::xml_node type : direction.children("direction-type")) {
      for (pugi::xml_node words : type.children("words")) {
        std::string buffer;
        const char* text = Trimmed(words.child_value(), &buffer);
        if (strncasecmp(text, "klangor ", 8) != 0) continue;
        std::string rest = text + 8;
        Directive d;
        d.part = part;
        d.time = state.cursor;
        d.order = order_++;
        if (rest.compare(0, 4, "key ") == 0) {
          d.kind = Directive::Kind::Keys;
          d.keys = xml_.Shown(rest.substr(4));
        } else if (rest.compare(0, 4, "box ") == 0 || rest.compare(0, 11, "instrument ") == 0) {
          int64_t n;
          std::string number = rest.substr(rest[0] == 'b' ? 4 : 11);
          // Only the 16 instruments exist; another number changes nothing.
          if (!ParseInteger(number.c_str(), &n) || n < 0 || n > 15) continue;
          d.kind = Directive::Kind::Instrument;
          d.instrument = static_cast<int>(n);
        } else {
          continue;
        }
        score_.directives.push_back(std::move(d));
      }
    }
  }

  bool ReadPitch(pugi::xml_node pitch, NoteElement* n) {
    // The first <step>, <alter> and <octave>, found in one walk.
    pugi::xml_node stepNode, alter, octaveNode;
    for (pugi::xml_node c = pitch.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const char* name = c.name();
      if (name[0] == 's' && !stepNode && strcmp(name, "step") == 0)
        stepNode = c;
      else if (name[0] == 'a' && !alter && strcmp(name, "alter") == 0)
        alter = c;
      else if (name[0] == 'o' && !octaveNode && strcmp(name, "octave") == 0)
        octaveNode = c;
    }
    std::string_view step = TrimmedView(stepNode.child_value());
    if (step.size() != 1 || NaturalSemitone(step[0]) < 0)
      return Fail(ErrorCode::BadPitch, pitch, std::string(step));
    n->step = step[0];
    int64_t octave;
    if (!ParseInteger(octaveNode.child_value(), &octave) || octave < -1000 || octave > 1000)
      return Fail(ErrorCode::BadPitch, pitch, octaveNode.child_value());
    n->octave = static_cast<int>(octave);
    n->alter = 0;
    if (alter) {
      ScoreTime a;
      if (!ParseDecimal(alter.child_value(), &a) || std::fabs(a.whole_notes()) > 1000)
        return Fail(ErrorCode::BadPitch, alter, alter.child_value());
      n->alter = a.whole_notes();
    }
    n->written_key = 12 * (n->octave + 1) + NaturalSemitone(n->step) + std::llround(n->alter);
    return true;
  }

  bool ReadNote(pugi::xml_node note, int part, int measure, PartState* state, ScoreTime* end) {
    NoteElement n;
    n.node = note;
    n.part = part;
    n.measure = measure;
    n.voice = "1";
    n.divisions = state->divisions;
    n.fifths = state->fifths;
    n.transpose = state->transpose;
    // One walk over the note's children: scores have millions of them. Of
    // an element a broken note holds twice the first counts, as for the
    // writer, which changes the first.
    pugi::xml_node duration;
    bool chord = false, staffSeen = false, voiceSeen = false;
    tie_start_ = tie_stop_ = false;
    for (pugi::xml_node c = note.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const char* name = c.name();
      switch (name[0]) {
        case 'a':
          if (!n.accidental && strcmp(name, "accidental") == 0) n.accidental = c;
          break;
        case 'c':
          if (strcmp(name, "chord") == 0)
            chord = true;
          else if (strcmp(name, "cue") == 0)
            n.cue = true;
          break;
        case 'd':
          if (!duration && strcmp(name, "duration") == 0) duration = c;
          break;
        case 'g':
          if (strcmp(name, "grace") == 0) n.grace = true;
          break;
        case 'p':
          if (!n.pitch && strcmp(name, "pitch") == 0) n.pitch = c;
          break;
        case 's':
          if (!staffSeen && strcmp(name, "staff") == 0) {
            staffSeen = true;
            int64_t staff;
            if (ParseInteger(c.child_value(), &staff) && staff > 0 && staff < 1000)
              n.staff = static_cast<int>(staff);
          }
          break;
        case 'u':
          if (strcmp(name, "unpitched") == 0) n.kind = NoteElement::Kind::Unpitched;
          break;
        case 't':
          if (strcmp(name, "tie") == 0) {
            const char* type = c.attribute("type").value();
            if (strcmp(type, "start") == 0) tie_start_ = true;
            if (strcmp(type, "stop") == 0) tie_stop_ = true;
          }
          break;
        case 'v':
          if (!voiceSeen && strcmp(name, "voice") == 0) n.voice = c.child_value(), voiceSeen = true;
          break;
        default:
          break;
      }
    }
    n.chord = chord && state->last_head != SIZE_MAX;
    if (n.pitch) {
      n.kind = NoteElement::Kind::Pitched;
      if (!ReadPitch(n.pitch, &n)) return false;
    }
    if (!n.grace) {
      if (!duration) return Fail(ErrorCode::NoDuration, note);
      if (!Duration(duration, state, &n.duration)) return false;
    }
    size_t index = score_.notes.size();
    n.chord_head = n.chord ? state->last_head : index;
    n.onset = n.chord ? score_.notes[n.chord_head].onset : state->cursor;
    // The onset plus nothing is the onset: a grace note adds no time.
    const ScoreTime noteEnd = n.duration.numerator() == 0 ? n.onset : n.onset + n.duration;
    if (!n.chord) {
      state->last_head = index;
      state->cursor = noteEnd;
    }
    if (noteEnd > *end) *end = noteEnd;
    score_.note_order.push_back(order_++);
    score_.notes.push_back(std::move(n));
    Sounding(index, noteEnd);
    return true;
  }

  // Joins element index, which ends at noteEnd, to the sounding note it
  // continues, or starts one.
  void Sounding(size_t index, const ScoreTime& noteEnd) {
    NoteElement& n = score_.notes[index];
    if (n.kind != NoteElement::Kind::Pitched || n.cue) return;
    int64_t key = n.written_key + n.transpose;
    if (key < INT16_MIN || key > INT16_MAX) return;  // beyond the engine's keys: kept as written
    bool grace = n.grace || n.duration.numerator() == 0;
    if (!grace && tie_stop_) {
      auto open = open_ties_.lower_bound(OpenTie(n.part, key, n.onset, 0));
      if (open != open_ties_.end() && std::get<0>(*open) == n.part && std::get<1>(*open) == key &&
          std::get<2>(*open) == n.onset) {
        const size_t chain = std::get<3>(*open);
        open_ties_.erase(open);
        Sound& s = score_.sounds[chain];
        s.end = noteEnd;
        s.elements.push_back(index);
        n.sound = static_cast<int64_t>(chain);
        if (tie_start_) open_ties_.emplace(n.part, key, s.end, chain);
        return;
      }
    }
    Sound s;
    s.id = static_cast<NoteId>(score_.sounds.size());
    s.part = n.part;
    s.key = static_cast<int>(key);
    s.grace = grace;
    s.onset = n.onset;
    s.end = noteEnd;
    s.elements.push_back(index);
    n.sound = static_cast<int64_t>(score_.sounds.size());
    if (!grace && tie_start_) open_ties_.emplace(n.part, key, s.end, score_.sounds.size());
    score_.sounds.push_back(std::move(s));
  }

  bool ReadPart(pugi::xml_node partNode) {
    int part = static_cast<int>(score_.parts.size());
    score_.parts.push_back(Part{partNode, {}});
    PartState state;
    ScoreTime measureStart;
    for (pugi::xml_node measure : partNode.children("measure")) {
      int index = static_cast<int>(score_.parts[part].measures.size());
      score_.parts[part].measures.push_back(Measure{measure, state.divisions, measureStart});
      state.cursor = measureStart;
      state.last_head = SIZE_MAX;
      ScoreTime end = measureStart;
      for (pugi::xml_node item : measure.children()) {
        if (item.type() != pugi::node_element) continue;
        const char* name = item.name();
        if (strcmp(name, "note") == 0) {
          if (!ReadNote(item, part, index, &state, &end)) return false;
        } else if (strcmp(name, "backup") == 0 || strcmp(name, "forward") == 0) {
          pugi::xml_node duration = item.child("duration");
          if (!duration) return Fail(ErrorCode::NoDuration, item);
          ScoreTime d;
          if (!Duration(duration, &state, &d)) return false;
          if (name[0] == 'b') {
            if (state.cursor - d < measureStart) {
              // Valid scores do this (a backup longer than the measure);
              // going back to the measure's start is what they mean.
              Warn(ErrorCode::BackupPastMeasure, item);
              d = state.cursor - measureStart;
            }
            state.cursor -= d;
          } else {
            state.cursor += d;
          }
          state.last_head = SIZE_MAX;
          if (state.cursor > end) end = state.cursor;
        } else if (strcmp(name, "attributes") == 0) {
          if (!ReadAttributes(item, &state)) return false;
        } else if (strcmp(name, "direction") == 0) {
          ReadDirection(item, part, state);
        } else if (strcmp(name, "sound") == 0) {
          ReadTempo(item, state);
        }
      }
      measureStart = end;
    }
    return true;
  }

  const XmlText& xml_;
  Score& score_;
  Error& error_;
  size_t order_ = 0;
  bool tie_start_ = false, tie_stop_ = false;  // of the note being read
  // The tied chains still open, by part, key, the time they end at and
  // their number: a note with a tie stop continues the chain of its part
  // and key that ends where it begins (of several, the first begun). Found
  // in one step, however many chains were left open (each note of a chain
  // that rests separate starts one).
  using OpenTie = std::tuple<int, int64_t, ScoreTime, size_t>;
  std::set<OpenTie> open_ties_;
};

}  // namespace

bool ParseDecimal(const char* text, ScoreTime* value) {
  return ParseTrimmedDecimal(TrimmedView(text), value);
}

bool ReadScore(const XmlText& xml, Score* score, Error* error) {
  try {
    return Reader(xml, score, error).Run();
  } catch (const std::overflow_error&) {
    // The exception names no element, so only the code is set; line and column stay as the caller
    // passed them.
    error->code = ErrorCode::TooLong;
    return false;
  }
}

}  // namespace musicxml
}  // namespace kvar
