// Replacing pellion's region file through the region library's
// replacement (region/replace.cpp), with pellion's reports.
//
// A region file that is a superfile member cannot be renamed, and one in a
// folder this run may not write cannot get a new file beside it: those are
// rewritten in place through the I/O layer.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "region/region.h"
#include "tagregion/tagregion.h"

VqStream* region_replace_begin(const std::string& region_file) {
  int denied = 0;
  VqStream* fresh = region_replace_open(region_file.c_str(), &denied);
  if (fresh == nullptr && !denied) msg_report(16, M80020_CAN_T_CREATE_FILE, region_file.c_str());
  return fresh;
}

void region_replace_swap(VqStream* fresh, const std::string& region_file) {
  const int status = region_replace_commit(fresh);
  if (status > 0) region_write_failed(region_file.c_str(), errno);
  if (status < 0) msg_report(16, M80020_CAN_T_CREATE_FILE, region_file.c_str());
}

VqStream* region_open_in_place(const std::string& region_file) {
  struct stat st;
  if (vqio_stat(region_file.c_str(), &st) != 0) {
    // Made exclusively: a link under the name whose file is missing is
    // refused, never followed to make a file wherever it points.
    const int created = vqio_open(region_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (created < 0) msg_report(16, M80020_CAN_T_CREATE_FILE, region_file.c_str());
    vqio_close(created);
  }
  VqStream* region = vqio_fopen(region_file.c_str(), "r+");
  if (region == nullptr) msg_report(16, M80019_CAN_T_OPEN_FILE, region_file.c_str());
  // Written in place with seeks: only a regular file will do. A FIFO or a
  // device under the name is refused by name, not written into.
  const int fd = vqio_fileno(region);
  struct stat opened;
  if (fd >= 0 && vqio_fstat(fd, &opened) != 0) {
    msg_report(16, M80019_CAN_T_OPEN_FILE, region_file.c_str());
  } else if (fd >= 0 && !S_ISREG(opened.st_mode)) {
    errno = ESPIPE;  // the kind of file, not what an earlier call left
    msg_report(16, M80019_CAN_T_OPEN_FILE, region_file.c_str());
  }
  return region;
}
