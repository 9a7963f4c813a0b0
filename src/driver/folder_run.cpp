// The folder run. The folder is listed first (every score, in the order of
// the folder's listing), then the output names of every score are made by
// the one rule of OutputNames: a score whose output another score before
// it writes too (X.xml after X.musicxml both give X.kvar.musicxml), or
// whose output would be a score of the folder (the /midi file X.mid of
// X.gmn), is left out with a warning, so that no run replaces what another
// wrote or read. The others are converted by workers, /jobs of them, each
// taking the next score in that order: a run of its own (ConversionRun)
// with the compiled tables, which the engine only reads, its messages
// written into a buffer of its own in the output charset. The thread that
// called (the printer) writes each score's messages whole, in the order
// of the listing, as soon as it and every score before it are done, so the
// messages of two scores never mix and a run's log is the same whatever
// the jobs; in between it redraws the progress line on a terminal.
//
// The threads: /jobs workers, each converting one score at a time on its
// own thread; a conversion starts no threads of its own. /wav renders with
// a synthesizer each worker loads once, with its sound font.
//
// Interrupts: the printer takes SIGINT, SIGTERM and SIGHUP itself while
// the workers run (they are blocked in every thread of the run and waited
// for with sigtimedwait). The first lets no further score begin; the
// scores begun end as they would, each output whole (or, refused, not at
// all); the summary then says how far the run came. A second one ends the
// process at once through the handler of files/atomic_file, which removes
// the temporary files being written.
#include "driver/folder_run.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "driver/conversion_run.h"
#include "driver/echo.h"
#include "driver/kvar_main.h"
#include "driver/message_stream.h"
#include "driver/output_checks.h"
#include "driver/output_names.h"
#include "files/input_file.h"
#include "guido/small_pool.h"
#include "midi/wav_render.h"
#include "musicxml/huge_pages.h"
#include "svg/corpus_picture.h"

namespace kvar {

namespace {

std::string Lower(const std::string& text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The folder as it names its files: without the slashes after it ("/" for
// the root).
std::string FolderPrefix(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder == "/" ? "" : folder;
}

// The time left as the progress line shows it: "1 min 20 s", "45 s".
std::string TimeLeft(double seconds) {
  if (!(seconds >= 0)) return "?";
  const int64_t s = static_cast<int64_t>(seconds + 0.5);
  if (s >= 3600) return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min";
  if (s >= 60) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s) + " s";
}

// Makes the folders of path (a folder name, ending with "/") that are not
// there yet, each in turn; one that cannot be made is left to the outputs,
// whose writing then fails with the system's reason.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0777);
}

}  // namespace

bool IsFolderScoreName(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower.find(".kvar.") != std::string::npos) return false;
  const std::string::size_type dot = lower.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = lower.substr(dot + 1);
  for (const char* e : {"gmn", "musicxml", "xml", "mxl", "mid", "midi"})
    if (extension == e) return true;
  return false;
}

