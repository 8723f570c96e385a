// sort/: a pass's points into suffix order. Takes the pass's buffer and
// its points (buffer offsets) with the room the pass leaves; gives the
// points sorted in place.
//
// Sorting the points of a pass as suffixes of its buffer: ascending by the
// first 400 characters taken as unsigned bytes, equal prefixes in buffer
// order (earlier text first). The order is total, so the result does not
// depend on the method.
//
// Method: points whose 400-character windows are identical are grouped
// first, when the pass leaves room for it (repeated files and repeated
// markup make large groups): a rolling fingerprint of every window is taken
// in one sweep over the buffer (in stretches, on the threads), the points
// are sorted by (fingerprint, offset) (into buckets by the top byte on the
// threads, then by counting steps in each bucket), and each run of equal
// fingerprints whose windows are verified identical (runs cut into
// parts, one per thread) becomes one group, in offset order. Only one
// representative of each group is sorted; the groups are then written out
// in the representatives' order. A one-pass build whose points fall into
// few groups finds them through a table of fingerprints instead, with no
// word per point (sort_by_table).
//
// The sort itself: a radix step on the first two characters (over the
// points in text order, so its counting pass reads the buffer
// sequentially; split over the threads through a copy of the points where
// there is room for one, or, in a one-pass build, through a bitmap of the
// points; else in place by the first character, each thread moving points
// within its own stripes of the buckets, and by the second only in
// buckets too large for one thread), whose buckets are sorted
// independently on several threads, then a multikey quicksort that
// compares eight characters at a time as one big-endian word. Groups small
// enough have their words cached next to them, so that a partition touches
// no text; a cached group of some hundreds of points or more is split by
// byte steps on its words (counting and moving, no comparisons) until its
// parts are small. A group that a whole level left unsplit (repetitive
// text: markup, runs of one character) measures how far all its members
// agree with one of them in one sequential sweep and continues from there;
// a group that agrees for all 400 characters is ordered by offset. Each
// bucket's order depends on nothing but its points, so the result is the
// same for any number of threads. Extra memory is a fixed scratch per
// thread (about 1 MB) and, for the grouping and the copy of the radix step,
// room the pass leaves free in its own point array and text buffer; a
// one-pass build instead takes an eighth of a byte per text byte for the
// bitmaps, and the table's few bytes a group.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/run.h"
#include "builder/sort/windows.h"

