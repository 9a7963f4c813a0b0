// The option /midi through the real kvar binary: the MIDI file is read back
// with midicsv and compared with the expectations of tests/midi/, and the
// bundled examples must sound as their written scores read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "guido/frac.h"
#include "guido/token_tree.h"
#include "midi/midi_file.h"
#include "midi/midi_messages.h"
#include "midi/performance_writer.h"
#include "midi/testing/midicsv.h"

namespace kvar {
namespace {

using testing_midi::Output;

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder holding copies of the files of from (links followed),
// except args and expect.
std::string WorkFolder(const std::string& from) {
  char name[] = "/tmp/kvar_midi_run_XXXXXX";
  std::string dir = mkdtemp(name);
  for (const std::string& f : FilesIn(from)) {
    if (f == "args" || f == "expect") continue;
    std::system(("cp -RL " + Quote(from + "/" + f) + " " + Quote(dir) + "/").c_str());
  }
  return dir;
}

// Runs kvar in dir and returns its exit code; its messages (standard output
// and error) are collected beside dir, so that they are no file of the run.
int RunKvar(const std::string& dir, const std::vector<std::string>& args, std::string& out) {
  const char* kvar = std::getenv("KVAR_BINARY");
  // The messages are compared byte for byte: the C locale's.
  std::string command = "cd " + Quote(dir) + " && LC_ALL=C " + Quote(kvar ? kvar : "kvar");
  for (const std::string& a : args) command += " " + Quote(a);
  std::string outName = dir + ".out";
  int status = std::system((command + " >" + Quote(outName) + " 2>&1").c_str());
  out = ReadFile(outName);
  std::remove(outName.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each folder of tests/midi holds the inputs of a run, its arguments (args,
// one per line) and the expectations: expect/status, expect/stdout, and for
// every file the run writes either expect/<file> (same bytes) or, for a MIDI
// file, expect/<file>.csv (what midicsv makes of it). With KVAR_MIDI_UPDATE
// set, the expectations are rewritten from the run instead.
TEST(MidiOption, EndToEndCases) {
  REQUIRE_MIDICSV();
  const std::string root = std::string(KVAR_SOURCE_DIR) + "/tests/midi";
  bool update = std::getenv("KVAR_MIDI_UPDATE") != nullptr;
  std::vector<std::string> cases = FilesIn(root);
  ASSERT_FALSE(cases.empty());
  for (const std::string& name : cases) {
    SCOPED_TRACE(name);
    const std::string from = root + "/" + name;
    const std::string expect = from + "/expect";
    std::vector<std::string> args;
    std::istringstream argLines(ReadFile(from + "/args"));
    for (std::string a; std::getline(argLines, a);) args.push_back(a);
    std::string dir = WorkFolder(from);
    std::vector<std::string> before = FilesIn(dir);
    std::string out;
    int status = RunKvar(dir, args, out);
    std::vector<std::string> produced;
    for (const std::string& f : FilesIn(dir))
      if (std::find(before.begin(), before.end(), f) == before.end()) produced.push_back(f);
    auto expected_text = [&](const std::string& f) {
      bool midi = f.size() > 4 && f.compare(f.size() - 4, 4, ".mid") == 0;
      std::string text =
          midi ? Output("midicsv " + Quote(dir + "/" + f) + " 2>&1") : ReadFile(dir + "/" + f);
      return std::make_pair(midi ? f + ".csv" : f, text);
    };
    if (update) {
      std::system(("rm -rf " + Quote(expect) + " && mkdir " + Quote(expect)).c_str());
      std::ofstream(expect + "/status") << status << "\n";
      std::ofstream(expect + "/stdout", std::ios::binary) << out;
      for (const std::string& f : produced) {
        auto e = expected_text(f);
        std::ofstream(expect + "/" + e.first, std::ios::binary) << e.second;
      }
    } else {
      EXPECT_EQ(ReadFile(expect + "/status"), std::to_string(status) + "\n");
      EXPECT_EQ(ReadFile(expect + "/stdout"), out);
      std::vector<std::string> written;
      for (const std::string& f : produced) {
        auto e = expected_text(f);
        written.push_back(e.first);
        EXPECT_EQ(ReadFile(expect + "/" + e.first), e.second) << f;
      }
      std::vector<std::string> wanted;
      for (const std::string& f : FilesIn(expect))
        if (f != "status" && f != "stdout") wanted.push_back(f);
      EXPECT_EQ(wanted, written) << "files written";
    }
    std::system(("rm -rf " + Quote(dir)).c_str());
  }
}

// One note piece of a written score: where it starts (in ticks), its pitch
// (written key plus alteration), and whether it continues a tied note.
struct Piece {
  int64_t tick;
  double pitch;
  bool continued;
};

int64_t Ticks(frac t) {
  return std::llround(static_cast<double>(t.n) / t.d * 4 * kMidiTicksPerQuarter);
}

// The note pieces of a written score, read from its text the way GUIDO
// defines it: every sequence starts with octave 1 and a quarter, a note
// without octave or duration keeps the last one written. A small reader of
// its own, so that the check does not rest on the score code it checks.
class ScoreText {
 public:
  explicit ScoreText(std::string text) : s(std::move(text)) {}

  std::vector<Piece> Pieces() {
    Chain(frac(0, 1), false);
    return pieces;
  }

 private:
  std::string s;
  size_t i = 0;
  int octave = 1;
  frac duration = frac(1, 4);
  std::vector<Piece> pieces;
  // The open ranges: tag name, its first parameter, and for a tie whether
  // its first note is still to come.
  struct Range {
    std::string name;
    double value;
    bool first;
  };
  std::vector<Range> ranges;

  void Skip() {
    for (;;) {
      if (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == '|')) {
        ++i;
      } else if (i < s.size() && s[i] == '%') {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (s.compare(i, 2, "(*") == 0) {
        int depth = 0;
        do {
          if (s.compare(i, 2, "(*") == 0)
            ++depth, i += 2;
          else if (s.compare(i, 2, "*)") == 0)
            --depth, i += 2;
          else
            ++i;
        } while (depth > 0 && i < s.size());
      } else {
        return;
      }
    }
  }

  int Number() {
    size_t from = i;
    if (i < s.size() && s[i] == '-') ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return std::atoi(s.substr(from, i - from).c_str());
  }

  // Reads a chain up to the "]", "}" or "," that ends it, starting at time
  // t; returns the time after it. In a segment the voices start together.
  frac Chain(frac t, bool inSegment) {
    frac end = t;
    for (Skip(); i < s.size(); Skip()) {
      char c = s[i];
      if (c == ']' || c == '}') return std::max(end, t);
      if (c == ',') {
        if (!inSegment) {
          ++i;
          continue;
        }
        return std::max(end, t);
      }
      ++i;
      if (c == '[') {
        octave = 1;
        duration = frac(1, 4);
        t = Chain(t, false);
        ++i;  // "]"
      } else if (c == '{') {
        frac longest = t;
        for (;;) {
          longest = std::max(longest, Chain(t, true));
          if (i >= s.size() || s[i++] == '}') break;
        }
        t = longest;
      } else if (c == '\\') {
        Tag();
      } else if (c == ')') {
        if (!ranges.empty()) ranges.pop_back();
      } else {
        --i;
        t = t + Note(t);
      }
    }
    return std::max(end, t);
  }

  void Tag() {
    size_t from = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    std::string name = s.substr(from, i - from);
    double value = 0;
    if (i < s.size() && s[i] == '<') {
      value = std::atof(s.c_str() + i + 1);
      while (i < s.size() && s[i] != '>') {
        if (s[i] == '"')
          for (++i; i < s.size() && s[i] != '"'; ++i)
            if (s[i] == '\\') ++i;
        ++i;
      }
      ++i;
    }
    if (i < s.size() && s[i] == '(') {
      ++i;
      ranges.push_back({name, value, true});
    }
  }

  frac Note(frac t) {
    size_t from = i;
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    std::string name = s.substr(from, i - from);
    from = i;
    while (i < s.size() && (s[i] == '#' || s[i] == '&')) ++i;
    std::string acc = s.substr(from, i - from);
    if (name.empty()) {  // nothing this reader knows: step over it
      ++i;
      return frac(0, 1);
    }
    if (name != "_" && i < s.size() &&
        (s[i] == '-' || std::isdigit(static_cast<unsigned char>(s[i]))))
      octave = Number();
    if (i < s.size() && (s[i] == '*' || s[i] == '/')) {
      int n = 1, d = 1;
      if (s[i] == '*') ++i, n = Number();
      if (i < s.size() && s[i] == '/') ++i, d = Number();
      duration = frac(n, d);
    }
    GuidoNote note(name.c_str(), acc.c_str(), static_cast<int16_t>(octave), duration);
    int key = note.GetKey(false);
    if (key >= 0) {
      double alter = 0;
      bool continued = false;
      for (Range& r : ranges) {
        if (r.name == "alter") alter = r.value;
        if (r.name == "tie") continued = !r.first;
      }
      for (Range& r : ranges)
        if (r.name == "tie") r.first = false;
      pieces.push_back({Ticks(t), key + alter, continued});
    }
    return duration;
  }
};

// The pitches a MIDI file sounds: every note-on, and every bend of a
// channel while its note sounds, at its tick.
void MidiPitches(const std::string& csv, std::vector<Piece>& starts, std::vector<Piece>& bends) {
  int bend[16], note[16];
  for (int c = 0; c < 16; ++c) bend[c] = 8192, note[c] = -1;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');)
      f.push_back(x.substr(x.find_first_not_of(' ')));
    if (f.size() < 5) continue;
    int64_t tick = std::stoll(f[1]);
    int c = std::stoi(f[3]);
    double step = kBendRange / 8192.0;
    if (f[2] == "Pitch_bend_c") {
      bend[c] = std::stoi(f[4]);
      if (note[c] >= 0) bends.push_back({tick, note[c] + (bend[c] - 8192) * step, true});
    } else if (f[2] == "Note_on_c" && std::stoi(f[5]) > 0) {
      note[c] = std::stoi(f[4]);
      starts.push_back({tick, note[c] + (bend[c] - 8192) * step, false});
    } else if (f[2] == "Note_off_c" || f[2] == "Note_on_c") {
      note[c] = -1;
    }
  }
}

// Finds and takes out of list a piece at tick with the pitch, within one
// bend step (and the six decimals of a written alteration).
bool TakeMatch(std::vector<Piece>& list, const Piece& p) {
  const double tolerance = kBendRange / 8192.0 + 1e-6;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].tick == p.tick && std::fabs(list[i].pitch - p.pitch) <= tolerance) {
      list.erase(list.begin() + i);
      return true;
    }
  }
  return false;
}

// Every bundled example, converted with /midi: each note the MIDI file
// starts is a note of the written score that starts at the same time with
// the same pitch (written key plus alteration), each of the score's notes
// that is not the tied continuation of another is started, and each bend
// of a sounding note is a tied continuation in the score.
TEST(MidiOption, ExamplesSoundAsTheirScoresAreWritten) {
  REQUIRE_MIDICSV();
  const std::string examples = std::string(KVAR_SOURCE_DIR) + "/examples";
  int checked = 0;
  for (const std::string& f : FilesIn(examples)) {
    if (f.size() < 5 || f.compare(f.size() - 4, 4, ".klg") != 0) continue;
    std::string name = f.substr(0, f.size() - 4);
    SCOPED_TRACE(name);
    std::string dir = WorkFolder(examples);
    std::string out;
    ASSERT_EQ(RunKvar(dir, {name, name, "/midi"}, out), 0) << out;
    std::vector<Piece> score = ScoreText(ReadFile(dir + "/" + name + ".gmm")).Pieces();
    std::vector<Piece> starts, bends;
    MidiPitches(Output("midicsv " + Quote(dir + "/" + name + ".mid")), starts, bends);
    std::vector<Piece> fresh, continued;
    for (const Piece& p : score) (p.continued ? continued : fresh).push_back(p);
    EXPECT_FALSE(starts.empty());
    EXPECT_EQ(starts.size(), fresh.size());
    for (const Piece& p : starts)
      EXPECT_TRUE(TakeMatch(fresh, p)) << "note-on at " << p.tick << " pitch " << p.pitch;
    for (const Piece& p : bends)
      EXPECT_TRUE(TakeMatch(continued, p)) << "bend at " << p.tick << " pitch " << p.pitch;
    std::system(("rm -rf " + Quote(dir)).c_str());
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The notes of a MIDI file, each with how long it sounds in ticks: a
// note-off ends the note of its channel and key that started first.
std::vector<uint64_t> NoteLengths(const std::string& name) {
  MidiFile file;
  MidiFileFault fault;
  std::vector<uint64_t> lengths;
  EXPECT_TRUE(ReadMidiFile(ReadFile(name), file, fault)) << name;
  std::vector<std::vector<uint64_t>> started(16 * 128);
  for (const MidiTrack& t : file.tracks)
    for (const MidiEvent& e : t.events) {
      if (!e.IsChannelMessage() || (e.Kind() != 0x90 && e.Kind() != 0x80)) continue;
      std::vector<uint64_t>& at = started[e.Channel() * 128 + uint8_t(file.bytes[e.data])];
      if (e.Kind() == 0x90 && uint8_t(file.bytes[e.data + 1]) > 0) {
        at.push_back(e.tick);
      } else if (!at.empty()) {
        lengths.push_back(e.tick - at.front());
        at.erase(at.begin());
      }
    }
  return lengths;
}

// More notes at once than MIDI has channels: every note sounds its whole
// length, with bends and as an MPE zone (the notes share the channels at
// the nearest bend) and with tuning messages (the notes of one tuning
// program share channels), and the run tells how many notes share.
TEST(MidiOption, NoNoteIsDroppedWhenMoreNotesSoundThanChannels) {
  const std::string source = KVAR_SOURCE_DIR;
  const char* names[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
  auto name = [&](int key) { return std::string(names[key % 12]) + std::to_string(key / 12 - 4); };
  // 40 semitones from c-2, a whole note.
  std::string chord = "[ { ";
  for (int k = 24; k < 64; ++k) chord += (k > 24 ? ", " : "") + name(k) + "/1";
  chord += " } ]";
  // A piano's full chords in both hands, eight notes each, four quarters.
  auto hand = [&](int low) {
    std::string voice = "[ ";
    for (int beat = 0; beat < 4; ++beat) {
      voice += "{ ";
      for (int n = 0; n < 8; ++n) voice += (n ? ", " : "") + name(low + 2 * n + beat) + "/4";
      voice += " } ";
    }
    return voice + "]";
  };
  const std::string piano = "{ " + hand(60) + ", " + hand(36) + " }";
  const struct {
    const char* what;
    std::string score;
    uint64_t notes, ticks;  // every note lasts ticks
  } scores[] = {
      // A note sounds 4/5 of its duration.
      {"the 40-note chord", chord, 40, 3072},
      {"full chords in both hands", piano, 64, 768},
  };
  for (const auto& c : scores) {
    for (const char* method : {"/bend", "/mts", "/mpe"}) {
      SCOPED_TRACE(std::string(c.what) + " " + method);
      // Just intonation on c with twelve tones, started by j.
      std::string dir = WorkFolder(source + "/tests/tunings");
      std::ofstream(dir + "/s.gmn") << c.score << "\n";
      std::vector<std::string> args = {"just_twelve", "s", "j", "/midi"};
      if (std::string(method) != "/bend") args.push_back(method);
      std::string out;
      ASSERT_EQ(RunKvar(dir, args, out), 0) << out;
      std::vector<uint64_t> lengths = NoteLengths(dir + "/s.mid");
      EXPECT_EQ(lengths.size(), c.notes);
      EXPECT_EQ(std::count(lengths.begin(), lengths.end(), c.ticks), long(c.notes));
      // With bends (and MPE's) the notes beyond fifteen share; a tuning
      // program takes any number of keys.
      bool shares = out.find("kein MIDI-Kanal war frei") != std::string::npos;
      EXPECT_EQ(shares, std::string(method) != "/mts") << out;
      std::system(("rm -rf " + Quote(dir)).c_str());
    }
  }
}

// No note of the corpus scores (MusicXML and GUIDO) is cut short in their
// MIDI file, with bends and with tuning messages (the audio's): before the
// channel allocation shared channels, 14 notes of 41c-StaffGroups ended
// at the tick they started.
TEST(MidiOption, NoNoteOfTheCorpusIsCutShort) {
  const std::string source = KVAR_SOURCE_DIR;
  int files = 0;
  for (const char* kind : {"musicxml", "gmn"}) {
    const std::string folder = source + "/tests/corpus/" + kind;
    for (const std::string& name : FilesIn(folder)) {
      if (name.size() < 5 ||
          (name.substr(name.size() - 4) != ".xml" && name.substr(name.size() - 4) != ".gmn"))
        continue;
      for (const char* method : {"/bend", "/mts"}) {
        SCOPED_TRACE(name + " " + method);
        std::string dir = WorkFolder(source + "/tests/tunings");
        std::system(("cp " + Quote(folder + "/" + name) + " " + Quote(dir)).c_str());
        std::vector<std::string> args = {"just_twelve", name, "j", "/midi"};
        if (std::string(method) == "/mts") args.push_back("/mts");
        std::string out;
        RunKvar(dir, args, out);
        const bool xml = name.substr(name.size() - 4) == ".xml";
        const std::string midi =
            dir + "/" + name.substr(0, name.size() - 4) + (xml ? ".kvar.mid" : ".mid");
        std::ifstream exists(midi);
        if (exists) {
          std::vector<uint64_t> lengths = NoteLengths(midi);
          EXPECT_EQ(std::count(lengths.begin(), lengths.end(), uint64_t(0)), 0);
          ++files;
        }
        std::system(("rm -rf " + Quote(dir)).c_str());
      }
    }
  }
  EXPECT_GT(files, 500);
}

// The MIDI file of a MusicXML score is written from the reports' score
// times, the GUIDO one from the walk's: the chorale of the adaptive example
// as MusicXML (the same notes) must give the same events at the same ticks.
// Of one tick the order may differ: the MusicXML player releases the notes
// that end at an instant before it strikes the new ones, the GUIDO walk
// ends and strikes voice by voice, so the engine completes a chord at
// another note and a held note's bend comes among other note-ons.
TEST(MidiOption, MusicXmlScoreGivesTheMidiFileOfItsGuidoScore) {
  REQUIRE_MIDICSV();
  const std::string source = KVAR_SOURCE_DIR;
  std::string dir = WorkFolder(source + "/tests/e2e/musicxml_midi_table");
  std::system(("cp " + Quote(source + "/examples/adaptive.gmn") + " " + Quote(dir)).c_str());
  std::string out;
  ASSERT_EQ(RunKvar(dir, {"adaptive", "adaptive", "/midi"}, out), 0) << out;
  ASSERT_EQ(RunKvar(dir, {"adaptive", "chorale.musicxml", "/midi"}, out), 0) << out;
  // The lines of midicsv's text, those of one tick sorted.
  auto events = [](const std::string& csv) {
    std::vector<std::pair<long, std::string>> lines;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
      size_t comma = line.find(", ");
      lines.push_back({std::atol(line.c_str() + comma + 2), line});
    }
    std::stable_sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& l : lines) sorted += l.second + "\n";
    return sorted;
  };
  std::string guido = Output("midicsv " + Quote(dir + "/adaptive.mid"));
  EXPECT_NE(guido.find("Note_on_c"), std::string::npos);
  EXPECT_EQ(events(Output("midicsv " + Quote(dir + "/chorale.kvar.mid"))), events(guido));
  std::system(("rm -rf " + Quote(dir)).c_str());
}

// The tempo of a MusicXML score's MIDI file follows its <sound tempo>
// marks, in a direction or alone in a measure, at their time: two parts
// that both set 60 at the start give one tempo event, a tempo of 0 and one
// already in force none.
TEST(MidiOption, MusicXmlTempoMarksSetTheTempo) {
  REQUIRE_MIDICSV();
  auto part = [](const char* id, const char* second) {
    return std::string("<part id=\"") + id +
           "\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>"
           "<direction><direction-type><words>Largo</words></direction-type>"
           "<sound tempo=\"60\"/></direction><note><pitch><step>C</step><octave>4</octave>"
           "</pitch><duration>4</duration></note></measure><measure number=\"2\">" +
           second +
           "<note><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration></note>"
           "</measure></part>";
  };
  const std::string score =
      "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>"
      "<score-part id=\"P1\"><part-name>A</part-name></score-part>"
      "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>" +
      part("P1", "<sound tempo=\"90\"/>") + part("P2", "<sound tempo=\"0\"/>") +
      "</score-partwise>";
  std::string dir = WorkFolder(std::string(KVAR_SOURCE_DIR) + "/tests/e2e/musicxml_midi_table");
  std::ofstream(dir + "/tempo.musicxml") << score;
  std::string out;
  ASSERT_EQ(RunKvar(dir, {"adaptive", "tempo.musicxml", "/midi"}, out), 0) << out;
  std::istringstream csv(Output("midicsv " + Quote(dir + "/tempo.kvar.mid")));
  std::string line, tempos;
  while (std::getline(csv, line))
    if (line.find("Tempo") != std::string::npos) tempos += line + "\n";
  EXPECT_EQ(tempos,
            "1, 0, Tempo, 500000\n"
            "1, 0, Tempo, 1000000\n"
            "1, 3840, Tempo, 666667\n");
  std::system(("rm -rf " + Quote(dir)).c_str());
}

}  // namespace
}  // namespace kvar
