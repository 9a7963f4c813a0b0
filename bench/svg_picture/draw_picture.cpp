// Score picture benchmark, run by hand: a synthetic performance of N notes
// (four voices, one chord a beat, a bar every four beats, the bass held two
// beats), retuned as an adaptive just tuning retunes: every chord an action
// and a new tone system whose anchor drifts by a comma now and then, held
// notes re-pitched. Prints the time to record and to draw and the size of
// the picture, and writes it to the file named.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "svg/score_picture.h"

using namespace kvar;
using namespace kvar::svg;

namespace {

Pitch pitch_at(double semitones) {
  Pitch p;
  p.silent = false;
  p.units = static_cast<int64_t>(semitones * Pitch::kUnitsPerSemitone);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: draw_picture notes out.svg\n");
    return 2;
  }
  const long notes = std::atol(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  ScoreOutline outline;
  for (const char* name : {"Soprano", "Alto", "Tenor", "Bass"}) outline.add_voice(name);
  RetuningRecorder recorder;
  const int roots[8] = {0, 9, 5, 2, 7, 7, 0, 0};
  const int chord[4][3] = {{12, 16, 19}, {7, 12, 16}, {4, 7, 12}, {-12, -12, -12}};
  const double just[12] = {0,     11.73, 3.91,  15.64,  -13.69, -1.96,
                           -9.78, 1.96,  13.69, -15.64, 17.6,   -11.73};
  double drift = 0;
  NoteId id = 0;
  NoteId held_bass = 0;
  bool bass_sounding = false;
  for (long beat = 0; id < static_cast<NoteId>(notes); ++beat) {
    ScoreTime t(beat, 4);
    if (beat % 4 == 0 && beat > 0) outline.bar_lines.push_back(t);
    const int root = roots[beat % 8];
    recorder.action_executed(t, 0, beat % 8 == 0 ? "Tonika" : "Dur");
    if (beat % 32 == 3) drift -= 21.51;  // the comma of I vi ii V, now and then
    ToneLadder tones;
    tones.title = "JUST";
    tones.anchor = 60 + root;
    for (int i = 0; i < 12; ++i)
      tones.tones.push_back(pitch_at(60 + root + i + (just[i] + drift) / 100));
    recorder.tone_system_in_force(t, 0, tones);
    if (bass_sounding) {
      int key = 48 + roots[(beat - 1) % 8];
      recorder.note_retuned(t, held_bass,
                            pitch_at(key + (just[(key - 60 - root + 120) % 12] + drift) / 100));
    }
    for (int v = 0; v < 4 && id < static_cast<NoteId>(notes); ++v) {
      if (v == 3 && beat % 2 == 1) continue;  // the bass holds two beats
      int key = 60 + root + chord[v][beat % 3];
      outline.voice_of_note[id] = v;
      recorder.note_started(t, id, 0, key,
                            pitch_at(key + (just[(key - 60 - root + 120) % 12] + drift) / 100));
      if (v == 3) held_bass = id, bass_sounding = true;
      ++id;
    }
    ScoreTime next(beat + 1, 4);
    for (NoteId k = id - (beat % 2 == 1 ? 3 : 4); k < id; ++k)
      if (k != held_bass || beat % 2 == 1) recorder.note_ended(next, k);
    if (beat % 2 == 1) {
      recorder.note_ended(next, held_bass);
      bass_sounding = false;
    }
  }
  RetuningRecord record = recorder.finish();
  const auto recorded = std::chrono::steady_clock::now();
  std::string svg =
      draw_score_picture("synthetic chorale, " + std::to_string(notes) + " notes", outline, record);
  const auto drawn = std::chrono::steady_clock::now();
  std::ofstream(argv[2], std::ios::binary) << svg;
  const auto ms = [](auto a, auto b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  std::printf("%ld notes: recorded in %.1f ms, drawn in %.1f ms, %zu bytes\n", notes,
              ms(start, recorded), ms(recorded, drawn), svg.size());
  return 0;
}
