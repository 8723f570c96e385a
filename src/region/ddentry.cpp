// Region entries of the data dictionary: removing those of a region file,
// and merging one entry per region of a file entry (keeping each region's
// own type), then writing the dictionary.
#include <cstring>
#include <vector>

#include "addgi/addgi.h"
#include "commit/commit.h"
#include "dd/dd.h"
#include "madat/madat.h"
#include "msg/msg.h"
#include "region/region.h"
#include "util/util.h"

namespace {

// A region with no DD_Name value is never matched.
bool names_region_of(const MadNode* region, const RegionListFile* file) {
  const char* name = madatgv(madatgc(region, DD_Name));
  return name && region_index(name, file) >= 0;
}

}  // namespace

// Deletes, from every DD_Regions group under DD_DB, each DD_Region that names a region of file.
// Nothing happens when tree or file is null or there is no DD_DB.
void region_dd_remove(MadNode* tree, const RegionListFile* file) {
  MadNode* db = tree && file ? madatgc(tree, DD_DB) : nullptr;
  if (!db) return;
  for (MadNode* regions = madatgc(db, DD_Regions); regions;
       regions = madatns(regions, DD_Regions)) {
    MadNode* r = madatgc(regions, DD_Region);
    while (r) {
      // The next sibling is taken first because madmtdc removes r.
      MadNode* next = madatns(r, DD_Region);
      if (names_region_of(r, file)) madmtdc(regions, r);
      r = next;
    }
  }
}

// Merges one entry per region, skipping those with a negative count. Every entry shares one
// FileInfo; only its offset changes per region. The modification date comes from the current
// committed name of the file, or 0xFFFFFFFF when that time is negative. Null arguments return 11
// without a report.
int region_write_dd(MadNode* tree, const RegionListFile* file) {
  if (!tree || !file) return 11;
  const time_t mtime = file_mtime(commit_current_name(file->name).c_str());
  FileInfo info{};
  info.sys_name = file->name;
  info.major = -1;
  info.minor = -1;
  info.mod_date = mtime < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(mtime);
  int status = 0;
  for (int32_t i = 0; i < file->count; ++i) {
    const RegionListEntry& r = file->regions[i];
    if (r.count < 0) continue;
    info.offset = r.offset;
    // A "contig" region stays one; any other is written as "pairs".
    const char* type = r.type && strcmp(r.type, "contig") == 0 ? "contig" : "pairs";
    // The description is passed only when the region has one.
    const int s =
        r.desc ? addmdmr(tree, r.name,
                         {{DD_Name, r.name}, {DD_File, &info}, {DD_Count, r.count},
                          {DD_Desc, r.desc}, {DD_Type, type}})
               : addmdmr(tree, r.name,
                         {{DD_Name, r.name}, {DD_File, &info}, {DD_Count, r.count},
                          {DD_Type, type}});
    // A failed merge is reported with addmdmr's status as severity; later regions are still
    // written, and the last failing status is returned.
    if (s != 0) {
      vq_report(s, GetMsgNumText(M40030_ERROR_MODIFYING_REGION), r.name);
      status = s;
    }
  }
  return status;
}

int region_write_dd_file(const char* dd_path, MadNode* tree, const RegionListFile* file) {
  if (int status = region_write_dd(tree, file)) return status;
  // The dictionary is written to dd_path only when every merge succeeded.
  const int status = addutwrdd(dd_path, tree);
  if (status != 0)
    vq_report(status, GetMsgNumText(M60011_ERROR_WRITING_DATA_DICTIONARY), "region_write_dd_file");
  return status;
}

void region_name_file_error(const char* name_file, const char* last_tag) {
  vq_report(9, GetMsgNumText(M80002_ERROR_IN_NAME_FILE_LAST_TAG), name_file, last_tag);
}
