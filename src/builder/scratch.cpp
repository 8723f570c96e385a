// Scratch arrays kept for the whole run, in the run record's pools. The
// steps that run once per pass, or once per part of a pass on the threads,
// take their large arrays from here and give them back, so that the pages of an array are not handed
// back to the system and faulted in again each time: with many passes the
// page faults of fresh scratch cost much of the build.
#include <sys/mman.h>

#include <mutex>

#include "builder/phases_internal.h"
#include "builder/run.h"

namespace phases {

namespace {

constexpr size_t kKept = 128;  // arrays of one kind kept at most

template <class T>
std::vector<T> take(ScratchPool<T>& pool, size_t n) {
  {
    const std::lock_guard<std::mutex> hold(pool.guard);
    for (size_t i = pool.free.size(); i-- > 0;) {
      if (pool.free[i].size() != n) continue;
      std::vector<T> v = std::move(pool.free[i]);
      pool.free.erase(pool.free.begin() + static_cast<std::ptrdiff_t>(i));
      return v;
    }
  }
  return std::vector<T>(n);
}

template <class T>
void give(ScratchPool<T>& pool, std::vector<T>&& v) {
  if (v.empty()) return;
  const std::lock_guard<std::mutex> hold(pool.guard);
  if (pool.free.size() < kKept) pool.free.push_back(std::move(v));
}

}  // namespace

std::vector<unsigned char> take_bytes(size_t n) { return take(build_run().scratch_bytes, n); }
void give_bytes(std::vector<unsigned char>&& v) { give(build_run().scratch_bytes, std::move(v)); }
std::vector<uint64_t> take_words(size_t n) { return take(build_run().scratch_words, n); }
void give_words(std::vector<uint64_t>&& v) { give(build_run().scratch_words, std::move(v)); }

void advise_pages(void* at, int64_t size, bool large) {
  const uintptr_t page = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(size)) & ~(page - 1);
  if (to <= from) return;
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
  madvise(reinterpret_cast<void*>(from), to - from, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
  (void)large;
#endif
}

PageBlock::PageBlock(size_t bytes) {
  if (bytes == 0) return;
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return;
  at_ = at;
  size_ = bytes;
}

void PageBlock::release() {
  if (at_ != nullptr) munmap(at_, size_);
  at_ = nullptr;
  size_ = 0;
}

}  // namespace phases
