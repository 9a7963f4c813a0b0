// Compile time of tuning programs whose declarations each depend on the two
// declared before them: intervals I(k) = 2 I(k-1) - I(k-2), tones based on the
// tone before, and bundles U(k) = { U(k-1), U(k-2) }. A search for cyclic
// definitions that forgets the declarations it has already cleared takes time
// exponential in the length of such chains; this one must stay linear.
//
// Usage: compile_chain [N ...]   (default: 200 2000 20000)
// Run by hand, see run.sh; prints the compile time of each program size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/compile.h"
#include "compiler/declarations.h"
#include "compiler/evaluation.h"
#include "compiler/messages.h"

namespace {

std::string klangor_program(int n) {
  std::string s = "INTERVALL\n  I0 = 2 : 1\n  I1 = 2 : 1\n";
  for (int k = 2; k < n; ++k)
    s += "  I" + std::to_string(k) + " = 2 I" + std::to_string(k - 1) + " - I" +
         std::to_string(k - 2) + "\n";
  s += "TON\n  T0 = 440\n";
  for (int k = 1; k < n; ++k)
    s += "  T" + std::to_string(k) + " = T" + std::to_string(k - 1) + " + I" + std::to_string(k) +
         " - I" + std::to_string(k - 1) + "\n";
  s += "UMSTIMMUNG\n  U0 = 60 [ ]\n  U1 = { U0 }\n";
  for (int k = 2; k < n; ++k)
    s += "  U" + std::to_string(k) + " = { U" + std::to_string(k - 1) + ", U" +
         std::to_string(k - 2) + " }\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {200, 2000, 20000};
  for (int n : sizes) {
    if (n < 2) continue;
    std::string path = "compile_chain_" + std::to_string(n) + ".klg";
    std::ofstream(path) << klangor_program(n);
    kvar::Compilation c;
    auto start = std::chrono::steady_clock::now();
    try {
      kvar::compile_tuning_program(c, path.c_str());
    } catch (const kvar::CompilerError&) {
      std::printf("%6d declarations each: error: %s\n", n, c.fatal_message.c_str());
      return 1;
    }
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%6d declarations each: %10.2f ms  (I%d = %g, T%d = %g Hz)\n", n, ms, n - 1,
                kvar::interval_value(c, ("I" + std::to_string(n - 1)).c_str()), n - 1,
                kvar::find_tone(c, ("T" + std::to_string(n - 1)).c_str(), c.tone_decls)
                    ->u.tone_decl_absolute.frequency);
    std::remove(path.c_str());
  }
  return 0;
}
