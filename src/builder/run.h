// The run record of the builder: every piece of state a build keeps, in one
// place. It holds the build state (options, control, streams, memory and
// the pass bookkeeping: BuildState, builder.h), the caches the phases keep
// from one pass or part to the next, and the few things kept for the whole
// process (the worker threads, the thread count a test set, the exit hook).
//
// One record for the process, reached through build_run() (build_state()
// is its state). It is made before first use and never destroyed: a skip
// counting that still runs on a thread of its own when the program exits
// reads the caches, and nothing it reads may go away under it.
// build_run_reset, at the start of a build, empties the caches, so that a
// build never sees what an earlier build of the same process left there.
//
// Caches that threads share say beside them who writes them and under
// which lock; the others are used by the build's main thread only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "builder/builder.h"
#include "builder/phases_internal.h"

namespace phases {

struct PassViews;   // skips.cpp: the mapped views of a pass's files
struct AsideCount;  // skips.cpp: a skip counting on a thread of its own
struct SplitJob;    // threads.cpp: the parts of one call of split_work

// A grow-only array kept for the run: at_least(n) gives room for n
// elements, left uninitialised (or as the last use left them), so that its
// pages are faulted in once, as the build first needs them.
template <class T>
struct KeptArray {
  std::unique_ptr<T[]> data;
  int64_t size = 0;

  T* at_least(int64_t n) {
    if (n > size) {
      data.reset(new T[static_cast<size_t>(n)]);
      size = n;
    }
    return data.get();
  }
  void release() {
    data.reset();
    size = 0;
  }
};

// What the work file of the stored passes holds of one pass (offsets -1
// where nothing was kept).
struct KeptPass {
  int32_t start, end;
  int first_char;
  int64_t text_at = -1, text_bytes = 0;
  int64_t prefix_at = -1;
  int32_t prefix_count = 0;
  int64_t position_at = -1;
  int32_t position_count = 0;
  bool sums_known = false;  // the sum and hash sum of the pass's offsets
  uint64_t offset_sum = 0, offset_mix = 0;
};

// The work file of the stored passes (passtext.cpp) and what it holds. A
// pass's text and positions are appended by a thread of their own while
// the pass is sorted, and its prefixes may be by the thread that counts
// its skips while the next pass runs: every use of the record, and every
// write through its descriptor (whose offset the writers share), is made
// under `lock`.
struct PassTexts {
  std::mutex lock;
  int fd = -1;
  bool failed = false;
  int64_t size = 0;
  std::vector<KeptPass> passes;
};

// The checkpoints a pass recorded (replay.cpp), for the replays of it.
struct RecordedPass {
  int64_t start = 0;
  unsigned char first_char = 0;
  std::vector<ScanCheckpoint> list;
};

// The class-pair table expanded to characters (scan.cpp): table[p * 256 +
// c] is 1 when c starts a point after p, rebuilt when the control changes.
// The parts of a conversion start on several threads: used under `guard`.
struct PointTable {
  std::mutex guard;
  std::vector<int32_t> classes;
  std::vector<unsigned char> pairs;
  int32_t class_count = -1;
  std::vector<unsigned char> table;
};

// The order of the points file (scan.cpp), checked once per word as it is
// first read: a word below the one before it may never become a point, so
// the build says so, once. The points file is read on the main thread only.
struct PointsOrder {
  long furthest = -1;  // byte offset of the furthest word read
  int32_t word = 0;    // the word there
  bool warned = false;
};

// Scratch arrays of one element type kept for the run (scratch.cpp): the
// steps that run once per pass or per part take their large arrays here
// and give them back. Taken and given on any thread, under `guard`.
template <class T>
struct ScratchPool {
  std::mutex guard;
  std::vector<std::vector<T>> free;
};

// The skip countings of the run (skips.cpp).
struct SkipCountings {
  // The views of the earlier passes kept from one counting to the next,
  // by pass number. Changed by the main thread only, when no counting
  // runs aside; a counting holds its own references to the views it reads.
  std::vector<std::shared_ptr<PassViews>> views;
  // The counting under way on a thread of its own, or null: set by the
  // main thread when it starts one, and freed (and reset) only by the
  // main thread when it ends it, so that a run that ends while the
  // counting runs leaves a thread that touches nothing the exit destroys.
  AsideCount* aside = nullptr;
  int prefixes_owed = 0;  // the pass whose common prefixes its counting keeps
  // Final pieces written under their held names while the last pass's
  // skips were still being counted, in pass order (main thread).
  std::vector<int> held_pieces;
  // The counters of the counting under way: written by its walks only.
  KeptArray<int32_t> counters;
};

// Worker threads kept for the whole process (threads.cpp): a build splits
// work some hundred times, and starting threads for each split costs more
// than the work of the small ones. Every field is used under `lock`. The
// pool is never torn down: its workers wait until the process ends.
struct WorkerPool {
  std::mutex lock;
  std::condition_variable wake, done;
  std::vector<std::thread> workers;
  std::deque<SplitJob*> jobs;  // jobs that may have parts left to take
};

}  // namespace phases

struct BuildRun {
  // Options, control, streams, memory and the pass bookkeeping (main
  // thread; the parts of a step read it while the main thread waits).
  BuildState state;

  // --- Caches of the build (emptied by build_run_reset) ---
  phases::PassTexts pass_texts;
  std::vector<phases::RecordedPass> checkpoints;  // by pass number - 1 (main thread)
  // The block that holds the point arrays of the parts of a round of a
  // pass's scan that does not reach the end of the text (replay.cpp; the
  // main thread sizes it before the parts start).
  phases::KeptArray<int32_t> part_points;
  phases::PointTable point_table;
  phases::PointsOrder points_order;
  phases::ScratchPool<unsigned char> scratch_bytes;
  phases::ScratchPool<uint64_t> scratch_words;
  phases::SkipCountings skips;
  // The array where a pass records its points' positions, one per slot of
  // the point array, left uninitialised (main thread; the scan's parts
  // write their own slots).
  phases::KeptArray<int32_t> positions;
  // What the last SortPass did about grouping (for tests; main thread).
  phases::GroupingReport grouping;
  // Fault points passed (the test build's VQ_BUILD_FAULT).
  long fault_points_passed = 0;

  // --- Kept for the process (not reset) ---
  phases::WorkerPool pool;
  int sort_thread_setting = 0;  // set by a test; 0: all cores
  // The cores the process could run on when first asked (0 not yet read):
  // read once, so that steps that size arrays by the number of parts and
  // then split their work count the same parts. The first reader stores
  // it; threads may race to read it and all see the first value stored.
  std::atomic<int> cores_at_start{0};
  bool exit_hook_set = false;  // remove_early_files is registered at exit
};

// The run record of the process.
BuildRun& build_run();
// Empties the caches of the record (a build starts with none).
void build_run_reset();
