// skips/: the skip counts of each pass against the passes before it. Takes
// the pass files, the stored passes' text (or a replay) and the counter
// file <int-name>.i0; gives the skip file <merge-name>.m<n> of the pass, on
// a thread of its own beside the next pass where it can.
//
// Skip counting: for every point of the newest pass, how many points of the
// earlier passes sort after its predecessor and not after it. Phase II
// merges the passes by these counts without comparing text again.
//
// CounterFile <int-name>.i0: one 4-byte counter per point of the newest
// pass, in its suffix order, processed in blocks of 8192 counters.
// SkipFile <merge-name>.m<n>: one entry per point of pass n in suffix
// order; a count of 0 to 253 is one byte, a larger one the byte 254 and the
// count as a 4-byte word.
//
// An earlier pass's buffer is read back from the passes' stored text kept
// in this run, or else rebuilt by running the scanner again from its start
// with its first character, which gives the buffer the pass had, byte for
// byte (in parts on the threads when the pass recorded checkpoints in this
// run). With enough points the merge walk
// is cut into parts too: where a part of the earlier pass's points starts
// in the newest pass is found by a binary search, so each part walks on its
// own and adds its counts into the counter file. Where every earlier
// pass's buffer was kept in this run, the walks read the work files in
// place through views of them instead, and the counters stay in memory.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/run.h"
#include "msg/msg.h"

using namespace phases;

namespace {

constexpr int64_t kBlock = 8192;  // counters or offsets per block

// Words of a work file read forward block by block: the offsets of a pass
// file, the prefixes a pass kept. A reader with `damaged` (one on a
// thread) notes a short read or a word out of its range there and goes on
// with `fill` in its place; else it is reported. Each block is checked as
// it is read.
template <class T>
struct WordReader {
  int fd = -1;
  int64_t at = 0;  // byte offset of the first word in the file
  int32_t count = 0;
  int64_t index = 0;  // of the next word
  int64_t block_first = 0;
  int64_t block_fill = 0;
  T lowest = 0, highest = 0, fill = 0;
  std::vector<T> block = std::vector<T>(kBlock);
  std::atomic<bool>* damaged = nullptr;

  T next() {
    if (index >= block_first + block_fill) load();
    return block[static_cast<size_t>(index++ - block_first)];
  }

  void load() {
    block_first = index;
    block_fill = std::min<int64_t>(kBlock, count - index);
    bool bad = block_fill <= 0 || !read_at(fd, at + int64_t{sizeof(T)} * block_first, block.data(),
                                           static_cast<size_t>(block_fill) * sizeof(T));
    if (bad) {
      block_fill = std::max<int64_t>(block_fill, 1);
      std::fill(block.begin(), block.end(), fill);
    }
    for (int64_t i = 0; i < block_fill; ++i) {
      T& w = block[static_cast<size_t>(i)];
      if (w < lowest || w > highest) {
        bad = true;
        w = fill;
      }
    }
    if (bad) {
      if (damaged == nullptr) work_files_damaged();
      *damaged = true;
    }
  }

  // Goes to the word at i (the next one read).
  void seek(int64_t i) {
    index = i;
    block_first = i;
    block_fill = 0;
  }

  // The word at i, read alone (a binary search's probe).
  T probe(int64_t i) {
    const int32_t whole = count;
    count = static_cast<int32_t>(i + 1);
    seek(i);
    const T w = next();
    count = whole;
    seek(i + 1);
    return w;
  }
};

// Offsets of a pass file: a pass takes points only below B - 1 - 1000.
struct OffsetReader : WordReader<int32_t> {
  OffsetReader() {
    at = PASS_HEADER_BYTES;
    lowest = fill = 1;
    highest = static_cast<int32_t>(build_state().buffer_size - 1002);
  }

  // Starts loading the text of the suffix `ahead` places on, when it is in
  // the block (the walk's compares then find it in the cache).
  void prefetch(const unsigned char* text, int ahead) const {
    const int64_t k = index + ahead - block_first;
    if (k < block_fill) __builtin_prefetch(text + block[static_cast<size_t>(k)]);
  }
};

// The common prefixes a pass kept (16-bit words, one per point in its
// suffix order: the characters the point shares with the one before it),
// through a descriptor of its own.
struct PrefixReader : WordReader<uint16_t> {
  PrefixReader() { highest = SUFFIX_BUDGET; }
};

// The prefixes of both passes of a walk, when both kept theirs.
struct Prefixes {
  PrefixReader old, fresh;
  bool on = false;

