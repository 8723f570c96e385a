// The sort of a one-pass build touches no memory beyond its points: its
// peak is the build's. Without grouping, on one thread or several, it
// neither copies the points into the rest of the point array nor into the
// text buffer past the NUL (its radix step takes them through a bitmap of
// its own), nor makes the grouping's words for a text that repeats too
// little in its first stretch or as a whole; a text that repeats so much
// that few groups hold its points is grouped through a table of
// fingerprints, with no word per point either. Either way it gives the
// order of the rule (the first 400 characters as unsigned bytes, then the
// offset).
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

// A pass's buffer as a one-pass build leaves it: byte 0 a blank, the text,
// padding, the NUL and 8 bytes, then room past the NUL (8 bytes a point);
// a point after each blank.
struct OnePass {
  std::string bytes;
  std::vector<int32_t> points;
  int64_t text_end = 0;  // the NUL
  size_t scratch_at = 0;
};

OnePass one_pass(const std::string& text) {
  OnePass b;
  b.bytes = " " + text;
  for (int32_t o = 1; o < static_cast<int32_t>(b.bytes.size()); ++o)
    if (b.bytes[static_cast<size_t>(o) - 1] == ' ') b.points.push_back(o);
  for (int i = 0; i < 1001; ++i) b.bytes += (i % 2 == 0) ? ' ' : 'z';
  b.text_end = static_cast<int64_t>(b.bytes.size());
  b.bytes += '\0';
  b.scratch_at = b.bytes.size() + 8;
  b.bytes += std::string(8, '\0');
  b.bytes += std::string(8 * b.points.size() + 64, kUntouchedByte);
  return b;
}

// The order by the rule, by a plain sort.
std::vector<int32_t> by_rule(const OnePass& b) {
  const auto* text = reinterpret_cast<const unsigned char*>(b.bytes.data());
  std::vector<int32_t> want = b.points;
  std::sort(want.begin(), want.end(), [text](int32_t x, int32_t y) {
    const int d = std::memcmp(text + x, text + y, 400);
    return d != 0 ? d < 0 : x < y;
  });
  return want;
}

// Sorts the points as a one-pass build does on `threads` threads (0 all
// cores), with room for four times the points in the point array: the
// order, and whether the point array past the points or the text buffer
// past the NUL was written.
struct Sorted {
  std::vector<int32_t> order;
  bool array_written = false, scratch_written = false;
};

Sorted sort_one_pass(OnePass& b, int threads) {
  phases::set_sort_threads(threads);
  const int64_t n = static_cast<int64_t>(b.points.size());
  std::vector<int32_t> array(static_cast<size_t>(4 * n), kUntouched);
  std::copy(b.points.begin(), b.points.end(), array.begin());
  std::fill(b.bytes.begin() + static_cast<std::ptrdiff_t>(b.scratch_at), b.bytes.end(), kUntouchedByte);
  phases::SortSpace space;
  space.text_end = b.text_end;
  space.point_capacity = 4 * n;
  space.scratch = reinterpret_cast<unsigned char*>(b.bytes.data()) + b.scratch_at;
  space.scratch_bytes = static_cast<int64_t>(b.bytes.size() - b.scratch_at);
  space.whole_text = true;
  phases::SortPass(reinterpret_cast<const unsigned char*>(b.bytes.data()), array.data(), 0, n - 1, &space);
  phases::set_sort_threads(0);
  Sorted got;
  got.order.assign(array.begin(), array.begin() + n);
  got.array_written = std::any_of(array.begin() + n, array.end(), [](int32_t v) { return v != kUntouched; });
  got.scratch_written = b.bytes.find_first_not_of(kUntouchedByte, b.scratch_at) != std::string::npos;
  return got;
}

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
    OnePass b = one_pass(c.text);
    const std::vector<int32_t> want = by_rule(b);
    ASSERT_GT(b.points.size(), 100000u) << c.what;
    // One thread, several, all cores: no copy of the points on any.
    for (const int threads : {1, 4, 0}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      const Sorted got = sort_one_pass(b, threads);
      EXPECT_PRED_FORMAT2(same_sequence, got.order, want);
      EXPECT_FALSE(phases::last_grouping().grouped);
      EXPECT_FALSE(got.array_written) << "a slot of the point array past the points was written";
      EXPECT_FALSE(got.scratch_written) << "the text buffer past the NUL was written";
    }
  }
}

// Text that repeats as a whole, with few groups for its points: grouped
// through the table of fingerprints, neither the words nor a copy of the
// points are made.
TEST(SortPassOnePass, FewGroupsAreFoundWithoutAWordPerPoint) {
  const std::string document = random_words(2000, 26, 11);
  std::string repeated, varied;
  for (int copy = 0; repeated.size() < 600000; ++copy) repeated += document;
  // Now and then a line that differs per copy: groups of many sizes, and
  // windows that reach into the line.
  for (int copy = 0; varied.size() < 600000; ++copy) {
    varied += document;
    if (copy % 29 == 0) varied += "copy " + std::to_string(copy) + " ";
  }
  std::string one_word;
  while (one_word.size() < 300000) one_word += "a ";
  const Case cases[] = {
      {"a document repeated", repeated},
      {"a document repeated, a line now and then", varied},
      {"one word repeated (one group)", one_word},
  };
  for (const Case& c : cases) {
    OnePass b = one_pass(c.text);
    const std::vector<int32_t> want = by_rule(b);
    ASSERT_GT(b.points.size(), 100000u) << c.what;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      const Sorted got = sort_one_pass(b, threads);
      EXPECT_PRED_FORMAT2(same_sequence, got.order, want);
      EXPECT_TRUE(phases::last_grouping().grouped);
      EXPECT_EQ(phases::last_grouping().collisions, 0);
      EXPECT_FALSE(got.array_written) << "a slot of the point array past the points was written";
      EXPECT_FALSE(got.scratch_written) << "the text buffer past the NUL was written";
    }
  }
}

}  // namespace
