// The sort of a one-pass build touches no memory beyond its points: its
// peak is the build's, so it neither copies the points into the rest of
// the point array nor into the text buffer past the NUL, and still gives
// the order of the rule (the first 400 characters as unsigned bytes, then
// the offset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/same_sequence.h"

namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;
constexpr char kUntouchedByte = '\x5A';

TEST(SortPassOnePass, PrefixSortTouchesNothingBeyondThePoints) {
  // Words of a few letters in a pseudo-random order: more points than one
  // group of the sorter holds, so the radix step on the first characters
  // runs, and windows that seldom repeat, so no grouping is tried.
  std::string bytes = " ";
  uint32_t seed = 7;
  while (bytes.size() < 600000) {
    seed = seed * 1103515245u + 12345u;
    const int letters = 1 + static_cast<int>((seed >> 16) % 7);
    for (int i = 0; i < letters; ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes += static_cast<char>('a' + (seed >> 16) % 6);
    }
    bytes += ' ';
  }
  std::vector<int32_t> points;
  for (int32_t o = 1; o < static_cast<int32_t>(bytes.size()); ++o)
    if (bytes[static_cast<size_t>(o) - 1] == ' ') points.push_back(o);
  const int64_t text_end = static_cast<int64_t>(bytes.size()) + 1001;
  for (int i = 0; i < 1001; ++i) bytes += (i % 2 == 0) ? ' ' : 'z';
  bytes += '\0';
  const size_t scratch_at = bytes.size() + 8;
  bytes += std::string(8, '\0');
  bytes += std::string(4 * points.size() + 64, kUntouchedByte);  // room past the NUL

  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  std::vector<int32_t> want = points;
  std::sort(want.begin(), want.end(), [text](int32_t x, int32_t y) {
    const int c = std::memcmp(text + x, text + y, 400);
    return c != 0 ? c < 0 : x < y;
  });

  const int64_t n = static_cast<int64_t>(points.size());
  ASSERT_GT(n, 100000);
  for (const int threads : {1, 0}) {  // one thread, all cores
  SCOPED_TRACE(threads == 1 ? "one thread" : "all cores");
  phases::set_sort_threads(threads);
  std::vector<int32_t> array(static_cast<size_t>(4 * n), kUntouched);
  std::copy(points.begin(), points.end(), array.begin());
  phases::SortSpace space;
  space.text_end = text_end;
  space.point_capacity = 4 * n;
  space.scratch = reinterpret_cast<unsigned char*>(bytes.data()) + scratch_at;
  space.scratch_bytes = static_cast<int64_t>(bytes.size() - scratch_at);
  space.whole_text = true;
  phases::SortPass(text, array.data(), 0, n - 1, &space);

  const std::vector<int32_t> got(array.begin(), array.begin() + n);
  EXPECT_PRED_FORMAT2(same_sequence, got, want);
  EXPECT_FALSE(phases::last_grouping().grouped);
  const auto touched = std::find_if(array.begin() + n, array.end(), [](int32_t v) { return v != kUntouched; });
  EXPECT_EQ(touched - array.begin(), 4 * n) << "a slot of the point array past the points was written";
  const size_t written = bytes.find_first_not_of(kUntouchedByte, scratch_at);
  EXPECT_EQ(written, std::string::npos) << "the text buffer past the NUL was written at " << written;
  }
  phases::set_sort_threads(0);
}

}  // namespace
