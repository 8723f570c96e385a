// The suffix sort of a pass against a plain sort by the rule: the first 400
// characters as unsigned bytes, then the offset. Buffers that make the
// sorter take each of its ways: few points, groups above its cache,
// repetitive text that ties for all 400 characters, and prefixes that part
// only near the 400th character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "builder/index_reference.h"
#include "builder/phases_internal.h"
#include "builder/sort/windows.h"
#include "support/same_sequence.h"

namespace {

struct Buffer {
  std::string bytes;  // byte 0 a blank, the text, at least 1001 more characters, NUL, room
  std::vector<int32_t> points;
};

// A buffer as a pass leaves it: points every `step` characters of `text`,
// then padding, then the NUL.
Buffer make(const std::string& text, int step) {
  Buffer b;
  b.bytes = " " + text;
  for (int i = 0; i < 1001; ++i) b.bytes += (i % 2 == 0) ? ' ' : 'z';
  b.bytes += '\0';
  b.bytes += std::string(16, '\xEE');  // readable, never compared
  for (int32_t o = 1; o <= static_cast<int32_t>(text.size()); o += step) b.points.push_back(o);
  return b;
}

// The order by the rule, worked out once per buffer: several tests sort
// the same buffers (one character, markup, words, the repeated document)
// and the reference takes a large part of their time under the
// sanitizers. Found again by the buffer's whole contents and points.
const std::vector<int32_t>& by_rule(const Buffer& b) {
  struct Known {
    Buffer buffer;
    std::vector<int32_t> order;
  };
  static std::deque<Known> known;  // (a deque: the orders handed out stay where they are)
  for (const Known& k : known) {
    if (k.buffer.bytes == b.bytes && k.buffer.points == b.points) return k.order;
  }
  std::vector<int32_t> p = b.points;
  ref::sort_by_window(reinterpret_cast<const unsigned char*>(b.bytes.data()), p, [](int32_t o) { return o; });
  known.push_back({b, std::move(p)});
  return known.back().order;
}

std::string pseudo_random(size_t n, int alphabet, uint32_t seed) {
  std::string t;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    t += static_cast<char>('a' + (seed >> 16) % alphabet);
  }
  return t;
}

// Prose-like text: words of a small vocabulary in a pseudo-random order,
// so that many points share their first two characters (large groups),
// their next characters spread over many values, and runs of words repeat
// past the first eight characters.
std::string vocabulary_text(size_t n, uint32_t seed) {
  static const char* const words[] = {"the ", "of ", "and ", "a ", "to ", "in ", "is ",
                                      "that ", "for ", "it ", "as ", "with ", "be ", "on ",
                                      "not ", "this ", "by ", "are ", "or ", "from ", "at ",
                                      "which ", "then ", "there ", "these ", "those ", "through ",
                                      "\xE9t\xE9 ", "THE ", "Then. "};
  std::string t;
  while (t.size() < n) {
    seed = seed * 1103515245u + 12345u;
    t += words[(seed >> 16) % (sizeof words / sizeof words[0])];
  }
  return t;
}