  Prefixes(const PassHeader& oh, const PassHeader& nh, std::atomic<bool>* damaged) {
    if (!kept_prefixes(oh.start, oh.end, oh.first_char, oh.count, &old.at) ||
        !kept_prefixes(nh.start, nh.end, nh.first_char, nh.count, &fresh.at))
      return;
    old.fd = vqio_open(pass_texts_name().c_str(), O_RDONLY);
    fresh.fd = vqio_open(pass_texts_name().c_str(), O_RDONLY);
    old.count = oh.count;
    fresh.count = nh.count;
    old.damaged = fresh.damaged = damaged;
    on = old.fd >= 0 && fresh.fd >= 0;
  }
  ~Prefixes() {
    if (old.fd >= 0) vqio_close(old.fd);
    if (fresh.fd >= 0) vqio_close(fresh.fd);
  }
  Prefixes(const Prefixes&) = delete;
  Prefixes& operator=(const Prefixes&) = delete;
};

// Merge walk of the old points [k, k_to), from new point j on: each old
// point is counted (count_at) at the first new point that it does not
// sort after (equal prefixes: the older point is smaller).
//
// With the prefixes of both passes most steps need no text: the walk
// knows l, the characters the current old and new suffix share. When the
// old suffix moves on to one sharing m characters with it: m > l keeps it
// below the new one (still l shared), m < l puts it above (m shared), and
// only m == l compares, from l on. Likewise when the new suffix moves on
// past an old one it was below: m > l keeps it below, m < l puts it above.
template <bool kPrefixes, class Offsets, class Pre, class Count>
void walk(Offsets& before, Offsets& fresh, Pre& pre, const unsigned char* old,
          const unsigned char* now, int64_t k, int64_t k_to, int64_t j, int32_t count,
          Count& count_at) {
  before.seek(k);
  fresh.seek(j);
  if constexpr (kPrefixes) {
    pre.old.seek(k);
    pre.fresh.seek(j + 1);
  }
  const unsigned char* new_suffix = now + fresh.next();
  int l = -1;  // not known yet
  for (; k < k_to; ++k) {
    before.prefetch(old, 8);
    const unsigned char* old_suffix = old + before.next();
    // -1: the old suffix does not sort after the new one; 1: it does; 0:
    // compare.
    int order = 0;
    if constexpr (kPrefixes) {
      const int m = pre.old.next();
      if (l >= 0 && m > l) {
        order = -1;
      } else if (l >= 0 && m < l) {
        order = 1;
        l = m;
      }
    }
    for (;;) {
      if (order == 0) {
        if constexpr (kPrefixes) {
          l = common_from(old_suffix, new_suffix, l < 0 ? 0 : l);
          order = l >= SUFFIX_BUDGET || old_suffix[l] < new_suffix[l] ? -1 : 1;
        } else {
          order = SuffixCompareBounded(old_suffix, new_suffix) < 1 ? -1 : 1;
        }
      }
      if (order < 0) {
        count_at(j);
        break;
      }
      if (++j >= count) return;
      fresh.prefetch(now, 8);
      new_suffix = now + fresh.next();
      order = 0;
      if constexpr (kPrefixes) {
        const int m = pre.fresh.next();
        if (m > l) {
          order = 1;
        } else if (m < l) {
          order = -1;
          l = m;
        }
      }
    }
  }
}

template <class Offsets, class Pre, class Count>
void merge_walk(Offsets& before, Offsets& fresh, Pre& pre, const unsigned char* old,
                const unsigned char* now, int64_t k, int64_t k_to, int64_t j, int32_t count,
                Count count_at) {
  if (j >= count || k >= k_to) return;
  if (pre.on) walk<true>(before, fresh, pre, old, now, k, k_to, j, count, count_at);
  else walk<false>(before, fresh, pre, old, now, k, k_to, j, count, count_at);
}

// The merge walk on the threads: the old points are cut into parts, each
// part's first new point is found by a binary search, and each part walks
// on its own with readers of its own, adding its counts into the counter
// file block by block under a lock (parts that meet share a block). False
// when the walk is better done whole (few points, one thread, descriptors
// that are not the system's own).
bool walk_in_parts(int old_pass, const PassHeader& oh, int new_pass, const PassHeader& nh,
                   const unsigned char* old, const unsigned char* now, bool first_walk) {
  const int32_t old_count = oh.count, count = nh.count;
  constexpr int64_t kLeast = 64 * 1024;
  const int parts = work_parts(old_count, kLeast);
  if (parts < 2 || count < 1 || !files_on_threads())
    return false;
  const BuildState& st = build_state();
  const std::string counter_name = st.options->int_name + ".i0";
  const std::string old_name = work_name(st.options->int_name, "i", old_pass);
  const std::string new_name = work_name(st.options->int_name, "i", new_pass);
  std::atomic<bool> damaged{false};
  FirstFailure write_failed;
  if (first_walk) {
    // The counters start at zero: written in parts on the threads, each
    // part through a descriptor of its own.
    split_work((count + kBlock - 1) / kBlock, 8, [&](int, int64_t block_from, int64_t block_to) {
      const std::vector<int32_t> zeros(kBlock, 0);
      const int counters = vqio_open(counter_name.c_str(), O_RDWR);
      if (counters < 0) {
        write_failed.note();
        return;
      }
      for (int64_t first = block_from * kBlock; first < std::min<int64_t>(count, block_to * kBlock);
           first += kBlock) {
        const int64_t fill = std::min<int64_t>(kBlock, count - first);
        if (!(vqio_lseek(counters, 4 * first, SEEK_SET) >= 0 &&
              write_all(counters, zeros.data(), static_cast<size_t>(fill) * 4)))
          write_failed.note();
      }
      vqio_close(counters);
    });
    if (write_failed.failed()) write_failed.report(60013, counter_name.c_str());
  }
  // Each part starts at its first old point and at the first new point
  // that point does not sort after (a binary search, on the part's
  // thread). Parts add their counts into the counter file through
  // descriptors of their own; a block two parts meet in is added to under
  // its lock.
  std::array<std::mutex, 64> block_locks;
  // Several parts per thread: the parts' walks differ in length (the new
  // points between their first and last old points), and a thread that
  // ends early takes another.
  split_work_finely(old_count, kLeast, 4, [&](int, int64_t k_from, int64_t k_to) {
    std::vector<int32_t> add(kBlock), held(kBlock);
    {
      OffsetReader before, fresh;
      before.fd = vqio_open(old_name.c_str(), O_RDONLY);
      fresh.fd = vqio_open(new_name.c_str(), O_RDONLY);
      const int counters = vqio_open(counter_name.c_str(), O_RDWR);
      before.damaged = fresh.damaged = &damaged;
      before.count = old_count;
      fresh.count = count;
      int64_t block_first = -1;
      const auto flush = [&] {
        if (block_first < 0) return;
        const int64_t fill = std::min<int64_t>(kBlock, count - block_first);
        const std::lock_guard<std::mutex> hold(
            block_locks[static_cast<size_t>(block_first / kBlock) % block_locks.size()]);
        if (!read_at(counters, 4 * block_first, held.data(), static_cast<size_t>(fill) * 4)) {
          damaged = true;
          return;
        }
        for (int64_t c = 0; c < fill; ++c) held[static_cast<size_t>(c)] += add[static_cast<size_t>(c)];
        if (!(vqio_lseek(counters, 4 * block_first, SEEK_SET) >= 0 &&
              write_all(counters, held.data(), static_cast<size_t>(fill) * 4)))
          write_failed.note();
      };
      if (before.fd >= 0 && fresh.fd >= 0 && counters >= 0) {
        int64_t j = 0;
        if (k_from > 0) {
          const unsigned char* old_suffix = old + before.probe(k_from);
          int64_t lo = 0, hi = count;
          while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (SuffixCompareBounded(old_suffix, now + fresh.probe(mid)) < 1) hi = mid;
            else lo = mid + 1;
          }
          j = lo;
        }
        Prefixes pre(oh, nh, &damaged);
        merge_walk(before, fresh, pre, old, now, k_from, k_to, j, count, [&](int64_t at) {
          if (block_first < 0 || at < block_first || at >= block_first + kBlock) {
            flush();
            block_first = at / kBlock * kBlock;
            std::fill(add.begin(), add.end(), 0);
          }
          ++add[static_cast<size_t>(at - block_first)];
        });
        flush();
      } else {
        damaged = true;
      }
      if (before.fd >= 0) vqio_close(before.fd);
      if (fresh.fd >= 0) vqio_close(fresh.fd);
      if (counters >= 0) vqio_close(counters);
    }
  });
  if (write_failed.failed()) write_failed.report(60013, counter_name.c_str());
  if (damaged) work_files_damaged();
  return true;
}

