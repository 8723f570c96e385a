// Work files of a run (the tag position file and the counts file). They are
// made exclusively, never through a link, first under the fixed names
// "tagint.<pid>" and "tagcounts.<pid>", on a clash "tagint.<pid>-<k>", and
// noted in the run's work list (commit/commit.h), so that the start-up
// clean-up of a later run removes them but never a user's file of the same
// name. They are removed on every exit: the normal end removes them itself, the list of
// files removed at exit takes what a fatal report left behind, and a
// handler of the interrupting signals removes them (and undoes a commit in
// progress) before the signal ends the run.
#include <csignal>

#include "commit/commit.h"
#include "region/region.h"
#include "tagregion/tagregion.h"
#include "util/util.h"

void region_work_file_add(const std::string& path) { exit_files_add(path); }

VqStream* region_work_file_create(const std::string& name, std::string* made) {
  int fd;
  {
    // Made and listed for removal with the signals held, so that an
    // interrupting signal between the two never leaves the file behind.
    ExitSignalsHeld held;
    fd = commit_work_create(name, "", made);
    if (fd >= 0) region_work_file_add(*made);
  }
  if (fd < 0) msg_report(16, M80020_CAN_T_CREATE_FILE, made->c_str());
  VqStream* out = vqio_fdopen_named(fd, "w", made->c_str());
  if (out == nullptr) msg_report(16, M80020_CAN_T_CREATE_FILE, made->c_str());
  return out;
}

void region_work_files_remove() { exit_files_remove(); }

void region_signals_install() { commit_signals({SIGINT, SIGTERM, SIGHUP}, nullptr); }
