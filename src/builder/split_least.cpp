// The least work per part at which the builder's steps split over the
// threads (work_parts, split_work, the scan's parts). The programs use the
// amounts as written at each step; the tests' build compiles this file with
// VQ_BUILD_SPLITS (linked ahead of the library's copy), where
//   VQ_BUILD_SPLIT=N   divides every such amount by N (N >= 1, each amount
//                      at least 1),
// so that small texts take the same split paths as large ones.
#include "builder/phases_internal.h"

#ifdef VQ_BUILD_SPLITS
#include <cstdlib>
#endif

namespace phases {

int64_t split_least(int64_t least) {
#ifdef VQ_BUILD_SPLITS
  if (const char* n = std::getenv("VQ_BUILD_SPLIT")) {
    const long long by = std::atoll(n);
    if (by >= 1) return least / by > 0 ? least / by : 1;
  }
#endif
  return least;
}

}  // namespace phases