namespace phases {

namespace {

constexpr int kBudget = SUFFIX_BUDGET;
constexpr int64_t kCacheEntries = 64 * 1024;  // words cached per group
constexpr int64_t kSmallCache = 4096;         // the cache while groups are small
constexpr int64_t kSmall = 12;                // insertion sort below this
constexpr int64_t kByteStepLeast = 512;       // byte steps from this group size
constexpr int64_t kRadixLeast = 64 * 1024;    // points per thread of the radix step
constexpr int64_t kSpreadLeast = 4096;        // points per thread of the step in place
constexpr int64_t kSpreadAlone = 64 * 1024;   // points the step in place places on one thread
constexpr uint32_t kAheadSlots = 8;           // slots on whose keys are fetched ahead

// Radix step in place (American flag sort) into `buckets` buckets by
// key(element): start gets the buckets + 1 bounds. Where a key is read
// from the text, ahead(element) fetches it for an element a few slots on
// in the bucket that an element is taken from: the elements a cycle meets
// lie in every bucket, and their keys would each cost a wait.
template <class T, class Key, class Ahead = void (*)(T)>
void radix_step(T* w, int64_t n, Key key, int buckets, std::vector<uint32_t>& start,
                Ahead ahead = [](T) {}) {
  start.assign(static_cast<size_t>(buckets) + 1, 0);
  for (int64_t i = 0; i < n; ++i) ++start[static_cast<size_t>(key(w[i])) + 1];
  for (int b = 0; b < buckets; ++b) start[b + 1] += start[b];
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (int b = 0; b < buckets; ++b) {
    while (next[b] < start[b + 1]) {
      if (next[b] + kAheadSlots < start[b + 1]) ahead(w[next[b] + kAheadSlots]);
      T v = w[next[b]];
      for (;;) {
        const int vb = key(v);
        if (vb == b) break;
        if (next[vb] + kAheadSlots < start[vb + 1]) ahead(w[next[vb] + kAheadSlots]);
        std::swap(v, w[next[vb]++]);
      }
      w[next[b]++] = v;
    }
  }
}

// By a byte of each element: 256 buckets keep the writes within few cache
// lines.
template <class T, class Key, class Ahead = void (*)(T)>
void byte_step(T* w, int64_t n, Key key, std::vector<uint32_t>& start, Ahead ahead = [](T) {}) {
  radix_step(w, n, key, 256, start, ahead);
}

// Elements into 256 buckets by key(element) in place, on the threads (the
// points by their first character, fingerprinted points by their top
// byte): start gets the 257 bounds of the buckets. Each thread takes a
// stripe of every bucket and moves elements round cycles as the in-place
// radix step does, but only within its own stripes; an element whose
// bucket's stripe is full is left where it was met. Each bucket then
// gathers its own elements at its front, and the next round spreads the
// elements left over (a few in a hundred after the first round) over
// stripes as before; a round of one stripe per bucket (when few are left,
// or the third) places them all: it is the radix step itself.
template <class T, class Key, class Ahead = void (*)(T)>
void spread(T* p, int64_t n, Key key, std::vector<uint32_t>& start, Ahead ahead = [](T) {}) {
  const size_t parts = static_cast<size_t>(work_parts(n, kSpreadLeast));
  std::vector<uint32_t> count(parts * 256, 0);
  split_work(n, kSpreadLeast, [&](int part, int64_t from, int64_t to) {
    uint32_t* mine = &count[static_cast<size_t>(part) * 256];
    for (int64_t i = from; i < to; ++i) ++mine[key(p[i])];
  });
  start.assign(257, 0);
  for (size_t b = 0; b < 256; ++b) {
    start[b + 1] = start[b];
    for (size_t part = 0; part < parts; ++part) start[b + 1] += count[part * 256 + b];
  }
  // Bucket b's points not yet known to be in it lie in [open[b], start[b + 1]).
  std::vector<uint32_t> open(start.begin(), start.end() - 1);
  const size_t threads = static_cast<size_t>(sort_threads());
  std::vector<uint32_t> at(threads * 256), end(threads * 256);
  for (int round = 0;; ++round) {
    int64_t left = 0;
    for (size_t b = 0; b < 256; ++b) left += start[b + 1] - open[b];
    if (left == 0) return;
    const size_t stripes =
        round >= 2 || left < kSpreadAlone
            ? 1
            : static_cast<size_t>(std::clamp<int64_t>(left / split_least(kSpreadLeast), 1, static_cast<int64_t>(threads)));
    for (size_t k = 0; k < stripes; ++k) {
      for (size_t b = 0; b < 256; ++b) {
        const uint64_t size = start[b + 1] - open[b];
        at[k * 256 + b] = open[b] + static_cast<uint32_t>(size * k / stripes);
        end[k * 256 + b] = open[b] + static_cast<uint32_t>(size * (k + 1) / stripes);
      }
    }
    // In each stripe of bucket b: [its start, at[b]) holds points of b,
    // [at[b], i) points left over, [i, end[b]) points not yet met.
    split_work(static_cast<int64_t>(stripes), 1, [&](int, int64_t first, int64_t last) {
      for (size_t k = static_cast<size_t>(first); k < static_cast<size_t>(last); ++k) {
        uint32_t* next = &at[k * 256];
        const uint32_t* stop = &end[k * 256];
        for (size_t b = 0; b < 256; ++b) {
          for (uint32_t i = next[b]; i < stop[b];) {
            if (i + kAheadSlots < stop[b]) ahead(p[i + kAheadSlots]);
            T v = p[i];
            size_t vb = key(v);
            while (vb != b && next[vb] < stop[vb]) {
              if (next[vb] + kAheadSlots < stop[vb]) ahead(p[next[vb] + kAheadSlots]);
              std::swap(v, p[next[vb]++]);
              vb = key(v);
            }
            if (vb == b) {
              p[i++] = p[next[b]];
              p[next[b]++] = v;
            } else {
              p[i++] = v;
            }
          }
        }
      }
    });
    if (stripes == 1) return;
    // The points of b to the front of its open part: points left over at
    // the front change places with points of b at the back, the stripes'
    // parts of each kind passed over whole.
    for (size_t b = 0; b < 256; ++b) {
      const auto first_of = [&](size_t k) { return k == 0 ? open[b] : end[(k - 1) * 256 + b]; };
      uint32_t placed = 0;
      for (size_t k = 0; k < stripes; ++k) placed += at[k * 256 + b] - first_of(k);
      size_t front = 0, back = stripes - 1;
      uint32_t x = open[b], y = start[b + 1];  // [open, x) points of b; [y, end) left over
      for (;;) {
        while (front < stripes && (x = std::max(x, at[front * 256 + b])) == end[front * 256 + b])
          if (++front < stripes) x = first_of(front);
        while (back < stripes && (y = std::min(y, at[back * 256 + b])) == first_of(back))
          if (back-- > 0) y = end[back * 256 + b];
        if (front >= stripes || back >= stripes || x >= y) break;
        std::swap(p[x++], p[--y]);
      }
      open[b] += placed;
    }
  }
}

struct Sorter {
  const unsigned char* text;
  // The words of a group: taken on the thread that first needs them, small
  // while the groups met are small (two sizes, so that the pool hands the
  // same arrays back), so that a thread that meets only small groups
  // touches little scratch.
  std::vector<uint64_t> keys{};

  static size_t room_for(int64_t n) {
    return static_cast<size_t>(n <= kSmallCache ? kSmallCache : kCacheEntries);
  }
  uint64_t* keys_for(int64_t n) {
    if (keys.size() < static_cast<size_t>(n)) {
      give_words(std::move(keys));
      keys = take_words(room_for(n));
    }
    return keys.data();
  }

  // The scratch array back to the pool.
  void release() { give_words(std::move(keys)); }

  // SuffixCompare from depth d on (the characters before are equal).
  bool less(int32_t a, int32_t b, int d) const {
    const int c = compare_from(text + a, text + b, d);
    return c < 0 || (c == 0 && a < b);
  }

  void insertion(int32_t* p, int64_t n, int d) const {
    for (int64_t i = 1; i < n; ++i) {
      const int32_t v = p[i];
      int64_t j = i;
      while (j > 0 && less(v, p[j - 1], d)) {
        p[j] = p[j - 1];
        --j;
      }
      p[j] = v;
    }
  }

