// The picture of a corpus (/stats with /svg on a folder, corpus.kvar.svg):
// one row a score, sorted by drift, the score whose anchor moved farthest
// first. A row shows the score's name, its anchor's deviation from equal
// temperament over the piece as a small line (one for each instrument that
// retunes, in the instrument's colour of the score pictures, on one scale
// for every row, so that drifts compare at a glance), the drift in cents
// (end less start, of the instrument whose anchor moved most) and the
// largest deviation of a note as a bar coloured on the scale of the score
// pictures. Hovering over a row shows its figures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvar {
namespace svg {

struct CorpusLine {
  int instrument = 0;  // from 0
  double start = 0, end = 0;
  struct Point {
    double at = 0;  // the share of the piece, 0 .. 1
    bool has_tone = true;
    double cents = 0;
  };
  std::vector<Point> points;  // in time order
};

struct CorpusRow {
  std::string name;
  double largest = 0;             // the largest deviation of a note, cents, with its sign
  std::vector<CorpusLine> lines;  // the instruments that retune; none: the score is not retuned
};

// Rows beyond this are left out (those that drift least), and the picture
// says so, so that it opens in a browser in a second or two.
constexpr std::size_t kCorpusRowsDrawn = 5000;

// The whole SVG document; title heads it (the folder and the tuning).
std::string DrawCorpusPicture(const std::string& title, std::vector<CorpusRow> rows,
                              std::size_t most_rows = kCorpusRowsDrawn);

}  // namespace svg
}  // namespace kvar
