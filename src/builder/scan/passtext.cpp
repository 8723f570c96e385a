// The stored text of the passes, kept in a work file so that skip counting
// reads an earlier pass's buffer back instead of scanning its text again
// (with k passes the scan would run k(k-1)/2 times over the earlier
// buffers; a read from the file is a copy); and the common prefix of each
// point with the one before it in its pass's order, from which a merge
// walk knows most of its comparisons without reading text.
//
// <int-name>.s0 holds, one after the other, the buffers of the passes made
// in this run, each with its NUL, the positions of their points in text
// order (which spare Phase II a scan of the text) and their prefix words.
// Where each lies is known only to this run: a restarted build scans the
// passes made before it and compares their suffixes whole. A write or read
// that fails only means the pass is scanned again or compared whole, as
// without the file. The file is written only while the disk keeps room for the work
// files of the rest of Phase I beside it, and is removed once Phase II
// has written its pieces, before it writes the index.
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/run.h"

namespace phases {

namespace {

// The file and what it holds: the run record's PassTexts (run.h), every
// use under its lock.
PassTexts& kept() { return build_run().pass_texts; }

std::mutex& kept_lock() { return build_run().pass_texts.lock; }

// A copy of what is known of a pass (text_at -1 and so on where nothing
// was kept).
KeptPass find(int32_t start, int32_t end, int first_char) {
  const std::lock_guard<std::mutex> hold(kept_lock());
  for (const KeptPass& p : kept().passes)
    if (p.start == start && p.end == end && p.first_char == first_char) return p;
  return KeptPass{start, end, first_char};
}

// The file open for appending `bytes` at its end: false after a failure,
// or when the disk would keep less free than the passes still to come may
// write (their pass and skip files, about 5 bytes per point, fewer points
// than characters) and a margin. Under the lock.
bool ready(int64_t bytes) {
  PassTexts& k = kept();
  if (k.failed) return false;
  if (k.fd < 0) {
    k.fd = create_work_file(pass_texts_name(), O_RDWR);
    if (k.fd < 0) k.failed = true;
  }
  struct statvfs disk{};
  const int sys = k.fd >= 0 ? vqio_system_fd(k.fd) : -1;
  if (sys < 0 || fstatvfs(sys, &disk) != 0) return false;
  const int64_t free = static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
  const int64_t reserve = 5 * build_state().text_size + (int64_t{64} << 20);
  return !k.failed && free - bytes >= reserve;
}

// Records what was kept of a pass (under the lock).
void record(int32_t start, int32_t end, int first_char, const std::function<void(KeptPass&)>& set) {
  const std::lock_guard<std::mutex> hold(kept_lock());
  for (KeptPass& p : kept().passes) {
    if (p.start == start && p.end == end && p.first_char == first_char) {
      set(p);
      return;
    }
  }
  kept().passes.push_back(KeptPass{start, end, first_char});
  set(kept().passes.back());
}

// Takes `bytes` bytes at the file's end for a record: where they lie, or
// -1 when they may not be (a failure, or too little room on the disk).
int64_t reserve(int64_t bytes) {
  const std::lock_guard<std::mutex> hold(kept_lock());
  PassTexts& k = kept();
  if (bytes <= 0 || !ready(bytes)) return -1;
  const int64_t at = k.size;
  k.size += bytes;
  return at;
}

// Writes bytes at `at` of the file (reserved); false, and nothing more is
// kept, after a failure (disk full, say: what was kept so far stays
// usable).
bool write_kept(int64_t at, const void* data, int64_t bytes) {
  const std::lock_guard<std::mutex> hold(kept_lock());
  PassTexts& k = kept();
  if (k.failed) return false;
  if (vqio_lseek(k.fd, static_cast<off_t>(at), SEEK_SET) < 0 ||
      !write_all(k.fd, data, static_cast<size_t>(bytes))) {
    k.failed = true;
    return false;
  }
  return true;
}

// Appends `bytes` bytes: where they lie, or -1 when they were not kept.
int64_t append(const void* data, int64_t bytes) {
  const int64_t at = reserve(bytes);
  return at >= 0 && write_kept(at, data, bytes) ? at : -1;
}

// Reads `bytes` bytes from `at` into target, in parts of at least `least`
// bytes on the threads, each through a descriptor of its own (the copy
// from the system's cache is most of the cost).
bool read_kept(int64_t at, void* target, int64_t bytes, int64_t least) {
  auto* to = static_cast<unsigned char*>(target);
  if (!files_on_threads()) {
    const std::lock_guard<std::mutex> hold(kept_lock());
    return read_at(kept().fd, at, to, static_cast<size_t>(bytes));
  }
  const std::string name = pass_texts_name();
  std::atomic<bool> failed{false};
  split_work(bytes, least, [&](int, int64_t from, int64_t end) {
    const int fd = vqio_open(name.c_str(), O_RDONLY);
    if (fd < 0 || !read_at(fd, at + from, to + from, static_cast<size_t>(end - from))) failed = true;
    if (fd >= 0) vqio_close(fd);
  });
  return !failed;
}

}  // namespace

std::string pass_texts_name() { return work_name(build_state().options->int_name, "s", 0); }

void keep_pass_text(int32_t start, int32_t end, int first_char, const unsigned char* buffer,
                    int64_t bytes) {
  const int64_t at = append(buffer, bytes);
  if (at < 0) return;
  record(start, end, first_char, [&](KeptPass& p) {
    p.text_at = at;
    p.text_bytes = bytes;
  });
}

bool read_pass_text(int32_t start, int32_t end, int first_char, unsigned char* target,
                    int64_t room) {
  const KeptPass p = find(start, end, first_char);
  if (p.text_at < 0 || p.text_bytes > room) return false;
  return read_kept(p.text_at, target, p.text_bytes, 512 * 1024);
}

void keep_pass_positions(int32_t start, int32_t end, int first_char, const int32_t* positions,
                         int32_t count) {
  const int64_t at = append(positions, 4 * int64_t{count});
  if (at < 0) return;
  record(start, end, first_char, [&](KeptPass& p) {
    p.position_at = at;
    p.position_count = count;
  });
}

void keep_pass_sums(int32_t start, int32_t end, int first_char, uint64_t offset_sum, uint64_t offset_mix) {
  record(start, end, first_char, [&](KeptPass& p) {
    p.sums_known = true;
    p.offset_sum = offset_sum;
    p.offset_mix = offset_mix;
  });
}

bool pass_positions_kept(int32_t start, int32_t end, int first_char, int32_t count) {
  const KeptPass p = find(start, end, first_char);
  return p.position_at >= 0 && p.position_count == count && p.sums_known;
}

bool read_pass_positions(int32_t start, int32_t end, int first_char, int32_t count, int32_t* positions,
                         uint64_t* offset_sum, uint64_t* offset_mix) {
  const KeptPass p = find(start, end, first_char);
  if (p.position_at < 0 || p.position_count != count || !p.sums_known) return false;
  *offset_sum = p.offset_sum;
  *offset_mix = p.offset_mix;
  return read_kept(p.position_at, positions, 4 * int64_t{count}, 512 * 1024);
}

void keep_pass_prefixes(int32_t start, int32_t end, int first_char, const unsigned char* text,
                        const int32_t* points, int32_t count) {
  if (count <= 0) return;
  // Reading the prefixes costs a walk about what comparing short ones
  // does, and saves the comparisons of long ones (repeated text, where
  // most suffixes tie for all 400 characters): they are kept only where a
  // sample of neighbours shares long prefixes.
  constexpr int64_t kSamples = 4096;
  constexpr int kLong = 128;
  const int64_t step = std::max<int64_t>(1, count / kSamples);
  int64_t sampled = 0, shared = 0;
  for (int64_t i = step; i < count; i += step, ++sampled)
    shared += common_from(text + points[i - 1], text + points[i], 0);
  if (sampled == 0 || shared < kLong * sampled) return;
  const int64_t at = reserve(2 * int64_t{count});
  if (at < 0) return;
  // In blocks on the threads, each written at its place.
  constexpr int64_t kBlock = 32 * 1024;
  const int64_t blocks = (count + kBlock - 1) / kBlock;
  std::atomic<bool> failed{false};
  take_items(
      std::min<int64_t>(blocks, sort_threads()), blocks, [] { return std::vector<uint16_t>(kBlock); },
      [&](std::vector<uint16_t>& words, int64_t b) {
        if (failed) return false;
        const int64_t from = b * kBlock, to = std::min<int64_t>(count, from + kBlock);
        for (int64_t i = from; i < to; ++i) {
          if (i + 8 < to) __builtin_prefetch(text + points[i + 8]);
          words[static_cast<size_t>(i - from)] =
              i == 0 ? 0 : static_cast<uint16_t>(common_from(text + points[i - 1], text + points[i], 0));
        }
        if (!write_kept(at + 2 * from, words.data(), (to - from) * 2)) failed = true;
        return true;
      });
  if (failed) return;
  record(start, end, first_char, [&](KeptPass& p) {
    p.prefix_at = at;
    p.prefix_count = count;
  });
}

bool kept_text(int32_t start, int32_t end, int first_char, int64_t* at, int64_t* bytes) {
  const KeptPass p = find(start, end, first_char);
  if (p.text_at < 0) return false;
  *at = p.text_at;
  *bytes = p.text_bytes;
  return true;
}

int pass_texts_file(int64_t* size) {
  const std::lock_guard<std::mutex> hold(kept_lock());
  const PassTexts& k = kept();
  *size = k.size;
  return k.fd;
}

bool kept_prefixes(int32_t start, int32_t end, int first_char, int32_t count, int64_t* at) {
  const KeptPass p = find(start, end, first_char);
  if (p.prefix_at < 0 || p.prefix_count != count) return false;
  *at = p.prefix_at;
  return true;
}

void forget_pass_texts() {
  const std::lock_guard<std::mutex> hold(kept_lock());
  PassTexts& k = kept();
  if (k.fd >= 0) vqio_close(k.fd);
  k.fd = -1;
  k.failed = false;
  k.size = 0;
  k.passes.clear();
}

void remove_pass_texts() {
  forget_pass_texts();
  remove_work_file(pass_texts_name());
}

}  // namespace phases
