// A folder as the score, through the kvar program: which files are
// scores, the order of the listing, the statistics of real tunings
// against figures worked out by hand (the I-vi-ii-V-I cadence drifts by a
// syntonic comma a cycle in adaptive just intonation), the tables of two
// halves joined equal to the table of the whole, the exit codes of a run
// of many, the progress line on a terminal only, and SIGINT letting every
// output that is being written end whole. The messages of a whole run are
// compared byte for byte in tests/e2e/folder_run*.
#include "driver/folder_run.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/binary_runner.h"

namespace kvar {
namespace {

using testing::KvarResult;
using testing::ReadFile;
using testing::RunKvar;
using testing::TempFolder;
using testing::WriteFile;

std::string Adaptive() { return ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.klg"); }

// I-vi-ii-V-I twice, three voices, every chord a half note: C (c e g),
// A minor (a c e), D minor (d f a), G (g b d), C.
const char* const kCadence =
    "{ [ \\klangor<\"key\", \"a\"> g1/2 a1/2 a1/2 b1/2 c2/2 a1/2 a1/2 b1/2 c2/2 ],\n"
    "  [ e1/2 e1/2 f1/2 g1/2 g1/2 e1/2 f1/2 g1/2 g1/2 ],\n"
    "  [ c1/2 c1/2 d1/2 d1/2 e1/2 c1/2 d1/2 d1/2 e1/2 ] }\n";

// The number a JSON document gives field (the first of that name).
double Field(const std::string& json, const std::string& field) {
  std::smatch m;
  if (!std::regex_search(json, m, std::regex("\"" + field + "\": (-?[0-9.]+)")))
    ADD_FAILURE() << field << " missing in " << json;
  return m.empty() ? NAN : std::stod(m[1]);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The figures are written with four decimals; the engine's pitches are
// exact to a millionth of a cent, composed of intervals rounded each.
constexpr double kCents = 0.0002;

void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }

TEST(FolderRun, WhichFilesAreScores) {
  struct Case {
    const char* name;
    bool score;
  } cases[] = {
      {"a.gmn", true},         {"A.GMN", true},          {"b.musicxml", true},
      {"c.xml", true},         {"d.mxl", true},          {"e.mid", true},
      {"f.midi", true},        {"g.gmm", false},         {"a.kvar.musicxml", false},
      {"a.kvar.mid", false},   {"a.KVAR.mxl", false},    {"a.kvar.json", false},
      {"notes.txt", false},    {".gmn", false},          {"gmn", false},
      {"x.kvar.y.gmn", false}, {"my.chorale.gmn", true}, {"kvar.gmn", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFolderScoreName(c.name), c.score) << c.name;
}

TEST(FolderRun, TheListingInOrderWithTheOthersCounted) {
  TempFolder folder;
  const std::string root = folder / "c";
  MakeFolder(root);
  MakeFolder(root + "/a");
  MakeFolder(root + "/a/z");
  for (const char* name : {"a-b.gmn", "a.gmn", "a/z/y.gmn", "a/x.mid", "b.xml", "b.kvar.musicxml",
                           "b.gmm", "readme.txt"})
    WriteFile(root + "/" + name, "[ c ]\n");
  // A link to a folder is not followed (it could lead round in a circle);
  // a link to a score is.
  ASSERT_EQ(symlink(root.c_str(), (root + "/a/loop").c_str()), 0);
  ASSERT_EQ(symlink((root + "/a.gmn").c_str(), (root + "/link.gmn").c_str()), 0);
  FolderListing listing = ListFolderScores(root + "/");
  std::vector<std::string> relative;
  for (const FolderScore& s : listing.scores) relative.push_back(s.relative);
  EXPECT_EQ(relative, (std::vector<std::string>{"a/x.mid", "a/z/y.gmn", "a-b.gmn", "a.gmn", "b.xml",
                                                "link.gmn"}));
  EXPECT_EQ(listing.scores[0].path, root + "/a/x.mid");
  EXPECT_EQ(listing.other_files, 4);  // b.kvar.musicxml, b.gmm, readme.txt, the link a/loop
  EXPECT_TRUE(listing.unread.empty());
  // The order of paths: a folder's contents before the names continuing
  // its name.
  EXPECT_TRUE(PathBefore("a/z", "a-b"));
  EXPECT_TRUE(PathBefore("a/z", "a.gmn"));
  EXPECT_FALSE(PathBefore("a.gmn", "a/z"));
  EXPECT_TRUE(PathBefore("a", "a/b"));
  EXPECT_FALSE(PathBefore("a", "a"));
}

TEST(FolderStatistics, TheCadenceDriftsAFullCommaACycle) {
  // By hand, in cents from equal temperament: a pure fifth is +1.9550, a
  // pure major third -13.6863, a pure minor third +15.6413, a pure major
  // sixth -15.6413, a pure fourth -1.9550. Each chord's root keeps its
  // pitch: C 0, a -15.6413, d -17.5963, g -19.5513, C -21.5063, a syntonic
  // comma (81/80) lower after one cycle, -43.0126 after two. The notes: 27
  // (9 chords of 3), all but the two c of the first cycle's C and A minor
  // off; the largest is the last C's e, -43.0126 - 13.6863 = -56.6989; the
  // mean of the 27 absolute deviations 25.7788. Tone-system changes: the
  // just scale at the start, then four a cycle.
  TempFolder folder;
  WriteFile(folder / "adaptive.klg", Adaptive());
  WriteFile(folder / "cadence.gmn", kCadence);
  KvarResult r = RunKvar(folder.Path(), {"adaptive", "cadence", "/stats"});
  ASSERT_EQ(r.Status, 0) << r.Out;
  const std::string json = ReadFile(folder / "cadence.kvar.json");
  EXPECT_EQ(Field(json, "notes"), 27);
  EXPECT_EQ(Field(json, "notes_off_equal_temperament"), 25);
  EXPECT_EQ(Field(json, "notes_repitched"), 0);
  EXPECT_EQ(Field(json, "silent_notes"), 0);
  EXPECT_EQ(Field(json, "actions"), Count(r.Out, "  Action: #"));
  EXPECT_EQ(Field(json, "tone_system_changes"), 9);
  EXPECT_NEAR(Field(json, "largest_deviation_cents"), 56.6989, kCents);
  EXPECT_NEAR(Field(json, "mean_deviation_cents"), 25.7788, kCents);
  EXPECT_EQ(Field(json, "instrument"), 1);
  EXPECT_NEAR(Field(json, "start_cents"), 0, kCents);
  EXPECT_NEAR(Field(json, "end_cents"), -43.0126, kCents);
  EXPECT_NEAR(Field(json, "lowest_cents"), -43.0126, kCents);
  EXPECT_NEAR(Field(json, "highest_cents"), 0, kCents);
  EXPECT_NE(json.find("\"score\": \"cadence.gmn\",\n  \"tuning\": \"adaptive\",\n"),
            std::string::npos);
  EXPECT_GE(Field(json, "seconds"), 0);
}

TEST(FolderStatistics, TheExampleHoldsANoteIntoTheChordThatRaisesIt) {
  // The example: C, a passing chord (no triad), D (its root d a pure
  // major second, 9/8, above c: +3.9100), G (+1.9550), C (0). The soprano
  // a, held from the passing chord into D, is re-pitched from -15.6413 to
  // the fifth above d, +5.8650.
  TempFolder folder;
  WriteFile(folder / "adaptive.klg", Adaptive());
  WriteFile(folder / "adaptive.gmn",
            ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.gmn"));
  KvarResult r = RunKvar(folder.Path(), {"adaptive", "adaptive", "/stats=t.jsonl"});
  ASSERT_EQ(r.Status, 0) << r.Out;
  const std::string json = ReadFile(folder / "adaptive.kvar.json");
  EXPECT_EQ(Field(json, "notes"), 18);
  EXPECT_EQ(Field(json, "notes_repitched"), 1);
  EXPECT_EQ(Field(json, "tone_system_changes"), 4);
  EXPECT_NEAR(Field(json, "largest_deviation_cents"), 15.6413, kCents);
  EXPECT_NEAR(Field(json, "start_cents"), 0, kCents);
  EXPECT_NEAR(Field(json, "end_cents"), 0, kCents);
  EXPECT_NEAR(Field(json, "lowest_cents"), 0, kCents);
  EXPECT_NEAR(Field(json, "highest_cents"), 3.91, kCents);
  // A score alone: its table is its one row.
  const std::string table = ReadFile(folder / "t.jsonl");
  EXPECT_EQ(Count(table, "\n"), 1u);
  EXPECT_EQ(table.substr(0, 39), "{\"score\": \"adaptive.gmn\", \"notes\": 18, ");
}

// A corpus of scores in two halves, one/ and two/, with a score that fails.
void MakeCorpus(const TempFolder& folder) {
  WriteFile(folder / "adaptive.klg", Adaptive());
  MakeFolder(folder / "corpus");
  MakeFolder(folder / "corpus/one");
  MakeFolder(folder / "corpus/two");
  MakeFolder(folder / "corpus/two/deeper");
  const std::string example = ReadFile(std::string(KVAR_SOURCE_DIR) + "/examples/adaptive.gmn");
  WriteFile(folder / "corpus/one/cadence.gmn", kCadence);
  WriteFile(folder / "corpus/one/example.gmn", example);
  WriteFile(folder / "corpus/one/plain, \"quoted\".gmn", "[ \\klangor<\"key\", \"a\"> c e g ]\n");
  WriteFile(folder / "corpus/two/bad.gmn", "[ c , ]\n");
  WriteFile(folder / "corpus/two/example.gmn", example);
  WriteFile(folder / "corpus/two/deeper/cadence.gmn", kCadence);
}

TEST(FolderStatistics, TheTablesOfTwoHalvesJoinedAreTheTableOfTheWhole) {
  TempFolder folder;
  MakeCorpus(folder);
  for (const char* format : {"csv", "jsonl"}) {
    const std::string f = format;
    KvarResult whole =
        RunKvar(folder.Path(), {"adaptive", "corpus", "/stats=whole." + f, "/jobs=3", "/silent"});
    EXPECT_EQ(whole.Status, 2) << whole.Out;  // bad.gmn is refused
    KvarResult one =
        RunKvar(folder.Path(), {"adaptive", "corpus/one", "/stats=one." + f, "/jobs=2", "/silent"});
    EXPECT_EQ(one.Status, 0) << one.Out;
    KvarResult two =
        RunKvar(folder.Path(), {"adaptive", "corpus/two/", "/stats=two." + f, "/silent"});
    EXPECT_EQ(two.Status, 2) << two.Out;
    std::string first = ReadFile(folder / ("one." + f)), second = ReadFile(folder / ("two." + f));
    // CSV: the header once, then the rows of both halves.
    if (f == "csv") second = second.substr(second.find('\n') + 1);
    const std::string table = ReadFile(folder / ("whole." + f));
    EXPECT_EQ(first + second, table);
    // The converted scores, sorted by path; the refused one has no row.
    EXPECT_EQ(Count(table, "\n"), f == "csv" ? 6u : 5u) << table;
    EXPECT_LT(table.find("corpus/one/cadence.gmn"), table.find("corpus/one/example.gmn"));
    EXPECT_LT(table.find("corpus/two/deeper/cadence.gmn"), table.find("corpus/two/example.gmn"));
    EXPECT_EQ(table.find("bad.gmn"), std::string::npos);
  }
  const std::string csv = ReadFile(folder / "whole.csv");
  EXPECT_NE(csv.find("\n\"corpus/one/plain, \"\"quoted\"\".gmn\",3,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\ncorpus/one/cadence.gmn,27,25,0,0,"), std::string::npos) << csv;
  // The corpus picture is drawn with /svg.
  KvarResult pictured =
      RunKvar(folder.Path(), {"adaptive", "corpus/one", "/stats", "/svg", "/silent"});
  EXPECT_EQ(pictured.Status, 0);
  const std::string picture = ReadFile(folder / "corpus/one/corpus.kvar.svg");
  EXPECT_LT(picture.find(">cadence.gmn<"), picture.find(">example.gmn<"));
  EXPECT_NE(picture.find("data-drift=\"-43.01\""), std::string::npos);
}

TEST(FolderRun, TheExitCodeIsTheMostSeriousFailures) {
  TempFolder folder;
  MakeCorpus(folder);
  // An output that cannot be written (a file-size limit stands in for a
  // full disk) is more serious than a score refused.
  std::string big = "[ \\klangor<\"key\", \"a\"> c1/4";
  for (int i = 0; i < 4000; ++i) big += " e g";
  WriteFile(folder / "corpus/two/big.gmn", big + " ]\n");
  KvarResult r = RunKvar(folder.Path(), {"adaptive", "corpus", "/jobs=2"}, 0, 0, 20000);
  EXPECT_EQ(r.Status, 4) << r.Out;
  EXPECT_NE(r.Out.find("  Fehlgeschlagen: corpus/two/bad.gmn (die Partitur wurde abgelehnt)\n"
                       "  Fehlgeschlagen: corpus/two/big.gmn (eine Ausgabe wurde nicht "
                       "geschrieben)\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("5 von 7 Partituren umgestimmt; fehlgeschlagen: 2 (abgelehnt 1, nicht "
                       "geschrieben 1, Speicher 0)"),
            std::string::npos)
      << r.Out;
  // The others were converted all the same.
  EXPECT_FALSE(ReadFile(folder / "corpus/two/deeper/cadence.gmm").empty());

  // A tuning that does not compile converts nothing.
  WriteFile(folder / "broken.klg", "TON c = \n");
  KvarResult broken = RunKvar(folder.Path(), {"broken", "corpus"});
  EXPECT_EQ(broken.Status, 3);
  EXPECT_EQ(broken.Out.find("Ordner"), std::string::npos);

  // /out= names a folder that does not exist.
  KvarResult out = RunKvar(folder.Path(), {"adaptive", "corpus", "/out=nowhere/"});
  EXPECT_EQ(out.Status, 4);
  EXPECT_NE(out.Out.find("Fehler: mit einem Ordner als Partitur nennt /out= einen vorhandenen "
                         "Ordner, nicht nowhere/\n"),
            std::string::npos)
      << out.Out;
}

// Runs kvar with its standard error on a terminal: what the terminal
// showed. Standard output goes to a file.
std::string OnATerminal(const TempFolder& folder, const std::vector<std::string>& args) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int out = open((folder / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || chdir(folder.Path().c_str()) != 0) _exit(127);
    dup2(out, 1);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv;
    const char* binary = std::getenv("KVAR_BINARY");
    argv.push_back(const_cast<char*>(binary));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once kvar has ended
    shown.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return shown;
}

TEST(FolderRun, AProgressLineOnATerminalOnly) {
  TempFolder folder;
  WriteFile(folder / "adaptive.klg", Adaptive());
  MakeFolder(folder / "many");
  std::string score = "[ \\klangor<\"key\", \"a\"> c1/4";
  for (int i = 0; i < 20000; ++i) score += " e g";
  for (int i = 0; i < 12; ++i)
    WriteFile(folder / ("many/s" + std::to_string(i) + ".gmn"), score + " ]\n");
  const std::string shown = OnATerminal(folder, {"adaptive", "many", "/jobs=2"});
  EXPECT_NE(shown.find(" von 12 Partituren, 0 fehlgeschlagen, noch etwa "), std::string::npos)
      << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;  // wiped at the end
  EXPECT_NE(ReadFile(folder / "stdout").find("12 von 12 Partituren umgestimmt"), std::string::npos);
  // Never under /silent, nor without a terminal.
  EXPECT_EQ(OnATerminal(folder, {"adaptive", "many", "/jobs=2", "/silent"}), "");
  KvarResult plain = RunKvar(folder.Path(), {"adaptive", "many", "/jobs=2"});
  EXPECT_EQ(plain.Err, "");
}

TEST(FolderRun, AnInterruptLetsTheOutputsBeingWrittenEndWhole) {
  TempFolder folder;
  WriteFile(folder / "adaptive.klg", Adaptive());
  MakeFolder(folder / "many");
  std::string score = "[ \\klangor<\"key\", \"a\"> c1/4";
  for (int i = 0; i < 30000; ++i) score += " e g";
  constexpr int kScores = 60;
  for (int i = 0; i < kScores; ++i)
    WriteFile(folder / ("many/s" + std::to_string(100 + i) + ".gmn"), score + " ]\n");
  const pid_t pid = testing::StartKvar(folder.Path(), {"adaptive", "many", "/jobs=3"});
  // Interrupted once the first result is there.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  struct stat info;
  while (stat((folder / "many/s100.gmm").c_str(), &info) != 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGINT);
  KvarResult r = testing::WaitKvar(folder.Path(), pid);
  EXPECT_EQ(r.Signal, SIGINT);  // ends as the signal ends a process
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.Out, m, std::regex("Abgebrochen: ([0-9]+) Partituren begonnen, ([0-9]+) nicht begonnen\n")))
      << r.Out;
  const int begun = std::stoi(m[1]), notBegun = std::stoi(m[2]);
  EXPECT_EQ(begun + notBegun, kScores);
  EXPECT_GT(notBegun, 0);
  EXPECT_NE(r.Out.find("Abbruch: keine weitere Partitur wird begonnen"), std::string::npos);
  // Each result is whole or not there; one for each score begun; no
  // temporary file is left.
  std::string reference;
  int results = 0;
  for (const auto& [name, content] : testing::FolderFiles(folder / "many")) {
    EXPECT_NE(name[0], '.') << name;
    if (name.size() < 4 || name.substr(name.size() - 4) != ".gmm") continue;
    ++results;
    if (reference.empty()) reference = content;
    EXPECT_EQ(content, reference) << name;
  }
  EXPECT_EQ(results, begun);
  EXPECT_NE(reference.find(" ]\n"), std::string::npos);

  // A second interrupt ends the run at once: the results written are
  // whole, no temporary file is left, and there is no summary.
  for (const auto& [name, content] : testing::FolderFiles(folder / "many"))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".gmm")
      unlink((folder / ("many/" + name)).c_str());
  const pid_t again = testing::StartKvar(folder.Path(), {"adaptive", "many", "/jobs=3"});
  while (stat((folder / "many/s100.gmm").c_str(), &info) != 0 &&
         std::chrono::steady_clock::now() < until + std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(again, SIGINT);
  // Two signals sent before the run takes the first are one pending
  // signal: the second is sent once the run has told the first.
  const std::string told = folder.Path() + ".stdout";
  while (ReadFile(told).find("Abbruch:") == std::string::npos &&
         std::chrono::steady_clock::now() < until + std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(again, SIGINT);
  KvarResult r2 = testing::WaitKvar(folder.Path(), again);
  EXPECT_EQ(r2.Signal, SIGINT);
  EXPECT_EQ(r2.Out.find("Partituren umgestimmt"), std::string::npos) << r2.Out;
  for (const auto& [name, content] : testing::FolderFiles(folder / "many")) {
    EXPECT_NE(name[0], '.') << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".gmm") {
      EXPECT_EQ(content, reference) << name;
    }
  }
}

}  // namespace
}  // namespace kvar