// ---------------------------------------------------------------------------
// Skip counting over views of the work files. Where the earlier passes'
// buffers were all kept in this run, the walks read them, their offsets
// and their prefixes in place (no copy into the budget), and the counters
// of the newest pass live in the point array, free once its pass file is
// written (or, for a counting beside the next pass, in an array of their
// own). The newest pass's points are cut into parts; a part counts the
// old points of every earlier pass that go before its own points, so each
// counter is written by one part only, with no lock and no counter file.
// The views of a pass are mapped once and kept for the countings after
// it, within a bound: a view's pages cost the system something to map and
// more to unmap, on every thread of the process.

// A read-only view of `bytes` bytes of a file from byte `offset` on.
struct FileView {
  void* at = MAP_FAILED;
  size_t size = 0;
  const unsigned char* data = nullptr;

  bool map(int fd, int64_t offset, int64_t bytes) {
    const int sys = fd >= 0 ? vqio_system_fd(fd) : -1;
    if (sys < 0 || bytes <= 0 || offset < 0) return false;
    const int64_t page = 4096, from = offset / page * page;
    size = static_cast<size_t>(bytes + offset - from);
    at = mmap(nullptr, size, PROT_READ, MAP_SHARED, sys, static_cast<off_t>(from));
    if (at == MAP_FAILED) return false;
    data = static_cast<const unsigned char*>(at) + (offset - from);
    return true;
  }

