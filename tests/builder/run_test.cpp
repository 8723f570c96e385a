// The run record: a build starts with empty caches whatever an earlier
// build of the same process left in them, while what is kept for the
// process (the worker threads, the thread count a test set) stays.
#include <gtest/gtest.h>

#include <vector>

#include "builder/phases_internal.h"
#include "builder/run.h"

TEST(RunRecord, ResetEmptiesTheCachesOfABuildAndKeepsTheProcessParts) {
  BuildRun& run = build_run();
  build_run_reset();  // (earlier tests of this program may have left caches)
  phases::set_sort_threads(3);
  // What a build leaves behind: checkpoints of its passes, scratch arrays,
  // a grouping report, a points-file order, fault points passed.
  ASSERT_NE(phases::record_checkpoints(2, 100, 'a'), nullptr);
  phases::record_checkpoints(2, 100, 'a')->push_back(phases::ScanCheckpoint{});
  phases::give_bytes(std::vector<unsigned char>(4096));
  phases::give_words(std::vector<uint64_t>(512));
  run.grouping.grouped = true;
  run.points_order.warned = true;
  run.fault_points_passed = 7;
  run.positions.at_least(100);
  run.part_points.at_least(100);
  run.skips.counters.at_least(100);
  run.skips.held_pieces.push_back(3);
  ASSERT_EQ(run.checkpoints.size(), 2u);
  ASSERT_EQ(run.scratch_bytes.free.size(), 1u);

  build_run_reset();

  EXPECT_TRUE(run.checkpoints.empty());
  EXPECT_TRUE(run.scratch_bytes.free.empty());
  EXPECT_TRUE(run.scratch_words.free.empty());
  EXPECT_FALSE(phases::last_grouping().grouped);
  EXPECT_FALSE(run.points_order.warned);
  EXPECT_EQ(run.points_order.furthest, -1);
  EXPECT_EQ(run.fault_points_passed, 0);
  EXPECT_EQ(run.positions.size, 0);
  EXPECT_EQ(run.part_points.size, 0);
  EXPECT_EQ(run.skips.counters.size, 0);
  EXPECT_TRUE(run.skips.held_pieces.empty());
  EXPECT_EQ(run.pass_texts.fd, -1);
  EXPECT_TRUE(run.pass_texts.passes.empty());
  EXPECT_EQ(phases::sort_threads(), 3);
  phases::set_sort_threads(0);
}

// A kept array grows only: a smaller request keeps the array it has (its
// pages already in), a larger one replaces it; release gives it back.
TEST(RunRecord, KeptArrayGrowsOnly) {
  phases::KeptArray<int32_t> kept;
  int32_t* const first = kept.at_least(10);
  ASSERT_NE(first, nullptr);
  first[9] = 42;
  EXPECT_EQ(kept.at_least(5), first);
  EXPECT_EQ(kept.at_least(10), first);
  EXPECT_EQ(kept.at_least(5)[9], 42);  // left as the last use left it
  EXPECT_EQ(kept.size, 10);
  ASSERT_NE(kept.at_least(11), nullptr);
  EXPECT_EQ(kept.size, 11);
  kept.release();
  EXPECT_EQ(kept.data, nullptr);
  EXPECT_EQ(kept.size, 0);
}
