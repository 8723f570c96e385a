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
//
// The counting of a pass on a thread of its own beside the next pass, and
// the final pieces held while it runs, are here too.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/run.h"
#include "builder/skips/walk.h"
#include "msg/msg.h"

using namespace phases;

namespace {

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
  const int fd = open_pass_file(pass, &h, M60006_UNABLE_TO_OPEN_FILE);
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
    for (const OldPass& o : vc->olds)
      vq_report(1, GetMsgNumText(M100016_MERGING_WITH_TO), o->h.start, o->h.end);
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

}  // namespace

// Counts the skips of pass `pass` (count points, its buffer in the text
// buffer) into counters over views of the work files: false, with nothing
// counted, when prepare_view_count cannot make it ready.
bool phases::count_in_views(int pass, int32_t count, int32_t* counters) {
  ViewCount vc;
  if (!prepare_view_count(pass, count, build_state().text_buffer, &vc)) return false;
  run_view_count(vc, counters);
  if (vc.damaged) work_files_damaged();
  return true;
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

namespace {

// The counting under way aside, its thread ended (null when there is none).
std::unique_ptr<AsideCount> end_aside() {
  AsideCount*& aside = build_run().skips.aside;
  std::unique_ptr<AsideCount> job(aside);
  aside = nullptr;
  if (job != nullptr) job->thread.join();
  return job;
}

}  // namespace

void finish_skips_aside() {
  const std::unique_ptr<AsideCount> job = end_aside();
  if (job == nullptr) return;
  if (job->vc.damaged) work_files_damaged();
  WriteSkips(-1, job->counters, job->vc.count, job->vc.pass);
}

void drop_skips_aside() { end_aside(); }

void log_final_piece(int pass) {
  const BuildState& st = build_state();
  log_append("%s %d\n", GetMsgText(M100009_FINAL), pass);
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
      vq_report(16, GetMsgNumText(M60008_CAN_T_OPEN_INTERMEDIATE_FILE), piece.c_str());
    vqio_unlink(held.c_str());
    log_final_piece(pass);
  }
  held_pieces.clear();
}

}  // namespace phases

