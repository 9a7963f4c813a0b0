// The score picture. The recorder keeps, per note, the pitch it started at
// and each pitch a retuning gave it while it sounded (a retuning that left
// the pitch as it was adds nothing), the actions and the tone systems in
// force after each trigger.
//
// Drawing goes top to bottom: a header with the colour legend (full colour
// at the largest deviation drawn, within 1 and 50 cents), the time axis
// (quarters and bar numbers), the labels of the actions (a run of one name
// once with its count, and the anchor the actions leave), one drift line
// per instrument that retunes, on an axis of the range its anchor takes,
// then the voice lanes, and under them, for pictures of up to 2,000 notes,
// a table of every note's figures. In a lane a key is a row; a note's
// piece sits in its key's row, moved up or down by its deviation (a whole
// row at 100 cents and beyond), so the step of a re-pitched held note
// shows in its height as well as in its colour. The exact figures are in
// each element's attributes; its data-info text is shown on hover by the
// picture's small script (a <title> per element would do the same, but at
// thousands of notes a browser takes many seconds over them).
//
// Whatever names rows and scales (the note names, the lane names, the
// marks of the drift axes) is drawn last, in one group, the key column,
// which the script keeps at the left edge of the window as the picture
// scrolls sideways; without the script the lane names stand again along
// each lane and at its right edge. Keys are named in the naming the caller
// chose (the score's names, or scientific pitch beside them).
//
// The picture is as wide as the music needs: the horizontal scale gives
// the median note a readable width. Past the limits (notes, actions, tone
// systems, pixels) only the beginning is drawn, up to the first time at
// which a limit is reached, and the picture says there where and why it
// stops. Everything is drawn in a few passes over the record, in time order.
#include "svg/score_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "engine/key_names.h"
#include "svg/svg_text.h"

namespace kvar {
namespace svg {

namespace {

// Pitches less than half the 0.01 cents the picture shows apart are one: a
// re-anchoring that keeps a held note's pitch can move it by the rounding
// of the new anchor's tone, a few units of 2^-24 semitone.
bool SameToTheEye(const Pitch& a, const Pitch& b) {
  constexpr int64_t kHalfHundredthCent = Pitch::kUnitsPerSemitone / 20000;
  if (a.silent || b.silent) return a.silent == b.silent;
  return std::llabs(a.units - b.units) < kHalfHundredthCent;
}

}  // namespace

void RetuningRecorder::note_started(ScoreTime time, NoteId id, int instrument, int key,
                                    Pitch pitch) {
  Saw(time);
  ++record_.note_count;
  if (record_.notes.size() > limits_.max_notes) return;
  RecordedNote note;
  note.id = id;
  note.instrument = instrument;
  note.key = key;
  note.pieces.push_back({time, pitch});
  sounding_[id] = record_.notes.size();
  record_.notes.push_back(std::move(note));
}

void RetuningRecorder::note_retuned(ScoreTime time, NoteId id, Pitch pitch) {
  Saw(time);
  auto found = sounding_.find(id);
  if (found == sounding_.end()) return;
  RecordedNote& note = record_.notes[found->second];
  if (SameToTheEye(note.pieces.back().pitch, pitch)) return;
  // Two pitches at one instant: the note sounds only at the later one.
  if (note.pieces.back().start == time) {
    if (note.pieces.size() == 1) {
      note.pieces.back().pitch = pitch;
      return;
    }
    note.pieces.pop_back();
  }
  if (!SameToTheEye(note.pieces.back().pitch, pitch)) note.pieces.push_back({time, pitch});
}

void RetuningRecorder::note_ended(ScoreTime time, NoteId id) {
  Saw(time);
  auto found = sounding_.find(id);
  if (found == sounding_.end()) return;
  RecordedNote& note = record_.notes[found->second];
  // A retuning at the instant the note ends (the chord that ends it moves
  // the tone system first) gives it no sounding piece.
  if (note.pieces.size() > 1 && note.pieces.back().start == time) note.pieces.pop_back();
  note.end = time;
  note.ended = true;
  sounding_.erase(found);
}

void RetuningRecorder::action_executed(ScoreTime time, int instrument, std::string_view name) {
  Saw(time);
  ++record_.action_count;
  if (record_.actions.size() > limits_.max_actions) return;
  record_.actions.push_back({time, instrument, std::string(name)});
}

void RetuningRecorder::tone_system_changed(ScoreTime time, int instrument,
                                           const ToneSystem& tones) {
  ToneSystemInForce(time, instrument, LadderOf(std::string(), tones));
}

void RetuningRecorder::ToneSystemInForce(ScoreTime time, int instrument, const ToneLadder& tones) {
  Saw(time);
  RecordedToneSystem entry;
  entry.time = time;
  entry.instrument = instrument;
  entry.anchor = tones.anchor;
  entry.width = tones.Width();
  entry.period_cents = static_cast<double>(tones.period) / kUnitsPerSemitone * 100.0;
  entry.has_tone = tones.AnchorDeviation(entry.anchor_cents);
  entry.equal_tempered = tones.EqualTempered();
  auto& list = record_.tone_systems;
  for (auto it = list.rbegin(); it != list.rend() && it->time == time; ++it) {
    if (it->instrument == instrument) {
      *it = entry;
      return;
    }
  }
  if (list.size() <= limits_.max_tone_systems) list.push_back(entry);
}

RetuningRecord RetuningRecorder::Finish() {
  for (RecordedNote& note : record_.notes)
    if (!note.ended) note.end = record_.end;
  sounding_.clear();
  RetuningRecord done = std::move(record_);
  record_ = RetuningRecord();
  return done;
}

namespace {

constexpr double kMinLeft = 64;  // the column of key names, at least
constexpr double kRight = 40;
constexpr double kRow = 8;            // pixels per key in a lane
constexpr double kMaxLaneRows = 160;  // a lane of more keys gets narrower rows
constexpr double kLaneGap = 8;
constexpr double kActionRow = 14;
constexpr int kMaxActionRows = 4;
constexpr double kDriftHeight = 136;  // a drift line's band: caption, graph, gap
constexpr double kDriftGraph = 100;   // the graph in it
constexpr double kMinDriftSpan = 2;   // cents: a steadier anchor is not magnified further
constexpr double kNameRepeat = 1600;  // lane names again every so many pixels
constexpr double kStopNoticeWidth = 560;
constexpr double kCharWidth = 6.2;   // of the 10-pixel labels, roughly
constexpr double kMonoWidth = 6.02;  // of the table's 10-pixel monospace
constexpr double kTableLine = 13;
constexpr size_t kMinTableRows = 30;   // a column of the note table holds at least these
constexpr size_t kMaxTableRows = 250;  // and at most these: then the picture widens

std::string TimeText(const ScoreTime& t) {
  if (t.denominator() == 1) return std::to_string(t.numerator());
  return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator());
}

double CentsOf(const RecordedNote& note, const Pitch& pitch) {
  return (pitch.semitones() - note.key) * 100.0;
}

// Quarters of time, for the reader: "quarter 12.5".
std::string QuarterText(const ScoreTime& t) { return "quarter " + Number(t.quarters(), 3); }

// A scale mark in cents: "+20", "0", "-0.5".
std::string SignedCents(double c) {
  return c == 0 ? std::string("0") : (c > 0 ? "+" : "-") + Number(std::fabs(c), 1);
}

// Escaped text padded with blanks to width shown characters, on the left
// (right-aligned) or on the right.
std::string Padded(const std::string& text, size_t width, bool right) {
  size_t shown = ShownLength(text);
  if (shown >= width) return text;
  std::string pad(width - shown, ' ');
  return right ? pad + text : text + pad;
}

// The axis of a drift line: from low to high cents, marked every step.
struct DriftAxis {
  double low = -1, high = 1, step = 1;
};

// Scaled to the range the anchor's deviation takes (at least
// kMinDriftSpan), its ends at whole steps of 1, 2 or 5 times a power of
// ten, about five steps in all.
DriftAxis DriftAxisOf(double lowest, double highest) {
  if (highest - lowest < kMinDriftSpan) {
    const double middle = (lowest + highest) / 2;
    lowest = middle - kMinDriftSpan / 2;
    highest = middle + kMinDriftSpan / 2;
  }
  DriftAxis axis;
  const double span = highest - lowest;
  for (double decade = 0.1;; decade *= 10) {
    bool found = false;
    for (double m : {1.0, 2.0, 5.0}) {
      if (span / (decade * m) <= 5 + 1e-9) {
        axis.step = decade * m;
        found = true;
        break;
      }
    }
    if (found || decade > 1e12) break;
  }
  // A deviation a hair beyond a mark (the rounding of a tone) ends there.
  axis.low = std::floor(lowest / axis.step + 1e-3) * axis.step;
  axis.high = std::ceil(highest / axis.step - 1e-3) * axis.step;
  if (axis.high <= axis.low) axis.high = axis.low + axis.step;
  return axis;
}

struct Lane {
  std::string name;
  int lowest = 0, highest = -1;  // keys drawn; highest < lowest: none
  double top = 0, height = 0;
  double row = kRow;  // pixels per key
  bool shown = true;  // false: below the height limit, left out
  size_t notes = 0;   // notes drawn in it
  // Below the strip of the lane's name.
  double RowY(int key) const { return top + 20 + (highest - key + 0.5) * row; }
};

class ScorePicture {
 public:
  ScorePicture(const std::string& title, const ScoreOutline& outline, const RetuningRecord& record,
               const PictureLimits& limits, NoteNaming naming)
      : title_(title), outline_(outline), record_(record), limits_(limits), naming_(naming) {}

