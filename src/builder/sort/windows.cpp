// The windows of a pass's points for the grouping sort: fingerprints rolled
// along the text on the threads, the repeat sample, and the groups of
// identical windows (windows.h).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/sort/windows.h"

namespace phases {

namespace {

constexpr uint64_t kRoll = WINDOW_ROLL;   // odd multiplier of the rolling hash
constexpr size_t kSampleSlots = 1 << 16;  // slots of the repeat sample at most
// Points per thread of the order check: a nanosecond or so each, so that a
// pass of some hundred thousand points is checked faster on one thread than
// it would wake the others.
constexpr int64_t kLeast = 256 * 1024;

// The fingerprints with their low 6 bits 0 sample about one group in 64,
// whole: their distinct share estimates the share of groups. Too few
// repeats for the grouping to pay when more than half of them are distinct
// (a small sample decides nothing). The table holds twice the fingerprints
// taken, up to kSampleSlots (then it takes fingerprints until half of
// those slots are used): a small pass does not clear a large table.
struct RepeatSample {
  std::vector<uint32_t> seen;
  int64_t sampled = 0, distinct = 0;

  static bool takes(uint32_t f) { return (f & 63) == 0; }
  explicit RepeatSample(size_t taken) : seen(std::min(kSampleSlots, std::bit_ceil(2 * taken + 2)), 0) {}
  bool full() const { return 2 * distinct >= static_cast<int64_t>(kSampleSlots); }
  void add(uint32_t f) {
    ++sampled;
    const uint32_t key = f | 1u;  // never 0
    const size_t mask = seen.size() - 1;
    for (size_t slot = (f >> 6) & mask;; slot = (slot + 1) & mask) {
      if (seen[slot] == key) return;
      if (seen[slot] == 0) {
        seen[slot] = key;
        ++distinct;
        return;
      }
    }
  }
  bool too_few_repeats() const { return sampled >= 256 && 2 * distinct > sampled; }
  // The share of the windows that begin a group (distinct ones), as the
  // sample estimates it; -1 where it is too small to tell.
  double share() const { return sampled >= 256 ? static_cast<double>(distinct) / static_cast<double>(sampled) : -1; }
};

// The hash of a window rolled along the text: the hash of the window at
// `at` becomes that of the window at at + 1 as h * kRoll + step(at), where
// step takes off the character that leaves (times kRoll ^ 400, from a
// table) and adds the one that enters. Four characters at once cost one
// multiply-add on h, the other products not depending on it: one multiply
// per character in a chain held a sweep to the multiply's latency.
struct WindowRoll {
  uint64_t leave[256] = {};  // c * kRoll ^ kWindow
  uint64_t r2 = 0, r3 = 0, r4 = 0;  // powers of kRoll

