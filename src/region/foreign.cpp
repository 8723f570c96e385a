// Whether a region file under the name a run writes belongs to another data
// dictionary: two data dictionaries whose region files share a name (the
// base of one, the data dictionary name of the other) would otherwise
// overwrite each other's regions.
#include <sys/stat.h>

#include <fcntl.h>

#include "msg/msg.h"
#include "pitas/pitas.h"
#include "region/region.h"

namespace {

// A file of one bare region file header (a region file without regions).
bool header_only(const char* region_file, const struct stat& st) {
  if (st.st_size != REGION_HEADER_BYTES) return false;
  // Not waiting on a FIFO put under the name since the look.
  const int fd = vqio_open(region_file, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool native = region_header_native(fd);
  vqio_close(fd);
  return native;
}

}  // namespace

bool region_header_native(int fd) {
  unsigned char head[PITAS_HEADER_BYTES];
  if (region_transfer(fd, 0, head, sizeof head, false) != 0) return false;
  PitasHeader h;
  pitas_decode(head, &h);
  return h.word[PITAS_WORD_TYPE] == REGION_FILE_TYPE && h.word[PITAS_WORD_MARK] == PITAS_MARK;
}

int region_file_foreign(const char* region_file, int32_t file_count,
                        const RegionListFile* files, const char* dd_file) {
  if (region_list_find(region_file, file_count, files) >= 0) return 0;
  struct stat st;
  if (vqio_stat(region_file, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (st.st_size == 0 || header_only(region_file, st)) return 0;
  vq_report(9, GetMsgNumText(M60070_REGION_FILE_HOLDS_DATA_THAT_DATA), region_file, dd_file);
  return 9;
}

int region_file_foreign_in_tree(const char* region_file, const MadNode* tree,
                                const char* dd_file) {
  int32_t file_count = 0;
  RegionListFile* files = nullptr;
  region_list_build(tree, &file_count, &files);
  const int status = region_file_foreign(region_file, file_count, files, dd_file);
  region_list_free(file_count, files);
  return status;
}