  std::string Draw() {
    FindExtent();
    AssignLanes();
    FindDriftingInstruments();
    LayoutLanes();
    MeasureKeyColumn();
    PlaceActionLabels();
    Layout();
    std::string out = DocumentStart(width_, height_);
    Header(out);
    TimeAxis(out);
    Lanes(out);
    BarLines(out);
    Actions(out);
    Notes(out);
    DriftLines(out);
    StopNotice(out);
    NoteTable(out);
    KeyColumn(out);
    out += DocumentEnd();
    return out;
  }

 private:
  bool Drawn(const ScoreTime& t) const { return !limited_ || t < cut_; }
  double XOf(const ScoreTime& t) const { return left_ + t.quarters() * pixels_per_quarter_; }

  int BarNumber(const ScoreTime& t) const {
    return 1 + static_cast<int>(std::upper_bound(bars_.begin(), bars_.end(), t) - bars_.begin());
  }

  // The horizontal scale, the time span drawn and where a limit cuts it.
  void FindExtent() {
    bars_ = outline_.bar_lines;
    std::sort(bars_.begin(), bars_.end());
    bars_.erase(std::unique(bars_.begin(), bars_.end()), bars_.end());
    // A bar line at the start (a score that opens with "|") begins no bar.
    bars_.erase(bars_.begin(), std::upper_bound(bars_.begin(), bars_.end(), ScoreTime()));
    end_ = record_.end;
    if (!bars_.empty() && end_ < bars_.back()) end_ = bars_.back();

    // The median note length gets about 28 pixels, within 36 to 160 a quarter.
    std::vector<double> lengths;
    lengths.reserve(std::min(record_.notes.size(), limits_.max_notes));
    for (size_t i = 0; i < record_.notes.size() && i < limits_.max_notes; ++i) {
      const RecordedNote& n = record_.notes[i];
      double q = (n.end - n.pieces.front().start).quarters();
      if (q > 0) lengths.push_back(q);
    }
    double median = 1;
    if (!lengths.empty()) {
      std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
      median = lengths[lengths.size() / 2];
    }
    pixels_per_quarter_ = std::clamp(28 / median, 36.0, 160.0);

    cut_ = end_;
    const auto cut_at = [&](const ScoreTime& t, const std::string& why) {
      if (!limited_ || t < cut_) {
        cut_ = t;
        why_ = why;
      }
      limited_ = true;
    };
    if (record_.notes.size() > limits_.max_notes)
      cut_at(record_.notes[limits_.max_notes].pieces.front().start,
             "a picture of more than " + std::to_string(limits_.max_notes) + " notes");
    if (record_.actions.size() > limits_.max_actions)
      cut_at(record_.actions[limits_.max_actions].time,
             "a picture of more than " + std::to_string(limits_.max_actions) + " actions");
    if (record_.tone_systems.size() > limits_.max_tone_systems)
      cut_at(record_.tone_systems[limits_.max_tone_systems].time,
             "a picture of more than " + std::to_string(limits_.max_tone_systems) +
                 " changes of tone system");
    // The key column is measured later; a wider one than the least widens
    // the picture by its few pixels.
    const double max_quarters = std::floor(
        (limits_.max_width - kMinLeft - kRight - kStopNoticeWidth) / pixels_per_quarter_);
    if (end_.quarters() > max_quarters)
      cut_at(ScoreTime(static_cast<int64_t>(std::max(0.0, max_quarters)), 4),
             "a picture wider than " + Number(limits_.max_width, 0) + " pixels");
    span_ = limited_ ? cut_ : end_;
  }

