// The corpus picture. The rows are sorted by the size of their drift
// (largest first; equal drifts in the order they came, which is the order
// of the folder's listing); the drift lines share one axis, from the
// lowest to the highest deviation of any row's anchor (at least 2 cents,
// marked at its ends and at 0), and the largest deviations one colour
// scale, as the score pictures' notes (full colour at the largest of them,
// within 1 and 50 cents). Texts, numbers and the document's frame are the
// score pictures' (svg_text.h).
#include "svg/corpus_picture.h"

#include <algorithm>
#include <cmath>

#include "svg/svg_text.h"

namespace kvar {
namespace svg {

namespace {

constexpr double kMargin = 16;
constexpr double kRowHeight = 30;
constexpr double kLineWidth = 360;  // the drift line's graph
constexpr double kLineHeight = 24;
constexpr double kDriftWidth = 90;  // the drift's figure
constexpr double kBarWidth = 160;   // the largest deviation's bar at its longest
constexpr double kCharWidth = 6.2;  // of the 10-pixel labels, roughly
constexpr double kMinSpan = 2;      // cents: the axis spans at least this

// The drift of a row: end less start of the line that moved most.
double DriftOf(const CorpusRow& row) {
  double drift = 0;
  for (const CorpusLine& line : row.lines)
    if (std::fabs(line.end - line.start) > std::fabs(drift)) drift = line.end - line.start;
  return drift;
}

std::string Signed(double cents) { return CentsText(cents); }

}  // namespace

std::string DrawCorpusPicture(const std::string& title, std::vector<CorpusRow> rows,
                              std::size_t most_rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const CorpusRow& a, const CorpusRow& b) {
    return std::fabs(DriftOf(a)) > std::fabs(DriftOf(b));
  });
  const std::size_t all = rows.size();
  if (rows.size() > most_rows) rows.resize(most_rows);

  // The axis of the drift lines and the colour scale of the largest
  // deviations, over the rows drawn.
  double low = 0, high = 0, largest = 0;
  for (const CorpusRow& row : rows) {
    largest = std::max(largest, std::fabs(row.largest));
    for (const CorpusLine& line : row.lines)
      for (const CorpusLine::Point& p : line.points)
        if (p.has_tone) low = std::min(low, p.cents), high = std::max(high, p.cents);
  }
  if (high - low < kMinSpan) {
    const double middle = (low + high) / 2;
    low = middle - kMinSpan / 2, high = middle + kMinSpan / 2;
  }
  const double range = ColourRange(largest);

  std::size_t longest = 5;
  for (const CorpusRow& row : rows)
    longest = std::max(longest, ShownLength(Escaped(LabelText(row.name))));
  const double name_width = std::ceil(kCharWidth * 1.2 * static_cast<double>(longest)) + 12;
  const double line_x = kMargin + name_width;
  const double drift_x = line_x + kLineWidth + 12;
  const double bar_x = drift_x + kDriftWidth;
  const double width = std::max(bar_x + kBarWidth + 70 + kMargin, 620.0);
  const double rows_top = 166;
  const bool cut = all > rows.size();
  const double height = rows_top +
                        static_cast<double>(std::max<std::size_t>(rows.size(), 1)) * kRowHeight +
                        (cut ? 40 : 16);

  std::string out = DocumentStart(width, height);
  out += "<text class=\"heading\" x=\"" + Number(kMargin) + "\" y=\"26\">" + Escaped(title) +
         "</text>\n";
  // The caption in two lines, so that it stays within a narrow picture.
  out += "<text class=\"caption\" x=\"" + Number(kMargin) + "\" y=\"46\">" +
         Escaped(std::to_string(all) + (all == 1 ? " score" : " scores") +
                 ", the largest drift first: the deviation of the anchor from equal "
                 "temperament over each piece,") +
         "</text>\n";
  out += "<text class=\"caption\" x=\"" + Number(kMargin) + "\" y=\"62\">" +
         Escaped("its drift (end less start) and the largest deviation of a note, in cents") +
         "</text>\n";
  out += Legend(kMargin, 74, range, largest);
  const double head_y = rows_top - 10;
  out += "<g class=\"column-heads\">";
  out += "<text class=\"caption\" font-weight=\"bold\" x=\"" + Number(kMargin) + "\" y=\"" +
         Number(head_y) + "\">score</text>";
  out += "<text class=\"caption\" font-weight=\"bold\" x=\"" + Number(line_x) + "\" y=\"" +
         Number(head_y) + "\">anchor over the piece (" + Signed(high) + " to " + Signed(low) +
         ")</text>";
  out += "<text class=\"caption\" font-weight=\"bold\" x=\"" + Number(drift_x) + "\" y=\"" +
         Number(head_y) + "\">drift</text>";
  out += "<text class=\"caption\" font-weight=\"bold\" x=\"" + Number(bar_x) + "\" y=\"" +
         Number(head_y) + "\">largest</text></g>\n";

