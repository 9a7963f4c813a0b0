// The score picture. The recorder keeps, per note, the pitch it started at
// and each pitch a retuning gave it while it sounded (a retuning that left
// the pitch as it was adds nothing), the actions and the tone systems in
// force after each trigger.
//
// Drawing goes top to bottom: a header with the colour legend, the time
// axis (quarters and bar numbers), the labels of the actions, one drift
// line per instrument that retunes, then the voice lanes. In a lane a key
// is a row; a note's piece sits in its key's row, moved up or down by its
// deviation (a whole row at 100 cents and beyond), so the step of a
// re-pitched held note shows in its height as well as in its colour. The
// exact figures are in each element's attributes; its data-info text is
// shown on hover by the picture's small script (a <title> per element
// would do the same, but at thousands of notes a browser takes many
// seconds over them).
//
// The picture is as wide as the music needs: the horizontal scale gives
// the median note a readable width. Past the limits (notes, actions, tone
// systems, pixels) only the beginning is drawn, up to the first time at
// which a limit is reached, and the picture says there where and why it
// stops. Everything is drawn in one pass over the record, in time order.
#include "svg/score_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "svg/svg_text.h"
#include "writers/out_table.h"

namespace kvar {
namespace svg {

namespace {

// Pitches less than half the 0.01 cents the picture shows apart are one: a
// re-anchoring that keeps a held note's pitch can move it by the rounding
// of the new anchor's tone, a few units of 2^-24 semitone.
bool same_to_the_eye(const Pitch& a, const Pitch& b) {
  constexpr int64_t kHalfHundredthCent = Pitch::kUnitsPerSemitone / 20000;
  if (a.silent || b.silent) return a.silent == b.silent;
  return std::llabs(a.units - b.units) < kHalfHundredthCent;
}

}  // namespace

void RetuningRecorder::note_started(ScoreTime time, NoteId id, int instrument, int key,
                                    Pitch pitch) {
  saw(time);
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
  saw(time);
  auto found = sounding_.find(id);
  if (found == sounding_.end()) return;
  RecordedNote& note = record_.notes[found->second];
  if (same_to_the_eye(note.pieces.back().pitch, pitch)) return;
  // Two pitches at one instant: the note sounds only at the later one.
  if (note.pieces.back().start == time) {
    if (note.pieces.size() == 1) {
      note.pieces.back().pitch = pitch;
      return;
    }
    note.pieces.pop_back();
  }
  if (!same_to_the_eye(note.pieces.back().pitch, pitch)) note.pieces.push_back({time, pitch});
}

void RetuningRecorder::note_ended(ScoreTime time, NoteId id) {
  saw(time);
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

void RetuningRecorder::action_executed(ScoreTime time, int instrument, const std::string& name) {
  saw(time);
  ++record_.action_count;
  if (record_.actions.size() > limits_.max_actions) return;
  record_.actions.push_back({time, instrument, name});
}

void RetuningRecorder::tone_system_changed(ScoreTime time, int instrument,
                                           const ToneSystem& tones) {
  tone_system_in_force(time, instrument, ladder_of(std::string(), tones));
}

void RetuningRecorder::tone_system_in_force(ScoreTime time, int instrument,
                                            const ToneLadder& tones) {
  saw(time);
  RecordedToneSystem entry;
  entry.time = time;
  entry.instrument = instrument;
  entry.anchor = tones.anchor;
  entry.width = tones.width();
  entry.period_cents = static_cast<double>(tones.period) / kUnitsPerSemitone * 100.0;
  entry.has_tone = tones.anchor_deviation(entry.anchor_cents);
  entry.equal_tempered = tones.equal_tempered();
  auto& list = record_.tone_systems;
  for (auto it = list.rbegin(); it != list.rend() && it->time == time; ++it) {
    if (it->instrument == instrument) {
      *it = entry;
      return;
    }
  }
  if (list.size() <= limits_.max_tone_systems) list.push_back(entry);
}

RetuningRecord RetuningRecorder::finish() {
  for (RecordedNote& note : record_.notes)
    if (!note.ended) note.end = record_.end;
  sounding_.clear();
  RetuningRecord done = std::move(record_);
  record_ = RetuningRecord();
  return done;
}

namespace {

constexpr double kLeft = 64;  // the column of key names
constexpr double kRight = 40;
constexpr double kRow = 8;            // pixels per key in a lane
constexpr double kMaxLaneRows = 160;  // a lane of more keys gets narrower rows
constexpr double kLaneGap = 8;
constexpr double kActionRow = 14;
constexpr int kMaxActionRows = 4;
constexpr double kDriftHeight = 76;
constexpr double kNameRepeat = 1600;  // lane names again every so many pixels
constexpr double kStopNoticeWidth = 560;
constexpr double kCharWidth = 6.2;  // of the 10-pixel labels, roughly

const char* const kInstrumentColours[] = {"#1b9e77", "#d95f02", "#7570b3", "#e7298a",
                                          "#66a61e", "#e6ab02", "#a6761d", "#666666"};

const char* instrument_colour(int instrument) {
  const int n = static_cast<int>(sizeof kInstrumentColours / sizeof kInstrumentColours[0]);
  return kInstrumentColours[((instrument % n) + n) % n];
}

std::string time_text(const ScoreTime& t) {
  if (t.denominator() == 1) return std::to_string(t.numerator());
  return std::to_string(t.numerator()) + "/" + std::to_string(t.denominator());
}

double cents_of(const RecordedNote& note, const Pitch& pitch) {
  return (pitch.semitones() - note.key) * 100.0;
}

// Quarters of time, for the reader: "quarter 12.5".
std::string quarter_text(const ScoreTime& t) { return "quarter " + number(t.quarters(), 3); }

struct Lane {
  std::string name;
  int lowest = 0, highest = -1;  // keys drawn; highest < lowest: none
  double top = 0, height = 0;
  double row = kRow;  // pixels per key
  bool shown = true;  // false: below the height limit, left out
  size_t notes = 0;   // notes drawn in it
  // Below the strip of the lane's name.
  double row_y(int key) const { return top + 20 + (highest - key + 0.5) * row; }
};

class ScorePicture {
 public:
  ScorePicture(const std::string& title, const ScoreOutline& outline, const RetuningRecord& record,
               const PictureLimits& limits)
      : title_(title), outline_(outline), record_(record), limits_(limits) {}

  std::string draw() {
    find_extent();
    assign_lanes();
    place_action_labels();
    find_drifting_instruments();
    layout();
    std::string out = document_start(width_, height_);
    header(out);
    time_axis(out);
    lanes(out);
    bar_lines(out);
    actions(out);
    notes(out);
    drift_lines(out);
    stop_notice(out);
    out += document_end();
    return out;
  }

 private:
  bool drawn(const ScoreTime& t) const { return !limited_ || t < cut_; }
  double x_of(const ScoreTime& t) const { return kLeft + t.quarters() * pixels_per_quarter_; }

  int bar_number(const ScoreTime& t) const {
    return 1 + static_cast<int>(std::upper_bound(bars_.begin(), bars_.end(), t) - bars_.begin());
  }

  // The horizontal scale, the time span drawn and where a limit cuts it.
  void find_extent() {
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
    const double max_quarters =
        std::floor((limits_.max_width - kLeft - kRight - kStopNoticeWidth) / pixels_per_quarter_);
    if (end_.quarters() > max_quarters)
      cut_at(ScoreTime(static_cast<int64_t>(std::max(0.0, max_quarters)), 4),
             "a picture wider than " + number(limits_.max_width, 0) + " pixels");
    span_ = limited_ ? cut_ : end_;
  }

  void assign_lanes() {
    for (size_t v = 0; v < outline_.voice_names.size(); ++v) {
      const std::string& name = outline_.voice_names[v];
      lanes_.push_back({name.empty() ? "Voice " + std::to_string(v + 1) : name});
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
      if (!drawn(note.pieces.front().start)) continue;
      Lane& l = lanes_[static_cast<size_t>(lane)];
      ++l.notes;
      if (l.highest < l.lowest) l.lowest = l.highest = note.key;
      l.lowest = std::min(l.lowest, note.key);
      l.highest = std::max(l.highest, note.key);
      for (const RecordedNote::Piece& piece : note.pieces)
        if (!piece.pitch.silent && drawn(piece.start))
          largest_deviation_ = std::max(largest_deviation_, std::fabs(cents_of(note, piece.pitch)));
    }
    // Beyond 50 cents a note is nearer another key than its own: full colour.
    range_ = std::min(50.0, nice_range(largest_deviation_));
  }

  // The actions of one instrument at one time share a line and a label.
  struct ActionGroup {
    ScoreTime time;
    int instrument;
    std::string names;
    int row;  // -1: no room for the label (its data-info still names them)
  };

  void place_action_labels() {
    std::vector<double> row_end(kMaxActionRows, -1e300);
    for (const RecordedAction& a : record_.actions) {
      if (!drawn(a.time)) break;
      if (!groups_.empty() && groups_.back().time == a.time &&
          groups_.back().instrument == a.instrument) {
        groups_.back().names += ", " + a.name;
        continue;
      }
      groups_.push_back({a.time, a.instrument, a.name, -1});
    }
    for (ActionGroup& g : groups_) {
      double x = x_of(g.time) + 2;
      double width = kCharWidth * static_cast<double>(g.names.size()) + 8;
      for (int r = 0; r < kMaxActionRows; ++r) {
        if (row_end[static_cast<size_t>(r)] <= x) {
          g.row = r;
          row_end[static_cast<size_t>(r)] = x + width;
          action_rows_ = std::max(action_rows_, r + 1);
          break;
        }
      }
    }
  }

  // An instrument retunes when one of its tone systems drawn is not equal
  // temperament or differs from the one before it.
  void find_drifting_instruments() {
    std::map<int, const RecordedToneSystem*> last;
    for (const RecordedToneSystem& t : record_.tone_systems) {
      if (!drawn(t.time)) break;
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

  void layout() {
    axis_top_ = 100;
    actions_top_ = axis_top_ + 34;
    drift_top_ = actions_top_ + action_rows_ * kActionRow + 6;
    double y = drift_top_ + static_cast<double>(drifting_.size()) * kDriftHeight + 6;
    lanes_top_ = y;
    for (Lane& lane : lanes_) {
      lane.top = y;
      double rows = lane.highest < lane.lowest ? 2 : lane.highest - lane.lowest + 1;
      // Keys far apart (16-bit keys can be) narrow the rows, not stretch the page.
      lane.row = rows > kMaxLaneRows ? kRow * kMaxLaneRows / rows : kRow;
      lane.height = std::max(40.0, rows * lane.row + 26);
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
    width_ = x_of(span_) + kRight + (limited_ ? kStopNoticeWidth : 0);
    width_ = std::max(width_, 720.0);
    height_ = std::max(lanes_bottom_, lanes_top_) + 24 + (hidden_lanes_ > 0 ? 30 : 0);
  }

  void header(std::string& out) const {
    out += "<text class=\"heading\" x=\"" + number(kLeft) + "\" y=\"26\">" + escaped(title_) +
           "</text>\n";
    size_t drawn_notes = 0;
    for (const RecordedNote& n : record_.notes)
      if (drawn(n.pieces.front().start)) ++drawn_notes;
    std::string summary = std::to_string(record_.note_count) + " notes in " +
                          std::to_string(lanes_.size()) + " lanes, " +
                          std::to_string(record_.action_count) + " actions, " +
                          number(end_.quarters(), 3) + " quarters";
    if (limited_)
      summary += "; only the beginning is drawn (" + std::to_string(drawn_notes) +
                 " notes, up to " + quarter_text(cut_) + "): see the end of the picture";
    out += "<text class=\"caption\" x=\"" + number(kLeft) + "\" y=\"44\">" + escaped(summary) +
           "</text>\n";
    out += legend(kLeft, 50, range_);
  }

  void time_axis(std::string& out) const {
    out += "<g class=\"time-axis\">";
    out += "<text class=\"small\" x=\"4\" y=\"" + number(axis_top_ + 12) + "\">quarter</text>";
    // Quarter numbers every 1, 2, 4, ... quarters, at least 36 pixels apart.
    int64_t step = 1;
    while (static_cast<double>(step) * pixels_per_quarter_ < 36 && step < (int64_t(1) << 40))
      step *= 2;
    for (int64_t q = 0; static_cast<double>(q) <= span_.quarters() + 1e-9; q += step) {
      double x = x_of(ScoreTime(q, 4));
      out += "<line x1=\"" + number(x) + "\" y1=\"" + number(axis_top_ + 14) + "\" x2=\"" +
             number(x) + "\" y2=\"" + number(axis_top_ + 18) +
             "\" stroke=\"#444\"/><text class=\"small\" x=\"" + number(x + 2) + "\" y=\"" +
             number(axis_top_ + 12) + "\">" + std::to_string(q) + "</text>";
    }
    if (!bars_.empty()) {
      out += "<text class=\"small\" x=\"4\" y=\"" + number(axis_top_ + 30) + "\">bar</text>";
      double last = -1e300;
      for (size_t i = 0; i <= bars_.size(); ++i) {
        ScoreTime t = i == 0 ? ScoreTime() : bars_[i - 1];
        if (t > span_) break;
        double x = x_of(t);
        if (x - last < 40) continue;
        last = x;
        out += "<text class=\"small\" x=\"" + number(x + 2) + "\" y=\"" + number(axis_top_ + 30) +
               "\">" + std::to_string(i + 1) + "</text>";
      }
    }
    out += "</g>\n";
  }

  void lanes(std::string& out) const {
    const double right = x_of(span_);
    for (size_t i = 0; i < lanes_.size(); ++i) {
      const Lane& lane = lanes_[i];
      if (!lane.shown) continue;
      out += "<g class=\"lane\" data-name=\"" + escaped(lane.name) + "\"><rect x=\"" +
             number(kLeft) + "\" y=\"" + number(lane.top) + "\" width=\"" +
             number(std::max(right - kLeft, 1.0)) + "\" height=\"" + number(lane.height) +
             "\" fill=\"" + (i % 2 ? "#ececec" : "#f5f5f5") + "\"/>";
      if (lane.highest >= lane.lowest) {
        // A faint line and a name at every c, and at the lowest key.
        // Every c, or every so many octaves when the rows are narrow.
        int octaves = 1;
        while (12 * octaves * lane.row < 12 && octaves < (1 << 20)) octaves *= 2;
        for (int key = lane.lowest; key <= lane.highest; ++key) {
          bool c = key % (12 * octaves) == 0;
          if (!c && key != lane.lowest) {
            // Straight to the next c.
            int next = key + (((12 * octaves) - key % (12 * octaves)) % (12 * octaves));
            if (next > key + 1) key = next - 1;
            continue;
          }
          double y = lane.row_y(key);
          if (c)
            out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(y + lane.row / 2) +
                   "\" x2=\"" + number(right) + "\" y2=\"" + number(y + lane.row / 2) +
                   "\" stroke=\"#d0d0d0\" stroke-width=\"1\"/>";
          out += "<text class=\"small\" text-anchor=\"end\" x=\"" + number(kLeft - 4) + "\" y=\"" +
                 number(y + 3.5) + "\">" + KeyNoteName(key) + "</text>";
        }
      } else {
        out += "<text class=\"small\" x=\"" + number(kLeft + 4) + "\" y=\"" +
               number(lane.top + 30) + "\">(no notes)</text>";
      }
      for (double x = kLeft + 4; x < std::max(right - 40, kLeft + 5); x += kNameRepeat)
        out += "<text class=\"lane-name\" x=\"" + number(x) + "\" y=\"" + number(lane.top + 14) +
               "\">" + escaped(lane.name) + "</text>";
      out += "</g>\n";
    }
  }

  void bar_lines(std::string& out) const {
    if (bars_.empty()) return;
    out += "<g class=\"bar-lines\" stroke=\"#9a9a9a\" stroke-width=\"1\">";
    for (const ScoreTime& t : bars_) {
      if (t > span_) break;
      double x = x_of(t);
      out += "<line x1=\"" + number(x) + "\" y1=\"" + number(axis_top_ + 18) + "\" x2=\"" +
             number(x) + "\" y2=\"" + number(lanes_bottom_) + "\"/>";
    }
    out += "</g>\n";
  }

  // A note of one piece is one <rect>; a re-pitched one a <g> of its
  // pieces and the steps between them. Both carry class "note", the note's
  // figures and its deviation at the start.
  void notes(std::string& out) const {
    for (size_t i = 0; i < record_.notes.size(); ++i) {
      const RecordedNote& note = record_.notes[i];
      if (!drawn(note.pieces.front().start)) continue;
      const Lane& lane = lanes_[static_cast<size_t>(lane_of_note_[i])];
      if (!lane.shown) continue;
      std::string info = KeyNoteName(note.key) + " (key " + std::to_string(note.key) + "), " +
                         lane.name + ", instrument " + std::to_string(note.instrument + 1) + ": " +
                         quarter_text(note.pieces.front().start) + " to " +
                         number(note.end.quarters(), 3);
      std::string shapes, first_shape;
      double previous_y = 0;
      size_t pieces = 0;
      for (size_t k = 0; k < note.pieces.size(); ++k) {
        const RecordedNote::Piece& piece = note.pieces[k];
        if (!drawn(piece.start)) break;
        ++pieces;
        ScoreTime end = k + 1 < note.pieces.size() ? note.pieces[k + 1].start : note.end;
        if (limited_ && cut_ < end) end = cut_;
        double x1 = x_of(piece.start), x2 = std::max(x_of(end), x1 + 1);
        double centre = lane.row_y(note.key);
        double cents = piece.pitch.silent ? 0 : cents_of(note, piece.pitch);
        double y = centre - std::clamp(cents / 100.0, -1.0, 1.0) * lane.row;
        info += k == 0 ? ", " : "; from " + number(piece.start.quarters(), 3) + ": ";
        info += piece.pitch.silent ? "silent" : cents_text(cents) + " cents";
        if (k > 0 && !piece.pitch.silent && !note.pieces[k - 1].pitch.silent)
          shapes += "<line x1=\"" + number(x1) + "\" y1=\"" + number(previous_y) + "\" x2=\"" +
                    number(x1) + "\" y2=\"" + number(y) +
                    "\" stroke=\"#222\" stroke-width=\"1.2\"/>";
        std::string shape = " x=\"" + number(x1) + "\" y=\"" + number(y - lane.row * 0.4) +
                            "\" width=\"" + number(x2 - x1) + "\" height=\"" +
                            number(std::max(lane.row * 0.8, 0.5)) + "\"";
        if (piece.pitch.silent)
          shape += " data-silent=\"1\" fill=\"none\" stroke=\"#777\" stroke-dasharray=\"2 2\"";
        else
          shape += " data-cents=\"" + cents_text(cents) + "\" fill=\"" +
                   deviation_colour(cents, range_) + "\" stroke=\"#333\" stroke-width=\"0.6\"";
        if (k == 0) first_shape = shape;
        shapes += "<rect" + shape + "/>";
        previous_y = y;
      }
      std::string figures = " class=\"note\" data-id=\"" + std::to_string(note.id) +
                            "\" data-key=\"" + std::to_string(note.key) + "\" data-start=\"" +
                            time_text(note.pieces.front().start) + "\" data-end=\"" +
                            time_text(note.end) + "\" data-info=\"" + escaped(info) + "\"";
      if (pieces == 1) {
        out += "<rect" + figures + first_shape + "/>\n";
        continue;
      }
      const Pitch& first = note.pieces.front().pitch;
      figures += first.silent ? " data-silent=\"1\""
                              : " data-cents=\"" + cents_text(cents_of(note, first)) + "\"";
      out +=
          "<g" + figures + " data-pieces=\"" + std::to_string(pieces) + "\">" + shapes + "</g>\n";
    }
  }

  // The lines of the actions are one path per instrument, under the notes;
  // each group of actions has its label, an empty one where no row had room.
  void actions(std::string& out) const {
    std::map<int, std::string> lines;
    for (const ActionGroup& g : groups_) {
      const double x = x_of(g.time);
      lines[g.instrument] +=
          "M" + number(x) + " " + number(actions_top_) + "V" + number(lanes_bottom_);
    }
    for (const auto& [instrument, path] : lines)
      out += "<path class=\"action-lines\" fill=\"none\" stroke=\"" +
             std::string(instrument_colour(instrument)) +
             "\" stroke-width=\"0.8\" stroke-opacity=\"0.6\" d=\"" + path + "\"/>\n";
    for (const ActionGroup& g : groups_) {
      const double x = x_of(g.time);
      out += "<text class=\"action small\" data-instrument=\"" + std::to_string(g.instrument + 1) +
             "\" data-time=\"" + time_text(g.time) + "\" data-names=\"" + escaped(g.names) +
             "\" data-info=\"" +
             escaped(quarter_text(g.time) + ", bar " + std::to_string(bar_number(g.time)) +
                     ", instrument " + std::to_string(g.instrument + 1) + ": " + g.names) +
             "\" x=\"" + number(x + 2) + "\" y=\"" +
             number(actions_top_ + std::max(g.row, 0) * kActionRow + 10) + "\" fill=\"" +
             instrument_colour(g.instrument) + "\">" + (g.row >= 0 ? escaped(g.names) : "") +
             "</text>\n";
    }
  }

  void drift_lines(std::string& out) const {
    for (size_t d = 0; d < drifting_.size(); ++d) {
      const int instrument = drifting_[d];
      const double top = drift_top_ + static_cast<double>(d) * kDriftHeight;
      const double graph_top = top + 16, graph_height = kDriftHeight - 26;
      const double middle = graph_top + graph_height / 2;
      double largest = 0;
      for (const RecordedToneSystem& t : record_.tone_systems) {
        if (!drawn(t.time)) break;
        if (t.instrument == instrument && t.has_tone)
          largest = std::max(largest, std::fabs(t.anchor_cents));
      }
      const double range = nice_range(largest);
      const auto y_of = [&](double cents) {
        return middle - std::clamp(cents / range, -1.0, 1.0) * graph_height / 2;
      };
      const char* colour = instrument_colour(instrument);
      out += "<g class=\"drift\" data-instrument=\"" + std::to_string(instrument + 1) +
             "\" data-range=\"" + number(range, 2) + "\">";
      out += "<text class=\"caption\" x=\"" + number(kLeft) + "\" y=\"" + number(top + 11) +
             "\">Instrument " + std::to_string(instrument + 1) +
             ": deviation of its tone system's anchor from equal temperament (cents)</text>";
      out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(middle) + "\" x2=\"" +
             number(x_of(span_)) + "\" y2=\"" + number(middle) +
             "\" stroke=\"#bbb\" stroke-dasharray=\"3 3\"/>";
      for (double c : {range, 0.0, -range})
        out += "<text class=\"small\" text-anchor=\"end\" x=\"" + number(kLeft - 4) + "\" y=\"" +
               number(y_of(c) + 3.5) + "\">" +
               (c == 0 ? std::string("0") : (c > 0 ? "+" : "-") + number(std::fabs(c), 1)) +
               "</text>";
      std::string points, marks;
      bool open = false;
      double last_y = 0, last_cents = 0;
      const auto flush = [&](double x) {
        if (!open) return;
        points += number(x) + "," + number(last_y);
        out += "<polyline fill=\"none\" stroke=\"" + std::string(colour) +
               "\" stroke-width=\"1.6\" points=\"" + points + "\"/>";
        points.clear();
        open = false;
      };
      for (const RecordedToneSystem& t : record_.tone_systems) {
        if (!drawn(t.time)) break;
        if (t.instrument != instrument) continue;
        double x = x_of(t.time);
        if (!t.has_tone) {
          flush(x);
          continue;
        }
        double y = y_of(t.anchor_cents);
        // A mark where the anchor's deviation moves; a re-anchoring that
        // keeps it adds nothing to the line.
        if (open && t.anchor_cents == last_cents) continue;
        if (open) points += number(x) + "," + number(last_y) + " ";
        points += number(x) + "," + number(y) + " ";
        open = true;
        last_y = y;
        last_cents = t.anchor_cents;
        marks += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"2.2\" fill=\"" +
                 colour + "\" data-cents=\"" + cents_text(t.anchor_cents) + "\" data-info=\"" +
                 escaped(quarter_text(t.time) + ", bar " + std::to_string(bar_number(t.time)) +
                         ": anchor " + KeyNoteName(t.anchor) + " (key " + std::to_string(t.anchor) +
                         ") " + cents_text(t.anchor_cents) + " cents; " + std::to_string(t.width) +
                         " tones, period " + number(t.period_cents, 2) + " cents") +
                 "\"/>";
      }
      flush(x_of(span_));
      out += marks + "</g>\n";
    }
  }

  void stop_notice(std::string& out) const {
    if (hidden_lanes_ > 0)
      out +=
          "<text class=\"stop\" x=\"" + number(kLeft) + "\" y=\"" + number(lanes_bottom_ + 24) +
          "\">" +
          escaped("The picture stops here: " + std::to_string(hidden_lanes_) + " more " +
                  (hidden_lanes_ == 1 ? "lane" : "lanes") + " (" + std::to_string(hidden_notes_) +
                  " notes) are left out; a picture taller than " + number(limits_.max_height, 0) +
                  " pixels would no longer open quickly.") +
          "</text>\n";
    if (!limited_) return;
    const double x = x_of(cut_);
    size_t drawn_notes = 0, drawn_actions = 0;
    for (const RecordedNote& n : record_.notes)
      if (drawn(n.pieces.front().start)) ++drawn_notes;
    for (const RecordedAction& a : record_.actions)
      if (drawn(a.time)) ++drawn_actions;
    out += "<g class=\"stop\" data-time=\"" + time_text(cut_) + "\"><line x1=\"" + number(x) +
           "\" y1=\"" + number(axis_top_) + "\" x2=\"" + number(x) + "\" y2=\"" +
           number(std::max(lanes_bottom_, axis_top_ + 200)) +
           "\" stroke=\"#b00\" stroke-width=\"2\" stroke-dasharray=\"6 4\"/>";
    const std::string lines[] = {
        "The picture stops here, at " + quarter_text(cut_) + " (bar " +
            std::to_string(bar_number(cut_)) + ").",
        "The music goes on to " + quarter_text(end_) + " (bar " + std::to_string(bar_number(end_)) +
            ").",
        "Drawn: " + std::to_string(drawn_notes) + " of " + std::to_string(record_.note_count) +
            " notes, " + std::to_string(drawn_actions) + " of " +
            std::to_string(record_.action_count) + " actions.",
        "Beyond this, " + why_ + " would no longer open quickly.",
    };
    double y = axis_top_ + 40;
    for (const std::string& line : lines) {
      out += "<text class=\"stop\" x=\"" + number(x + 10) + "\" y=\"" + number(y) + "\">" +
             escaped(line) + "</text>";
      y += 20;
    }
    out += "</g>\n";
  }

  const std::string& title_;
  const ScoreOutline& outline_;
  const RetuningRecord& record_;
  const PictureLimits& limits_;

  std::vector<ScoreTime> bars_;
  ScoreTime end_, span_, cut_;
  bool limited_ = false;
  std::string why_;
  double pixels_per_quarter_ = 40;
  std::vector<Lane> lanes_;
  size_t hidden_lanes_ = 0, hidden_notes_ = 0;
  std::vector<int> lane_of_note_;
  double largest_deviation_ = 0, range_ = 5;
  std::vector<ActionGroup> groups_;
  int action_rows_ = 1;
  std::vector<int> drifting_;
  double axis_top_ = 0, actions_top_ = 0, drift_top_ = 0, lanes_top_ = 0, lanes_bottom_ = 0;
  double width_ = 0, height_ = 0;
};

}  // namespace

std::string draw_score_picture(const std::string& title, const ScoreOutline& outline,
                               const RetuningRecord& record, const PictureLimits& limits) {
  return ScorePicture(title, outline, record, limits).draw();
}

}  // namespace svg
}  // namespace kvar