  void AssignLanes() {
    for (size_t v = 0; v < outline_.voice_names.size(); ++v) {
      const std::string& name = outline_.voice_names[v];
      lanes_.push_back({name.empty() ? "Voice " + std::to_string(v + 1) : LabelText(name)});
    }
    lane_of_note_.reserve(record_.notes.size());
    int unplaced = -1;
    for (const RecordedNote& note : record_.notes) {
      auto found = outline_.voice_of_note.find(note.id);
      int lane;
      if (found != outline_.voice_of_note.end() && found->second >= 0 &&
          static_cast<size_t>(found->second) < lanes_.size()) {
        lane = found->second;
      } else {
        if (unplaced < 0) {
          unplaced = static_cast<int>(lanes_.size());
          lanes_.push_back({"Notes of no voice"});
        }
        lane = unplaced;
      }
      lane_of_note_.push_back(lane);
      if (!Drawn(note.pieces.front().start)) continue;
      Lane& l = lanes_[static_cast<size_t>(lane)];
      ++l.notes;
      if (l.highest < l.lowest) l.lowest = l.highest = note.key;
      l.lowest = std::min(l.lowest, note.key);
      l.highest = std::max(l.highest, note.key);
      for (const RecordedNote::Piece& piece : note.pieces)
        if (!piece.pitch.silent && Drawn(piece.start))
          largest_deviation_ = std::max(largest_deviation_, std::fabs(CentsOf(note, piece.pitch)));
    }
    range_ = ColourRange(largest_deviation_);
  }

  // An instrument retunes when one of its tone systems drawn is not equal
  // temperament or differs from the one before it.
  void FindDriftingInstruments() {
    std::map<int, const RecordedToneSystem*> last;
    for (const RecordedToneSystem& t : record_.tone_systems) {
      if (!Drawn(t.time)) break;
      auto found = last.find(t.instrument);
      bool changed =
          !t.equal_tempered ||
          (found != last.end() &&
           (found->second->anchor_cents != t.anchor_cents || found->second->anchor != t.anchor ||
            found->second->width != t.width || found->second->period_cents != t.period_cents));
      last[t.instrument] = &t;
      if (changed && std::find(drifting_.begin(), drifting_.end(), t.instrument) == drifting_.end())
        drifting_.push_back(t.instrument);
    }
    std::sort(drifting_.begin(), drifting_.end());
  }

  // The rows of each lane; where the lanes lie follows in Layout(), once
  // the rows of the action labels are known.
  void LayoutLanes() {
    for (Lane& lane : lanes_) {
      double rows = lane.highest < lane.lowest ? 2 : lane.highest - lane.lowest + 1;
      // Keys far apart (16-bit keys can be) narrow the rows, not stretch the page.
      lane.row = rows > kMaxLaneRows ? kRow * kMaxLaneRows / rows : kRow;
      lane.height = std::max(40.0, rows * lane.row + 26);
    }
  }

  // The keys of a lane whose rows are named: every c (every so many
  // octaves where the rows are narrow) and the lowest key, unless a c
  // above it is too near for both names to be read.
  std::vector<int> NamedKeys(const Lane& lane) const {
    std::vector<int> keys;
    if (lane.highest < lane.lowest) return keys;
    int64_t every = 12;
    while (static_cast<double>(every) * lane.row < 12 && every < (int64_t(12) << 20)) every *= 2;
    const int64_t low = lane.lowest;
    const int64_t place = ((low % every) + every) % every;
    const int64_t first = place == 0 ? low : low + every - place;
    if (place != 0 && (first > lane.highest || static_cast<double>(first - low) * lane.row >= 11))
      keys.push_back(lane.lowest);
    for (int64_t key = first; key <= lane.highest; key += every)
      keys.push_back(static_cast<int>(key));
    return keys;
  }

  // The key column is as wide as its longest note name.
  void MeasureKeyColumn() {
    size_t longest = 0;
    for (const Lane& lane : lanes_)
      for (int key : NamedKeys(lane)) longest = std::max(longest, note_name(key, naming_).size());
    left_ = std::max(kMinLeft, std::ceil(10 + kCharWidth * static_cast<double>(longest)));
  }

  // The actions of one instrument at one time share a line and a label:
  // their names in order, a run of one name once with its count, and the
  // anchor of the tone system they leave.
  struct ActionGroup {
    ScoreTime time;
    int instrument = 0;
    std::string names;                                 // all of them, for the figures
    std::vector<std::pair<std::string, size_t>> runs;  // a name and how often in a row
    bool has_anchor = false;
    int anchor = 0;
    std::string label;  // escaped
    int row = -1;       // -1: no room for the label (its data-info still names them)
  };

