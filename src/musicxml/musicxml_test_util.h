// Small MusicXML documents for the tests: a score-partwise of the given
// parts, each given as the text of its measures, and notes in short form;
// and the check of written files against the MusicXML 4.0 schema.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "musicxml/conversion.h"
#include "musicxml/test_engine.h"

namespace kvar {
namespace musicxml {

// <note> of step, octave, duration, with extra elements (text) inserted
// after <duration>, and more after <voice>.
inline std::string Note(const std::string& pitch, int duration, const std::string& extra = "",
                        const std::string& after = "") {
  std::string p = "<step>" + pitch.substr(0, 1) + "</step>";
  size_t at = 1;
  if (pitch.size() > 2 && (pitch[1] == '#' || pitch[1] == 'b'))
    p += std::string("<alter>") + (pitch[1] == '#' ? "1" : "-1") + "</alter>", at = 2;
  p += "<octave>" + pitch.substr(at) + "</octave>";
  return "<note><pitch>" + p + "</pitch><duration>" + std::to_string(duration) + "</duration>" +
         extra + "<voice>1</voice>" + after + "</note>";
}

inline std::string Measures(const std::vector<std::string>& measures) {
  std::string text;
  for (size_t i = 0; i < measures.size(); ++i)
    text += "<measure number=\"" + std::to_string(i + 1) + "\">" + measures[i] + "</measure>";
  return text;
}

inline std::string PartwiseScore(const std::vector<std::string>& parts) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\"><part-list>";
  for (size_t i = 0; i < parts.size(); ++i)
    text +=
        "<score-part id=\"P" + std::to_string(i + 1) + "\"><part-name>p</part-name></score-part>";
  text += "</part-list>";
  for (size_t i = 0; i < parts.size(); ++i)
    text += "<part id=\"P" + std::to_string(i + 1) + "\">" + parts[i] + "</part>";
  return text + "</score-partwise>\n";
}

inline std::string Divisions(int n) {
  return "<attributes><divisions>" + std::to_string(n) + "</divisions></attributes>";
}

inline std::string Words(const std::string& text) {
  return "<direction><direction-type><words>" + text + "</words></direction-type></direction>";
}

// Converts document with the test engine, keys typed on instrument 0 first;
// the written document, or the error's message.
inline std::string ConvertWithTestEngine(const std::string& document, const std::string& keys,
                                         WriteOptions options = WriteOptions(),
                                         std::string* log = nullptr) {
  Conversion conversion;
  Error error;
  if (!conversion.Read(document, &error)) return "error: " + error.Message();
  TestEngine engine(conversion.Listener());
  if (!keys.empty()) engine.type_keys(ScoreTime(0), 0, keys);
  conversion.Play(&engine);
  if (log) *log = engine.Log();
  std::string out;
  if (!conversion.Write(options, &out)) return "error: not written";
  return out;
}

// The files of names (in folder) that xmllint finds valid MusicXML 4.0,
// against the schema kept in tests/schema, offline through its catalog.
inline std::set<std::string> SchemaValid(const std::string& folder,
                                         const std::vector<std::string>& names) {
  std::string schema = KVAR_SOURCE_DIR "/tests/schema/musicxml-4.0";
  std::string command = "cd '" + folder + "' && XML_CATALOG_FILES='" + schema +
                        "/catalog.xml' xmllint --noout --nonet --schema '" + schema +
                        "/musicxml.xsd'";
  for (const std::string& n : names) command += " '" + n + "'";
  command += " 2>&1";
  std::set<std::string> valid;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return valid;
  char line[4096];
  while (fgets(line, sizeof line, out)) {
    std::string l = line;
    const std::string tail = " validates\n";
    if (l.size() > tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
      valid.insert(l.substr(0, l.size() - tail.size()));
  }
  pclose(out);
  return valid;
}

}  // namespace musicxml
}  // namespace kvar
