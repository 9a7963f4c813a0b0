// The statistics recorder and its texts. A note's pitch is committed (it
// counts) once the note has sounded at it for a time: when the next pitch
// comes later than it, or when the note ends later than it. So a pitch a
// chord replaces at the instant the note starts, or one a retuning gives
// it at the instant it ends, is never counted, as the written score never
// writes it. The anchor of each instrument is kept the same way, an
// instant at a time.
#include "stats/score_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvar {

namespace {

constexpr double kUnitsPerCent = static_cast<double>(Pitch::kUnitsPerSemitone) / 100.0;
// The points of a drift line kept while the score plays; beyond, every
// two become one, so a long score keeps its line in bounded memory.
constexpr size_t kPointsKept = 16384;

double CentsOff(const Pitch& pitch, int key) {
  return (static_cast<double>(pitch.units) -
          static_cast<double>(key) * static_cast<double>(Pitch::kUnitsPerSemitone)) /
         kUnitsPerCent;
}

bool SamePitch(const Pitch& a, const Pitch& b) {
  if (a.silent || b.silent) return a.silent == b.silent;
  return std::fabs(static_cast<double>(a.units - b.units)) <= kSameCents * kUnitsPerCent;
}

bool EqualTempered(const ToneSystem& t) {
  if (t.period != int64_t(t.width) * Pitch::kUnitsPerSemitone) return false;
  for (int i = 0; i < t.width && i < kMaxWidth; ++i)
    if (t.tone[i] != (int64_t(t.anchor) + i) * Pitch::kUnitsPerSemitone) return false;
  return true;
}

// The deviation of the anchor's tone, or of the first tone above it.
bool AnchorDeviation(const ToneSystem& t, double& cents) {
  for (int i = 0; i < t.width && i < kMaxWidth; ++i) {
    if (t.tone[i] == 0) continue;
    Pitch p;
    p.silent = false;
    p.units = t.tone[i];
    cents = CentsOff(p, t.anchor + i);
    return true;
  }
  return false;
}

}  // namespace

bool SameToneSystem(const ToneSystem& a, const ToneSystem& b) {
  if (a.anchor != b.anchor || a.width != b.width || a.period != b.period) return false;
  for (int i = 0; i < a.width && i < kMaxWidth; ++i)
    if (a.tone[i] != b.tone[i]) return false;
  return true;
}

void StatisticsRecorder::Start(const ToneSystem* const current[kInstrumentCount]) {
  for (int i = 0; i < kInstrumentCount; ++i) {
    anchors_[i].before = *current[i];
    AnchorAt(ScoreTime(0), anchors_[i], *current[i]);
  }
}

void StatisticsRecorder::note_started(ScoreTime time, NoteId id, int instrument, int key,
                                      Pitch pitch) {
  Saw(time);
  if (instrument >= 0 && instrument < kInstrumentCount) anchors_[instrument].used = true;
  ++figures_.notes;
  uint32_t place;
  if (!free_.empty()) {
    place = free_.back();
    free_.pop_back();
  } else {
    place = static_cast<uint32_t>(notes_.size());
    notes_.emplace_back();
  }
  Sounding& note = notes_[place];
  note = Sounding();
  note.in_use = true;
  note.key = key;
  note.start = time;
  note.pitch = pitch;
  // An id started again before it ended (which no reader does) ends the
  // first note there.
  if (const uint32_t* old = sounding_.find(id)) {
    Sounding& before = notes_[*old];
    Sounded(before);
    Ended(before);
    free_.push_back(*old);
  }
  sounding_.set(id, place);
}

void StatisticsRecorder::note_retuned(ScoreTime time, NoteId id, Pitch pitch) {
  Saw(time);
  const uint32_t* place = sounding_.find(id);
  if (!place) return;
  Sounding& note = notes_[*place];
  if (SamePitch(note.pitch, pitch)) return;
  if (time == note.start) {
    // Two pitches at one instant: the note sounds only at the later one.
    note.pitch = pitch;
    return;
  }
  Sounded(note);
  note.start = time;
  note.pitch = pitch;
  note.first = false;
}

void StatisticsRecorder::note_ended(ScoreTime time, NoteId id) {
  Saw(time);
  const uint32_t* place = sounding_.find(id);
  if (!place) return;
  const uint32_t at = *place;
  Sounding& note = notes_[at];
  // A pitch given at the instant the note ends never sounds; a note that
  // ends where it starts sounded at its pitch all the same.
  if (note.first || note.start < time) Sounded(note);
  Ended(note);
  sounding_.erase(id);
  free_.push_back(at);
}