TEST(SortPass, OrderOfTheFirst400CharactersThenTheOffset) {
  struct Case {
    const char* name;
    std::string text;
    int step;
  };
  std::string near_end;  // blocks that differ only at their 399th character
  for (int i = 0; i < 300; ++i) near_end += std::string(398, 'q') + static_cast<char>('a' + i % 3) + "\xF0";
  std::string periodic;
  for (int i = 0; i < 120000; ++i) periodic += "<p>abc</p>\n"[i % 11];
  const Case cases[] = {
      {"one point", "x", 1},
      {"few points", "the quick brown fox jumps over the lazy dog", 1},
      {"two letters, every position", pseudo_random(300000, 2, 7), 1},
      {"words", pseudo_random(400000, 27, 3), 3},
      {"high bytes", pseudo_random(100000, 200, 5), 2},
      {"prose, every position", vocabulary_text(400000, 9), 1},
      {"one character", std::string(150000, 'a'), 1},
      {"period 3", std::string(50000, 'x') + pseudo_random(3, 3, 1), 1},
      {"markup", periodic, 1},
      {"near the budget", near_end, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = make(c.text, c.step);
    const std::vector<int32_t> want = by_rule(b);
    std::vector<int32_t> got = b.points;
    phases::SortPass(reinterpret_cast<const unsigned char*>(b.bytes.data()), got.data(), 0,
                     static_cast<int64_t>(got.size()) - 1);
    EXPECT_PRED_FORMAT2(same_sequence, got, want);
  }
}

// A text of one document repeated, with a line that differs per copy now
// and then: most windows repeat hundreds of times, some only a few times.
std::string repeated_document() {
  const std::string doc =
      "<div class=\"section\"><h2>Usage</h2>\n<p>The <code>index</code> of a "
      "collection is built once; <em>every</em> search reads it.</p>\n"
      "<ul><li>one</li><li>two</li></ul>\n</div>\n" + pseudo_random(700, 26, 11);
  std::string t;
  for (int i = 0; t.size() < 300000; ++i) {
    t += doc;
    if (i % 37 == 0) t += "<!-- copy " + std::to_string(i) + " -->\n";
  }
  return t;
}

// Sorts the buffer's points with room for grouping: the point array holds
// `capacity` times the points, and `scratch` bytes lie past the NUL; with
// whole_text as the pass of a one-pass build. room_written (where given)
// tells whether any of that room was written.
std::vector<int32_t> sort_with_space(const Buffer& b, size_t capacity, size_t scratch, bool whole_text = false,
                                     bool* room_written = nullptr) {
  std::vector<int32_t> got(b.points.size() * capacity);
  std::copy(b.points.begin(), b.points.end(), got.begin());
  std::string bytes = b.bytes + std::string(scratch, '\0');
  phases::SortSpace space;
  space.text_end = static_cast<int64_t>(b.bytes.size()) - 17;  // the NUL
  space.point_capacity = static_cast<int64_t>(got.size());
  space.scratch = reinterpret_cast<unsigned char*>(bytes.data()) + b.bytes.size();
  space.scratch_bytes = static_cast<int64_t>(scratch);
  space.whole_text = whole_text;
  phases::SortPass(reinterpret_cast<const unsigned char*>(bytes.data()), got.data(), 0,
                   static_cast<int64_t>(b.points.size()) - 1, &space);
  EXPECT_EQ(bytes.compare(0, b.bytes.size(), b.bytes), 0) << "the text is left as it was";
  if (room_written != nullptr) {
    *room_written = std::any_of(got.begin() + static_cast<std::ptrdiff_t>(b.points.size()), got.end(),
                                [](int32_t v) { return v != 0; }) ||
                    bytes.find_first_not_of('\0', b.bytes.size()) != std::string::npos;
  }
  got.resize(b.points.size());
  return got;
}

// Grouping identical windows first gives the same order, whether the room
// is in the point array, past the NUL, or missing (no grouping then). Text
// that repeats is grouped wherever there is room, so that each of these
// ways is taken.
TEST(SortPass, IdenticalWindowsGroupedFirstKeepTheOrder) {
  std::string periodic;
  for (int i = 0; i < 120000; ++i) periodic += "<p>abc</p>\n"[i % 11];
  struct Case {
    const char* name;
    std::string text;
    int step;
    bool repeats;
  };
  const Case cases[] = {
      {"repeated document", repeated_document(), 1, true},
      {"repeated document, every third character", repeated_document(), 3, true},
      {"markup", periodic, 1, true},
      {"one character", std::string(150000, 'a'), 1, true},
      {"words (few repeats)", pseudo_random(400000, 27, 3), 3, false},
  };
  struct Room {
    const char* name;
    size_t capacity;          // times the points
    size_t scratch_per_point;  // bytes past the NUL
  };
  const Room rooms[] = {
      {"room in the point array", 4, 0},
      {"ample room in the point array", 5, 0},
      {"a point array far larger than the points", 10, 0},
      {"room past the NUL", 2, 8},
      {"some room in the point array, more past the NUL", 3, 6},
      {"room past the NUL, less", 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Buffer b = make(c.text, c.step);
    const std::vector<int32_t> want = by_rule(b);
    for (const Room& room : rooms) {
      EXPECT_PRED_FORMAT2(same_sequence, sort_with_space(b, room.capacity, room.scratch_per_point * b.points.size()),
                          want)
          << room.name;
      EXPECT_EQ(phases::last_grouping().grouped, c.repeats) << room.name;
    }
    EXPECT_PRED_FORMAT2(same_sequence, sort_with_space(b, 2, 0), want) << "no room";
    EXPECT_FALSE(phases::last_grouping().grouped) << "no room";
  }
}

// The order is the same on one thread, two and all cores.
TEST(SortPass, SameOrderForAnyNumberOfThreads) {
  const Buffer words = make(pseudo_random(400000, 27, 3), 3);
  const Buffer prose = make(vocabulary_text(300000, 5), 1);
  const Buffer repeated = make(repeated_document(), 1);
  // Points whose first character no other point has, or one other: buckets
  // of one and two points beside large ones (points start at every third
  // character).
  std::string rare = pseudo_random(300000, 27, 7);
  rare[0] = 'A';
  rare[3000] = rare[3003] = 'B';
  rare[150000] = '\x01';
  rare[299997] = '\xFF';
  const Buffer rare_starts = make(rare, 3);
  for (const Buffer* b : {&words, &prose, &repeated, &rare_starts}) {
    const std::vector<int32_t> want = by_rule(*b);
    for (int threads : {1, 2, 0}) {
      SCOPED_TRACE(threads);
      phases::set_sort_threads(threads);
      std::vector<int32_t> got = b->points;
      phases::SortPass(reinterpret_cast<const unsigned char*>(b->bytes.data()), got.data(), 0,
                       static_cast<int64_t>(got.size()) - 1);
      EXPECT_PRED_FORMAT2(same_sequence, got, want);
      EXPECT_PRED_FORMAT2(same_sequence, sort_with_space(*b, 4, 0), want);
    }
  }
  phases::set_sort_threads(0);
}

// Two different windows with one fingerprint, found by trying the windows
// of a pseudo-random text: the offsets of the first pair found. The
// fingerprint's polynomial hash is rolled from one window to the next (the
// caller checks the pair found with window_fingerprint itself).
std::pair<size_t, size_t> colliding_windows(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<std::pair<uint32_t, size_t>> seen;
  uint64_t top = 1;  // the multiplier of a window's first character
  for (int k = 1; k < 400; ++k) top *= phases::WINDOW_ROLL;
  uint64_t h = 0;
  for (size_t k = 0; k < 400 && k < text.size(); ++k) h = h * phases::WINDOW_ROLL + s[k];
  for (size_t o = 0; o + 400 <= text.size(); ++o) {
    seen.emplace_back(static_cast<uint32_t>(phases::window_mix(h) >> 32), o);
    if (o + 400 < text.size()) h = (h - s[o] * top) * phases::WINDOW_ROLL + s[o + 400];
  }
  std::sort(seen.begin(), seen.end());
  for (size_t k = 1; k < seen.size(); ++k) {
    if (seen[k].first == seen[k - 1].first && text.compare(seen[k].second, 400, text, seen[k - 1].second, 400) != 0)
      return {seen[k - 1].second, seen[k].second};
  }
  return {0, 0};
}

// Windows that share a fingerprint without being identical are not one
// group: each is sorted as itself, and copies of each keep offset order.
// So also in a one-pass build, which finds the groups of such a text (a
// few thousand for some hundred thousand points) through its table of
// fingerprints, touching no room past the points.
TEST(SortPass, WindowsThatShareAFingerprintAreSortedApart) {
  // 2^32 fingerprints: some pair among 300000 windows shares one.
  const std::string random = pseudo_random(300000, 26, 17);
  const auto [x, y] = colliding_windows(random);
  ASSERT_NE(x, y) << "no two windows share a fingerprint";
  const std::string first = random.substr(x, 400), second = random.substr(y, 400);
  ASSERT_NE(first, second);
  const auto* f = reinterpret_cast<const unsigned char*>(first.data());
  const auto* g = reinterpret_cast<const unsigned char*>(second.data());
  ASSERT_EQ(phases::window_fingerprint(f), phases::window_fingerprint(g));
  // Each window three times, among copies of a document, with the two
  // interleaved so that offset order and window order disagree.
  std::string text = repeated_document();
  for (int copy = 0; copy < 3; ++copy) text += "|" + second + "|" + first + "\n" + repeated_document().substr(0, 5000);
  const Buffer b = make(text, 1);
  const std::vector<int32_t> want = by_rule(b);
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    phases::set_sort_threads(threads);
    EXPECT_PRED_FORMAT2(same_sequence, sort_with_space(b, 4, 0), want);
    EXPECT_TRUE(phases::last_grouping().grouped);
    EXPECT_GE(phases::last_grouping().collisions, 1);
  }
  // (Two threads at most: the table's counts, a row per thread, must fit
  // in two bytes a point of this small pass.)
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::string("one pass, threads ") + std::to_string(threads));
    phases::set_sort_threads(threads);
    bool room_written = true;
    EXPECT_PRED_FORMAT2(same_sequence, sort_with_space(b, 4, 8 * b.points.size(), true, &room_written), want);
    EXPECT_TRUE(phases::last_grouping().grouped);
    EXPECT_GE(phases::last_grouping().collisions, 1);
    EXPECT_FALSE(room_written);
  }
  phases::set_sort_threads(0);
}

