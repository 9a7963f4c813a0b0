// A folder as the score: every score in it and its subfolders converted
// with the one compiled tuning, /jobs at a time, each as a run of its own
// through the conversion run and its output stage, its outputs beside it
// or mirrored under the folder /out= names. Then the corpus outputs of
// /stats=FILE (the table) and of /stats with /svg (corpus.kvar.svg), and a
// summary.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/retuning_tables.h"
#include "driver/command_line.h"
#include "driver/message_catalogue.h"
#include "driver/output_stage.h"
#include "stats/score_statistics.h"

namespace kvar {

// Whether a file of this name is taken as a score: its extension is .gmn,
// .musicxml, .xml, .mxl, .mid or .midi (in any case), and it is none of
// Kvar's own results (a name holding ".kvar.", as X.kvar.musicxml,
// X.kvar.mid and X.kvar.json do; .gmm is no score extension anyway).
bool IsFolderScoreName(const std::string& name);

// Whether path a comes before path b in the order of a folder's listing:
// byte by byte within a name, and a folder's contents before the names that
// continue its name ("a/z" before "a-b" and "a.gmn"), as if "/" were the
// lowest byte. Tables of folders joined in the order of the folders' names
// are so in this order too.
bool PathBefore(const std::string& a, const std::string& b);

struct FolderScore {
  std::string path;      // the folder as named, "/", and the path inside it
  std::string relative;  // the path inside the folder
  uint64_t bytes = 0;
};

struct FolderListing {
  std::vector<FolderScore> scores;  // in PathBefore order
  int64_t other_files = 0;          // files that are no scores (links to folders too)
  // The folders that could not be read, with the system's error number.
  std::vector<std::pair<std::string, int>> unread;
};

// Lists the scores of folder and its subfolders, walking them in a loop
// (not by recursion); symbolic links to files are followed, links to
// folders are not (they could lead round in a circle).
FolderListing ListFolderScores(const std::string& folder);

// The corpus table of /stats=FILE: its header and a row for each figure,
// written as every output is. False when it is not written.
struct StatisticsRow {
  std::string score;
  const ScoreStatistics* figures;
};
bool SaveStatisticsTable(const CommandLine& line, const std::vector<StatisticsRow>& rows,
                         const MessageCatalogue& messages, std::ostream& echo);

// How a folder run ended beside its exit code.
struct FolderOutcome {
  int signal = 0;  // the signal that interrupted it, 0 for none
};

// Converts the scores of the folder line.GMNFile names. echo is the
// message stream, raw what it writes into (where the messages of each
// score, gathered in the output charset, are written as they are). The
// exit code: ExitDone when every score converted; else the most serious
// failure's (ExitOutOfMemory, ExitWriteFailed, ExitScoreError), which the
// summary counts; ExitWriteFailed too when /out= is no folder or the table
// or the picture is not written, ExitScoreError when a folder cannot be
// read. A first SIGINT, SIGTERM or SIGHUP begins no further score and lets
// those begun end (outcome.signal tells it); a second one ends the process
// at once, removing the files being written.
int FolderRun(const CommandLine& line, const RetuningTables& tables,
              const MessageCatalogue& messages, std::ostream& echo, std::ostream& raw,
              const ConversionTuning& tuning, FolderOutcome& outcome);

}  // namespace kvar