  constexpr WindowRoll() {
    uint64_t top = 1;
    for (int64_t k = 0; k < kWindow; ++k) top *= kRoll;
    for (int c = 0; c < 256; ++c) leave[c] = static_cast<uint64_t>(c) * top;
    r2 = kRoll * kRoll;
    r3 = r2 * kRoll;
    r4 = r2 * r2;
  }
  uint64_t step(const unsigned char* x) const { return x[kWindow] - leave[x[0]]; }
  // The hash of the window at `to` from h, that of the window at `at`.
  uint64_t move(const unsigned char* text, int64_t at, int64_t to, uint64_t h) const {
    for (; at + 4 <= to; at += 4) {
      const unsigned char* x = text + at;
      h = h * r4 + (step(x) * r3 + step(x + 1) * r2 + step(x + 2) * kRoll + step(x + 3));
    }
    for (; at < to; ++at) h = h * kRoll + step(text + at);
    return h;
  }
};

// The fingerprints of the windows of points from to to (their offsets
// ascending, offset_of(i) asked once for each i in turn), each rolled from
// the one before: put(i, offset, fingerprint) in point order.
template <class Offset, class Put>
void roll_along(const unsigned char* text, int64_t from, int64_t to, Offset offset_of, Put put) {
  static constexpr WindowRoll roll{};
  if (from >= to) return;
  int64_t at = offset_of(from);
  uint64_t h = 0;
  for (int64_t k = 0; k < kWindow; ++k) h = h * kRoll + text[at + k];
  put(from, at, static_cast<uint32_t>(window_mix(h) >> 32));
  for (int64_t i = from + 1; i < to; ++i) {
    const int64_t o = offset_of(i);
    h = roll.move(text, at, o, h);
    at = o;
    put(i, o, static_cast<uint32_t>(window_mix(h) >> 32));
  }
}

// The same for the windows at points[from, to): put(i, fingerprint).
template <class Put>
void roll_windows(const unsigned char* text, const int32_t* points, int64_t from, int64_t to, Put put) {
  roll_along(text, from, to, [points](int64_t i) { return int64_t{points[i]}; },
             [&put](int64_t i, int64_t, uint32_t f) { put(i, f); });
}

// roll_windows over points[a, b) on the threads, in parts of kPartLeast
// points or more; the fingerprints the sample takes are appended to `taken`
// in point order, as one sweep would.
template <class Put>
void sweep_windows(const unsigned char* text, const int32_t* points, int64_t a, int64_t b,
                   std::vector<uint32_t>& taken, Put put) {
  std::vector<std::vector<uint32_t>> parts(static_cast<size_t>(work_parts(b - a, kPartLeast)));
  split_work(b - a, kPartLeast, [&](int part, int64_t from, int64_t to) {
    std::vector<uint32_t>& mine = parts[static_cast<size_t>(part)];
    roll_windows(text, points, a + from, a + to, [&](int64_t i, uint32_t f) {
      put(i, f);
      if (RepeatSample::takes(f)) mine.push_back(f);
    });
  });
  for (const std::vector<uint32_t>& part : parts) taken.insert(taken.end(), part.begin(), part.end());
}

}  // namespace

// Whether the fingerprints taken for the sample (in point order) repeat
// too little for the grouping to pay.
bool too_few_repeats(const std::vector<uint32_t>& taken, double* share) {
  RepeatSample sample(taken.size());
  for (size_t k = 0; k < taken.size() && !sample.full(); ++k) sample.add(taken[k]);
  if (share != nullptr) *share = sample.share();
  return sample.too_few_repeats();
}

// A first look at the windows of the first eighth of the points (in text
// order): when they repeat too little, the whole is not looked at, which
// would cost a sweep over all of the text and a copy of the points into
// fresh memory. Repeated files and markup repeat within any such stretch.
// With `all`, when the first eighth repeats, seven stretches of a
// sixty-fourth of the points spread over the rest are looked at too (a
// sweep over all of it would cost a one-pass build some percent of its
// time where the text then repeats too little), and they must repeat
// enough by themselves and with the first.
bool stretch_repeats(const unsigned char* text, const int32_t* points, int64_t whole, bool all,
                     RepeatEstimate* estimate) {
  const int64_t m = std::min(whole, std::max<int64_t>(64 * 1024, whole / 8));
  std::vector<uint32_t> taken;
  sweep_windows(text, points, 0, m, taken, [](int64_t, uint32_t) {});
  int64_t looked = m;
  double share = -1;
  bool repeats = !too_few_repeats(taken, &share);
  if (repeats && all && m < whole) {
    std::vector<uint32_t> rest;
    for (int64_t k = 1, from = m; k < 8; ++k) {
      const int64_t a = std::max(from, whole * k / 8), b = std::min(whole, a + m / 8);
      if (a >= b) continue;
      sweep_windows(text, points, a, b, rest, [](int64_t, uint32_t) {});
      looked += b - a;
      from = b;
    }
    taken.insert(taken.end(), rest.begin(), rest.end());
    repeats = !too_few_repeats(rest) && !too_few_repeats(taken, &share);
  }
  if (estimate != nullptr) *estimate = RepeatEstimate{share, looked};
  return repeats;
}

// Whether points[0, n) ascend (a pass takes them so), checked on the
// threads: point i + 1 against point i for each i of a part.
bool ascending_on_threads(const int32_t* points, int64_t n) {
  std::atomic<bool> ascending{true};
  split_work(n - 1, kLeast, [&](int, int64_t from, int64_t to) {
    bool in_order = true;
    for (int64_t i = from; i < to; ++i) in_order &= points[i] < points[i + 1];
    if (!in_order) ascending = false;
  });
  return ascending;
}

// The words (fingerprint, offset) of the points [0, whole) from their
// copy at `moved`, written from the bottom of the point array; the
// fingerprints the sample takes go to `taken`. With the points above the
// words (`above`) one sweep on the threads writes all the words. Else the
// points lie in the upper half, and words[i] lies over moved[2i - n] and
// the next: the sweep runs in waves, each from a to at most (n + a) / 2 so
// that it writes over no point a wave still reads, and the last short
// stretch in order (each word is written after its point is read).
void fingerprint_words(const unsigned char* text, const int32_t* moved, int64_t n, int64_t whole, bool above,
                       uint64_t* words, std::vector<uint32_t>& taken) {
  for (int64_t a = 0; a < whole;) {
    const int64_t b = above || (n - a) / 2 < split_least(kPartLeast) ? whole : std::min(whole, (n + a) / 2);
    sweep_windows(text, moved, a, b, taken, [words, moved](int64_t i, uint32_t f) {
      words[i] = uint64_t{f} << 32 | static_cast<uint32_t>(moved[i]);
    });
    a = b;
  }
}

// The runs of one fingerprint among the sorted words (RunParts).
RunParts cut_runs(const uint64_t* words, int64_t whole) {
  const auto fingerprint = [words](int64_t i) { return words[i] >> 32; };
  RunParts rp;
  rp.parts = work_parts(whole, kPartLeast);
  const auto parts = static_cast<size_t>(rp.parts);
  rp.cut.assign(parts + 1, whole);
  rp.share.assign(parts + 1, 0);
  std::vector<int64_t> runs_in(parts, 0);
  for (size_t part = 0; part < parts; ++part) {
    int64_t c = std::max(whole * static_cast<int64_t>(part) / rp.parts, part > 0 ? rp.cut[part - 1] : 0);
    while (c > 0 && c < whole && fingerprint(c) == fingerprint(c - 1)) ++c;
    rp.cut[part] = c;
  }
  split_work(rp.parts, 1, [&](int, int64_t from, int64_t to) {
    for (int64_t part = from; part < to; ++part) {
      int64_t part_runs = 0;
      for (int64_t i = rp.cut[static_cast<size_t>(part)]; i < rp.cut[static_cast<size_t>(part) + 1]; ++i)
        if (i == 0 || fingerprint(i) != fingerprint(i - 1)) ++part_runs;
      runs_in[static_cast<size_t>(part)] = part_runs;
    }
  });
  for (size_t part = 0; part < parts; ++part) {
    rp.runs += runs_in[part];
    rp.share[part + 1] = rp.share[part] + runs_in[part] + (rp.cut[part + 1] - rp.cut[part] - runs_in[part]) / 4;
  }
  return rp;
}

// Each part's runs into groups in its share of `groups`: a group when
// every window is the first one's, else (a collision) each member alone,
// as long as there is room. made[p] gets the groups of part p and
// collided[p] its collisions; false when a part's share is too small.
bool make_groups(const unsigned char* text, const uint64_t* words, int64_t whole, const RunParts& rp,
                 Group* groups, std::vector<int64_t>& made, std::vector<int64_t>& collided) {
  const auto fingerprint = [words](int64_t i) { return words[i] >> 32; };
  std::atomic<bool> no_room{false};
  constexpr int64_t kAhead = 4;  // windows fetched ahead of the check
  split_work(rp.parts, 1, [&](int, int64_t from, int64_t to) {
    for (int64_t part = from; part < to; ++part) {
      Group* mine = groups + rp.share[static_cast<size_t>(part)];
      const int64_t most = rp.share[static_cast<size_t>(part) + 1] - rp.share[static_cast<size_t>(part)];
      int64_t count = 0;
      for (int64_t a = rp.cut[static_cast<size_t>(part)]; a < rp.cut[static_cast<size_t>(part) + 1];) {
        int64_t b = a + 1;
        while (b < whole && fingerprint(b) == fingerprint(a)) ++b;
        const unsigned char* first = text + (words[a] & 0xFFFFFFFFu);
        bool same = true;
        for (int64_t i = a + 1; i < b && same; ++i) {
          // The windows of a run lie far apart in the text: the one checked
          // a few words on is fetched while this one is compared.
          if (i + kAhead < whole) {
            const unsigned char* ahead = text + (words[i + kAhead] & 0xFFFFFFFFu);
            for (int64_t c = 0; c < kWindow; c += 64) __builtin_prefetch(ahead + c);
          }
          same = std::memcmp(first, text + (words[i] & 0xFFFFFFFFu), kWindow) == 0;
        }
        if (same) {
          mine[count++] = Group{static_cast<int32_t>(words[a] & 0xFFFFFFFFu),
                                static_cast<uint32_t>(a), static_cast<uint32_t>(b - a)};
        } else if (count + (b - a) > most) {
          no_room = true;
          return;
        } else {
          ++collided[static_cast<size_t>(part)];
          for (int64_t i = a; i < b; ++i)
            mine[count++] = Group{static_cast<int32_t>(words[i] & 0xFFFFFFFFu),
                                  static_cast<uint32_t>(i), 1};
        }
        a = b;
      }
      made[static_cast<size_t>(part)] = count;
    }
  });
  return !no_room;
}

void mark_points(const int32_t* points, int64_t from, int64_t to, uint64_t* bits) {
  if (from >= to) return;
  int64_t word = points[from] >> 6;
  uint64_t held = 0;
  const auto flush = [&] { std::atomic_ref<uint64_t>(bits[word]).fetch_or(held, std::memory_order_relaxed); };
  for (int64_t i = from; i < to; ++i) {
    const int32_t o = points[i];
    if (o >> 6 != word) {
      flush();
      word = o >> 6;
      held = 0;
    }
    held |= uint64_t{1} << (o & 63);
  }
  flush();
}

// ---------------------------------------------------------------------------
// Grouping by a table of fingerprints (windows.h).

namespace {

uint64_t key_of(uint32_t f) { return uint64_t{f | 1u} << 32; }

}  // namespace

WindowTable::WindowTable(int64_t slots, int64_t whole, int part_count)
    : slots(static_cast<size_t>(slots)),
      collided(static_cast<size_t>(slots)),
      counts(static_cast<size_t>(slots) * static_cast<size_t>(part_count), 0),
      mask(static_cast<uint64_t>(slots) - 1),
      parts(part_count),
      cut(static_cast<size_t>(part_count) + 1) {
  for (int p = 0; p <= parts; ++p) cut[static_cast<size_t>(p)] = whole * p / parts;
}

int64_t WindowTable::find(uint32_t f) const {
  const uint64_t key = key_of(f);
  for (uint64_t s = (f >> 1) & mask;; s = (s + 1) & mask) {
    const uint64_t w = slots[s].load(std::memory_order_relaxed);
    if (w == 0) return -1;
    if ((w & ~uint64_t{0xFFFFFFFF}) == key) return static_cast<int64_t>(s);
  }
}

bool table_groups(const unsigned char* text, const int32_t* points, WindowTable& t) {
  const int64_t most = static_cast<int64_t>(t.mask + 1) / 2;  // slots taken at most
  std::atomic<int64_t> taken{0};
  std::atomic<bool> full{false};
  const size_t size = t.slots.size();
  split_work(t.parts, 1, [&](int, int64_t first, int64_t last) {
    for (int64_t part = first; part < last; ++part) {
      uint32_t* count = &t.counts[static_cast<size_t>(part) * size];
      roll_windows(text, points, t.cut[static_cast<size_t>(part)], t.cut[static_cast<size_t>(part) + 1],
                   [&](int64_t i, uint32_t f) {
        if (full.load(std::memory_order_relaxed)) return;
        const int32_t o = points[i];
        const uint64_t key = key_of(f);
        for (uint64_t s = (f >> 1) & t.mask;; s = (s + 1) & t.mask) {
          uint64_t w = t.slots[s].load(std::memory_order_acquire);
          if (w == 0) {
            if (taken.fetch_add(1, std::memory_order_relaxed) >= most) {
              full = true;
              return;
            }
            if (t.slots[s].compare_exchange_strong(w, key | static_cast<uint32_t>(o), std::memory_order_acq_rel)) {
              ++count[s];
              return;
            }
            // (Taken by another part meanwhile: w is what it wrote.)
          }
          if ((w & ~uint64_t{0xFFFFFFFF}) != key) continue;
          // The first member known, or one found identical to it: every
          // window the slot's members hold is the first's.
          const auto known = static_cast<int32_t>(w & 0xFFFFFFFFu);
          if (t.collided[s].load(std::memory_order_relaxed) == 0 &&
              std::memcmp(text + o, text + known, kWindow) != 0) {
            t.collided[s].store(1, std::memory_order_relaxed);
          } else {
            while (o < static_cast<int32_t>(w & 0xFFFFFFFFu) &&
                   !t.slots[s].compare_exchange_weak(w, key | static_cast<uint32_t>(o), std::memory_order_acq_rel)) {
            }
          }
          ++count[s];
          return;
        }
      });
    }
  });
  return !full;
}

void collided_points(const unsigned char* text, const int32_t* points, const WindowTable& t,
                     std::vector<int32_t>& out) {
  std::vector<std::vector<int32_t>> found(static_cast<size_t>(t.parts));
  split_work(t.parts, 1, [&](int, int64_t first, int64_t last) {
    for (int64_t part = first; part < last; ++part) {
      roll_windows(text, points, t.cut[static_cast<size_t>(part)], t.cut[static_cast<size_t>(part) + 1],
                   [&](int64_t i, uint32_t f) {
        if (t.collided[static_cast<size_t>(t.find(f))].load(std::memory_order_relaxed) != 0)
          found[static_cast<size_t>(part)].push_back(points[i]);
      });
    }
  });
  for (const std::vector<int32_t>& part : found) out.insert(out.end(), part.begin(), part.end());
}

void place_members(const unsigned char* text, const uint64_t* bits, const std::vector<int32_t>& firsts,
                   WindowTable& t, int32_t* out) {
  const size_t size = t.slots.size();
  split_work(t.parts, 1, [&](int, int64_t first, int64_t last) {
    for (int64_t part = first; part < last; ++part) {
      const int64_t from = t.cut[static_cast<size_t>(part)], to = t.cut[static_cast<size_t>(part) + 1];
      if (from == to) continue;
      uint32_t* next = &t.counts[static_cast<size_t>(part) * size];
      MarkedPoints marked(bits, firsts[static_cast<size_t>(part)]);
      roll_along(text, from, to, [&marked](int64_t) { return marked.next(); }, [&](int64_t, int64_t o, uint32_t f) {
        const auto s = static_cast<size_t>(t.find(f));
        if (t.collided[s].load(std::memory_order_relaxed) == 0) out[next[s]++] = static_cast<int32_t>(o);
      });
    }
  });
}

}  // namespace phases