  // Insertion sort of a small group whose words at depth d are cached in
  // k: the words decide most pairs without reading the text (prose differs
  // within a word or two), equal words compare the text from d + 8 on.
  void insertion_cached(int32_t* p, uint64_t* k, int64_t n, int d) const {
    for (int64_t i = 1; i < n; ++i) {
      const int32_t v = p[i];
      const uint64_t w = k[i];
      int64_t j = i;
      for (; j > 0; --j) {
        const uint64_t u = k[j - 1];
        if (w > u) break;
        if (w == u) {
          const int c = compare_from(text + v, text + p[j - 1], d + 8);
          if (c > 0 || (c == 0 && v > p[j - 1])) break;
        }
        p[j] = p[j - 1];
        k[j] = u;
      }
      p[j] = v;
      k[j] = w;
    }
  }

  void load_keys(const int32_t* p, uint64_t* k, int64_t n, int d) const {
    constexpr int64_t kAhead = 16;  // text loads in flight
    for (int64_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(text + p[i + kAhead] + d);
      k[i] = key_at(text + p[i], d);
    }
  }

  // All members agree with p[0] up to the returned depth (>= d).
  int agreed_depth(const int32_t* p, int64_t n, int d) const {
    int least = kBudget;
    const unsigned char* ref = text + p[0];
    for (int64_t i = 1; i < n && least > d; ++i) least = std::min(least, common_from(text + p[i], ref, d));
    return least;
  }

  static uint64_t median3(uint64_t a, uint64_t b, uint64_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return b;
  }

  // A group whose cached words are all equal, from depth d + 8 on: eight
  // characters deeper, or, when the level split nothing twice running,
  // from where its members stop agreeing.
  void deeper(int32_t* p, uint64_t* k, int64_t n, int d, bool unsplit, bool whole) {
    d += 8;
    if (n < 2) return;
    if (d < kBudget && unsplit && whole) d = agreed_depth(p, n, d);
    if (d >= kBudget) {
      std::sort(p, p + n);
      return;
    }
    load_keys(p, k, n, d);
    cached(p, k, n, d, unsplit);
  }

  // Byte steps on the cached words of a large group, from byte `byte` of
  // the words (0 the highest, the character at depth d) on: each step
  // counts the byte's values and moves words and points to their buckets,
  // which costs a sweep or two where a comparison partition would cost
  // many mispredicted branches (prose spreads over a few dozen values a
  // character). Buckets that grow small are sorted by the quicksort on
  // whole words; the points of one word continue deeper.
  void byte_steps(int32_t* p, uint64_t* k, int64_t n, int d, int byte, bool whole) {
    uint32_t count[257];
    for (;; ++byte) {
      const int shift = 56 - 8 * byte;
      std::fill_n(count, 257, 0u);
      for (int64_t i = 0; i < n; ++i) ++count[((k[i] >> shift) & 0xFF) + 1];
      if (count[((k[0] >> shift) & 0xFF) + 1] == static_cast<uint32_t>(n)) {
        // One value: the next byte, or, after the last, the next depth.
        if (byte == 7) {
          deeper(p, k, n, d, true, whole);
          return;
        }
        continue;
      }
      break;
    }
    const int shift = 56 - 8 * byte;
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    // In place (American flag sort): each word and its point go round the
    // cycle of places they displace.
    uint32_t next[256];
    std::copy_n(count, 256, next);
    for (int b = 0; b < 256; ++b) {
      while (next[b] < count[b + 1]) {
        uint64_t w = k[next[b]];
        int32_t v = p[next[b]];
        for (;;) {
          const int wb = static_cast<int>((w >> shift) & 0xFF);
          if (wb == b) break;
          const uint32_t at = next[wb]++;
          std::swap(w, k[at]);
          std::swap(v, p[at]);
        }
        k[next[b]] = w;
        p[next[b]] = v;
        ++next[b];
      }
    }
    for (int b = 0; b < 256; ++b) {
      const int64_t from = count[b], m = int64_t{count[b + 1]} - from;
      if (m < 2) continue;
      if (byte == 7) deeper(p + from, k + from, m, d, false, false);
      else if (m >= kByteStepLeast) byte_steps(p + from, k + from, m, d, byte + 1, false);
      else cached(p + from, k + from, m, d, false);
    }
  }

  // Multikey quicksort of a group whose words at depth d are cached in k.
  // `whole` tells that the group came unsplit from the level above.
  void cached(int32_t* p, uint64_t* k, int64_t n, int d, bool whole) {
    for (;;) {
      if (n < 2) return;
      if (d >= kBudget) {
        std::sort(p, p + n);
        return;
      }
      if (n >= kByteStepLeast) {
        byte_steps(p, k, n, d, 0, whole);
        return;
      }
      if (n < kSmall) {
        insertion_cached(p, k, n, d);
        return;
      }
      const uint64_t pivot = median3(k[0], k[n / 2], k[n - 1]);
      int64_t lt = 0, i = 0, gt = n;
      while (i < gt) {
        const uint64_t v = k[i];
        if (v < pivot) {
          std::swap(k[i], k[lt]);
          std::swap(p[i], p[lt]);
          ++lt;
          ++i;
        } else if (v > pivot) {
          --gt;
          std::swap(k[i], k[gt]);
          std::swap(p[i], p[gt]);
        } else {
          ++i;
        }
      }
      if (lt > 0) cached(p, k, lt, d, false);
      if (gt < n) cached(p + gt, k + gt, n - gt, d, false);
      // The equal part continues eight characters deeper, or, when the
      // level split nothing twice running, from where its members stop
      // agreeing.
      const bool unsplit = lt == 0 && gt == n;
      p += lt;
      k += lt;
      n = gt - lt;
      d += 8;
      if (d >= kBudget || n < 2) continue;
      if (unsplit && whole) {
        d = agreed_depth(p, n, d);
        if (d >= kBudget) continue;
      }
      whole = unsplit;
      load_keys(p, k, n, d);
    }
  }