bool PathBefore(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

FolderListing ListFolderScores(const std::string& folder) {
  FolderListing listing;
  const std::string prefix = FolderPrefix(folder);
  // The folders to read: their paths inside the folder ("" for itself).
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string inside = pending.back();
    pending.pop_back();
    const std::string path =
        inside.empty() ? (prefix.empty() ? "/" : prefix) : prefix + "/" + inside;
    DIR* dir = opendir(path.c_str());
    if (!dir) {
      listing.unread.emplace_back(path, errno);
      continue;
    }
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string relative = inside.empty() ? name : inside + "/" + name;
      const std::string full = prefix + "/" + relative;
      struct stat st, own;
      if (stat(full.c_str(), &st) != 0) {
        ++listing.other_files;  // a link to nothing
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        if (lstat(full.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
          ++listing.other_files;
        else
          pending.push_back(relative);
      } else if (S_ISREG(st.st_mode) && IsFolderScoreName(name)) {
        listing.scores.push_back({full, relative, static_cast<uint64_t>(st.st_size)});
      } else {
        ++listing.other_files;
      }
    }
    closedir(dir);
  }
  std::sort(listing.scores.begin(), listing.scores.end(),
            [](const FolderScore& a, const FolderScore& b) { return PathBefore(a.path, b.path); });
  std::sort(listing.unread.begin(), listing.unread.end());
  return listing;
}

bool SaveStatisticsTable(const CommandLine& line, const std::vector<StatisticsRow>& rows,
                         const MessageCatalogue& messages, std::ostream& echo) {
  const std::string lower = Lower(line.StatsTable);
  const TableFormat format = lower.size() >= 6 && lower.compare(lower.size() - 6, 6, ".jsonl") == 0
                                 ? TableFormat::JsonLines
                                 : TableFormat::Csv;
  return SaveOutput(line.StatsTable, "", line, messages, echo, [&] {
    std::string text = StatisticsTableHeader(format);
    for (const StatisticsRow& row : rows)
      text += StatisticsTableRow(format, row.score, *row.figures);
    return OutputContent::Bytes(std::move(text));
  });
}

namespace {

// One score of the run and what became of it.
struct Job {
  FolderScore score;
  std::string out_folder;  // the folder its outputs go to, to be made; "" beside it
  std::string messages;    // what its run printed, in the output charset
  std::string tables;      // the tables of /table under /silent
  int code = ExitDone;
  bool has_figures = false;
  ScoreStatistics figures;
  std::atomic<bool> done{false};
};

// The command line of a score's run: the folder run's, with the score
// and the folder of its outputs. Made when it is needed, so that a corpus
// of many scores holds only their names.
CommandLine LineOf(const CommandLine& line, const FolderScore& score,
                   const std::string& out_folder) {
  CommandLine own = line;
  own.GMNFile = score.path;
  own.PlainArguments = std::max(own.PlainArguments, 2);
  if (!out_folder.empty()) own.OutPath = out_folder;
  return own;
}

// The work the workers share: the jobs in order, the next to take, and
// whether to take any more.
struct Work {
  const CommandLine* line = nullptr;  // the folder run's
  std::vector<std::unique_ptr<Job>> jobs;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<size_t> finished{0};
  std::atomic<size_t> exited{0};  // workers that took their last job
  std::atomic<uint64_t> bytes_done{0};
};

// A worker: takes the next job until there is none or the run stops. Its
// synthesizer for /wav is loaded once, at the first render.
void Convert(Work& work, const RetuningTables& tables, const MessageCatalogue& messages,
             const ConversionTuning& base) {
  std::unique_ptr<WavRenderer> synth;
  // The token pools' blocks of one score, kept for the next.
  PoolBlocks blocks;
  for (;;) {
    if (work.stop.load()) return;
    const size_t index = work.next.fetch_add(1);
    if (index >= work.jobs.size()) return;
    Job& job = *work.jobs[index];
    const CommandLine jobLine = LineOf(*work.line, job.score, job.out_folder);
    std::ostringstream buffer;
    std::unique_ptr<Utf8MessageStream> utf8;
    if (messages.locale().charset == Charset::Utf8)
      utf8 = std::make_unique<Utf8MessageStream>(buffer);
    Echo quiet(buffer);
    if (jobLine.Messages == MessageTarget::Nothing) quiet.Silence();
    std::ostream& plain = buffer;
    std::ostream& echo = jobLine.Messages == MessageTarget::Nothing ? quiet.Stream()
                         : utf8                                     ? *utf8
                                                                    : plain;
    ConversionTuning tuning = base;
    // /table: the tables among the score's messages where they share the
    // message stream, else (under /silent) gathered for the printer apart.
    std::ostringstream apart;
    if (base.Tables) tuning.Tables = base.TablesShareEcho ? &plain : &apart;
    tuning.ProcessEnds = false;
    tuning.InFolder = true;
    tuning.Started = std::chrono::steady_clock::now();
    tuning.Statistics = jobLine.Stats ? &job.figures : nullptr;
    tuning.Blocks = &blocks;
    if (jobLine.Wav) {
      if (!synth) synth = std::make_unique<WavRenderer>();
      tuning.Synth = synth.get();
    }
    try {
      if (!job.out_folder.empty()) MakeFolders(job.out_folder);
      job.code = ConversionRun(jobLine, tables, messages, echo, tuning);
    } catch (const std::bad_alloc&) {
      echo.flush();
      messages.Write(echo, DriverMessage::OutOfMemory);
      job.code = ExitOutOfMemory;
    }
    echo.flush();
    job.has_figures = job.code == ExitDone && jobLine.Stats;
    // The drift lines are for the corpus picture only; a corpus of many
    // scores keeps just the figures of each.
    if (!jobLine.Svg)
      for (AnchorDrift& a : job.figures.anchors) std::vector<AnchorDrift::Point>().swap(a.line);
    job.messages = buffer.str();
    job.tables = apart.str();
    work.bytes_done.fetch_add(job.score.bytes);
    job.done.store(true);
    work.finished.fetch_add(1);
  }
}

void Worker(Work& work, const RetuningTables& tables, const MessageCatalogue& messages,
            const ConversionTuning& base) {
  Convert(work, tables, messages, base);
  work.exited.fetch_add(1);
}

// How serious a failure is: the exit code of a run of many is the most
// serious one's.
int Seriousness(int code) {
  switch (code) {
    case ExitOutOfMemory:
      return 3;
    case ExitWriteFailed:
      return 2;
    case ExitScoreError:
      return 1;
    default:
      return 0;
  }
}

int MoreSerious(int a, int b) { return Seriousness(b) > Seriousness(a) ? b : a; }

// The corpus picture's row of a score.
svg::CorpusRow CorpusRowOf(const std::string& score, const ScoreStatistics& figures) {
  svg::CorpusRow row;
  row.name = score;
  row.largest = figures.largest_signed;
  for (const AnchorDrift& a : figures.anchors) {
    svg::CorpusLine line;
    line.instrument = a.instrument;
    line.start = a.start;
    line.end = a.end;
    for (const AnchorDrift::Point& p : a.line) line.points.push_back({p.at, p.has_tone, p.cents});
    row.lines.push_back(std::move(line));
  }
  return row;
}

}  // namespace

int FolderRun(const CommandLine& line, const RetuningTables& tables,
              const MessageCatalogue& messages, std::ostream& echo, std::ostream& raw,
              const ConversionTuning& tuning, FolderOutcome& outcome) {
  const auto began = std::chrono::steady_clock::now();
  std::string out;
  if (!line.OutPath.empty()) {
    if (!IsFolder(line.OutPath)) {
      messages.Write(echo, DriverMessage::FolderOutNotAFolder, {line.OutPath});
      echo.flush();
      return ExitWriteFailed;
    }
    out = FolderPrefix(line.OutPath) + "/";
  }
  const std::string folder = FolderPrefix(line.GMNFile);
  FolderListing listing = ListFolderScores(line.GMNFile);
  int code = ExitDone;
  for (const auto& [path, error] : listing.unread) {
    messages.Write(echo, DriverMessage::FolderNotRead, {path, SystemErrorText(error)});
    code = ExitScoreError;
  }

  // The jobs, and the scores left out for their outputs.
  Work work;
  work.line = &line;
  std::map<std::string, std::string> writers;  // an output name and the score that writes it
  std::map<std::string, bool> scores;
  for (const FolderScore& score : listing.scores) scores[score.path] = true;
  int64_t leftOut = 0;
  uint64_t totalBytes = 0;
  for (const FolderScore& score : listing.scores) {
    auto job = std::make_unique<Job>();
    job->score = score;
    if (!out.empty()) {
      const std::string::size_type slash = score.relative.rfind('/');
      job->out_folder =
          out + (slash == std::string::npos ? "" : score.relative.substr(0, slash + 1));
    }
    const ScoreKind kind = KindOfScoreFile(score.path);
    const CommandLine jobLine = LineOf(line, score, job->out_folder);
    const OutputNames names(jobLine, kind, score.path);
    std::vector<std::string> outputs = {names.Result()};
    if (line.Midi && kind != ScoreKind::MidiFile) outputs.push_back(names.Midi());
    if (line.Svg) outputs.push_back(names.Picture());
    if (line.Wav) outputs.push_back(names.Audio());
    if (line.Stats) outputs.push_back(names.Statistics());
    bool keep = true;
    for (const std::string& output : outputs) {
      auto taken = writers.find(output);
      if (taken != writers.end()) {
        messages.Write(echo, DriverMessage::FolderSameOutput, {score.path, output, taken->second});
        keep = false;
        break;
      }
      if (scores.count(output)) {
        messages.Write(echo, DriverMessage::FolderOutputIsScore, {score.path, output});
        keep = false;
        break;
      }
    }
    if (!keep) {
      ++leftOut;
      continue;
    }
    for (const std::string& output : outputs) writers[output] = score.path;
    totalBytes += score.bytes;
    work.jobs.push_back(std::move(job));
  }
  // Only the jobs stay for the run.
  writers.clear();
  scores.clear();
  const size_t total = work.jobs.size();
  const int jobs = std::max<int>(
      1, std::min<size_t>(total == 0 ? 1 : total,
                          line.Jobs > 0 ? size_t(line.Jobs)
                                        : std::max(1u, std::thread::hardware_concurrency())));
  messages.Write(echo, DriverMessage::FolderScores,
                 {folder.empty() ? "/" : folder, std::to_string(total),
                  std::to_string(listing.other_files), std::to_string(jobs)});
  echo.flush();

  // The workers, with the interrupts held for the printer.
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, sig);
  pthread_sigmask(SIG_BLOCK, &interrupts, &before);
  // Several jobs parse their MusicXML documents at once: the XML heap keeps
  // about a chunk a job for the next documents instead of unmapping it, and
  // none once the run is over (a single job holds only its score's memory).
  struct KeptXmlChunks {
    explicit KeptXmlChunks(int jobs) { musicxml::KeepXmlChunks(jobs > 1 ? size_t(jobs) : 0); }
    ~KeptXmlChunks() { musicxml::KeepXmlChunks(0); }
  } keptXmlChunks(jobs);
  std::vector<std::thread> workers;
  for (int i = 0; i < jobs; ++i) {
    try {
      workers.emplace_back(Worker, std::ref(work), std::cref(tables), std::cref(messages),
                           std::cref(tuning));
    } catch (const std::system_error&) {
      break;  // fewer workers than asked for do the same work
    }
  }
  // Without a thread of its own the printer converts, and prints at the end.
  if (workers.empty()) Worker(work, tables, messages, tuning);

  const bool progress = isatty(STDERR_FILENO) && line.Messages != MessageTarget::Nothing;
  bool shown = false;
  const auto clearProgress = [&] {
    if (!shown) return;
    std::cerr << "\r\033[K";
    std::cerr.flush();
    shown = false;
  };
  size_t printed = 0;
  int failed = 0;
  const auto printDone = [&] {
    while (printed < total && work.jobs[printed]->done.load()) {
      Job& job = *work.jobs[printed++];
      if (job.code != ExitDone) ++failed;
      if (!job.tables.empty() && tuning.Tables) {
        clearProgress();
        *tuning.Tables << job.tables;
        tuning.Tables->flush();
        job.tables = std::string();
      }
      if (job.messages.empty()) continue;
      clearProgress();
      raw << job.messages;
      job.messages = std::string();
    }
    raw.flush();
  };
  auto lastDrawn = std::chrono::steady_clock::time_point();
  const auto drawProgress = [&] {
    if (!progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown && now - lastDrawn < std::chrono::milliseconds(250)) return;
    lastDrawn = now;
    const double elapsed = std::chrono::duration<double>(now - began).count();
    const uint64_t done = work.bytes_done.load();
    const double left =
        done > 0 ? elapsed * double(totalBytes - std::min(done, totalBytes)) / double(done) : -1;
    const size_t finished = work.finished.load();
    int failures = failed;
    for (size_t i = printed; i < total; ++i)
      if (work.jobs[i]->done.load() && work.jobs[i]->code != ExitDone) ++failures;
    messages.Write(std::cerr, DriverMessage::FolderProgress,
                   {std::to_string(finished), std::to_string(total), std::to_string(failures),
                    TimeLeft(left)});
    std::cerr << "\033[K";
    std::cerr.flush();
    shown = true;
  };
  while (!workers.empty() && work.exited.load() < workers.size()) {
    // A short wait: the messages of a score done are printed soon after
    // it, and a run of small scores does not wait for the printer.
    timespec wait = {0, 10 * 1000 * 1000};
    const int sig = sigtimedwait(&interrupts, nullptr, &wait);
    if (sig > 0) {
      if (outcome.signal != 0) {
        // The second interrupt: at once, as without a folder. The handler
        // of the temporary files removes them and ends the process.
        clearProgress();
        raw.flush();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        pthread_sigmask(SIG_UNBLOCK, &interrupts, nullptr);
        raise(sig);
        signal(sig, SIG_DFL);
        raise(sig);
      }
      outcome.signal = sig;
      work.stop.store(true);
      clearProgress();
      printDone();
      messages.Write(echo, DriverMessage::FolderStopping);
      echo.flush();
    }
    printDone();
    drawProgress();
  }
  for (std::thread& worker : workers) worker.join();
  // An interrupt that came as the last score ended stops nothing more, but
  // is told as one.
  timespec none = {0, 0};
  const int late = sigtimedwait(&interrupts, nullptr, &none);
  if (late > 0 && outcome.signal == 0) outcome.signal = late;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  printDone();
  clearProgress();

  // What became of the scores.
  size_t begun = 0;
  for (const auto& job : work.jobs) begun += job->done.load() ? 1 : 0;
  int64_t converted = 0, refused = 0, notWritten = 0, noMemory = 0;
  std::vector<StatisticsRow> rows;
  std::vector<svg::CorpusRow> pictureRows;
  for (const auto& owned : work.jobs) {
    Job& job = *owned;
    if (!job.done.load()) continue;
    code = MoreSerious(code, job.code);
    switch (job.code) {
      case ExitDone:
        ++converted;
        break;
      case ExitScoreError:
        ++refused;
        messages.Write(echo, DriverMessage::FolderFailedScore, {job.score.path});
        break;
      case ExitOutOfMemory:
        ++noMemory;
        messages.Write(echo, DriverMessage::FolderFailedMemory, {job.score.path});
        break;
      default:
        ++notWritten;
        messages.Write(echo, DriverMessage::FolderFailedWrite, {job.score.path});
        break;
    }
    if (job.has_figures) {
      rows.push_back({job.score.path, &job.figures});
      if (line.Svg) pictureRows.push_back(CorpusRowOf(job.score.relative, job.figures));
    }
  }
  if (!line.StatsTable.empty() && !SaveStatisticsTable(line, rows, messages, echo))
    code = MoreSerious(code, ExitWriteFailed);
  if (line.Stats && line.Svg) {
    const std::string picture = (out.empty() ? folder + "/" : out) + "corpus.kvar.svg";
    const bool saved = SaveOutput(picture, "", line, messages, echo, [&] {
      return OutputContent::Bytes(svg::DrawCorpusPicture(
          (folder.empty() ? "/" : folder) + " retuned by " + line.KlgFile, pictureRows));
    });
    if (!saved) code = MoreSerious(code, ExitWriteFailed);
  }
  // The summary is the same whatever the jobs and the machine (no time in
  // it), as the rest of the log is.
  messages.Write(echo, DriverMessage::FolderSummary,
                 {std::to_string(converted), std::to_string(total),
                  std::to_string(refused + notWritten + noMemory), std::to_string(refused),
                  std::to_string(notWritten), std::to_string(noMemory),
                  std::to_string(listing.other_files), std::to_string(leftOut)});
  if (outcome.signal != 0)
    messages.Write(echo, DriverMessage::FolderInterrupted,
                   {std::to_string(begun), std::to_string(total - begun)});
  echo.flush();
  return code;
}

}  // namespace kvar
