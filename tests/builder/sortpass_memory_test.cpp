// The sort of a one-pass build on one thread touches no memory beyond its
// points where it sorts without grouping: its peak is the build's, so it
// neither copies the points into the rest of the point array nor into the
// text buffer past the NUL, nor makes the grouping's words for a text that
// repeats too little in its first stretch or as a whole; on one thread and
// on all cores it gives the order of the rule (the first 400 characters as
// unsigned bytes, then the offset) and groups nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "builder/phases_internal.h"
#include "support/same_sequence.h"

namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;
constexpr char kUntouchedByte = '\x5A';

// Words of 1 to 7 letters of `letters` in a pseudo-random order, to at
// least n characters, each followed by a blank.
std::string random_words(size_t n, int letters, uint32_t seed) {
  std::string t;
  while (t.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const int length = 1 + static_cast<int>((seed >> 16) % 7);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      t += static_cast<char>('a' + (seed >> 16) % letters);
    }
    t += ' ';
  }
  return t;
}

struct Case {
  const char* what;
  std::string text;
};

TEST(SortPassOnePass, SortWithoutGroupingTouchesNothingBeyondThePoints) {
  // A paragraph repeated over the first stretch of the points (more than
  // the first look at the windows takes), then text that does not repeat:
  // the first stretch repeats, the whole does not.
  const std::string paragraph = random_words(3000, 26, 3);
  std::string licences;
  while (licences.size() < 400000) licences += paragraph;
  const Case cases[] = {
      // More points than one group of the sorter holds, so the radix step
      // on the first characters runs; windows that seldom repeat, so no
      // grouping is tried.
      {"prose", random_words(600000, 6, 7)},
      {"repeats in its first stretch only", licences + random_words(900000, 26, 5)},
      // The other way round: the first look finds too few repeats, which
      // decides without looking further.
      {"repeats after its first stretch only", random_words(400000, 26, 9) + licences + licences + licences},
  };
  for (const Case& c : cases) {
    std::string bytes = " " + c.text;
    std::vector<int32_t> points;
    for (int32_t o = 1; o < static_cast<int32_t>(bytes.size()); ++o)
      if (bytes[static_cast<size_t>(o) - 1] == ' ') points.push_back(o);
    const int64_t text_end = static_cast<int64_t>(bytes.size()) + 1001;
    for (int i = 0; i < 1001; ++i) bytes += (i % 2 == 0) ? ' ' : 'z';
    bytes += '\0';
    const size_t scratch_at = bytes.size() + 8;
    bytes += std::string(8, '\0');
    bytes += std::string(8 * points.size() + 64, kUntouchedByte);  // room past the NUL

    const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
    std::vector<int32_t> want = points;
    std::sort(want.begin(), want.end(), [text](int32_t x, int32_t y) {
      const int d = std::memcmp(text + x, text + y, 400);
      return d != 0 ? d < 0 : x < y;
    });

    const int64_t n = static_cast<int64_t>(points.size());
    ASSERT_GT(n, 100000) << c.what;
    for (const int threads : {1, 0}) {  // one thread, all cores
      SCOPED_TRACE(std::string(c.what) + (threads == 1 ? ", one thread" : ", all cores"));
      phases::set_sort_threads(threads);
      std::vector<int32_t> array(static_cast<size_t>(4 * n), kUntouched);
      std::copy(points.begin(), points.end(), array.begin());
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(scratch_at), bytes.end(), kUntouchedByte);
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
      // On several threads the radix steps may copy the points into the
      // room past them, which is faster there; one thread copies nothing.
      if (threads != 1) continue;
      const auto touched =
          std::find_if(array.begin() + n, array.end(), [](int32_t v) { return v != kUntouched; });
      EXPECT_EQ(touched - array.begin(), 4 * n) << "a slot of the point array past the points was written";
      const size_t written = bytes.find_first_not_of(kUntouchedByte, scratch_at);
      EXPECT_EQ(written, std::string::npos) << "the text buffer past the NUL was written at " << written;
    }
  }
  phases::set_sort_threads(0);
}

}  // namespace