  // A group too large for the cache: partitions with words read from the
  // text, until the parts fit.
  void large(int32_t* p, int64_t n, int d) {
    for (;;) {
      if (n <= kCacheEntries || d >= kBudget) {
        if (n < 2) return;
        if (d >= kBudget) {
          std::sort(p, p + n);
          return;
        }
        uint64_t* k = keys_for(n);
        load_keys(p, k, n, d);
        cached(p, k, n, d, false);
        return;
      }
      const uint64_t pivot = median3(key_at(text + p[0], d), key_at(text + p[n / 2], d),
                                     key_at(text + p[n - 1], d));
      int64_t lt = 0, i = 0, gt = n;
      while (i < gt) {
        if (i + 16 < gt) __builtin_prefetch(text + p[i + 16] + d);
        const uint64_t v = key_at(text + p[i], d);
        if (v < pivot) {
          std::swap(p[i], p[lt]);
          ++lt;
          ++i;
        } else if (v > pivot) {
          --gt;
          std::swap(p[i], p[gt]);
        } else {
          ++i;
        }
      }
      if (lt > 0) large(p, lt, d);
      if (gt < n) large(p + gt, n - gt, d);
      const bool unsplit = lt == 0 && gt == n;
      p += lt;
      n = gt - lt;
      d += 8;
      if (unsplit && d < kBudget && n > 1) d = agreed_depth(p, n, d);
    }
  }

  // Radix step on the first two characters, then each bucket from depth
  // 2. With room for a copy of the points (spare, n slots), the step is
  // split over the threads (one part on one thread): each counts the keys
  // of its part of the points, then moves them to their buckets' places in
  // the copy, which is copied back; the points are read in text order, so
  // the text is read sequentially, and each bucket holds its points in
  // text order, so that its sort reads the text in one direction. With a
  // block for a bitmap of the points instead (marks: the points ascend),
  // the parts mark their points there as they count them and then take
  // them from the bitmap, in text order as from the copy, moving each to
  // its bucket's place in the point array itself: the same order with an
  // eighth of a byte per text byte instead of four bytes a point, handed
  // back before the buckets are sorted. With neither, the step runs in
  // place: on the threads as top_in_place does, or on one thread (American
  // flag sort).
  void top(int32_t* p, int64_t n, int32_t* spare = nullptr, PageBlock* marks = nullptr) {
    if (n <= kCacheEntries) {
      large(p, n, 0);
      return;
    }
    auto* bits = marks != nullptr ? static_cast<uint64_t*>(marks->data()) : nullptr;
    if (spare == nullptr && bits == nullptr && sort_threads() > 1) {
      top_in_place(p, n);
      return;
    }
    const unsigned char* t = text;
    const auto key = [t](int32_t v) { return t[v] << 8 | t[v + 1]; };
    std::vector<uint32_t> start(65537, 0);
    if (spare != nullptr || bits != nullptr) {
      const auto parts = static_cast<size_t>(work_parts(n, kRadixLeast));
      std::vector<std::vector<uint32_t>> at(parts);
      std::vector<int32_t> firsts(parts);
      split_work(n, kRadixLeast, [&](int part, int64_t from, int64_t to) {
        std::vector<uint32_t>& count = at[static_cast<size_t>(part)];
        count.assign(65536, 0);
        for (int64_t i = from; i < to; ++i) {
          if (i + 16 < to) __builtin_prefetch(t + p[i + 16]);
          ++count[key(p[i])];
        }
        if (bits == nullptr) return;
        firsts[static_cast<size_t>(part)] = p[from];
        mark_points(p, from, to, bits);
      });
      uint32_t total = 0;
      for (int b = 0; b < 65536; ++b) {
        start[b] = total;
        for (std::vector<uint32_t>& count : at) {
          const uint32_t c = count[b];
          count[b] = total;
          total += c;
        }
      }
      start[65536] = total;
      if (bits != nullptr) {
        split_work(n, kRadixLeast, [&](int part, int64_t from, int64_t to) {
          std::vector<uint32_t>& next = at[static_cast<size_t>(part)];
          MarkedPoints marked(bits, firsts[static_cast<size_t>(part)]);
          for (int64_t i = from; i < to; ++i) {
            const auto o = static_cast<int32_t>(marked.next());
            p[next[key(o)]++] = o;
          }
        });
        marks->release();
      } else {
        split_work(n, kRadixLeast, [&](int part, int64_t from, int64_t to) {
          std::vector<uint32_t>& next = at[static_cast<size_t>(part)];
          for (int64_t i = from; i < to; ++i) {
            if (i + 16 < to) __builtin_prefetch(t + p[i + 16]);
            spare[next[key(p[i])]++] = p[i];
          }
        });
        split_work(n, kRadixLeast, [&](int, int64_t from, int64_t to) {
          std::memcpy(p + from, spare + from, static_cast<size_t>(to - from) * 4);
        });
      }
    } else {
      radix_step(p, n, key, 65536, start, [t](int32_t v) { __builtin_prefetch(t + v); });
    }
    for_each_bucket(start, [p](int64_t from, int64_t m, Sorter& self) { self.large(p + from, m, 2); });
  }

