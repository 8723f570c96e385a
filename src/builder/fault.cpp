// Fault points of vexabld. The program has none; the test build compiles
// this file with VQ_BUILD_FAULTS (linked ahead of the library's copy), where
//   VQ_BUILD_FAULT="POINT N SIGNAL" raises the signal (a number) the N-th
//                                   time (from 1) the point is passed.
// Points: "log" after a line was appended to the build log, "remove" after
// a work file was removed at the end of a build.
#include "builder/builder.h"
#include "builder/run.h"

#ifdef VQ_BUILD_FAULTS
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void build_fault_point(const char* point) {
  const char* spec = std::getenv("VQ_BUILD_FAULT");
  if (spec == nullptr) return;
  char name[32] = "";
  long at = 0;
  int signal = 0;
  if (std::sscanf(spec, "%31s %ld %d", name, &at, &signal) != 3 || std::strcmp(name, point) != 0)
    return;
  if (++build_run().fault_points_passed == at && signal > 0) raise(signal);
}
#else
void build_fault_point(const char*) {}
#endif
