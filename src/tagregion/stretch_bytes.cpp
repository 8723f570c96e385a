// Sizes of pellion's scan that the tests' build may make small: the
// stretch size of the scan over several cores (stretches.cpp) and the
// values a slot keeps in memory before they spill (stacks.cpp). The
// programs use the fixed sizes; the tests' build compiles this file with
// VQ_PELLION_STRETCHES (linked ahead of the library's copy), where
//   VQ_PELLION_STRETCH=N   cuts every plain text into stretches of N bytes
//                          (N >= 1), on any number of cores,
//   VQ_PELLION_CHUNK=N     spills a slot's positions every N values (N >= 1),
// so that small texts take the stretch path with many stretch boundaries
// and read most of their positions back from the spill file.
#include "tagregion/tagregion.h"

#ifdef VQ_PELLION_STRETCHES
#include <cstdlib>

namespace {

long long size_from(const char* variable) {
  const char* n = std::getenv(variable);
  return n != nullptr ? std::atoll(n) : 0;
}

}  // namespace
#endif

int64_t tag_stretch_bytes() {
#ifdef VQ_PELLION_STRETCHES
  if (const long long bytes = size_from("VQ_PELLION_STRETCH"); bytes >= 1) return bytes;
#endif
  return 1 << 20;
}

size_t tag_chunk_values() {
#ifdef VQ_PELLION_STRETCHES
  if (const long long values = size_from("VQ_PELLION_CHUNK"); values >= 1)
    return static_cast<size_t>(values);
#endif
  return 16384;
}
