// Writes the MusicXML score of the tie-chain benchmark shape: n quarter
// notes c4 in one measure, each with a tie stop and a tie start, a quarter
// rest after each. No tie can continue across a rest, so every note begins
// a chain of its own that stays open to the end: a reader that looks
// through the open chains of a key for each tied note costs n times n.
//
//   make_tie_chains <n> <out.musicxml>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_tie_chains N OUT\n");
    return 2;
  }
  const long n = std::atol(argv[1]);
  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n"
      "<part-list><score-part id=\"P1\"><part-name>P1</part-name></score-part></part-list>\n"
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>\n"
      "<direction><direction-type><words>klangor key a</words></direction-type></direction>\n",
      out);
  for (long k = 0; k < n; ++k)
    std::fputs(
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration>"
        "<tie type=\"stop\"/><tie type=\"start\"/></note>"
        "<note><rest/><duration>1</duration></note>\n",
        out);
  std::fputs("</measure></part>\n</score-partwise>\n", out);
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
