// What resuming a stopped index build costs beside building the index
// afresh, as a user runs the commands: each in its own child process,
// whole process from start to exit.
//
//   bench_resume [text-file]
//
// Without a file the text is ~25 MB of the plain-text files under
// /usr/share/common-licenses and /usr/share/doc as they lie (no compressed
// files, no markup, nothing with a NUL byte or mostly unprintable), in the
// order of their names. Every run is `vexabld -t text -c basic -m M` with M
// giving about ten passes. A build is stopped twice (a directory where the
// file of that step goes): before its index, so that a resume reads the
// text again to check every final piece and then merges; and before its
// first final piece, so that a resume checks every pass file and then runs
// Phase II. In each round (five, or BENCH_ROUNDS) the fresh build and the
// two resumes run one after another, each resume from a fresh copy of its
// stopped build's files (the copy not timed; the text is linked, so its
// time stays older than the files'); the order of the three turns from
// round to round. The minimum and the median of each are printed, with the
// ratio of its minimum to the fresh build's and the largest peak resident
// size.
// vexabld is the binary next to this one's folder, or $VEXABLD.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Measure;

// The files of one directory but its text copied into another, which is
// emptied first (the text is linked again: its time stays as it was).
void copy_files(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::create_directory(to);
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    if (e.path().filename() != "text") std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
  }
}

struct Kind {
  const char* what;
  std::string stopped;  // the stopped build's files ("" for a fresh build)
  std::vector<Measure> runs;
};

}  // namespace

int main(int argc, char** argv) {
  std::string program;
  if (const char* env = std::getenv("VEXABLD")) program = env;
  else {
    const std::string self = argv[0];
    const size_t slash = self.rfind('/');
    program = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/../vexabld";
  }
  if (char* full = realpath(program.c_str(), nullptr)) {
    program = full;
    std::free(full);
  }
  int rounds = 5;
  if (const char* env = std::getenv("BENCH_ROUNDS")) rounds = std::max(1, std::atoi(env));
  const std::string dir = bench::scratch_dir("bench_resume");
  const std::string text = argc > 1 ? bench::read_all(argv[1]) : bench::make_plain(25u << 20);
  std::ofstream(dir + "/text", std::ios::binary) << text;
  const long long budget = (409600 + 2 * static_cast<long long>(text.size() / 11)) / 1024;  // kilobytes
  const std::vector<std::string> args = {program, "-t", "text", "-c", "basic", "-m", std::to_string(budget) + "k"};
  std::vector<std::string> resume = args;
  resume.push_back("-r");

  std::printf("vexabld: %s\n", program.c_str());
  bench::print_machine();
  std::printf("text: %.1f MB, -m %lldk\n", static_cast<double>(text.size()) / 1048576.0, budget);

  // A run directory holds the text and the files of one build.
  const std::string work = dir + "/run";
  const auto start_from = [&](const std::string& stopped) {
    if (stopped.empty()) {
      std::filesystem::remove_all(work);
      std::filesystem::create_directory(work);
    } else {
      copy_files(stopped, work);
    }
    if (!std::filesystem::exists(work + "/text")) std::filesystem::create_hard_link(dir + "/text", work + "/text");
  };
  Kind kinds[] = {{"fresh build", "", {}},
                  {"resume, only the merge left", dir + "/before-index", {}},
                  {"resume, Phase II left", dir + "/before-pieces", {}}};
  for (const char* blocker : {"out.idx", "out.t1"}) {
    const std::string& keep = std::strcmp(blocker, "out.idx") == 0 ? kinds[1].stopped : kinds[2].stopped;
    start_from("");
    std::filesystem::create_directory(work + "/" + blocker);
    const Measure m = bench::run(work, args, "/dev/null", "messages");
    std::filesystem::remove(work + "/" + blocker);
    if (m.status != 1 || !std::filesystem::exists(work + "/out.log")) {
      std::fprintf(stderr, "the build to be stopped at %s ended with status %d\n", blocker, m.status);
      return 1;
    }
    std::filesystem::rename(work, keep);
  }

  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      Kind& kind = kinds[(k + round) % 3];
      start_from(kind.stopped);
      const Measure m = bench::run(work, kind.stopped.empty() ? args : resume, "/dev/null", "messages");
      if (m.status != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", kind.what, m.status);
        return 1;
      }
      kind.runs.push_back(m);
    }
  }
  const auto least = [](const std::vector<Measure>& runs) {
    return std::min_element(runs.begin(), runs.end(), [](const Measure& x, const Measure& y) {
             return x.seconds < y.seconds;
           })->seconds;
  };
  const double fresh = least(kinds[0].runs);
  for (const Kind& kind : kinds) {
    const Measure mid = bench::median(kind.runs);
    std::printf("  %-30s min %6.2f s  median %6.2f s  (cpu %6.2f s)  x%.2f of the fresh build  peak %7.1f MB\n",
                kind.what, least(kind.runs), mid.seconds, mid.cpu_seconds, least(kind.runs) / fresh,
                static_cast<double>(mid.peak_kb) / 1024.0);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