  // Maps all its pages at once, where the system can: a walk reads nearly
  // all of them, and a fault per page costs more than the reading.
  void populate() {
#ifdef MADV_POPULATE_READ
    if (at != MAP_FAILED) madvise(at, size, MADV_POPULATE_READ);
#endif
  }

  void close() {
    if (at != MAP_FAILED) munmap(at, size);
    at = MAP_FAILED;
    data = nullptr;
  }

  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() { close(); }
};

}  // namespace

// A pass as the walks see it: its points, its buffer (`bytes` long) and,
// where it kept them, its prefixes. The views of the passes of a run are
// kept from one counting to the next (each is then mapped and read in
// once), up to kViewsAtOnce bytes in all.
struct phases::PassViews {
  PassHeader h;
  FileView points, text, prefixes;
  int64_t bytes = 0;
  bool populated = false;

  int64_t size() const { return static_cast<int64_t>(points.size + text.size + prefixes.size); }
  // Maps all its pages at once (see FileView::populate), the first time.
  void populate() {
    if (populated) return;
    for (FileView* v : {&points, &text, &prefixes}) v->populate();
    populated = true;
  }
};

namespace {

using OldPass = std::shared_ptr<PassViews>;

// Words of a view read forward as the walk reads them, each checked: one
// out of its range is noted in `damaged` and read as `fill`.
template <class T>
struct ViewWords {
  const unsigned char* base = nullptr;  // the first word
  int64_t count = 0;
  int64_t index = 0;  // of the next word
  T lowest = 0, highest = 0, fill = 0;
  std::atomic<bool>* damaged = nullptr;

