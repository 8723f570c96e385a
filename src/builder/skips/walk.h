// The merge walk of skip counting, shared by the counting over the work
// files (skips.cpp) and the counting over views of them (views.cpp), and
// what each file gives the other.
#pragma once

#include <cstdint>

#include "builder/phases_internal.h"

namespace phases {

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

// Counts the skips of pass `pass` (count points, its buffer in the text
// buffer) into counters over views of the work files (views.cpp): false,
// with nothing counted, when they cannot be had.
bool count_in_views(int pass, int32_t count, int32_t* counters);
// Writes the skip file of a pass from its counters: zeros for the first
// pass, else those in memory (`counts`) or in the counter file `fd`, and
// logs it (skips.cpp).
void WriteSkips(int fd, const int32_t* counts, int32_t count, int pass);

}  // namespace phases
