// AnaMark tunings (.tun) and Ableton scales (.ascl) where a Scala scale may
// stand, through the real kvar binary: named as the tuning (the extension
// decides; an .ascl used to be read as a Klangor program), and in a
// program as TUN <file> and SCALA <file.ascl>. The mapping each takes, the
// messages of a refused or missing file in both languages, the warning of
// keys read without tone, and that no output replaces such a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/binary_runner.h"

namespace kvar {
namespace {

using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

// Twelve-tone equal temperament with a at 415 Hz, as an Ableton scale.
const char* const kAscl =
    "! low.ascl\n!\nA at 415\n 12\n!\n 100.0\n 200.0\n 300.0\n 400.0\n 500.0\n 600.0\n 700.0\n"
    " 800.0\n 900.0\n 1000.0\n 1100.0\n 1200.0\n!\n! @ABL REFERENCE_PITCH 3 9 415\n";

// Every e of the keyboard 12.5 cents high, the format's own example.
const char* const kTun = "[Exact Tuning]\nnote 4 = 412.5\nnote 12 = 1200\n";

// Seven tones a tritave on twelve keys, the other keys at their
// equal-tempered pitch, as Kvar writes keys without tone, and with the
// comment that says so (or without, which makes keys that repeat nowhere).
std::string TritaveTun(bool comment) {
  const int places[] = {0, 2, 4, 5, 7, 9, 11};
  std::string text = "; seven tones a tritave\n";
  if (comment) {
    text += "; Kvar: keys without tone: ";
    for (int k = 0; k < 128; ++k) {
      int j = ((k - 60) % 12 + 12) % 12;
      if (j == 1 || j == 3 || j == 6 || j == 8 || j == 10)
        text += std::to_string(k) + (k < 126 ? ", " : "");
    }
    text += "\n";
  }
  text += "[Exact Tuning]\n";
  for (int k = 0; k < 128; ++k) {
    int d = k - 60, n = d >= 0 ? d / 12 : -((-d + 11) / 12), j = d - 12 * n;
    double cents = 100.0 * k;
    for (int i = 0; i < 7; ++i)
      if (places[i] == j) cents = 6000.0 + n * 1901.955 + i * 1901.955 / 7.0;
    text += "note " + std::to_string(k) + " = " + std::to_string(cents) + "\n";
  }
  return text;
}

struct Row {
  std::vector<std::string> args;
  std::string env;       // a locale, or "" for the C locale
  std::string expected;  // a part of the messages
  int status;
};

TEST(TuningImport, TunAndAsclWhereAScaleMayStand) {
  const Row rows[] = {
      {{"low.ascl", "s", "/table"},
       "",
       "Scala reading file: low.ascl\n"
       "  mapping: none (@ABL REFERENCE_PITCH: key 69 at 415 Hz)\n  places: 12\n",
       0},
      {{"low.ascl", "s", "/table"}, "", "     69  a0         415.000    -101.27\n", 0},
      // A .kbm beside an .ascl is no mapping of it; one named is.
      {{"low.ascl", "s", "/kbm=low.kbm"}, "", "  mapping: low.kbm\n", 0},
      {{"e.tun", "s", "/table"}, "", "AnaMark reading file: e.tun\n  places: 12\n", 0},
      {{"e.tun", "s", "/table"}, "", "     64  e0         332.016     +12.50\n", 0},
      {{"e.tun", "s", "/kbm=low.kbm"},
       "",
       "  Warnung: eine AnaMark-Datei stimmt jede Taste selbst; /kbm=low.kbm wird ignoriert\n",
       0},
      {{"e.tun", "s", "/kbm=low.kbm"},
       "LANG=en_US.UTF-8",
       "  Warning: an AnaMark file tunes every key itself; /kbm=low.kbm ignored\n",
       0},
      // Kvar's comment names the keys without tone.
      {{"tritave.tun", "s", "/table"}, "", "     61  c#0              -          -\n", 0},
      {{"tritave.tun", "s", "/table"},
       "",
       "Tone system tritave.tun: anchor 60, 12 places, period 1901.955 cents\n",
       0},
      {{"plain.tun", "s"},
       "",
       "Error: AnaMark-Datei plain.tun, Zeile 2: Die Tonh\xF6hen der Tasten wiederholen sich "
       "nicht innerhalb von 72 Tasten, wie in einem Tonsystem\n",
       3},
      {{"files", "s", "j", "/table"},
       "",
       "Tone system E (AnaMark e.tun): anchor 60, 12 places, period 1200.000 cents\n",
       0},
      {{"files", "s", "j", "/table"},
       "",
       "Tone system LOW (Scala low.ascl, mapping none): anchor 60, 12 places",
       0},
      {{"files", "s", "j", "/table"},
       "",
       "Tone system T (AnaMark tritave.tun): anchor 60, 12 places, period 1901.955 cents\n",
       0},
      // Refused and missing files, named with their line.
      {{"bad.tun", "s"},
       "",
       "Error: AnaMark-Datei bad.tun, Zeile 3: Taste 5 zum zweiten Mal (zuerst in Zeile 2)\n",
       3},
      {{"bad.tun", "s"},
       "LANG=en_US.UTF-8",
       "Error: AnaMark file bad.tun, line 3: The note 5 is given a second time (first on line "
       "2)\n",
       3},
      {{"none.tun", "s"},
       "",
       "Error: Kann Datei nicht \xF6"
       "ffnen: none.tun\n",
       3},
      {{"bad", "s"},
       "",
       "Error: AnaMark-Datei bad.tun, Zeile 3: Taste 5 zum zweiten Mal (zuerst in Zeile 2)\n",
       3},
      {{"missing", "s"},
       "",
       "Error: Kann Datei nicht \xF6"
       "ffnen: none.tun (Zeile 1)\n",
       3},
      {{"low.ascl", "s"}, "", "Saving s.gmm ... OK\n", 0},
      // No output replaces a file the tuning reads.
      {{"files", "s", "j", "/out=e.tun"},
       "",
       "Saving e.tun ... failed !\n  The output file e.tun is the input file e.tun; it was not "
       "overwritten\n",
       4},
      {{"files", "s", "j", "/out=low.ascl"},
       "",
       "Saving low.ascl ... failed !\n  The output file low.ascl is the input file low.ascl; it "
       "was not overwritten\n",
       4},
  };
  for (const Row& r : rows) {
    std::string label;
    for (const std::string& a : r.args) label += " " + a;
    SCOPED_TRACE("kvar" + label + " " + r.env);
    TempFolder folder;
    WriteFile(folder / "low.ascl", kAscl);
    WriteFile(folder / "low.kbm", "1\n0\n127\n60\n60\n100.0\n1\n0\n");
    WriteFile(folder / "e.tun", kTun);
    WriteFile(folder / "tritave.tun", TritaveTun(true));
    WriteFile(folder / "plain.tun", TritaveTun(false));
    WriteFile(folder / "bad.tun", "[Exact Tuning]\nnote 5 = 500\nnote 5 = 501\n");
    WriteFile(folder / "files.klg",
              "TONESYSTEM e = TUN <e.tun>  low = SCALA <low.ascl>  t = TUN <tritave.tun>\n"
              "LOGIC l KEY j = e [ KEY k -> low ]\n");
    WriteFile(folder / "bad.klg", "TONESYSTEM b = TUN <bad.tun>\n");
    WriteFile(folder / "missing.klg", "TONESYSTEM b = TUN <none.tun>\n");
    WriteFile(folder / "s.gmn", "[ c0 e a ]");
    std::vector<std::string> args = r.args;
    testing::KvarResult result;
    if (r.env.empty()) {
      result = RunKvar(folder.Path(), args);
    } else {
      // RunKvar sets the C locale; the English rows go through env.
      args.insert(args.begin(), {"-u", "LC_ALL", r.env, std::getenv("KVAR_BINARY")});
      std::string binary = std::getenv("KVAR_BINARY");
      setenv("KVAR_BINARY", "/usr/bin/env", 1);
      result = RunKvar(folder.Path(), args);
      setenv("KVAR_BINARY", binary.c_str(), 1);
    }
    EXPECT_EQ(r.status, result.Status) << result.Out;
    EXPECT_NE(std::string::npos, result.Out.find(r.expected)) << result.Out;
    EXPECT_EQ(kAscl, ReadFile(folder / "low.ascl"));
    EXPECT_EQ(kTun, ReadFile(folder / "e.tun"));
  }
}

}  // namespace
}  // namespace kvar
