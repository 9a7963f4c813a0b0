// Writes a tuning program of many harmony triggers that a tonal chorale
// never matches, for the logics benchmark.
//
//   make_logics <n> logics|rules <out.klg>
//
// Every pattern holds three neighbouring places, 0, 1 and 2 (three keys a
// semitone apart, which the benchmark chorale never sounds together), and
// any of the places 3 to 11: trigger i takes the places of the bits of i / 2
// and is a harmony form when i is odd, a harmony when it is even, so up to
// 1,024 triggers differ from each other. The key a, which the benchmark
// score types at its start, starts a logic that plays the equal-tempered
// twelve-tone system (in the neutral system, one place wide, place 0 alone
// would be compared). With "logics" each trigger is the trigger of a logic
// of its own, in the global list every key event walks; with "rules" they
// are the rules of the logic that the key a starts, in its local list. No
// trigger ever fires, so the written score and the messages are those of
// the same program without them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "logics") != 0 && std::strcmp(argv[2], "rules") != 0)) {
    std::fprintf(stderr, "usage: make_logics <n> logics|rules <out.klg>\n");
    return 2;
  }
  const long n = std::strtol(argv[1], nullptr, 10);
  const bool rules = std::strcmp(argv[2], "rules") == 0;
  if (n < 0 || n > 1024) {
    std::fprintf(stderr, "make_logics: n from 0 to 1024\n");
    return 2;
  }
  std::string out = "\"Benchmark: " + std::to_string(n) + " harmony triggers that never fire.\"\n";
  const long patterns = (n + 1) / 2;
  if (patterns > 0) out += "HARMONIE\n";
  for (long p = 0; p < patterns; ++p) {
    out += "  h" + std::to_string(p) + " = { 0, 1, 2";
    for (int place = 3; place < 12; ++place)
      if (p & (1L << (place - 3))) out += ", " + std::to_string(place);
    out += " }\n";
  }
  auto trigger = [](long i) {
    return std::string(i % 2 ? "FORM " : "") + "h" + std::to_string(i / 2);
  };
  out += "INTERVALL\n  halbton = 12 WURZEL 2\n  oktave = 2 : 1\nTON\n  t0 = 261.6255653\n";
  for (int k = 1; k < 12; ++k)
    out += "  t" + std::to_string(k) + " = t0 + " + std::to_string(k) + " halbton\n";
  out += "TONSYSTEM\n  gleich = 60 [ t0";
  for (int k = 1; k < 12; ++k) out += ", t" + std::to_string(k);
  out += " ] oktave\n";
  out += "UMSTIMMUNG\n  hoch = @+ 1 [ ]\nLOGIK\n  zwoelf TASTE a = gleich [";
  if (rules)
    for (long i = 0; i < n; ++i) out += "\n    " + trigger(i) + " -> hoch";
  out += " ]\n";
  if (!rules)
    for (long i = 0; i < n; ++i) out += "  l" + std::to_string(i) + " " + trigger(i) + " = [ ]\n";
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "make_logics: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