  // The radix step in place on the threads, by the first character (256
  // buckets keep the moves within few cache lines). A bucket of more than a
  // thread's share of the points then goes by the second character too (on
  // the threads, a bucket each), so that no bucket keeps one thread busy
  // while the others wait; the other buckets are sorted whole from depth 1
  // (their byte steps on cached words split them by the second character
  // without reading the text again).
  void top_in_place(int32_t* p, int64_t n) {
    const unsigned char* t = text;
    std::vector<uint32_t> first;
    spread(p, n, [t](int32_t v) { return static_cast<size_t>(t[v]); }, first,
           [t](int32_t v) { __builtin_prefetch(t + v); });
    const uint32_t share = static_cast<uint32_t>(n / sort_threads());
    std::vector<int> split;  // the buckets that go by the second character
    for (int b = 0; b < 256; ++b)
      if (first[b + 1] - first[b] > share) split.push_back(b);
    std::vector<std::vector<uint32_t>> second(split.size());
    split_work(static_cast<int64_t>(split.size()), 1, [&](int, int64_t from, int64_t to) {
      for (int64_t k = from; k < to; ++k) {
        const uint32_t at = first[split[k]];
        byte_step(p + at, first[split[k] + 1] - at, [t](int32_t v) { return static_cast<int>(t[v + 1]); },
                  second[k], [t](int32_t v) { __builtin_prefetch(t + v + 1); });
      }
    });
    std::vector<uint32_t> bounds;
    for (size_t b = 0, k = 0; b < 256; ++b) {
      if (k < split.size() && split[k] == static_cast<int>(b)) {
        for (size_t c = 0; c < 256; ++c) bounds.push_back(first[b] + second[k][c]);
        ++k;
      } else {
        bounds.push_back(first[b]);
      }
    }
    bounds.push_back(static_cast<uint32_t>(n));
    for_each_bucket(bounds, [p, &first, share](int64_t from, int64_t m, Sorter& self) {
      const size_t b = static_cast<size_t>(
          std::upper_bound(first.begin(), first.end(), static_cast<uint32_t>(from)) - first.begin() - 1);
      self.large(p + from, m, first[b + 1] - first[b] > share ? 2 : 1);
    });
  }