  static std::string Merged(const ActionGroup& g) {
    std::string text;
    for (const auto& [name, count] : g.runs) {
      if (!text.empty()) text += ", ";
      text += name;
      if (count > 1) text += " x" + std::to_string(count);
    }
    return text;
  }

  void PlaceActionLabels() {
    for (const RecordedAction& a : record_.actions) {
      if (!Drawn(a.time)) break;
      if (groups_.empty() || groups_.back().time != a.time ||
          groups_.back().instrument != a.instrument) {
        groups_.emplace_back();
        groups_.back().time = a.time;
        groups_.back().instrument = a.instrument;
      }
      ActionGroup& g = groups_.back();
      const std::string name = LabelText(a.name);
      g.names += (g.names.empty() ? "" : ", ") + name;
      if (!g.runs.empty() && g.runs.back().first == name)
        ++g.runs.back().second;
      else
        g.runs.emplace_back(name, 1);
    }
    // The tone system in force after a group: the one recorded at its time
    // for its instrument (the recorder keeps the last of an instant).
    size_t next = 0;
    const auto& systems = record_.tone_systems;
    for (ActionGroup& g : groups_) {
      while (next < systems.size() && systems[next].time < g.time) ++next;
      for (size_t k = next; k < systems.size() && systems[k].time == g.time; ++k) {
        if (systems[k].instrument == g.instrument) {
          g.has_anchor = true;
          g.anchor = systems[k].anchor;
        }
      }
      g.label = Escaped(Merged(g));
      if (g.has_anchor)
        g.label += " " + std::string(kArrow) + " " + short_note_name(g.anchor, naming_);
    }
    std::vector<double> row_end(kMaxActionRows, -1e300);
    for (ActionGroup& g : groups_) {
      double x = XOf(g.time) + 2;
      double width = kCharWidth * static_cast<double>(ShownLength(g.label)) + 8;
      for (int r = 0; r < kMaxActionRows; ++r) {
        if (row_end[static_cast<size_t>(r)] <= x) {
          g.row = r;
          row_end[static_cast<size_t>(r)] = x + width;
          action_rows_ = std::max(action_rows_, r + 1);
          labels_right_ = std::max(labels_right_, x + width);
          break;
        }
      }
    }
  }

  // The rows of the note table: every note drawn, in the order the notes
  // started, with its bar, quarter, lane, name and cents (each piece of a
  // re-pitched note from its quarter on). Pictures of more notes than the
  // limit have none.
  void PrepareTable() {
    size_t count = 0;
    for (size_t i = 0; i < record_.notes.size(); ++i)
      if (Drawn(record_.notes[i].pieces.front().start) &&
          lanes_[static_cast<size_t>(lane_of_note_[i])].shown)
        ++count;
    table_notes_ = count;
    if (count == 0) return;
    // Where the table does not fit, one line says why, where that fits.
    const bool line_fits = table_top_ + 24 <= limits_.max_height;
    if (count > limits_.max_table_notes) {
      if (line_fits)
        table_missing_ = "a table of them is drawn for pictures of up to " +
                         std::to_string(limits_.max_table_notes) + " notes, and this one draws " +
                         std::to_string(count) + ".";
      return;
    }
    const double rows_in_height = std::floor((limits_.max_height - table_top_ - 56) / kTableLine);
    if (rows_in_height < static_cast<double>(std::min(count, kMinTableRows))) {
      if (line_fits)
        table_missing_ = "a table of them would make the picture taller than " +
                         Number(limits_.max_height, 0) + " pixels.";
      return;
    }
    struct Fields {
      std::string bar, quarter, lane, note, cents;
    };
    std::vector<Fields> fields;
    fields.reserve(count);
    size_t w[4] = {3, 7, 4, 4};
    for (size_t i = 0; i < record_.notes.size(); ++i) {
      const RecordedNote& note = record_.notes[i];
      const Lane& lane = lanes_[static_cast<size_t>(lane_of_note_[i])];
      if (!Drawn(note.pieces.front().start) || !lane.shown) continue;
      Fields f;
      f.bar = std::to_string(BarNumber(note.pieces.front().start));
      f.quarter = Number(note.pieces.front().start.quarters(), 3);
      f.lane = Escaped(lane.name);
      f.note = Escaped(note_name(note.key, naming_));
      for (size_t k = 0; k < note.pieces.size(); ++k) {
        const RecordedNote::Piece& piece = note.pieces[k];
        if (!Drawn(piece.start)) break;
        if (k > 0) f.cents += "; from " + Number(piece.start.quarters(), 3) + ": ";
        f.cents += piece.pitch.silent ? "silent" : CentsText(CentsOf(note, piece.pitch));
      }
      w[0] = std::max(w[0], ShownLength(f.bar));
      w[1] = std::max(w[1], ShownLength(f.quarter));
      w[2] = std::max(w[2], ShownLength(f.lane));
      w[3] = std::max(w[3], ShownLength(f.note));
      fields.push_back(std::move(f));
    }
    const auto row_of = [&](const Fields& f) {
      return Padded(f.bar, w[0], true) + "  " + Padded(f.quarter, w[1], true) + "  " +
             Padded(f.lane, w[2], false) + "  " + Padded(f.note, w[3], false) + "  " + f.cents;
    };
    table_header_ = Padded("bar", w[0], true) + "  " + Padded("quarter", w[1], true) + "  " +
                    Padded("lane", w[2], false) + "  " + Padded("note", w[3], false) + "  cents";
    size_t longest = ShownLength(table_header_);
    table_rows_.reserve(fields.size());
    for (const Fields& f : fields) {
      table_rows_.push_back(row_of(f));
      longest = std::max(longest, ShownLength(table_rows_.back()));
    }
    table_column_width_ = kMonoWidth * static_cast<double>(longest) + 28;
    // Columns side by side across the picture's width, each at least
    // kMinTableRows long; a narrow picture gets long columns, up to
    // kMaxTableRows, and grows wider beyond.
    const double room = std::max(width_ - left_ - kRight, table_column_width_);
    const size_t fit = std::max<size_t>(1, static_cast<size_t>(room / table_column_width_));
    const size_t n = table_rows_.size();
    const size_t most = std::min(kMaxTableRows, static_cast<size_t>(rows_in_height));
    table_per_column_ = std::clamp<size_t>((n + fit - 1) / fit, std::min(n, kMinTableRows), most);
    table_columns_ = (n + table_per_column_ - 1) / table_per_column_;
  }