  T at(int64_t i) const {
    T w;
    __builtin_memcpy(&w, base + int64_t{sizeof(T)} * i, sizeof(T));
    if (w < lowest || w > highest) {
      *damaged = true;
      w = fill;
    }
    return w;
  }
  T next() { return at(index++); }
  void seek(int64_t i) { index = i; }
};

struct ViewOffsets : ViewWords<int32_t> {
  void prefetch(const unsigned char* text, int ahead) const {
    if (index + ahead < count) {
      int32_t w;
      __builtin_memcpy(&w, base + 4 * (index + ahead), 4);
      __builtin_prefetch(text + w);
    }
  }
};

struct ViewPrefixes {
  ViewWords<uint16_t> old, fresh;
  bool on = false;
};

// The first of an old pass's points that sorts after suffix x (all its
// points when none does).
int64_t first_after(const ViewOffsets& before, const unsigned char* old, const unsigned char* x) {
  int64_t lo = 0, hi = before.count;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (SuffixCompareBounded(old + before.at(mid), x) == 1) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Where an earlier pass has many more points than the new one (the last
// pass of a build is often short), the old points that go before each new
// point are found by a search that doubles its step from where the last
// one ended, instead of being stepped through one by one: the counting
// reads about two suffixes per doubling instead of every old point.
constexpr int64_t kSparse = 4;

void gallop(const ViewOffsets& before, const ViewOffsets& fresh, const unsigned char* old,
            const unsigned char* now, int64_t k, int64_t k_to, int64_t j, int64_t j_to,
            int32_t* counters) {
  const auto after = [&](int64_t at, const unsigned char* x) {
    return SuffixCompareBounded(old + before.at(at), x) == 1;
  };
  for (; j < j_to; ++j) {
    const unsigned char* x = now + fresh.at(j);
    // The first old point in [k, k_to) that sorts after x (k_to if none).
    int64_t lo = k, step = 1, hi = k;
    while (hi < k_to && !after(hi, x)) {
      lo = hi + 1;
      hi = std::min(k_to, hi + step);
      step *= 2;
    }
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (after(mid, x)) hi = mid;
      else lo = mid + 1;
    }
    counters[j] += static_cast<int32_t>(lo - k);
    k = lo;
  }
}

// The skip counting of one pass over views of the work files: made ready
// on the calling thread (the files opened and mapped, the progress lines
// written), then run on any thread, which notes damage in `damaged`
// instead of reporting it. How the earlier passes are read: see
// kViewsAtOnce.
struct ViewCount {
  int pass = 0;
  int32_t count = 0;
  std::vector<OldPass> olds;
  OldPass fresh;  // the pass's points, prefixes and (when it is read from there) kept buffer
  const unsigned char* now = nullptr;  // the pass's buffer
  int32_t highest = 0;         // the highest offset of a new point
  int32_t buffer_highest = 0;  // the highest a pass of this budget takes (a
                               // pass that filled its point array stores less)
  std::atomic<bool> damaged{false};
};

// Earlier passes whose views together take at most this many bytes are
// read at once: each part of the new points is then walked with each of
// them in turn, with no wait between the passes. More are taken in runs of
// this size, all threads on one run, so that only its views are read in at
// a time. The views kept from one counting to the next take at most as
// much.
constexpr int64_t kViewsAtOnce = int64_t{256} << 20;

// The views kept from one counting to the next (the run record's).
std::vector<OldPass>& cached_views() { return build_run().skips.views; }

// The views of pass `pass` (its buffer too when with_text): those kept
// from an earlier counting where they still match its pass file, else new
// ones, kept while there is room. Null when a view cannot be had.
OldPass pass_views(int pass, bool with_text, int texts, int64_t texts_size) {
  PassHeader h;
  const int fd = open_pass_file(pass, &h, 60006);
  std::vector<OldPass>& cache = cached_views();
  if (cache.size() <= static_cast<size_t>(pass)) cache.resize(static_cast<size_t>(pass) + 1);
  OldPass& kept = cache[static_cast<size_t>(pass)];
  if (kept != nullptr && std::memcmp(&kept->h, &h, sizeof h) != 0) kept.reset();
  OldPass v = kept != nullptr ? kept : std::make_shared<PassViews>();
  bool ok = true;
  if (v->points.data == nullptr) {
    v->h = h;
    ok = v->points.map(fd, 0, PASS_HEADER_BYTES + 4 * int64_t{h.count});
    int64_t at = 0;
    if (ok && kept_prefixes(h.start, h.end, h.first_char, h.count, &at) &&
        at + 2 * int64_t{h.count} <= texts_size)
      v->prefixes.map(texts, at, 2 * int64_t{h.count});
  }
  vqio_close(fd);
  if (ok && with_text && v->text.data == nullptr) {
    int64_t at = 0;
    ok = kept_text(h.start, h.end, h.first_char, &at, &v->bytes) && at + v->bytes <= texts_size &&
         v->text.map(texts, at, v->bytes);
    v->populated = false;
  }
  if (!ok) return nullptr;
  if (kept == nullptr) {
    int64_t in_cache = 0;
    for (const OldPass& c : cache)
      if (c != nullptr) in_cache += c->size();
    if (in_cache + v->size() <= kViewsAtOnce) kept = v;
  }
  return v;
}

// Makes the counting of pass `pass` (count points) ready: with `now` its
// buffer in memory, else its buffer as it was kept in this run. False,
// with nothing counted, when an earlier pass's buffer (or, without `now`,
// the pass's own) was not kept in this run or a view cannot be had (the
// counting then goes through the files).
bool prepare_view_count(int pass, int32_t count, const unsigned char* now, ViewCount* vc) {
  const BuildState& st = build_state();
  if (count < 1 || !files_on_threads()) return false;
  int64_t texts_size = 0;
  const int texts = pass_texts_file(&texts_size);
  vc->pass = pass;
  vc->count = count;
  vc->olds.clear();
  for (int i = 1; i < pass; ++i) {
    vc->olds.push_back(pass_views(i, true, texts, texts_size));
    if (vc->olds.back() == nullptr) return false;
  }
  vc->fresh = pass_views(pass, now == nullptr, texts, texts_size);
  if (vc->fresh == nullptr) return false;
  if (vc->fresh->h.count != count) work_files_damaged();
  vc->highest = vc->buffer_highest = static_cast<int32_t>(st.buffer_size - 1002);
  if (now == nullptr) {
    // The pass's buffer as it kept it: each point has its 400 characters
    // and 8 more within it (a pass ends 1000 characters after its last
    // point, the last pass in its padding).
    vc->highest = static_cast<int32_t>(std::min<int64_t>(vc->highest, vc->fresh->bytes - 409));
    if (vc->highest < 1) work_files_damaged();
    now = vc->fresh->text.data;
  }
  vc->now = now;
  vc->fresh->populate();
  if (st.options->verbose)
    for (const OldPass& o : vc->olds) vq_report(1, GetMsgNumText(100016), o->h.start, o->h.end);
  return true;
}

// Adds to counters[j_from, j_to) the points of old pass o that go before
// each of those new points (a part of the new points; each part counts at
// its own points only). old_highest: the highest offset of its points.
void count_part(ViewCount& vc, const PassViews& o, int32_t old_highest, int64_t j_from, int64_t j_to,
                int32_t* counters) {
  const PassHeader& h = o.h;
  const int32_t count = vc.count;
  const unsigned char* now = vc.now;
  ViewOffsets fresh, before;
  fresh.base = vc.fresh->points.data + PASS_HEADER_BYTES;
  fresh.count = count;
  fresh.highest = vc.highest;
  before.base = o.points.data + PASS_HEADER_BYTES;
  before.count = h.count;
  before.highest = old_highest;
  for (ViewOffsets* v : {&fresh, &before}) {
    v->lowest = v->fill = 1;
    v->damaged = &vc.damaged;
  }
  const unsigned char* old = o.text.data;
  // The old points counted at new points j_from..j_to - 1: those after the
  // new point before the part, up to the part's last one.
  const int64_t k_from = j_from == 0 ? 0 : first_after(before, old, now + fresh.at(j_from - 1));
  const int64_t k_to = first_after(before, old, now + fresh.at(j_to - 1));
  ViewPrefixes pre;
  if (o.prefixes.data != nullptr && vc.fresh->prefixes.data != nullptr) {
    pre.on = true;
    pre.old.base = o.prefixes.data;
    pre.old.count = h.count;
    pre.fresh.base = vc.fresh->prefixes.data;
    pre.fresh.count = count;
    for (ViewWords<uint16_t>* w : {&pre.old, &pre.fresh}) {
      w->highest = SUFFIX_BUDGET;
      w->damaged = &vc.damaged;
    }
  }
  if (h.count >= kSparse * int64_t{count}) {
    gallop(before, fresh, old, now, k_from, k_to, j_from, j_to, counters);
    return;
  }
  merge_walk(before, fresh, pre, old, now, k_from, k_to, j_from, static_cast<int32_t>(j_to),
             [counters](int64_t j) { ++counters[j]; });
}

// Counts the skips of the pass made ready in vc into counters.
void run_view_count(ViewCount& vc, int32_t* counters) {
  const int32_t count = vc.count;
  std::atomic<bool>& damaged = vc.damaged;
  const size_t olds = vc.olds.size();
  // A point of a pass that is not the last has its 400 characters and 8
  // more within the pass's stored buffer.
  std::vector<int32_t> old_highest;
  for (const OldPass& o : vc.olds) {
    old_highest.push_back(static_cast<int32_t>(std::min<int64_t>(vc.buffer_highest, o->bytes - 409)));
    if (old_highest.back() < 1) {
      damaged = true;
      return;
    }
  }
  // The earlier passes in runs of at most kViewsAtOnce bytes of views (at
  // least one pass a run), each run read at once. Parts of the new points;
  // the walks of a part differ in length with the old points that fall
  // between its new ones, so each thread takes several.
  constexpr int64_t kLeast = 16 * 1024;
  for (size_t first = 0, end = 0; first < olds && !damaged; first = end) {
    int64_t bytes = 0;
    for (end = first; end < olds && (end == first || bytes + vc.olds[end]->size() <= kViewsAtOnce); ++end)
      bytes += vc.olds[end]->size();
    for (size_t i = first; i < end; ++i) vc.olds[i]->populate();
    split_work_finely(count, kLeast, 4, [&](int, int64_t j_from, int64_t j_to) {
      if (first == 0) std::fill(counters + j_from, counters + j_to, 0);
      for (size_t i = first; i < end && !damaged; ++i)
        count_part(vc, *vc.olds[i], old_highest[i], j_from, j_to, counters);
    });
    // Their pages leave the process's view as soon as it is done with
    // them, unless they are kept for the next counting.
    for (size_t i = first; i < end; ++i) vc.olds[i].reset();
  }
}

// Counts the skips of pass `pass` (count points, its buffer in the text
// buffer) into counters over views of the work files: false, with nothing
// counted, when prepare_view_count cannot make it ready.
bool count_in_views(int pass, int32_t count, int32_t* counters) {
  ViewCount vc;
  if (!prepare_view_count(pass, count, build_state().text_buffer, &vc)) return false;
  run_view_count(vc, counters);
  if (vc.damaged) work_files_damaged();
  return true;
}

// Writes the skip file of a pass from its counters: zeros for the first
// pass, else those in memory (`counts`) or in the counter file `fd`.
void WriteSkips(int fd, const int32_t* counts, int32_t count, int pass) {
  const BuildState& st = build_state();
  const std::string name = work_name(st.options->merge_name, "m", pass);
  const int out = create_work_file(name, O_WRONLY);
  if (out < 0) vq_report(16, GetMsgNumText(100003), name.c_str());
  std::vector<unsigned char> bytes;
  bytes.reserve(64 * 1024 + 8);
  std::vector<int32_t> counters(4096);  // 16 KB blocks
  const auto flush = [&] {
    if (!write_all(out, bytes.data(), bytes.size())) vq_report(16, GetMsgNumText(60013), name.c_str());
    bytes.clear();
  };
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(counters.size()), count - done);
    if (pass == 1) {
      std::fill(counters.begin(), counters.begin() + n, 0);
    } else if (counts != nullptr) {
      std::copy(counts + done, counts + done + n, counters.begin());
    } else if (!read_at(fd, 4 * done, counters.data(), static_cast<size_t>(n) * 4)) {
      work_files_damaged();
    }
    for (int64_t k = 0; k < n; ++k) {
      const int32_t v = counters[static_cast<size_t>(k)];
      if (v >= 0 && v <= 253) {
        bytes.push_back(static_cast<unsigned char>(v));
      } else {
        bytes.push_back(254);
        const auto* w = reinterpret_cast<const unsigned char*>(&v);
        bytes.insert(bytes.end(), w, w + 4);
      }
      if (bytes.size() >= 64 * 1024) flush();
    }
    done += n;
  }
  flush();
  if (vqio_close(out) != 0) vq_report(16, GetMsgNumText(60013), name.c_str());
  log_append("%s %d\n", GetMsgText(100014), pass);
}

}  // namespace