  // Runs work(from, size, sorter) for every bucket of `least` or more
  // points (two: a bucket of one is in its place), on up to
  // sort_threads() threads, each with a sorter of its own.
  template <class Work>
  void for_each_bucket(const std::vector<uint32_t>& start, Work work, uint32_t least = 2) {
    std::vector<int> order;
    const int buckets = static_cast<int>(start.size()) - 1;
    for (int b = 0; b < buckets; ++b)
      if (start[b + 1] - start[b] >= least) order.push_back(b);
    // Largest buckets first, so that the threads end together.
    std::stable_sort(order.begin(), order.end(), [&start](int x, int y) {
      return start[x + 1] - start[x] > start[y + 1] - start[y];
    });
    ItemCounter next(static_cast<int64_t>(order.size()));
    auto worker = [&](Sorter& self) {
      for (int64_t i; next.take(&i);) {
        const int b = order[static_cast<size_t>(i)];
        work(int64_t{start[b]}, int64_t{start[b + 1]} - start[b], self);
      }
    };
    run_threads(text, worker, *this);
  }
};

// Runs worker(sorter) as split_work's parts, one per thread: the first
// with `own`, each other with a sorter of its own (the worker takes work
// until none is left, so a part run after another finds what is left).
template <class Worker>
void run_threads(const unsigned char* text, Worker& worker, Sorter& own) {
  const int threads = sort_threads();
  std::vector<Sorter> sorters(static_cast<size_t>(threads - 1), Sorter{text});
  split_work(threads, 1, [&](int part, int64_t, int64_t) {
    worker(part == 0 ? own : sorters[static_cast<size_t>(part) - 1]);
  });
  for (Sorter& s : sorters) s.release();
}

// ---------------------------------------------------------------------------
// Grouping identical windows: the windows' fingerprints and the groups are
// made in windows.cpp; here the words are sorted by fingerprint and the
// groups put in suffix order.

// Stable counting steps on the m words at `in` by their bytes from bit
// `shift` to the top byte (left alone: the same for all), from the lowest,
// between `in` and `other`; a step whose byte is the same for all the words
// is left out. The words end at `home` (in or other).
void counting_steps(uint64_t* in, uint64_t* other, int64_t m, int shift, uint64_t* home) {
  for (; shift < 56; shift += 8) {
    const auto byte = [shift](uint64_t v) { return static_cast<size_t>((v >> shift) & 0xFF); };
    uint32_t at[257] = {};
    for (int64_t i = 0; i < m; ++i) ++at[byte(in[i]) + 1];
    if (at[byte(in[0]) + 1] == static_cast<uint32_t>(m)) continue;
    for (size_t b = 0; b < 256; ++b) at[b + 1] += at[b];
    for (int64_t i = 0; i < m; ++i) other[at[byte(in[i])]++] = in[i];
    std::swap(in, other);
  }
  if (in != home) std::memcpy(home, in, static_cast<size_t>(m) * 8);
}

// Sorts (fingerprint << 32 | offset) words in place: into buckets by their
// top byte on the threads, then each bucket on its own by counting steps on
// its other bytes from the lowest (a step whose byte is the same for all the
// bucket's words left out), through the sorter's word cache. No
// comparisons: repeated text has runs of hundreds of words of one
// fingerprint, which comparing sorts order by their offsets one by one. A
// bucket too large for the cache (few fingerprints) is sorted by comparing;
// so is one too large for a small cache where the pass is a whole build's
// (`lean`: its memory is the build's peak, and the threads' large caches
// would raise it).
void sort_words(uint64_t* w, int64_t n, Sorter& sorter, bool lean) {
  std::vector<uint32_t> start;
  spread(w, n, [](uint64_t v) { return static_cast<size_t>(v >> 56); }, start);
  const int64_t most = lean ? kSmallCache : kCacheEntries;
  sorter.for_each_bucket(start, [w, most](int64_t from, int64_t m, Sorter& self) {
    if (m > most) {
      std::sort(w + from, w + from + m);
      return;
    }
    counting_steps(w + from, self.keys_for(m), m, 0, w + from);
  });
}

// The same order for words that come in offset order, with room for a copy
// of them (spare, n words), by stable counting steps, so that the words of
// one fingerprint keep their offset order and the offsets need no steps of
// their own. The words move to spare by their top byte (the parts of the
// words, one per thread, count their bytes, then move their words to their
// buckets' places in turn); each bucket then goes by its other three bytes,
// from the lowest, between spare and its place in w, on the threads (a step
// whose byte is the same for all the bucket's words is left out).
void sort_words_stably(uint64_t* w, uint64_t* spare, int64_t n, Sorter& sorter) {
  const auto top = [](uint64_t v) { return static_cast<size_t>(v >> 56); };
  const size_t parts = static_cast<size_t>(work_parts(n, kPartLeast));
  std::vector<uint32_t> next(parts * 256);
  split_work(n, kPartLeast, [&](int part, int64_t from, int64_t to) {
    uint32_t* count = &next[static_cast<size_t>(part) * 256];
    std::fill_n(count, 256, 0u);
    for (int64_t i = from; i < to; ++i) ++count[top(w[i])];
  });
  std::vector<uint32_t> start(257);
  uint32_t total = 0;
  for (size_t b = 0; b < 256; ++b) {
    start[b] = total;
    for (size_t part = 0; part < parts; ++part) {
      const uint32_t c = next[part * 256 + b];
      next[part * 256 + b] = total;
      total += c;
    }
  }
  start[256] = total;
  split_work(n, kPartLeast, [&](int part, int64_t from, int64_t to) {
    uint32_t* at = &next[static_cast<size_t>(part) * 256];
    for (int64_t i = from; i < to; ++i) spare[at[top(w[i])]++] = w[i];
  });
  // (Every bucket, a bucket of one too: its word goes back from the spare.)
  sorter.for_each_bucket(
      start, [w, spare](int64_t from, int64_t m, Sorter&) { counting_steps(spare + from, w + from, m, 32, w + from); },
      1);
}

// The representatives of the groups in suffix order, then each group's
// members (in offset order) in its place in `points`.
void write_groups(Sorter& sorter, Group* groups, int64_t group_count, const int32_t* members, int32_t* points) {
  auto* reps = reinterpret_cast<int32_t*>(groups + group_count);
  for (int64_t g = 0; g < group_count; ++g) reps[g] = groups[g].representative;
  sorter.top(reps, group_count);
  std::sort(groups, groups + group_count,
            [](const Group& x, const Group& y) { return x.representative < y.representative; });
  int64_t out = 0;
  for (int64_t r = 0; r < group_count; ++r) {
    const Group* g = std::lower_bound(
        groups, groups + group_count, reps[r],
        [](const Group& x, int32_t o) { return x.representative < o; });
    std::memcpy(points + out, members + g->start, static_cast<size_t>(g->size) * 4);
    out += g->size;
  }
}

// The grouping of a one-pass build whose windows repeat so much that few
// groups hold its points (a document repeated: some thousands of groups
// for millions of points), through a table of fingerprints with a slot per
// group instead of a word per point sorted by fingerprint, which would
// double the points' memory at the build's peak. Each part of the points
// counts its members of each slot (table_groups); the representatives
// (each slot's first member, and alone each point of a slot whose windows
// differ or whose window reaches the end of the text) are sorted; each
// slot's members then get their places part by part, in the order of the
// representatives, and a second sweep puts every point in its place. The
// point array is written over meanwhile, so that sweep reads the offsets
// from a bitmap of the points (an eighth of a byte per text byte). False,
// with the points as they were, where the sample of the windows expects a
// table that with its counts and the bitmap takes more than two bytes a
// point, or the table fills.
bool sort_by_table(Sorter& sorter, int32_t* points, int64_t n, int64_t whole, const RepeatEstimate& estimate,
                   int64_t text_end) {
  const unsigned char* text = sorter.text;
  const int parts = work_parts(whole, kPartLeast);
  // The table (9 bytes a slot), its counts and the bitmap in at most two
  // bytes a point (the words would take four more than the points), and
  // room for twice the groups the sample expects, or as many slots as fit
  // where it tells nothing. The groups a table would hold have some tens
  // of members in the windows looked at, so that the sample meets each of
  // them: its share of distinct windows times the windows looked at.
  const int64_t room = (2 * whole - text_end / 8) / (4 * parts + 9);
  if (room < 64) return false;
  const auto most = static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(room)));
  const auto expected = static_cast<int64_t>(estimate.share * static_cast<double>(estimate.looked));
  if (2 * expected > most) return false;
  const auto wanted = static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(std::max<int64_t>(64, 4 * expected))));
  const int64_t slots = estimate.share < 0 ? most : std::min(most, wanted);
  WindowTable t(slots, whole, parts);
  if (!table_groups(text, points, t)) return false;
  int64_t collisions = 0;
  for (const std::atomic<uint8_t>& c : t.collided) collisions += c.load(std::memory_order_relaxed);
  std::vector<int32_t> alone;  // ascending
  if (collisions > 0) collided_points(text, points, t, alone);
  alone.insert(alone.end(), points + whole, points + n);
  std::vector<int32_t> reps(alone);
  for (size_t s = 0; s < t.slots.size(); ++s) {
    const uint64_t w = t.slots[s].load(std::memory_order_relaxed);
    if (w != 0 && t.collided[s].load(std::memory_order_relaxed) == 0)
      reps.push_back(static_cast<int32_t>(w & 0xFFFFFFFFu));
  }
  sorter.top(reps.data(), static_cast<int64_t>(reps.size()));
  // The places: a point alone takes one; a slot's members take theirs part
  // after part, so that they stay in offset order.
  std::vector<std::pair<uint32_t, int32_t>> alone_at;  // (place, offset)
  uint32_t place = 0;
  for (const int32_t r : reps) {
    if (std::binary_search(alone.begin(), alone.end(), r)) {
      alone_at.emplace_back(place++, r);
      continue;
    }
    const auto s = static_cast<size_t>(t.find(window_fingerprint(text + r)));
    for (size_t p = 0; p < static_cast<size_t>(parts); ++p) {
      uint32_t& c = t.counts[p * t.slots.size() + s];
      const uint32_t members = c;
      c = place;
      place += members;
    }
  }
  // The bitmap of the points and each part's first offset, before the
  // points are written over.
  std::vector<uint64_t> bits(static_cast<size_t>(text_end / 64 + 1), 0);
  std::vector<int32_t> firsts(static_cast<size_t>(parts), 0);
  split_work(parts, 1, [&](int, int64_t first, int64_t last) {
    for (int64_t part = first; part < last; ++part) {
      const int64_t from = t.cut[static_cast<size_t>(part)], to = t.cut[static_cast<size_t>(part) + 1];
      if (from < to) firsts[static_cast<size_t>(part)] = points[from];
      mark_points(points, from, to, bits.data());
    }
  });
  place_members(text, bits.data(), firsts, t, points);
  for (const auto& [at, o] : alone_at) points[at] = o;
  build_run().grouping.grouped = true;
  build_run().grouping.groups = static_cast<int64_t>(reps.size());
  build_run().grouping.collisions = collisions;
  return true;
}