  void Layout() {
    axis_top_ = 100;
    actions_top_ = axis_top_ + 34;
    drift_top_ = actions_top_ + action_rows_ * kActionRow + 6;
    double y = drift_top_ + static_cast<double>(drifting_.size()) * kDriftHeight + 6;
    lanes_top_ = y;
    for (Lane& lane : lanes_) {
      lane.top = y;
      // The lanes that would reach past the height limit are left out, and
      // the picture says so under the last one drawn.
      if (y + lane.height > limits_.max_height && &lane != &lanes_.front()) {
        lane.shown = false;
        ++hidden_lanes_;
        hidden_notes_ += lane.notes;
        continue;
      }
      y += lane.height + kLaneGap;
    }
    lanes_bottom_ = y - kLaneGap;
    width_ = XOf(span_) + kRight + (limited_ ? kStopNoticeWidth : 0);
    width_ = std::max({width_, 720.0, labels_right_ + 8});
    table_top_ = std::max(lanes_bottom_, lanes_top_) + 24 + (hidden_lanes_ > 0 ? 30 : 0);
    PrepareTable();
    double table_height = 0;
    if (!table_rows_.empty()) {
      table_height = 46 + static_cast<double>(table_per_column_) * kTableLine + 10;
      width_ = std::max(width_,
                        left_ + static_cast<double>(table_columns_) * table_column_width_ + kRight);
    } else if (!table_missing_.empty()) {
      table_height = 24;
    }
    height_ = table_top_ + table_height;
  }

  void Header(std::string& out) const {
    out += "<text class=\"heading\" x=\"" + Number(left_) + "\" y=\"26\">" + Escaped(title_) +
           "</text>\n";
    size_t drawn_notes = 0;
    for (const RecordedNote& n : record_.notes)
      if (Drawn(n.pieces.front().start)) ++drawn_notes;
    std::string summary = std::to_string(record_.note_count) + " notes in " +
                          std::to_string(lanes_.size()) + " lanes, " +
                          std::to_string(record_.action_count) + " actions, " +
                          Number(end_.quarters(), 3) + " quarters";
    if (limited_)
      summary += "; only the beginning is drawn (" + std::to_string(drawn_notes) +
                 " notes, up to " + QuarterText(cut_) + "): see the end of the picture";
    out += "<text class=\"caption\" x=\"" + Number(left_) + "\" y=\"44\">" + Escaped(summary) +
           "</text>\n";
    out += Legend(left_, 50, range_, largest_deviation_);
  }

  void TimeAxis(std::string& out) {
    out += "<g class=\"time-axis\">";
    column_ += "<text class=\"small\" x=\"4\" y=\"" + Number(axis_top_ + 12) + "\">quarter</text>";
    // Quarter numbers every 1, 2, 4, ... quarters, at least 36 pixels apart.
    int64_t step = 1;
    while (static_cast<double>(step) * pixels_per_quarter_ < 36 && step < (int64_t(1) << 40))
      step *= 2;
    for (int64_t q = 0; static_cast<double>(q) <= span_.quarters() + 1e-9; q += step) {
      double x = XOf(ScoreTime(q, 4));
      out += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(axis_top_ + 14) + "\" x2=\"" +
             Number(x) + "\" y2=\"" + Number(axis_top_ + 18) +
             "\" stroke=\"#444\"/><text class=\"small\" x=\"" + Number(x + 2) + "\" y=\"" +
             Number(axis_top_ + 12) + "\">" + std::to_string(q) + "</text>";
    }
    if (!bars_.empty()) {
      column_ += "<text class=\"small\" x=\"4\" y=\"" + Number(axis_top_ + 30) + "\">bar</text>";
      double last = -1e300;
      for (size_t i = 0; i <= bars_.size(); ++i) {
        ScoreTime t = i == 0 ? ScoreTime() : bars_[i - 1];
        if (t > span_) break;
        double x = XOf(t);
        if (x - last < 40) continue;
        last = x;
        out += "<text class=\"small\" x=\"" + Number(x + 2) + "\" y=\"" + Number(axis_top_ + 30) +
               "\">" + std::to_string(i + 1) + "</text>";
      }
    }
    out += "</g>\n";
  }