void RebuildPassBuffer(int32_t start, int32_t end, int first_char, unsigned char* target,
                       long points_offset) {
  BuildState& st = build_state();
  if (read_pass_text(start, end, first_char, target, st.buffer_size)) return;
  ScanJob job;
  if (replay_in_parts(ScanMode::Rebuild, start, static_cast<unsigned char>(first_char), target, nullptr,
                      &job)) {
    if (job.pass_end != end) work_files_damaged();
    return;
  }
  job = pass_job(start, static_cast<unsigned char>(first_char), start - 1);
  job.buffer = target;
  PointsCursor cursor;
  long saved = 0;
  if (job.use_points_file) {
    saved = vqio_ftell(st.points_stream);
    points_start(&cursor, st.points_stream, points_offset);
    job.points = &cursor;
  }
  scan_text(ScanMode::Rebuild, &job);
  if (job.use_points_file) vqio_fseek(st.points_stream, saved, SEEK_SET);
  // The replay ends where the pass ended, unless the text or the work
  // files changed since.
  if (job.pass_end != end) work_files_damaged();
}

// A pass's skip counting run on a thread of its own while the next pass is
// scanned and sorted (the last pass's, while Phase II begins). Its skip
// file and log line are written by the thread that ends it, before the
// next pass or final piece logs its own line, so the log keeps its order.
// Held through a plain pointer (the run record's skips.aside) and freed
// only by the thread that ends it: a run that ends while the counting runs
// leaves a thread that touches nothing the exit destroys.
struct phases::AsideCount {
  ViewCount vc;
  int32_t* counters = nullptr;
  std::thread thread;
  std::atomic<bool> counted{false};  // the thread's walks have ended
};