void StatisticsRecorder::Sounded(Sounding& note) {
  if (note.pitch.silent) return;
  const double signedDeviation = CentsOff(note.pitch, note.key);
  const double deviation = std::fabs(signedDeviation);
  if (!note.sounded) {
    deviation_sum_ += deviation;
    ++deviation_count_;
  }
  note.sounded = true;
  if (deviation > figures_.largest_deviation) {
    figures_.largest_deviation = deviation;
    figures_.largest_signed = signedDeviation;
  }
  if (deviation > kSameCents) note.off = true;
  if (note.has_last && !SamePitch(note.last, note.pitch)) note.repitched = true;
  note.last = note.pitch;
  note.has_last = true;
}

void StatisticsRecorder::Ended(Sounding& note) {
  if (!note.sounded) ++figures_.silent_notes;
  if (note.off) ++figures_.notes_off_equal_temperament;
  if (note.repitched) ++figures_.notes_repitched;
  note.in_use = false;
}

void StatisticsRecorder::action_executed(ScoreTime time, int /*instrument*/,
                                         std::string_view /*name*/) {
  Saw(time);
  ++figures_.actions;
}

void StatisticsRecorder::tone_system_changed(ScoreTime time, int instrument,
                                             const ToneSystem& tones) {
  Saw(time);
  if (instrument < 0 || instrument >= kInstrumentCount) return;
  anchors_[instrument].used = true;
  AnchorAt(time, anchors_[instrument], tones);
}

void StatisticsRecorder::AnchorAt(ScoreTime time, AnchorLine& line, const ToneSystem& tones) {
  if (line.pending && line.latest.time != time) Commit(line);
  line.latest.time = time;
  line.latest_tones = tones;
  line.latest.has_tone = AnchorDeviation(tones, line.latest.cents);
  line.pending = true;
}

void StatisticsRecorder::Commit(AnchorLine& line) {
  line.pending = false;
  if (!SameToneSystem(line.before, line.latest_tones)) {
    ++figures_.tone_system_changes;
    line.retunes = true;
  }
  if (!EqualTempered(line.latest_tones)) line.retunes = true;
  line.before = line.latest_tones;
  const Anchor& a = line.latest;
  if (a.has_tone) {
    if (!line.any_tone) line.start = line.lowest = line.highest = a.cents;
    line.any_tone = true;
    line.end = a.cents;
    line.lowest = std::min(line.lowest, a.cents);
    line.highest = std::max(line.highest, a.cents);
  }
  // A point that repeats the one before adds nothing to the line.
  if (!line.points.empty() && line.points.back().has_tone == a.has_tone &&
      line.points.back().cents == a.cents)
    return;
  if (line.points.size() >= kPointsKept) {
    // Of every two points the one farther from the point kept before it.
    size_t kept = 1;
    for (size_t i = 1; i + 1 < line.points.size(); i += 2) {
      const Anchor& before = line.points[kept - 1];
      const Anchor& p = line.points[i];
      const Anchor& q = line.points[i + 1];
      const bool takeP = !p.has_tone || (q.has_tone && std::fabs(p.cents - before.cents) >=
                                                           std::fabs(q.cents - before.cents));
      line.points[kept++] = takeP ? p : q;
    }
    line.points.resize(kept);
  }
  line.points.push_back(a);
}

ScoreStatistics StatisticsRecorder::Finish() {
  for (Sounding& note : notes_) {
    if (!note.in_use) continue;
    Sounded(note);
    Ended(note);
  }
  notes_.clear();
  free_.clear();
  sounding_ = NoteIdMap<uint32_t>();
  figures_.mean_deviation = deviation_count_ ? deviation_sum_ / double(deviation_count_) : 0;
  const double end = figures_.end.whole_notes();
  for (int i = 0; i < kInstrumentCount; ++i) {
    AnchorLine& line = anchors_[i];
    if (line.pending) Commit(line);
    if (!line.used || !line.retunes || !line.any_tone) continue;
    AnchorDrift drift;
    drift.instrument = i;
    drift.start = line.start;
    drift.end = line.end;
    drift.lowest = line.lowest;
    drift.highest = line.highest;
    // The line in kDriftPoints / 2 stretches of the piece, each its lowest
    // and highest point in time order (and the first where the anchor had
    // no tone, which breaks the line).
    const size_t stretches = kDriftPoints / 2;
    const auto shareOf = [end](const Anchor& p) {
      return end > 0 ? std::clamp(p.time.whole_notes() / end, 0.0, 1.0) : 0.0;
    };
    const auto stretchOf = [&](const Anchor& p) {
      return std::min(stretches - 1, static_cast<size_t>(shareOf(p) * double(stretches)));
    };
    for (size_t k = 0; k < line.points.size();) {
      const size_t stretch = stretchOf(line.points[k]);
      size_t none = SIZE_MAX, low = SIZE_MAX, high = SIZE_MAX;
      size_t j = k;
      for (; j < line.points.size() && stretchOf(line.points[j]) == stretch; ++j) {
        const Anchor& p = line.points[j];
        if (!p.has_tone) {
          if (none == SIZE_MAX) none = j;
        } else {
          if (low == SIZE_MAX || p.cents < line.points[low].cents) low = j;
          if (high == SIZE_MAX || p.cents > line.points[high].cents) high = j;
        }
      }
      std::vector<size_t> picks;
      for (size_t pick : {none, low, high})
        if (pick != SIZE_MAX && std::find(picks.begin(), picks.end(), pick) == picks.end())
          picks.push_back(pick);
      std::sort(picks.begin(), picks.end());
      for (size_t pick : picks) {
        const Anchor& p = line.points[pick];
        drift.line.push_back({shareOf(p), p.has_tone, p.has_tone ? p.cents : 0});
      }
      k = j;
    }
    figures_.anchors.push_back(std::move(drift));
  }
  ScoreStatistics done = std::move(figures_);
  figures_ = ScoreStatistics();
  return done;
}