  // A lane is its band, a faint line at every c, and its name: at the left
  // in the key column (kept in view by the script), again every so many
  // pixels and at the right edge for a reader without it. The note names
  // of its rows go into the key column.
  void Lanes(std::string& out) {
    const double right = XOf(span_);
    for (size_t i = 0; i < lanes_.size(); ++i) {
      const Lane& lane = lanes_[i];
      if (!lane.shown) continue;
      const std::string name = Escaped(lane.name);
      out += "<g class=\"lane\" data-name=\"" + name + "\"><rect x=\"" + Number(left_) + "\" y=\"" +
             Number(lane.top) + "\" width=\"" + Number(std::max(right - left_, 1.0)) +
             "\" height=\"" + Number(lane.height) + "\" fill=\"" + (i % 2 ? "#ececec" : "#f5f5f5") +
             "\"/>";
      const std::vector<int> keys = NamedKeys(lane);
      for (int key : keys) {
        double y = lane.RowY(key);
        if (key % 12 == 0)
          out += "<line x1=\"" + Number(left_) + "\" y1=\"" + Number(y + lane.row / 2) +
                 "\" x2=\"" + Number(right) + "\" y2=\"" + Number(y + lane.row / 2) +
                 "\" stroke=\"#d0d0d0\" stroke-width=\"1\"/>";
        column_ += "<text class=\"small key-name\" text-anchor=\"end\" x=\"" + Number(left_ - 4) +
                   "\" y=\"" + Number(y + 3.5) + "\">" + Escaped(note_name(key, naming_)) +
                   "</text>";
      }
      if (keys.empty())
        out += "<text class=\"small\" x=\"" + Number(left_ + 4) + "\" y=\"" +
               Number(lane.top + 30) + "\">(no notes)</text>";
      column_ += "<text class=\"lane-name\" x=\"" + Number(left_ + 4) + "\" y=\"" +
                 Number(lane.top + 14) + "\">" + name + "</text>";
      const double name_width = 8.5 * static_cast<double>(ShownLength(name)) + 16;
      const double right_name = right - 4 - name_width;
      double x = left_ + 4 + kNameRepeat;
      for (; x < right_name - name_width; x += kNameRepeat)
        out += "<text class=\"lane-name name-repeat\" x=\"" + Number(x) + "\" y=\"" +
               Number(lane.top + 14) + "\">" + name + "</text>";
      if (right_name > left_ + 4 + name_width)
        out += "<text class=\"lane-name name-repeat\" text-anchor=\"end\" x=\"" +
               Number(right - 4) + "\" y=\"" + Number(lane.top + 14) + "\">" + name + "</text>";
      out += "</g>\n";
    }
  }

  void BarLines(std::string& out) const {
    if (bars_.empty()) return;
    out += "<g class=\"bar-lines\" stroke=\"#9a9a9a\" stroke-width=\"1\">";
    for (const ScoreTime& t : bars_) {
      if (t > span_) break;
      double x = XOf(t);
      out += "<line x1=\"" + Number(x) + "\" y1=\"" + Number(axis_top_ + 18) + "\" x2=\"" +
             Number(x) + "\" y2=\"" + Number(lanes_bottom_) + "\"/>";
    }
    out += "</g>\n";
  }

  // A note of one piece is one <rect>; a re-pitched one a <g> of its
  // pieces and the steps between them. Both carry class "note", the note's
  // figures and its deviation at the start.
  void Notes(std::string& out) const {
    for (size_t i = 0; i < record_.notes.size(); ++i) {
      const RecordedNote& note = record_.notes[i];
      if (!Drawn(note.pieces.front().start)) continue;
      const Lane& lane = lanes_[static_cast<size_t>(lane_of_note_[i])];
      if (!lane.shown) continue;
      std::string info = note_name(note.key, naming_) + " (key " + std::to_string(note.key) +
                         "), " + lane.name + ", instrument " + std::to_string(note.instrument + 1) +
                         ": " + QuarterText(note.pieces.front().start) + " to " +
                         Number(note.end.quarters(), 3);
      std::string shapes, first_shape;
      double previous_y = 0;
      size_t pieces = 0;
      for (size_t k = 0; k < note.pieces.size(); ++k) {
        const RecordedNote::Piece& piece = note.pieces[k];
        if (!Drawn(piece.start)) break;
        ++pieces;
        ScoreTime end = k + 1 < note.pieces.size() ? note.pieces[k + 1].start : note.end;
        if (limited_ && cut_ < end) end = cut_;
        double x1 = XOf(piece.start), x2 = std::max(XOf(end), x1 + 1);
        double centre = lane.RowY(note.key);
        double cents = piece.pitch.silent ? 0 : CentsOf(note, piece.pitch);
        double y = centre - std::clamp(cents / 100.0, -1.0, 1.0) * lane.row;
        info += k == 0 ? ", " : "; from " + Number(piece.start.quarters(), 3) + ": ";
        info += piece.pitch.silent ? "silent" : CentsText(cents) + " cents";
        if (k > 0 && !piece.pitch.silent && !note.pieces[k - 1].pitch.silent)
          shapes += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(previous_y) + "\" x2=\"" +
                    Number(x1) + "\" y2=\"" + Number(y) +
                    "\" stroke=\"#222\" stroke-width=\"1.2\"/>";
        std::string shape = " x=\"" + Number(x1) + "\" y=\"" + Number(y - lane.row * 0.4) +
                            "\" width=\"" + Number(x2 - x1) + "\" height=\"" +
                            Number(std::max(lane.row * 0.8, 0.5)) + "\"";
        if (piece.pitch.silent)
          shape += " data-silent=\"1\" fill=\"none\" stroke=\"#777\" stroke-dasharray=\"2 2\"";
        else
          shape += " data-cents=\"" + CentsText(cents) + "\" fill=\"" +
                   DeviationColour(cents, range_) + "\" stroke=\"#333\" stroke-width=\"0.6\"";
        if (k == 0) first_shape = shape;
        shapes += "<rect" + shape + "/>";
        previous_y = y;
      }
      std::string figures = " class=\"note\" data-id=\"" + std::to_string(note.id) +
                            "\" data-key=\"" + std::to_string(note.key) + "\" data-start=\"" +
                            TimeText(note.pieces.front().start) + "\" data-end=\"" +
                            TimeText(note.end) + "\" data-info=\"" + Escaped(info) + "\"";
      if (pieces == 1) {
        out += "<rect" + figures + first_shape + "/>\n";
        continue;
      }
      const Pitch& first = note.pieces.front().pitch;
      figures += first.silent ? " data-silent=\"1\""
                              : " data-cents=\"" + CentsText(CentsOf(note, first)) + "\"";
      out +=
          "<g" + figures + " data-pieces=\"" + std::to_string(pieces) + "\">" + shapes + "</g>\n";
    }
  }

