// Reads a score, writes it back with separators and releases the tree,
// printing the time of each step and the peak memory. Built and run by
// run.sh beside it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "guido/scanner.h"
#include "guido/score_reader.h"
#include "guido/token_writer.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_score score.gmn out.gmm\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  kvar::GuidoReadResult read = kvar::ScoreReader().Read(argv[1]);
  kvar::GuidoToken* tree = read.Tree.release();
  if (!tree) {
    std::fprintf(stderr, "error %d in line %ld, column %ld\n", read.Error, read.ErrorLineNr,
                 read.ErrorPos);
    return 1;
  }
  std::printf("read    %.3f s\n", Seconds(start));
  start = std::chrono::steady_clock::now();
  {
    std::ofstream out(argv[2], std::ios::binary);
    kvar::GuidoWriteState state;
    state.Start();
    tree->Stream(out, 1, state);
  }
  std::printf("written %.3f s\n", Seconds(start));
  start = std::chrono::steady_clock::now();
  delete tree;
  std::printf("deleted %.3f s\n", Seconds(start));
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak    %ld KB\n", usage.ru_maxrss);
  return 0;
}
