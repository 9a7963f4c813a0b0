// Tone ladders. Each tone system gets a column: on the left the rungs of
// the equal-tempered semitones above the anchor key, named by their keys;
// on the right one rung per tone at its height in cents above the anchor
// key's tempered pitch, joined to its key's tempered rung by a slanted
// line, so a tone tuned away from its key leans up (sharp) or down (flat).
// The vertical scale grows when tones lie close together, so that their
// labels stay apart. Columns are laid out four to a row.
#include "svg/tuning_picture.h"

#include <algorithm>
#include <cmath>

#include "engine/key_names.h"
#include "svg/svg_text.h"

namespace kvar {
namespace svg {

namespace {

constexpr int kColumnsPerRow = 4;
constexpr double kColumnWidth = 380;  // with the note names of the written score
constexpr double kWiderNames = 40;    // more, in a column of scientific names
constexpr double kMargin = 20;
constexpr double kHeaderHeight = 100;
constexpr double kLabelGap = 15;  // pixels between two rungs, at least

double CentsOf(int64_t units) { return static_cast<double>(units) / kUnitsPerSemitone * 100.0; }

// Where a column's content lies in cents above the anchor key.
struct ColumnScale {
  double low = 0, high = 1200, pixels_per_cent = 0.5;
  double Height() const { return (high - low) * pixels_per_cent; }
};

ColumnScale ScaleOf(const ToneLadder& ladder) {
  ColumnScale scale;
  const int64_t anchor_units = static_cast<int64_t>(ladder.anchor) * Pitch::kUnitsPerSemitone;
  scale.high = std::max(100.0, CentsOf(ladder.period));
  std::vector<double> heights;
  for (const Pitch& p : ladder.tones) {
    if (p.silent) continue;
    double c = CentsOf(p.units - anchor_units);
    heights.push_back(c);
    scale.low = std::min(scale.low, c);
    scale.high = std::max(scale.high, c);
  }
  std::sort(heights.begin(), heights.end());
  double gap = 100;  // the tempered rungs are 100 cents apart
  for (size_t i = 1; i < heights.size(); ++i)
    if (heights[i] - heights[i - 1] > 0.01) gap = std::min(gap, heights[i] - heights[i - 1]);
  scale.pixels_per_cent = std::clamp(kLabelGap / gap, 0.45, 3.0);
  // A column taller than this is no longer seen whole: tones of a very
  // wide period crowd rather than stretch the page.
  if (scale.Height() > 4000)
    scale.pixels_per_cent = std::max(0.05, 4000 / (scale.high - scale.low));
  return scale;
}

std::string Column(const ToneLadder& ladder, double x0, double top, const ColumnScale& scale,
                   double range, NoteNaming naming, double& height) {
  // The tempered rungs' names stand left of the grid, so the grid moves
  // right when they are longer; the column widens by as much.
  const double names = naming == NoteNaming::Score ? 0 : kWiderNames;
  const double column_width = kColumnWidth + names;
  const auto name_of = [naming](int key) { return note_name(key, naming); };
  const int64_t anchor_units = static_cast<int64_t>(ladder.anchor) * Pitch::kUnitsPerSemitone;
  const double grid_top = top + 64;
  const auto y_of = [&](double cents) {
    return grid_top + (scale.high - cents) * scale.pixels_per_cent;
  };
  std::string out = "<g class=\"tone-system\" data-anchor=\"" + std::to_string(ladder.anchor) +
                    "\" data-width=\"" + std::to_string(ladder.Width()) + "\" data-name=\"" +
                    Escaped(LabelText(ladder.title)) + "\">";
  out += "<text class=\"heading\" x=\"" + Number(x0) + "\" y=\"" + Number(top + 16) + "\">" +
         Escaped(LabelText(ladder.title)) + "</text>";
  const int width = ladder.Width();
  out += "<text class=\"small\" x=\"" + Number(x0) + "\" y=\"" + Number(top + 32) + "\">anchor " +
         name_of(ladder.anchor) + " (key " + std::to_string(ladder.anchor) + "), " +
         std::to_string(width) + (width == 1 ? " tone" : " tones") + ", period " +
         Number(CentsOf(ladder.period), 2) + " cents</text>";

  out += "<text class=\"small\" x=\"" + Number(x0 + names + 44) + "\" y=\"" + Number(top + 44) +
         "\">tempered</text><text class=\"small\" x=\"" + Number(x0 + names + 150) + "\" y=\"" +
         Number(top + 44) + "\">tuned: cents above the anchor (deviation)</text>";
  // The tempered semitones over the drawn range, named by the key that
  // plays them in equal temperament.
  const double grid_left = x0 + names + 44, grid_right = x0 + names + 110,
               rung_left = x0 + names + 150, rung_right = x0 + names + 205;
  for (int k = static_cast<int>(std::ceil(scale.low / 100 - 1e-4)); k * 100.0 <= scale.high + 0.01;
       ++k) {
    double y = y_of(k * 100.0);
    out += "<line x1=\"" + Number(grid_left) + "\" y1=\"" + Number(y) + "\" x2=\"" +
           Number(grid_right) + "\" y2=\"" + Number(y) +
           "\" stroke=\"#999\" stroke-width=\"1\"/><text class=\"small\" text-anchor=\"end\" x=\"" +
           Number(grid_left - 4) + "\" y=\"" + Number(y + 3.5) + "\">" +
           Escaped(name_of(ladder.anchor + k)) + "</text>";
  }
  // The start of the next period.
  double period_y = y_of(CentsOf(ladder.period));
  out += "<line x1=\"" + Number(rung_left - 6) + "\" y1=\"" + Number(period_y) + "\" x2=\"" +
         Number(x0 + column_width - 20) + "\" y2=\"" + Number(period_y) +
         "\" stroke=\"#666\" stroke-dasharray=\"4 3\"/><text class=\"small\" x=\"" +
         Number(x0 + column_width - 20) + "\" y=\"" + Number(period_y + 11) +
         "\" text-anchor=\"end\">period " + Number(CentsOf(ladder.period), 2) + "</text>";

  // Labels in order from the top, each at least a line below the one
  // above it, so tones that lie together (or coincide) stay readable.
  std::vector<std::pair<double, int>> order;
  for (int i = 0; i < width; ++i) {
    const Pitch& p = ladder.tones[static_cast<size_t>(i)];
    if (!p.silent) order.push_back({y_of(CentsOf(p.units - anchor_units)), i});
  }
  std::sort(order.begin(), order.end());
  std::vector<double> label_y(static_cast<size_t>(width), 0);
  double lowest_label = grid_top + scale.Height();
  for (size_t k = 0; k < order.size(); ++k) {
    double y = order[k].first;
    if (k > 0) y = std::max(y, label_y[static_cast<size_t>(order[k - 1].second)] + 12);
    label_y[static_cast<size_t>(order[k].second)] = y;
    lowest_label = std::max(lowest_label, y);
  }

  std::string silent;
  for (int i = 0; i < width; ++i) {
    const int key = ladder.anchor + i;
    const Pitch& p = ladder.tones[static_cast<size_t>(i)];
    const std::string name = name_of(key) + " (key " + std::to_string(key) + ")";
    if (p.silent) {
      silent += (silent.empty() ? "" : ", ") + name_of(key);
      out += "<g class=\"tone\" data-key=\"" + std::to_string(key) +
             "\" data-silent=\"1\" data-info=\"" + Escaped(name) + ": no tone\"/>";
      continue;
    }
    const double above = CentsOf(p.units - anchor_units);
    const double deviation = above - 100.0 * i;
    const double y = y_of(above);
    const std::string colour = DeviationColour(deviation, range);
    out += "<g class=\"tone\" data-key=\"" + std::to_string(key) + "\" data-cents=\"" +
           CentsText(deviation) + "\" data-above-anchor=\"" + Number(above, 2) + "\" data-info=\"" +
           Escaped(name) + ": " + Number(above, 2) + " cents above the anchor, " +
           CentsText(deviation) + " cents from equal temperament\">";
    // The slant from the key's tempered rung, when that lies in the column.
    if (100.0 * i >= scale.low - 1e-9 && 100.0 * i <= scale.high + 1e-9)
      out += "<line x1=\"" + Number(grid_right) + "\" y1=\"" + Number(y_of(100.0 * i)) +
             "\" x2=\"" + Number(rung_left) + "\" y2=\"" + Number(y) + "\" stroke=\"#777\"/>";
    out += "<rect x=\"" + Number(rung_left) + "\" y=\"" + Number(y - 3) + "\" width=\"" +
           Number(rung_right - rung_left) + "\" height=\"6\" fill=\"" + colour +
           "\" stroke=\"#444\" stroke-width=\"0.6\"/>";
    const double text_y = label_y[static_cast<size_t>(i)];
    if (text_y > y + 2)
      out += "<line x1=\"" + Number(rung_right) + "\" y1=\"" + Number(y) + "\" x2=\"" +
             Number(rung_right + 5) + "\" y2=\"" + Number(text_y) + "\" stroke=\"#999\"/>";
    out += "<text class=\"small\" x=\"" + Number(rung_right + 6) + "\" y=\"" +
           Number(text_y + 3.5) + "\">" + Escaped(name_of(key)) + "  " + Number(above, 2) +
           " c  (" + CentsText(deviation) + ")</text></g>";
  }
  height = lowest_label - top + 24;
  if (!silent.empty()) {
    out += "<text class=\"small\" x=\"" + Number(x0) + "\" y=\"" + Number(top + height) +
           "\">no tone: " + Escaped(silent) + "</text>";
    height += 16;
  }
  out += "</g>\n";
  return out;
}

}  // namespace

ToneLadder LadderOf(const std::string& title, const ToneSystem& tones) {
  ToneLadder ladder;
  ladder.title = title;
  ladder.anchor = tones.anchor;
  ladder.period = tones.period;
  for (int i = 0; i < tones.width && i < kMaxWidth; ++i) {
    Pitch p;
    p.silent = tones.tone[i] == 0;
    p.units = tones.tone[i];
    ladder.tones.push_back(p);
  }
  return ladder;
}

Pitch ToneLadder::PitchOfKey(int key) const {
  Pitch none;
  if (tones.empty()) return none;
  const int w = Width();
  int distance = key - anchor;
  int periods = distance / w;
  int place = distance - periods * w;
  if (place < 0) {
    place += w;
    periods -= 1;
  }
  Pitch p = tones[static_cast<size_t>(place)];
  if (!p.silent) p.units += static_cast<int64_t>(periods) * period;
  return p;
}

bool ToneLadder::EqualTempered() const {
  if (period != Width() * Pitch::kUnitsPerSemitone) return false;
  for (int i = 0; i < Width(); ++i) {
    const Pitch& p = tones[static_cast<size_t>(i)];
    if (p.silent || p.units != static_cast<int64_t>(anchor + i) * Pitch::kUnitsPerSemitone)
      return false;
  }
  return true;
}

bool ToneLadder::AnchorDeviation(double& cents) const {
  for (int i = 0; i < Width(); ++i) {
    const Pitch& p = tones[static_cast<size_t>(i)];
    if (p.silent) continue;
    cents = (p.semitones() - (anchor + i)) * 100.0;
    return true;
  }
  return false;
}

std::string DrawTuningPicture(const std::string& source, const std::vector<ToneLadder>& ladders,
                              NoteNaming naming) {
  double largest = 0;
  for (const ToneLadder& ladder : ladders)
    for (int i = 0; i < ladder.Width(); ++i) {
      const Pitch& p = ladder.tones[static_cast<size_t>(i)];
      if (!p.silent)
        largest = std::max(largest, std::fabs((p.semitones() - ladder.anchor - i) * 100));
    }
  // As in the score picture: full colour at the largest deviation, from 50
  // cents on at the most.
  const double range = ColourRange(largest);
  const double column_width = kColumnWidth + (naming == NoteNaming::Score ? 0 : kWiderNames);

  std::string body;
  double y = kHeaderHeight, row_height = 0, page_height = kHeaderHeight;
  const size_t columns = std::min<size_t>(std::max<size_t>(ladders.size(), 1), kColumnsPerRow);
  for (size_t i = 0; i < ladders.size(); ++i) {
    if (i > 0 && i % kColumnsPerRow == 0) {
      y += row_height + 30;
      row_height = 0;
    }
    double height = 0;
    body += Column(ladders[i], kMargin + column_width * static_cast<double>(i % kColumnsPerRow), y,
                   ScaleOf(ladders[i]), range, naming, height);
    row_height = std::max(row_height, height);
    page_height = std::max(page_height, y + row_height);
  }
  if (ladders.empty()) {
    body += "<text x=\"" + Number(kMargin) + "\" y=\"" + Number(kHeaderHeight + 20) +
            "\">The tuning program declares no tone system.</text>\n";
    page_height += 40;
  }
  const double page_width =
      std::max(700.0, 2 * kMargin + column_width * static_cast<double>(columns));
  std::string out = DocumentStart(page_width, page_height + kMargin);
  out += "<text class=\"heading\" x=\"" + Number(kMargin) + "\" y=\"28\">Tone systems of " +
         Escaped(source) + "</text>\n";
  out += Legend(kMargin, 40, range, largest);
  out += body;
  out += DocumentEnd();
  return out;
}

}  // namespace svg
}  // namespace kvar
