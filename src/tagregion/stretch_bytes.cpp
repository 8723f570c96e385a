// The stretch size of the scan over several cores (stretches.cpp). The
// programs use the fixed size; the tests' build compiles this file with
// VQ_PELLION_STRETCHES (linked ahead of the library's copy), where
//   VQ_PELLION_STRETCH=N   cuts every plain text into stretches of N bytes
//                          (N >= 1), on any number of cores,
// so that small texts take the stretch path with many stretch boundaries.
#include "tagregion/tagregion.h"

#ifdef VQ_PELLION_STRETCHES
#include <cstdlib>
#endif

int64_t tag_stretch_bytes() {
#ifdef VQ_PELLION_STRETCHES
  if (const char* n = std::getenv("VQ_PELLION_STRETCH")) {
    const long long bytes = std::atoll(n);
    if (bytes >= 1) return bytes;
  }
#endif
  return 1 << 20;
}