namespace {

// Keeps the common prefixes of the counted pass (read from its views) and
// adds them to its views. Offsets out of the pass's range are left to the
// walks, which report them: no prefixes are kept then.
void keep_fresh_prefixes(ViewCount& vc) {
  PassViews& fresh = *vc.fresh;
  const auto* points = reinterpret_cast<const int32_t*>(fresh.points.data + PASS_HEADER_BYTES);
  for (int32_t i = 0; i < vc.count; ++i)
    if (points[i] < 1 || points[i] > vc.highest) return;
  keep_pass_prefixes(fresh.h.start, fresh.h.end, fresh.h.first_char, vc.now, points, vc.count);
  int64_t size = 0, at = 0;
  const int texts = pass_texts_file(&size);
  if (fresh.prefixes.data == nullptr &&
      kept_prefixes(fresh.h.start, fresh.h.end, fresh.h.first_char, vc.count, &at) &&
      at + 2 * int64_t{vc.count} <= size && fresh.prefixes.map(texts, at, 2 * int64_t{vc.count}))
    fresh.prefixes.populate();
}

// The counters of the counting under way: one per slot of the point
// array, kept in the run record and left uninitialised (the walks write
// every one they use before they add to it), so that their pages are
// faulted in once, as the passes first need them: fresh pages cost more
// than the counting of a small pass.
int32_t* aside_counters(int64_t slots) { return build_run().skips.counters.at_least(slots); }

}  // namespace