// Sorts the points of a pass by grouping identical windows first. False,
// with the points unchanged as a set, when the pass leaves too little room
// or the text repeats too little for it to pay.
bool sort_grouped(Sorter& sorter, int32_t* points, int64_t n, const SortSpace& space) {
  const unsigned char* text = sorter.text;
  if (n < 4096 || 2 * n > space.point_capacity ||
      reinterpret_cast<uintptr_t>(points) % alignof(uint64_t) != 0)
    return false;
  if (!ascending_on_threads(points, n)) return false;
  // Points whose window reaches the end of the text (the last few hundred)
  // stay alone; the others get fingerprints.
  int64_t whole = n;
  while (whole > 0 && points[whole - 1] + kWindow > space.text_end) --whole;
  // A one-pass build looks at stretches spread over all of its windows
  // first when its first stretch repeats: its peak is the build's, and the
  // words below would add four bytes a point to it only to find that the
  // text as a whole repeats too little (licences met first, then text that
  // does not repeat).
  RepeatEstimate estimate;
  if (whole < 2 || !stretch_repeats(text, points, whole, space.whole_text, &estimate)) return false;
  if (space.whole_text && sort_by_table(sorter, points, n, whole, estimate, space.text_end)) return true;

  // Copies beyond the points' two halves (the points above the words, a
  // copy of the words, the members above the words) are made only where the
  // point array is no more than twice what they take (the budget sized it
  // for a pass of about these points) and the pass is one of several: a
  // point array far larger than the pass needs, or the pass of a one-pass
  // build (whose memory is the build's peak, which follows the text), is
  // not touched beyond what the grouping needs.
  const bool tight = !space.whole_text && space.point_capacity <= 8 * n;
  // The points move up (above the words with room for three times the
  // points, else to the upper half); the words are written from the bottom.
  const bool above = tight && space.point_capacity >= 3 * n;
  int32_t* moved = points + (above ? 2 * n : n);
  std::memmove(moved, points, static_cast<size_t>(n) * 4);
  auto* words = reinterpret_cast<uint64_t*>(points);
  std::vector<uint32_t> taken;
  fingerprint_words(text, moved, n, whole, above, words, taken);
  // The points that stay alone are kept above the words.
  int32_t* alone = points + 2 * whole;
  std::memmove(alone, moved + whole, static_cast<size_t>(n - whole) * 4);

  // Back to offsets at the bottom: those of the words in their order, then
  // the points alone (each word is read before its slots are written).
  const auto compact = [&] {
    for (int64_t k = 0; k < whole; ++k) points[k] = static_cast<int32_t>(words[k] & 0xFFFFFFFFu);
    std::memmove(points + whole, alone, static_cast<size_t>(n - whole) * 4);
  };

  if (too_few_repeats(taken)) {
    // Too few repeats for the grouping to pay (a small sample decides
    // nothing: the exact count below does).
    compact();
    return false;
  }
  // Room for a copy of the words: the point array above the points' two
  // halves, or the text buffer past the text.
  const auto aligned = [](unsigned char* at) {
    return at + (alignof(uint64_t) - reinterpret_cast<uintptr_t>(at) % alignof(uint64_t)) % alignof(uint64_t);
  };
  uint64_t* spare = nullptr;
  if (tight && space.point_capacity - 2 * n >= 2 * whole)
    spare = reinterpret_cast<uint64_t*>(points + 2 * n);
  else if (tight && space.scratch_bytes >= 8 * whole + 8)
    spare = reinterpret_cast<uint64_t*>(aligned(space.scratch));
  if (spare != nullptr) sort_words_stably(words, spare, whole, sorter);
  else sort_words(words, whole, sorter, space.whole_text);
  // Runs of one fingerprint become groups, in parts on the threads; the
  // parts' shares of the room are then joined.
  const RunParts rp = cut_runs(words, whole);
  const int64_t runs = rp.runs;
  // Groups and representatives live above the points and the members (the
  // offsets of the words in their order, then the points alone): members
  // above the words where there is room for them and the groups, so that
  // the words turn into them on the threads; else in the upper half, once
  // the words are back to offsets at the bottom.
  const int64_t groups_most = runs + (whole - runs) / 4 + (n - whole);
  const int64_t need = groups_most * static_cast<int64_t>(sizeof(Group) + 4) + 16;
  unsigned char* room = nullptr;
  bool members_above = above;
  if (members_above && need <= (space.point_capacity - 3 * n) * 4) {
    room = reinterpret_cast<unsigned char*>(points + 3 * n);
  } else if (need <= (space.point_capacity - 2 * n) * 4) {
    room = reinterpret_cast<unsigned char*>(points + 2 * n);
    members_above = false;
  } else if (need <= space.scratch_bytes) {
    room = space.scratch;
  }
  if (runs > whole / 2 || room == nullptr) {
    compact();
    return false;
  }
  auto* groups = reinterpret_cast<Group*>(aligned(room));
  // Each part writes its groups from the start of its share of the room,
  // and few are made where the text repeats: in large pages every share
  // would fault in a page of its own, megabytes that a one-pass build (whose
  // memory is its peak) does not need. Its room is left in small pages.
  if (space.whole_text) advise_pages(groups, need, false);
  std::vector<int64_t> made(static_cast<size_t>(rp.parts), 0), collided(static_cast<size_t>(rp.parts), 0);
  if (!make_groups(text, words, whole, rp, groups, made, collided)) {
    compact();
    return false;
  }
  int64_t group_count = 0;
  for (int part = 0; part < rp.parts; ++part) {
    std::memmove(groups + group_count, groups + rp.share[static_cast<size_t>(part)],
                 static_cast<size_t>(made[static_cast<size_t>(part)]) * sizeof(Group));
    group_count += made[static_cast<size_t>(part)];
    build_run().grouping.collisions += collided[static_cast<size_t>(part)];
  }
  int32_t* members = points + (members_above ? 2 * n : n);
  if (members_above) {
    split_work(whole, kPartLeast, [&](int, int64_t from, int64_t to) {
      for (int64_t k = from; k < to; ++k) members[k] = static_cast<int32_t>(words[k] & 0xFFFFFFFFu);
    });
    std::memcpy(members + whole, alone, static_cast<size_t>(n - whole) * 4);
  } else {
    compact();
    std::memmove(members, points, static_cast<size_t>(n) * 4);
  }
  build_run().grouping.grouped = true;
  build_run().grouping.groups = group_count + (n - whole);
  for (int64_t i = whole; i < n; ++i)
    groups[group_count++] = Group{members[i], static_cast<uint32_t>(i), 1};

  write_groups(sorter, groups, group_count, members, points);
  return true;
}

}  // namespace

