// Writes the scores of the walk-cost benchmark: shapes that make the cost of
// the score walk grow with the number of voices or the nesting depth when
// every head is visited at every event.
//
//   make_shape voices <n> <out.gmn>       a segment of n voices of four notes
//   make_shape long <n> <m> <out.gmn>     a voice of n notes beside m voices
//                                         of one note (m = 0: the voice alone)
//   make_shape nested <n> <d> <out.gmn>   n notes innermost in d nested
//                                         sequences (d = 1: unnested)
//   make_shape levels <d> <out.gmn>       one note a level, d levels deep
//
// The notes walk up and down a scale, so that a retuning logic meets changing
// chords; every note carries its duration.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kNames[7] = {"c", "d", "e", "f", "g", "a", "b"};

void Note(FILE* out, long k) {
  std::fprintf(out, "%s/8 ", kNames[k % 7]);
  if (k % 16 == 15) std::fputc('\n', out);
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_shape voices N OUT | long N M OUT | nested N D OUT | levels D OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string shape = argv[1];
  const bool two = shape == "long" || shape == "nested";
  if ((two && argc != 5) || (!two && argc != 4)) return Usage();
  FILE* out = std::fopen(argv[argc - 1], "w");
  if (!out) {
    std::perror(argv[argc - 1]);
    return 1;
  }
  const long a = std::atol(argv[2]);
  const long b = two ? std::atol(argv[3]) : 0;
  if (shape == "voices") {
    std::fputs("{ ", out);
    for (long v = 0; v < a; ++v) {
      for (long k = 0; k < 4; ++k) std::fprintf(out, "%s/4 ", kNames[(v + k) % 7]);
      std::fputs(v + 1 < a ? ",\n" : "\n", out);
    }
    std::fputs("}\n", out);
  } else if (shape == "long") {
    std::fputs("{ [ ", out);
    for (long k = 0; k < a; ++k) Note(out, k);
    std::fputs("]", out);
    for (long v = 0; v < b; ++v) std::fprintf(out, ",\n%s/4", kNames[v % 7]);
    std::fputs(" }\n", out);
  } else if (shape == "nested") {
    for (long d = 0; d < b; ++d) std::fputs("[", out);
    std::fputc('\n', out);
    for (long k = 0; k < a; ++k) Note(out, k);
    for (long d = 0; d < b; ++d) std::fputs("]", out);
    std::fputc('\n', out);
  } else if (shape == "levels") {
    for (long d = 0; d < a; ++d) {
      std::fprintf(out, "[ %s/8 ", kNames[d % 7]);
      if (d % 16 == 15) std::fputc('\n', out);
    }
    for (long d = 0; d < a; ++d) std::fputc(']', out);
    std::fputc('\n', out);
  } else {
    std::fclose(out);
    return Usage();
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[argc - 1]);
    return 1;
  }
  return 0;
}