// The texts.

std::string FixedNumber(double value) {
  if (!std::isfinite(value)) return "0.0000";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  if (std::strcmp(text, "-0.0000") == 0) return "0.0000";
  return text;
}

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0: no overlong
// form, no surrogate, nothing beyond U+10FFFF.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length;
  uint32_t code;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, code = c & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string JsonString(const std::string& text) {
  const bool utf8 = IsUtf8(text);
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c >= 0x80 && !utf8) {
      // Latin-1 to UTF-8.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// The fields in the order of the texts: name and value as text.
std::vector<std::pair<std::string, std::string>> Counts(const ScoreStatistics& f) {
  return {
      {"notes", std::to_string(f.notes)},
      {"notes_off_equal_temperament", std::to_string(f.notes_off_equal_temperament)},
      {"notes_repitched", std::to_string(f.notes_repitched)},
      {"silent_notes", std::to_string(f.silent_notes)},
      {"actions", std::to_string(f.actions)},
      {"tone_system_changes", std::to_string(f.tone_system_changes)},
      {"largest_deviation_cents", FixedNumber(f.largest_deviation)},
      {"mean_deviation_cents", FixedNumber(f.mean_deviation)},
  };
}

const char* const kAnchorFields[] = {"start", "end", "lowest", "highest"};

double AnchorField(const AnchorDrift& a, int field) {
  switch (field) {
    case 0:
      return a.start;
    case 1:
      return a.end;
    case 2:
      return a.lowest;
    default:
      return a.highest;
  }
}

// The anchors as a JSON array; between its entries `separator`.
std::string AnchorsJson(const ScoreStatistics& f, const std::string& indent) {
  if (f.anchors.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < f.anchors.size(); ++i) {
    const AnchorDrift& a = f.anchors[i];
    out += (i ? "," : "") + indent + "{\"instrument\": " + std::to_string(a.instrument + 1);
    for (int k = 0; k < 4; ++k)
      out += ", \"" + std::string(kAnchorFields[k]) + "_cents\": " + FixedNumber(AnchorField(a, k));
    out += "}";
  }
  return out + (indent.empty() ? "" : "\n  ") + "]";
}

}  // namespace

std::string StatisticsJson(const std::string& score, const std::string& tuning,
                           const std::string& keys, const ScoreStatistics& figures,
                           double seconds) {
  std::string out = "{\n  \"score\": " + JsonString(score) +
                    ",\n  \"tuning\": " + JsonString(tuning) +
                    ",\n  \"keys\": " + JsonString(keys) + ",\n";
  for (const auto& [name, value] : Counts(figures)) out += "  \"" + name + "\": " + value + ",\n";
  out += "  \"anchors\": " + AnchorsJson(figures, "\n    ") + ",\n";
  out += "  \"seconds\": " + FixedNumber(seconds) + "\n}\n";
  return out;
}

std::string StatisticsTableHeader(TableFormat format) {
  if (format == TableFormat::JsonLines) return "";
  std::string out = "score";
  ScoreStatistics none;
  for (const auto& field : Counts(none)) out += "," + field.first;
  for (int i = 1; i <= kInstrumentCount; ++i)
    for (const char* field : kAnchorFields)
      out += ",anchor" + std::to_string(i) + "_" + field + "_cents";
  return out + "\n";
}

std::string StatisticsTableRow(TableFormat format, const std::string& score,
                               const ScoreStatistics& figures) {
  if (format == TableFormat::JsonLines) {
    std::string out = "{\"score\": " + JsonString(score);
    for (const auto& [name, value] : Counts(figures)) out += ", \"" + name + "\": " + value;
    return out + ", \"anchors\": " + AnchorsJson(figures, "") + "}\n";
  }
  std::string out = CsvField(score);
  for (const auto& field : Counts(figures)) out += "," + field.second;
  for (int i = 0; i < kInstrumentCount; ++i) {
    const AnchorDrift* found = nullptr;
    for (const AnchorDrift& a : figures.anchors)
      if (a.instrument == i) found = &a;
    for (int k = 0; k < 4; ++k) out += "," + (found ? FixedNumber(AnchorField(*found, k)) : "");
  }
  return out + "\n";
}

}  // namespace kvar
