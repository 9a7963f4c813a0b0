// Writes a large four-part chorale score for the conversion benchmark.
//
//   make_score <notes> <out.gmn>
//
// The score is one segment of four voices (standard GUIDO: the key that
// starts the logic is a tag at the start of the first voice), one chord a
// beat, every note with its octave and duration written out. Phrases of eight beats walk through
// I vi IV ii V V7 I I in a round of keys; the bass holds each of its notes
// for two beats (the tonic under I and vi, the subdominant under IV and ii,
// the dominant under V and V7), so a tuning that follows the chords has to
// re-pitch the held bass while the upper voices move. Six chords of a phrase
// are major or minor triads, the seventh chord is neither. The upper voices
// take the chord tones with the least motion from the chord before.
//
// The note count is met exactly: the score stops in the middle of a phrase
// when it must, and a bass note that would reach past the last upper chord
// is shortened to one beat.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Chord {
  int root;                // semitones above the key's tonic
  std::vector<int> tones;  // pitch classes of the upper voices, relative to the tonic
};

// Degrees of the phrase; the bass note of beat pairs is the first chord's root.
const Chord kPhrase[8] = {
    {0, {0, 4, 7}},   // I
    {9, {9, 0, 4}},   // vi
    {5, {5, 9, 0}},   // IV
    {2, {2, 5, 9}},   // ii
    {7, {7, 11, 2}},  // V
    {7, {11, 2, 5}},  // V7 without its root above the bass
    {0, {0, 4, 7}},   // I
    {0, {0, 4, 7}},   // I
};

// Tonics of the round of keys, as pitch classes: C G D A F Bb Eb.
const int kKeys[] = {0, 7, 2, 9, 5, 10, 3};

// Sharp names in sharp keys, flat names in flat keys.
const char* const kSharpNames[12] = {"c",  "c#", "d",  "d#", "e",  "f",
                                     "f#", "g",  "g#", "a",  "a#", "b"};
const char* const kFlatNames[12] = {"c",  "d&", "d",  "e&", "e",  "f",
                                    "g&", "g",  "a&", "a",  "b&", "b"};

struct Range {
  int low, high;
};
// Key numbers as the score reads them: c0 is 60.
const Range kRanges[3] = {{67, 81}, {60, 74}, {53, 67}};  // soprano, alto, tenor

int Nearest(int pitchClass, int previous, Range range) {
  int best = -1;
  for (int k = range.low; k <= range.high; ++k) {
    if (((k % 12) + 12) % 12 != pitchClass) continue;
    if (best < 0 || std::abs(k - previous) < std::abs(best - previous)) best = k;
  }
  return best;
}

std::string NoteText(int key, bool flats, const char* duration) {
  int octave = key / 12 - 5;
  std::string text = (flats ? kFlatNames : kSharpNames)[key % 12];
  text += std::to_string(octave);
  text += duration;
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_score <notes> <out.gmn>\n");
    return 2;
  }
  long notes = std::atol(argv[1]);
  if (notes < 4) {
    std::fprintf(stderr, "make_score: at least 4 notes\n");
    return 2;
  }
  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "make_score: cannot write %s\n", argv[2]);
    return 2;
  }

  // Beats: three upper notes each, and one bass note every second beat.
  // Find the number of beats whose notes come closest to the wanted count
  // from below, then pad the soprano with beats of its own if needed.
  long beats = 0;
  while (3 * (beats + 1) + (beats + 2) / 2 <= notes) ++beats;
  long extra = notes - (3 * beats + (beats + 1) / 2);

  std::vector<std::string> voices(4);
  int previous[3] = {76, 67, 60};
  int bassNote = 0;
  for (long b = 0; b < beats; ++b) {
    int phraseBeat = static_cast<int>(b % 8);
    int tonic = kKeys[(b / 8) % (sizeof kKeys / sizeof kKeys[0])];
    bool flats = tonic == 5 || tonic == 10 || tonic == 3;
    const Chord& chord = kPhrase[phraseBeat];

    // Upper voices: the assignment of chord tones with the least motion.
    std::vector<int> order = {0, 1, 2};
    std::vector<int> best;
    int bestCost = 1 << 30;
    do {
      std::vector<int> keys(3);
      int cost = 0;
      for (int v = 0; v < 3; ++v) {
        keys[v] = Nearest((chord.tones[order[v]] + tonic) % 12, previous[v], kRanges[v]);
        cost += std::abs(keys[v] - previous[v]);
      }
      if (keys[0] > keys[1] && keys[1] > keys[2] && cost < bestCost) {
        bestCost = cost;
        best = keys;
      }
    } while (std::next_permutation(order.begin(), order.end()));
    for (int v = 0; v < 3; ++v) {
      previous[v] = best[v];
      voices[v] += NoteText(best[v], flats, "/4") + " ";
    }

    if (phraseBeat % 2 == 0) {
      bassNote = 36 + (kPhrase[phraseBeat].root + tonic) % 12;  // c-2 is 36
      if (bassNote < 43) bassNote += 12;
      voices[3] += NoteText(bassNote, flats, b + 1 < beats ? "/2" : "/4") + " ";
    }
    if (phraseBeat == 7)
      for (auto& v : voices) v += "|\n    ";
  }
  for (long i = 0; i < extra; ++i) voices[0] += NoteText(79, false, "/4") + " ";

  std::fprintf(out, "%% Generated chorale of %ld notes in four voices.\n", notes);
  // The key that starts the tuning's logic is typed at the start of the
  // first voice, before its first note: GUIDO allows no segment inside a
  // sequence, so the tag cannot stand before the segment.
  std::fprintf(out, "{");
  for (int v = 0; v < 4; ++v)
    std::fprintf(out, " [ %s%s]%s\n", v == 0 ? "\\klangor<\"key\", \"a\"> " : "", voices[v].c_str(),
                 v < 3 ? "," : " }");
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "make_score: cannot write %s\n", argv[2]);
    return 2;
  }
  return 0;
}