// The table of fingerprints of a one-pass build counts every window in
// the slot of its group, a slot for each distinct window, and says when
// more than half of its slots would be taken (the sort then groups by
// words instead).
TEST(SortPass, TableOfFingerprintsCountsEachWindowOrSaysItIsFull) {
  std::string text;
  // A block that repeats, and one that differs each time.
  while (text.size() < 40000)
    text += pseudo_random(3000, 26, 21) + pseudo_random(500, 26, static_cast<uint32_t>(text.size()));
  const Buffer b = make(text, 1);
  const auto* s = reinterpret_cast<const unsigned char*>(b.bytes.data());
  int64_t whole = 0;
  std::set<std::string> distinct;
  for (const int32_t o : b.points) {
    if (o + 400 > static_cast<int32_t>(text.size()) + 1) break;
    distinct.insert(b.bytes.substr(static_cast<size_t>(o), 400));
    ++whole;
  }
  ASSERT_GT(distinct.size(), 1000u);
  for (const int parts : {1, 3}) {
    SCOPED_TRACE(parts);
    phases::WindowTable full(1024, whole, parts);
    EXPECT_FALSE(phases::table_groups(s, b.points.data(), full));
    phases::WindowTable t(1 << 16, whole, parts);
    ASSERT_TRUE(phases::table_groups(s, b.points.data(), t));
    int64_t taken = 0, counted = 0;
    for (const auto& slot : t.slots) taken += slot.load() != 0;
    for (const uint32_t c : t.counts) counted += c;
    EXPECT_EQ(taken, static_cast<int64_t>(distinct.size()));
    EXPECT_EQ(counted, whole);
  }
}

TEST(SortPass, PrefixCompareAcrossBuffers) {
  // Equal prefixes count the first (older) suffix as the smaller.
  const std::string a = std::string(400, 'm') + "a", b = std::string(400, 'm') + "b";
  const auto* pa = reinterpret_cast<const unsigned char*>(a.c_str());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.c_str());
  EXPECT_EQ(phases::SuffixCompareBounded(pa, pb), -1);
  EXPECT_EQ(phases::SuffixCompareBounded(pb, pa), -1);
  const std::string c = std::string(399, 'm') + "\x80", d = std::string(399, 'm') + "\x7F";
  const auto* pc = reinterpret_cast<const unsigned char*>(c.c_str());
  const auto* pd = reinterpret_cast<const unsigned char*>(d.c_str());
  EXPECT_EQ(phases::SuffixCompareBounded(pc, pd), 1);  // unsigned bytes
  EXPECT_EQ(phases::SuffixCompareBounded(pd, pc), -1);
}

}  // namespace
