// Writes the scores of the output-cost benchmark: shapes that made an
// output cost the number of sounding notes (or parts) once a note (or
// part), so that its time grew with the square of the score.
//
//   make_output_shape midi-at-once <n> <out.mid>   a format-0 MIDI file of n
//                                                  notes struck at once over
//                                                  the 15 melodic channels and
//                                                  all keys, all released a
//                                                  quarter later
//   make_output_shape chord <n> <out.musicxml>     one MusicXML chord of n
//                                                  notes
//   make_output_shape parts <n> <out.musicxml>     a MusicXML score of n parts
//                                                  of one note each
//   make_output_shape held-bends <n> <out.mid>     a MIDI file of n notes held
//                                                  on channel 1, then n of the
//                                                  player's bends and n of its
//                                                  key pressures while they
//                                                  sound (for /bend)
//   make_output_shape instr-voices <n> <out.gmn>   a GUIDO segment of n voices,
//                                                  each with an \instr and an
//                                                  \intens of its own before
//                                                  its note (for /midi)
//
// The first note of each MusicXML score carries the direction
// "klangor key a", so that an adaptive tuning plays its logic.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kSteps[] = "CDEFGAB";

void Put(std::string& out, unsigned value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The MIDI channel of the i-th note: the 15 melodic channels in turn.
int ChannelOf(long i) {
  int c = static_cast<int>(i % 15);
  return c < 9 ? c : c + 1;
}

std::string MidiAtOnce(long n) {
  std::string track;
  for (long i = 0; i < n; ++i) {
    track += '\0';
    track += static_cast<char>(0x90 | ChannelOf(i));
    track += static_cast<char>((i / 15) % 128);
    track += static_cast<char>(100);
  }
  for (long i = 0; i < n; ++i) {
    track += i == 0 ? '\x60' : '\0';  // a quarter (96 ticks) after the strikes
    track += static_cast<char>(0x80 | ChannelOf(i));
    track += static_cast<char>((i / 15) % 128);
    track += '\0';
  }
  track += std::string("\0\xFF\x2F\0", 4);
  std::string file = "MThd";
  Put(file, 6, 4);
  Put(file, 0, 2);
  Put(file, 1, 2);
  Put(file, 96, 2);
  file += "MTrk";
  Put(file, static_cast<unsigned>(track.size()), 4);
  return file + track;
}

// A format-0 file of one track at 96 ticks a quarter.
std::string Format0(const std::string& track) {
  std::string file = "MThd";
  Put(file, 6, 4);
  Put(file, 0, 2);
  Put(file, 1, 2);
  Put(file, 96, 2);
  file += "MTrk";
  Put(file, static_cast<unsigned>(track.size()), 4);
  return file + track;
}

std::string HeldBends(long n) {
  std::string track;
  for (long i = 0; i < n; ++i) {
    track += '\0';
    track += '\x90';
    track += static_cast<char>(24 + i % 80);
    track += static_cast<char>(100);
  }
  // The player bends and presses, a tick apart, while every note sounds.
  for (long i = 0; i < n; ++i) {
    track += '\x01';
    track += '\xE0';
    track += static_cast<char>(i % 128);
    track += static_cast<char>(32 + i % 64);
    track += '\x01';
    track += '\xA0';
    track += static_cast<char>(24 + i % 80);
    track += static_cast<char>(i % 128);
  }
  for (long i = 0; i < n; ++i) {
    track += i == 0 ? '\x60' : '\0';
    track += '\x80';
    track += static_cast<char>(24 + i % 80);
    track += '\0';
  }
  track += std::string("\0\xFF\x2F\0", 4);
  return Format0(track);
}

void InstrVoices(FILE* out, long n) {
  const char* const instruments[] = {"Flute", "Oboe", "Clarinet", "Bassoon"};
  const char* const dynamics[] = {"p", "mf", "f", "ff"};
  std::fputs("{ ", out);
  for (long v = 0; v < n; ++v)
    std::fprintf(out, "%s[ \\instr<\"%s\"> \\intens<\"%s\"> %c1/4 ]", v ? ",\n  " : "",
                 instruments[v % 4], dynamics[(v / 4) % 4], "cdefgab"[v % 7]);
  std::fputs(" }\n", out);
}

const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<score-partwise version=\"4.0\">\n";
const char kKey[] =
    "<direction><direction-type><words>klangor key a</words></direction-type></direction>";

void Note(FILE* out, long k, bool chord) {
  std::fprintf(out,
               "<note>%s<pitch><step>%c</step><octave>%ld</octave></pitch>"
               "<duration>1</duration></note>\n",
               chord ? "<chord/>" : "", kSteps[k % 7], 1 + (k / 7) % 7);
}

void Chord(FILE* out, long n) {
  std::fprintf(out,
               "%s<part-list><score-part id=\"P1\"><part-name>P1</part-name></score-part>"
               "</part-list>\n<part id=\"P1\"><measure number=\"1\"><attributes>"
               "<divisions>1</divisions></attributes>%s\n",
               kHead, kKey);
  for (long k = 0; k < n; ++k) Note(out, k, k > 0);
  std::fputs("</measure></part>\n</score-partwise>\n", out);
}

void Parts(FILE* out, long n) {
  std::fprintf(out, "%s<part-list>\n", kHead);
  for (long p = 1; p <= n; ++p)
    std::fprintf(out, "<score-part id=\"P%ld\"><part-name>P%ld</part-name></score-part>\n", p, p);
  std::fputs("</part-list>\n", out);
  for (long p = 1; p <= n; ++p) {
    std::fprintf(out,
                 "<part id=\"P%ld\"><measure number=\"1\"><attributes><divisions>1"
                 "</divisions></attributes>%s",
                 p, p == 1 ? kKey : "");
    Note(out, p, false);
    std::fputs("</measure></part>\n", out);
  }
  std::fputs("</score-partwise>\n", out);
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_output_shape midi-at-once|chord|parts|held-bends|instr-voices N OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string shape = argv[1];
  const long n = std::atol(argv[2]);
  if (n < 1 || (shape != "midi-at-once" && shape != "chord" && shape != "parts" &&
                shape != "held-bends" && shape != "instr-voices"))
    return Usage();
  FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  if (shape == "midi-at-once") {
    std::string bytes = MidiAtOnce(n);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
  } else if (shape == "held-bends") {
    std::string bytes = HeldBends(n);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
  } else if (shape == "instr-voices") {
    InstrVoices(out, n);
  } else if (shape == "chord") {
    Chord(out, n);
  } else {
    Parts(out, n);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
