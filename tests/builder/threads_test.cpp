// The split of work over threads: every part runs once with its own
// bounds, whoever runs it; splits made inside a part, and beside a split
// running on another thread, also run every part.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "builder/phases_internal.h"

namespace {

using Part = std::tuple<int, int64_t, int64_t>;  // part, from, to

// The parts a split ran, in part order (each recorded once per run).
struct Record {
  std::mutex lock;
  std::vector<Part> parts;
  void add(int part, int64_t from, int64_t to) {
    const std::lock_guard<std::mutex> hold(lock);
    parts.emplace_back(part, from, to);
  }
  std::vector<Part> sorted() {
    std::sort(parts.begin(), parts.end());
    return parts;
  }
};

struct Case {
  int threads;
  int64_t n, least;
  int per_thread;  // 0: split_work
  std::vector<Part> want;
};

TEST(SplitWork, EveryPartRunsOnceWithItsBounds) {
  const std::vector<Case> cases = {
      // Fewer items than two parts' least: one part, on the caller.
      {4, 15, 10, 0, {{0, 0, 15}}},
      // n / least = 3 parts, at most 4 threads: n * part / 3.
      {4, 1000, 300, 0, {{0, 0, 333}, {1, 333, 666}, {2, 666, 1000}}},
      // 100 / 10 = 10 parts, cut to one per thread.
      {2, 100, 10, 0, {{0, 0, 50}, {1, 50, 100}}},
      // Finely: up to 3 parts per thread, 2 threads, 6 parts of 100.
      {2, 100, 10, 3, {{0, 0, 16}, {1, 16, 33}, {2, 33, 50}, {3, 50, 66}, {4, 66, 83}, {5, 83, 100}}},
      // Finely, cut by least: 100 / 40 = 2 parts.
      {4, 100, 40, 4, {{0, 0, 50}, {1, 50, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << " n " << c.n << " per " << c.per_thread);
    phases::set_sort_threads(c.threads);
    for (int round = 0; round < 3; ++round) {  // the kept workers serve later splits too
      Record r;
      const auto work = [&](int part, int64_t from, int64_t to) { r.add(part, from, to); };
      if (c.per_thread == 0) phases::split_work(c.n, c.least, work);
      else phases::split_work_finely(c.n, c.least, c.per_thread, work);
      EXPECT_EQ(r.sorted(), c.want);
    }
  }
  phases::set_sort_threads(0);
}

// A split inside a part, and splits on two threads at once, each run all
// their parts before they return.
TEST(SplitWork, NestedAndSideBySideSplitsEnd) {
  phases::set_sort_threads(4);
  std::atomic<int64_t> inner_items{0};
  Record outer;
  phases::split_work(4, 1, [&](int part, int64_t from, int64_t to) {
    outer.add(part, from, to);
    phases::split_work(1000, 100, [&](int, int64_t f, int64_t t) { inner_items += t - f; });
  });
  EXPECT_EQ(outer.sorted(), (std::vector<Part>{{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}}));
  EXPECT_EQ(inner_items.load(), 4 * 1000);

  std::atomic<int64_t> items[2] = {0, 0};
  const auto many_splits = [&](int side) {
    for (int round = 0; round < 200; ++round)
      phases::split_work(100, 10, [&](int, int64_t f, int64_t t) { items[side] += t - f; });
  };
  std::thread other(many_splits, 1);
  many_splits(0);
  other.join();
  EXPECT_EQ(items[0].load(), 200 * 100);
  EXPECT_EQ(items[1].load(), 200 * 100);
  phases::set_sort_threads(0);
}

// The number of threads is the cores the process could use when it first
// asked: a step that sizes its arrays by the number of parts and then
// splits its work counts the same parts when the process is bound to
// fewer cores in between.
TEST(SplitWork, PartsStayWhenTheProcessIsBoundToOtherCores) {
  phases::set_sort_threads(0);
  const int threads = phases::sort_threads();
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int bound = phases::sort_threads();
  const int parts = phases::work_parts(1 << 20, 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(bound, threads);
  EXPECT_EQ(parts, std::min(threads, 1 << 20));
}

}  // namespace

// Items taken from one counter by the parts of a split: each item is taken
// by one part only, each part works with the scratch it made and finishes
// it once; a part whose work says stop takes no more items.
TEST(TakeItems, EveryItemOnceEachPartWithItsOwnScratch) {
  struct ItemsCase {
    int threads;        // the build's threads
    int64_t parts, n;   // asked of take_items
    int64_t stop_at;    // work says stop at this item (-1 never)
    int64_t want_parts; // min(parts, threads): split_work's parts of `parts` items
    int64_t want_done;  // items done: n, or stop_at with one part
  };
  const std::vector<ItemsCase> cases = {
      {4, 4, 1000, -1, 4, 1000}, {4, 8, 37, -1, 4, 37}, {3, 2, 0, -1, 2, 0},
      {2, 1, 5, -1, 1, 5},       {1, 4, 100, 10, 1, 10}, {8, 8, 3, -1, 8, 3},
  };
  for (const ItemsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << " parts " << c.parts << " n " << c.n);
    phases::set_sort_threads(c.threads);
    std::vector<std::atomic<int>> taken(static_cast<size_t>(c.n));
    std::atomic<int> made{0}, finished{0}, foreign{0};
    std::atomic<int64_t> done{0};
    struct Scratch {
      int id;
      std::thread::id owner;
    };
    phases::take_items(
        c.parts, c.n, [&] { return Scratch{made++, std::this_thread::get_id()}; },
        [&](Scratch& s, int64_t item) {
          if (s.owner != std::this_thread::get_id()) ++foreign;
          if (item == c.stop_at) return false;
          ++taken[static_cast<size_t>(item)];
          ++done;
          return true;
        },
        [&](Scratch& s) {
          if (s.owner != std::this_thread::get_id()) ++foreign;
          ++finished;
        });
    EXPECT_EQ(made.load(), c.want_parts);
    EXPECT_EQ(finished.load(), c.want_parts);
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(done.load(), c.want_done);
    for (int64_t i = 0; i < c.n; ++i)
      EXPECT_EQ(taken[static_cast<size_t>(i)].load(), i < c.want_done ? 1 : 0) << "item " << i;
  }
  phases::set_sort_threads(0);
}