namespace phases {

bool leave_prefixes_to_counting(int pass) {
  if (pass < 2 || sort_threads() < 2 || !files_on_threads()) return false;
  build_run().skips.prefixes_owed = pass;
  return true;
}

bool count_skips_aside(int pass, int32_t count) {
  finish_skips_aside();
  SkipCountings& counting = build_run().skips;
  const bool owed = counting.prefixes_owed == pass;
  counting.prefixes_owed = 0;
  const BuildState& st = build_state();
  // Where the counting cannot go aside, the pass's prefixes are kept now,
  // from its buffer and points, which are still in memory.
  const auto not_aside = [&] {
    if (owed) keep_pass_prefixes(st.pass_start, st.pass_end, st.first_char, st.text_buffer, st.points, count);
    return false;
  };
  if (pass < 2 || sort_threads() < 2) return not_aside();
  auto job = std::make_unique<AsideCount>();
  if (!prepare_view_count(pass, count, nullptr, &job->vc)) return not_aside();
  job->counters = aside_counters(std::max<int64_t>(count, st.point_slots));
  AsideCount* a = job.get();
  try {
    a->thread = std::thread([a, owed] {
      if (owed) keep_fresh_prefixes(a->vc);
      run_view_count(a->vc, a->counters);
      a->counted.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return not_aside();
  }
  counting.aside = job.release();
  return true;
}

void finish_skips_aside() {
  AsideCount*& aside = build_run().skips.aside;
  if (aside == nullptr) return;
  std::unique_ptr<AsideCount> job(aside);
  aside = nullptr;
  job->thread.join();
  if (job->vc.damaged) work_files_damaged();
  WriteSkips(-1, job->counters, job->vc.count, job->vc.pass);
}

void log_final_piece(int pass) {
  const BuildState& st = build_state();
  log_append("%s %d\n", GetMsgText(100009), pass);
  vqio_unlink(work_name(st.options->int_name, "i", pass).c_str());
}

bool hold_final_piece(int pass) {
  const AsideCount* aside = build_run().skips.aside;
  if (aside != nullptr && !aside->counted.load(std::memory_order_acquire)) {
    build_run().skips.held_pieces.push_back(pass);
    return true;
  }
  finish_final_pieces();
  return false;
}

void finish_final_pieces() {
  finish_skips_aside();
  // Every counting has ended: the views kept for the next one go.
  cached_views().clear();
  const BuildState& st = build_state();
  std::vector<int>& held_pieces = build_run().skips.held_pieces;
  for (const int pass : held_pieces) {
    // (Through the I/O layer's link: a piece left by an abandoned build
    // goes first, as where a piece is written at once.)
    const std::string piece = work_name(st.options->int_name, "t", pass);
    const std::string held = work_name(st.options->int_name, "u", pass);
    if (!clear_work_name(piece) || vqio_link(held.c_str(), piece.c_str()) != 0)
      vq_report(16, GetMsgNumText(60008), piece.c_str());
    vqio_unlink(held.c_str());
    log_final_piece(pass);
  }
  held_pieces.clear();
}

}  // namespace phases

void CountSkips(int pass, int32_t count) {
  BuildState& st = build_state();
  const std::string counter_name = st.options->int_name + ".i0";
  if (pass == 1) {
    WriteSkips(-1, nullptr, count, pass);
    return;
  }
  if (count_in_views(pass, count, st.points)) {
    WriteSkips(-1, st.points, count, pass); 
    return;
  }
  PassHeader nh;
  OffsetReader fresh;
  fresh.fd = open_pass_file(pass, &nh, 60006);
  if (nh.count != count) work_files_damaged();
  fresh.count = count;
  const int cfd = vqio_open(counter_name.c_str(), O_RDWR);
  if (cfd < 0) vq_report(16, GetMsgNumText(60006), counter_name.c_str());

  const unsigned char* now = st.text_buffer;
  auto* old = reinterpret_cast<unsigned char*>(st.points);
  std::vector<int32_t> counters(kBlock);
  for (int i = 1; i < pass; ++i) {
    PassHeader oh;
    OffsetReader before;
    before.fd = open_pass_file(i, &oh, 60006);
    before.count = oh.count;
    if (st.options->verbose) vq_report(1, GetMsgNumText(100016), oh.start, oh.end);
    RebuildPassBuffer(oh.start, oh.end, oh.first_char, old, oh.points_offset);

    if (walk_in_parts(i, oh, pass, nh, old, now, i == 1)) {
      vqio_close(before.fd);
      continue;
    }
    int64_t block_first = -1, block_fill = 0;
    const auto save_block = [&] {
      if (block_fill > 0 && !(vqio_lseek(cfd, 4 * block_first, SEEK_SET) >= 0 &&
                              write_all(cfd, counters.data(), static_cast<size_t>(block_fill) * 4))) {
        vq_report(16, GetMsgNumText(60013), counter_name.c_str());
      }
    };
    const auto load_block = [&](int64_t first) {
      save_block();
      block_first = first;
      block_fill = std::min<int64_t>(kBlock, count - first);
      if (i == 1) std::fill(counters.begin(), counters.end(), 0);
      else if (!read_at(cfd, 4 * first, counters.data(), static_cast<size_t>(block_fill) * 4))
        work_files_damaged();
    };

    // The counter blocks are taken in turn, none left out (the first walk
    // writes each one's zeros).
    if (count > 0) load_block(0);
    Prefixes pre(oh, nh, nullptr);
    merge_walk(before, fresh, pre, old, now, 0, oh.count, 0, count, [&](int64_t j) {
      while (j >= block_first + block_fill) load_block(block_first + kBlock);
      ++counters[static_cast<size_t>(j - block_first)];
    });
    if (i == 1) {
      // Counters the walk did not come to are zero.
      for (int64_t first = block_first + kBlock; first < count; first += kBlock) load_block(first);
    }
    save_block();
    vqio_close(before.fd);
  }
  vqio_close(fresh.fd);
  WriteSkips(cfd, nullptr, count, pass);
  vqio_close(cfd);
}
