// Writes a large four-part MusicXML chorale for the MusicXML benchmark.
//
//   make_musicxml_score <notes> <out.musicxml>
//
// Four parts (soprano, alto, tenor, bass) of 4/4 measures, laid out and
// indented as notation programs write them: every note with its pitch,
// duration, voice, type and stem. The harmony is that of make_score.cpp:
// phrases of eight beats walk through I vi IV ii V V7 I I in a round of
// keys, the upper parts take one chord tone a beat with the least motion,
// and the bass holds each note for two beats, so an adaptive tuning
// re-pitches the held bass while the upper parts move. The first part
// starts the tuning's logic with the direction "klangor key a". The note
// count is met exactly; parts may then end in different measures.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Chord {
  int root;
  int tones[3];
};
const Chord kPhrase[8] = {{0, {0, 4, 7}},  {9, {9, 0, 4}},  {5, {5, 9, 0}}, {2, {2, 5, 9}},
                          {7, {7, 11, 2}}, {7, {11, 2, 5}}, {0, {0, 4, 7}}, {0, {0, 4, 7}}};
const int kKeys[] = {0, 7, 2, 9, 5, 10, 3};

struct Spelled {
  char step;
  int alter;
};
const Spelled kSharps[12] = {{'C', 0}, {'C', 1}, {'D', 0}, {'D', 1}, {'E', 0}, {'F', 0},
                             {'F', 1}, {'G', 0}, {'G', 1}, {'A', 0}, {'A', 1}, {'B', 0}};

struct Range {
  int low, high;
};
// MIDI keys: middle C is 60.
const Range kRanges[4] = {{67, 81}, {60, 74}, {53, 67}, {40, 55}};

int Nearest(int pitchClass, int previous, Range range) {
  int best = -1;
  for (int k = range.low; k <= range.high; ++k) {
    if (k % 12 != pitchClass) continue;
    if (best < 0 || std::abs(k - previous) < std::abs(best - previous)) best = k;
  }
  return best;
}

struct Note {
  int key;
  int beats;  // 1 or 2
};

void WriteNote(FILE* out, const Note& n, const char* stem) {
  const Spelled& s = kSharps[n.key % 12];
  std::fprintf(out, "      <note>\n        <pitch>\n          <step>%c</step>\n", s.step);
  if (s.alter) std::fprintf(out, "          <alter>%d</alter>\n", s.alter);
  std::fprintf(out,
               "          <octave>%d</octave>\n        </pitch>\n        <duration>%d</duration>\n"
               "        <voice>1</voice>\n        <type>%s</type>\n",
               n.key / 12 - 1, 4 * n.beats, n.beats == 2 ? "half" : "quarter");
  if (s.alter) std::fprintf(out, "        <accidental>sharp</accidental>\n");
  std::fprintf(out, "        <stem>%s</stem>\n      </note>\n", stem);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_musicxml_score <notes> <out.musicxml>\n");
    return 2;
  }
  long total = std::atol(argv[1]);
  FILE* out = std::fopen(argv[2], "w");
  if (total < 4 || !out) {
    std::fprintf(stderr, "make_musicxml_score: at least 4 notes and a writable file\n");
    return 2;
  }
  // The notes of each part, beat by beat until the count is met.
  std::vector<Note> parts[4];
  int previous[3] = {72, 67, 60};
  long count = 0;
  for (long beat = 0; count < total; ++beat) {
    const Chord& c = kPhrase[beat % 8];
    int tonic = kKeys[(beat / 8) % 7];
    for (int v = 0; v < 3 && count < total; ++v) {
      int key = Nearest((c.tones[v] + tonic) % 12, previous[v], kRanges[v]);
      previous[v] = key;
      parts[v].push_back({key, 1});
      ++count;
    }
    if (beat % 2 == 0 && count < total) {
      parts[3].push_back({Nearest((c.root + tonic) % 12, 48, kRanges[3]), 2});
      ++count;
    }
  }
  static const char* const kNames[4] = {"Soprano", "Alto", "Tenor", "Bass"};
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
               "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
               "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
               "<score-partwise version=\"4.0\">\n  <work>\n    <work-title>Chorale of %ld "
               "notes</work-title>\n  </work>\n  <part-list>\n",
               total);
  for (int p = 0; p < 4; ++p)
    std::fprintf(
        out, "    <score-part id=\"P%d\">\n      <part-name>%s</part-name>\n    </score-part>\n",
        p + 1, kNames[p]);
  std::fprintf(out, "  </part-list>\n");
  for (int p = 0; p < 4; ++p) {
    std::fprintf(out, "  <part id=\"P%d\">\n", p + 1);
    int beatInMeasure = 0, measure = 0;
    for (size_t i = 0; i < parts[p].size(); ++i) {
      if (beatInMeasure == 0) {
        std::fprintf(out, "    <measure number=\"%d\">\n", ++measure);
        if (measure == 1) {
          std::fprintf(out,
                       "      <attributes>\n        <divisions>4</divisions>\n        <key>\n"
                       "          <fifths>0</fifths>\n        </key>\n        <time>\n"
                       "          <beats>4</beats>\n          <beat-type>4</beat-type>\n"
                       "        </time>\n        <clef>\n          <sign>%c</sign>\n"
                       "          <line>%d</line>\n        </clef>\n      </attributes>\n",
                       p == 3 ? 'F' : 'G', p == 3 ? 4 : 2);
          if (p == 0)
            std::fprintf(out,
                         "      <direction placement=\"above\">\n        <direction-type>\n"
                         "          <words>klangor key a</words>\n        </direction-type>\n"
                         "      </direction>\n");
        }
      }
      WriteNote(out, parts[p][i], p % 2 == 0 ? "up" : "down");
      beatInMeasure += parts[p][i].beats;
      if (beatInMeasure >= 4 || i + 1 == parts[p].size()) {
        std::fprintf(out, "    </measure>\n");
        beatInMeasure = 0;
      }
    }
    std::fprintf(out, "  </part>\n");
  }
  std::fprintf(out, "</score-partwise>\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