GroupingReport last_grouping() { return build_run().grouping; }

void SortPass(const unsigned char* buffer, int32_t* points, int64_t first, int64_t last,
              const SortSpace* space) {
  const int64_t n = last - first + 1;
  int32_t* offsets = points + first;
  build_run().grouping = GroupingReport{};
  if (n < 2) return;
  Sorter s{buffer};
  if (space != nullptr && first == 0 && sort_grouped(s, offsets, n, *space)) {
    s.release();
    return;
  }
  // Room for a copy of the points: the point array above them, or the
  // text buffer past the text. Not for the pass of a one-pass build: its
  // memory is the build's peak, and the copy would add four bytes a point
  // to it; its radix step takes its points through a bitmap of them
  // instead, which keeps the copy's speed.
  int32_t* spare = nullptr;
  if (space != nullptr && first == 0 && !space->whole_text) {
    if (space->point_capacity >= 2 * n) {
      spare = offsets + n;
    } else if (space->scratch_bytes >= 4 * n + 4) {
      const auto at = reinterpret_cast<uintptr_t>(space->scratch);
      spare = reinterpret_cast<int32_t*>(space->scratch + (4 - at % 4) % 4);
    }
  }
  const bool mark = space != nullptr && first == 0 && space->whole_text && n > kCacheEntries &&
                    ascending_on_threads(offsets, n);
  PageBlock marks(mark ? static_cast<size_t>(offsets[n - 1] / 64 + 1) * 8 : 0);
  s.top(offsets, n, spare, marks.data() != nullptr ? &marks : nullptr);
  s.release();
}

}  // namespace phases