  if (rows.empty())
    out += "<text class=\"caption\" x=\"" + Number(kMargin) + "\" y=\"" + Number(rows_top + 20) +
           "\">No score was converted.</text>\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CorpusRow& row = rows[r];
    const double top = rows_top + static_cast<double>(r) * kRowHeight;
    const double graph_top = top + (kRowHeight - kLineHeight) / 2;
    const auto y_of = [&](double cents) {
      return graph_top + (high - cents) / (high - low) * kLineHeight;
    };
    const double drift = DriftOf(row);
    std::string info = row.name + ": ";
    if (row.lines.empty()) info += "not retuned";
    for (std::size_t k = 0; k < row.lines.size(); ++k) {
      const CorpusLine& line = row.lines[k];
      if (k) info += "; ";
      info += "instrument " + std::to_string(line.instrument + 1) + " anchor " +
              Signed(line.start) + " to " + Signed(line.end);
    }
    info += "; largest deviation " + Signed(row.largest) + " cents";
    out += "<g class=\"corpus-row\" data-drift=\"" + Signed(drift) + "\" data-largest=\"" +
           Signed(row.largest) + "\" data-info=\"" + Escaped(info) + "\">";
    if (r % 2 == 1)
      out += "<rect x=\"0\" y=\"" + Number(top) + "\" width=\"" + Number(width) + "\" height=\"" +
             Number(kRowHeight) + "\" fill=\"#f6f6f6\"/>";
    out += "<text x=\"" + Number(kMargin) + "\" y=\"" + Number(top + 19) + "\">" +
           Escaped(LabelText(row.name)) + "</text>";
    // The graph's frame and its line at 0.
    out += "<rect x=\"" + Number(line_x) + "\" y=\"" + Number(graph_top) + "\" width=\"" +
           Number(kLineWidth) + "\" height=\"" + Number(kLineHeight) +
           "\" fill=\"#fff\" stroke=\"#e2e2e2\"/>";
    out += "<line x1=\"" + Number(line_x) + "\" y1=\"" + Number(y_of(0)) + "\" x2=\"" +
           Number(line_x + kLineWidth) + "\" y2=\"" + Number(y_of(0)) +
           "\" stroke=\"#999\" stroke-dasharray=\"3 3\"/>";
    for (const CorpusLine& line : row.lines) {
      // A step line, as the score pictures draw the drift: a value holds
      // until the next; a point without tone breaks it.
      std::string points;
      bool open = false;
      double last_y = 0;
      const auto flush = [&](double x) {
        if (!open) return;
        points += Number(x) + "," + Number(last_y);
        out += "<polyline fill=\"none\" stroke=\"" +
               std::string(InstrumentColour(line.instrument)) +
               "\" stroke-width=\"1.4\" points=\"" + points + "\"/>";
        points.clear();
        open = false;
      };
      for (const CorpusLine::Point& p : line.points) {
        const double x = line_x + std::clamp(p.at, 0.0, 1.0) * kLineWidth;
        if (!p.has_tone) {
          flush(x);
          continue;
        }
        const double y = y_of(p.cents);
        if (open) points += Number(x) + "," + Number(last_y) + " ";
        points += Number(x) + "," + Number(y) + " ";
        open = true;
        last_y = y;
      }
      flush(line_x + kLineWidth);
    }
    out += "<text x=\"" + Number(drift_x + kDriftWidth - 16) + "\" y=\"" + Number(top + 19) +
           "\" text-anchor=\"end\">" + (row.lines.empty() ? std::string("-") : Signed(drift)) +
           "</text>";
    const double bar =
        largest > 0 ? std::max(1.0, std::fabs(row.largest) / largest * kBarWidth) : 1.0;
    out += "<rect x=\"" + Number(bar_x) + "\" y=\"" + Number(top + 8) + "\" width=\"" +
           Number(bar) + "\" height=\"14\" fill=\"" + DeviationColour(row.largest, range) +
           "\" stroke=\"#333\" stroke-width=\"0.6\"/>";
    out += "<text class=\"small\" x=\"" + Number(bar_x + bar + 6) + "\" y=\"" + Number(top + 19) +
           "\">" + Signed(row.largest) + "</text>";
    out += "</g>\n";
  }
  if (cut)
    out += "<text class=\"stop\" x=\"" + Number(kMargin) + "\" y=\"" +
           Number(rows_top + static_cast<double>(rows.size()) * kRowHeight + 24) + "\">" +
           Escaped("The picture stops here: " + std::to_string(all - rows.size()) +
                   " more scores, those that drift least, are left out; a picture of more "
                   "than " +
                   std::to_string(rows.size()) + " rows would no longer open quickly.") +
           "</text>\n";
  out += DocumentEnd();
  return out;
}

}  // namespace svg
}  // namespace kvar