  // The lines of the actions are one path per instrument, under the notes;
  // each group of actions has its label, an empty one where no row had room.
  void Actions(std::string& out) const {
    std::map<int, std::string> lines;
    for (const ActionGroup& g : groups_) {
      const double x = XOf(g.time);
      lines[g.instrument] +=
          "M" + Number(x) + " " + Number(actions_top_) + "V" + Number(lanes_bottom_);
    }
    for (const auto& [instrument, path] : lines)
      out += "<path class=\"action-lines\" fill=\"none\" stroke=\"" +
             std::string(InstrumentColour(instrument)) +
             "\" stroke-width=\"0.8\" stroke-opacity=\"0.6\" d=\"" + path + "\"/>\n";
    for (const ActionGroup& g : groups_) {
      const double x = XOf(g.time);
      std::string info = QuarterText(g.time) + ", bar " + std::to_string(BarNumber(g.time)) +
                         ", instrument " + std::to_string(g.instrument + 1) + ": " + Merged(g);
      if (g.has_anchor)
        info +=
            "; anchor " + note_name(g.anchor, naming_) + " (key " + std::to_string(g.anchor) + ")";
      out += "<text class=\"action small\" data-instrument=\"" + std::to_string(g.instrument + 1) +
             "\" data-time=\"" + TimeText(g.time) + "\" data-names=\"" + Escaped(g.names) + "\"" +
             (g.has_anchor ? " data-anchor=\"" + std::to_string(g.anchor) + "\"" : "") +
             " data-info=\"" + Escaped(info) + "\" x=\"" + Number(x + 2) + "\" y=\"" +
             Number(actions_top_ + std::max(g.row, 0) * kActionRow + 10) + "\" fill=\"" +
             InstrumentColour(g.instrument) + "\">" + (g.row >= 0 ? g.label : "") + "</text>\n";
    }
  }

  // A drift line on an axis of its own range, marked in cents at every
  // step (the marks in the key column), with faint lines across.
  void DriftLines(std::string& out) {
    for (size_t d = 0; d < drifting_.size(); ++d) {
      const int instrument = drifting_[d];
      const double top = drift_top_ + static_cast<double>(d) * kDriftHeight;
      const double graph_top = top + 22;
      double lowest = 0, highest = 0;
      bool any = false;
      for (const RecordedToneSystem& t : record_.tone_systems) {
        if (!Drawn(t.time)) break;
        if (t.instrument != instrument || !t.has_tone) continue;
        lowest = any ? std::min(lowest, t.anchor_cents) : t.anchor_cents;
        highest = any ? std::max(highest, t.anchor_cents) : t.anchor_cents;
        any = true;
      }
      const DriftAxis axis = DriftAxisOf(lowest, highest);
      const auto y_of = [&](double cents) {
        return graph_top + (axis.high - cents) / (axis.high - axis.low) * kDriftGraph;
      };
      const char* colour = InstrumentColour(instrument);
      out += "<g class=\"drift\" data-instrument=\"" + std::to_string(instrument + 1) +
             "\" data-low=\"" + Number(axis.low, 2) + "\" data-high=\"" + Number(axis.high, 2) +
             "\" data-step=\"" + Number(axis.step, 2) + "\">";
      column_ += "<text class=\"caption\" x=\"" + Number(left_) + "\" y=\"" + Number(top + 13) +
                 "\">Instrument " + std::to_string(instrument + 1) +
                 ": deviation of its tone system's anchor from equal temperament (cents)</text>";
      std::string grid;
      const int marks = static_cast<int>(std::lround((axis.high - axis.low) / axis.step));
      for (int m = 0; m <= marks; ++m) {
        // The marks from the top down, each at a whole step.
        const double c = axis.high - m * axis.step;
        const double y = y_of(c);
        const bool zero = std::fabs(c) < axis.step * 1e-6;
        if (zero)
          out += "<line x1=\"" + Number(left_) + "\" y1=\"" + Number(y) + "\" x2=\"" +
                 Number(XOf(span_)) + "\" y2=\"" + Number(y) +
                 "\" stroke=\"#999\" stroke-dasharray=\"3 3\"/>";
        else
          grid += "M" + Number(left_) + " " + Number(y) + "H" + Number(XOf(span_));
        column_ += "<text class=\"small drift-mark\" data-instrument=\"" +
                   std::to_string(instrument + 1) + "\" text-anchor=\"end\" x=\"" +
                   Number(left_ - 4) + "\" y=\"" + Number(y + 3.5) + "\">" +
                   SignedCents(zero ? 0 : c) + "</text>";
      }
      if (!grid.empty()) out += "<path stroke=\"#e2e2e2\" fill=\"none\" d=\"" + grid + "\"/>";
      std::string points, marks_out;
      bool open = false;
      double last_y = 0, last_cents = 0;
      const auto flush = [&](double x) {
        if (!open) return;
        points += Number(x) + "," + Number(last_y);
        out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
               "\" stroke-width=\"1.6\" points=\"" + points + "\"/>";
        points.clear();
        open = false;
      };
      for (const RecordedToneSystem& t : record_.tone_systems) {
        if (!Drawn(t.time)) break;
        if (t.instrument != instrument) continue;
        double x = XOf(t.time);
        if (!t.has_tone) {
          flush(x);
          continue;
        }
        double y = y_of(t.anchor_cents);
        // A mark where the anchor's deviation moves; a re-anchoring that
        // keeps it adds nothing to the line.
        if (open && t.anchor_cents == last_cents) continue;
        if (open) points += Number(x) + "," + Number(last_y) + " ";
        points += Number(x) + "," + Number(y) + " ";
        open = true;
        last_y = y;
        last_cents = t.anchor_cents;
        marks_out += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"2.2\" fill=\"" +
                     colour + "\" data-cents=\"" + CentsText(t.anchor_cents) + "\" data-info=\"" +
                     Escaped(QuarterText(t.time) + ", bar " + std::to_string(BarNumber(t.time)) +
                             ": anchor " + note_name(t.anchor, naming_) + " (key " +
                             std::to_string(t.anchor) + ") " + CentsText(t.anchor_cents) +
                             " cents; " + std::to_string(t.width) + " tones, period " +
                             Number(t.period_cents, 2) + " cents") +
                     "\"/>";
      }
      flush(XOf(span_));
      out += marks_out + "</g>\n";
    }
  }

  void StopNotice(std::string& out) const {
    if (hidden_lanes_ > 0)
      out +=
          "<text class=\"stop\" x=\"" + Number(left_) + "\" y=\"" + Number(lanes_bottom_ + 24) +
          "\">" +
          Escaped("The picture stops here: " + std::to_string(hidden_lanes_) + " more " +
                  (hidden_lanes_ == 1 ? "lane" : "lanes") + " (" + std::to_string(hidden_notes_) +
                  " notes) are left out; a picture taller than " + Number(limits_.max_height, 0) +
                  " pixels would no longer open quickly.") +
          "</text>\n";
    if (!limited_) return;
    const double x = XOf(cut_);
    size_t drawn_notes = 0, drawn_actions = 0;
    for (const RecordedNote& n : record_.notes)
      if (Drawn(n.pieces.front().start)) ++drawn_notes;
    for (const RecordedAction& a : record_.actions)
      if (Drawn(a.time)) ++drawn_actions;
    out += "<g class=\"stop\" data-time=\"" + TimeText(cut_) + "\"><line x1=\"" + Number(x) +
           "\" y1=\"" + Number(axis_top_) + "\" x2=\"" + Number(x) + "\" y2=\"" +
           Number(std::max(lanes_bottom_, axis_top_ + 200)) +
           "\" stroke=\"#b00\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>";
    const std::string lines[] = {
        "The picture stops here, at " + QuarterText(cut_) + " (bar " +
            std::to_string(BarNumber(cut_)) + ").",
        "The music goes on to " + QuarterText(end_) + " (bar " + std::to_string(BarNumber(end_)) +
            ").",
        "Drawn: " + std::to_string(drawn_notes) + " of " + std::to_string(record_.note_count) +
            " notes, " + std::to_string(drawn_actions) + " of " +
            std::to_string(record_.action_count) + " actions.",
        "Beyond this, " + why_ + " would no longer open quickly.",
    };
    double y = axis_top_ + 40;
    for (const std::string& line : lines) {
      out += "<text class=\"stop\" x=\"" + Number(x + 10) + "\" y=\"" + Number(y) + "\">" +
             Escaped(line) + "</text>";
      y += 20;
    }
    out += "</g>\n";
  }

  // The figures of every note as text under the lanes, in columns side by
  // side, so that they read without the hover (which needs the script).
  void NoteTable(std::string& out) const {
    if (table_rows_.empty()) {
      if (!table_missing_.empty())
        out += "<text class=\"caption no-note-table\" x=\"" + Number(left_) + "\" y=\"" +
               Number(table_top_ + 14) + "\">" +
               Escaped("Each note's figures show when the pointer is over it; " + table_missing_) +
               "</text>\n";
      return;
    }
    out += "<g class=\"note-table\" data-notes=\"" + std::to_string(table_rows_.size()) +
           "\" xml:space=\"preserve\">";
    out += "<text class=\"caption\" x=\"" + Number(left_) + "\" y=\"" + Number(table_top_ + 14) +
           "\">The notes as they start; cents: deviation from equal temperament</text>\n";
    for (size_t c = 0; c < table_columns_; ++c) {
      const double x = left_ + static_cast<double>(c) * table_column_width_;
      out += "<text class=\"mono table-head\" font-weight=\"bold\" x=\"" + Number(x) + "\" y=\"" +
             Number(table_top_ + 34) + "\">" + table_header_ + "</text>\n";
      const size_t first = c * table_per_column_;
      for (size_t r = first; r < table_rows_.size() && r < first + table_per_column_; ++r)
        out += "<text class=\"mono\" x=\"" + Number(x) + "\" y=\"" +
               Number(table_top_ + 34 + static_cast<double>(r - first + 1) * kTableLine) + "\">" +
               table_rows_[r] + "</text>\n";
    }
    out += "</g>\n";
  }

  // The key column: the note names of the rows, the marks of the drift
  // lines, the names of the axes and of the lanes, over a white strip,
  // which the picture's script keeps at the left edge of the window.
  void KeyColumn(std::string& out) const {
    out += "<g id=\"key-column\"><rect x=\"0\" y=\"" + Number(axis_top_) + "\" width=\"" +
           Number(left_ - 1) + "\" height=\"" +
           Number(std::max(lanes_bottom_, lanes_top_) - axis_top_) + "\" fill=\"#fff\"/>" +
           column_ + "</g>\n";
  }

  const std::string& title_;
  const ScoreOutline& outline_;
  const RetuningRecord& record_;
  const PictureLimits& limits_;
  const NoteNaming naming_;

  std::vector<ScoreTime> bars_;
  ScoreTime end_, span_, cut_;
  bool limited_ = false;
  std::string why_;
  double pixels_per_quarter_ = 40;
  double left_ = kMinLeft;
  std::vector<Lane> lanes_;
  size_t hidden_lanes_ = 0, hidden_notes_ = 0;
  std::vector<int> lane_of_note_;
  double largest_deviation_ = 0, range_ = kFullColourFloor;
  std::vector<ActionGroup> groups_;
  int action_rows_ = 1;
  double labels_right_ = 0;
  std::vector<int> drifting_;
  double axis_top_ = 0, actions_top_ = 0, drift_top_ = 0, lanes_top_ = 0, lanes_bottom_ = 0;
  double width_ = 0, height_ = 0;
  std::string column_;  // the key column's content, gathered while drawing
  size_t table_notes_ = 0;
  std::string table_missing_;            // why there is no table, when a line says so
  std::vector<std::string> table_rows_;  // escaped
  std::string table_header_;
  double table_top_ = 0, table_column_width_ = 0;
  size_t table_per_column_ = 0, table_columns_ = 0;
};

}  // namespace

std::string DrawScorePicture(const std::string& title, const ScoreOutline& outline,
                             const RetuningRecord& record, const PictureLimits& limits,
                             NoteNaming naming) {
  return ScorePicture(title, outline, record, limits, naming).Draw();
}

}  // namespace svg
}  // namespace kvar
