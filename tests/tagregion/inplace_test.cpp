// A region file written in place: what stands under its name decides
// whether it is made, opened through a link, or refused, and a refusal
// makes nothing wherever a link points.
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

enum class Under { kNothing, kLinkToMissing, kLinkToFile };

struct InPlaceCase {
  const char* name;
  Under under;
  bool refused;  // 80020 and status 1
};

const InPlaceCase kInPlaceCases[] = {
    {"nothing: made", Under::kNothing, false},
    {"a link to a missing file: refused", Under::kLinkToMissing, true},
    {"a link to an existing file: opened through", Under::kLinkToFile, false},
};

TEST(InPlace, WhatStandsUnderTheNameDecides) {
  for (const InPlaceCase& c : kInPlaceCases) {
    pt::Scratch s;
    const std::string rgn = s.path("db.rgn"), away = s.path("away.rgn");
    if (c.under == Under::kLinkToFile) s.write("away.rgn", "old");
    if (c.under != Under::kNothing) {
      ASSERT_EQ(symlink("away.rgn", rgn.c_str()), 0) << c.name;
    }
    if (c.refused) {
      EXPECT_EXIT(
          {
            set_error_handler(print_message);
            region_open_in_place(rgn);
          },
          testing::ExitedWithCode(1), "Can't create file: " + rgn + "\\[File exists\\]")
          << c.name;
      struct stat sb{};
      EXPECT_NE(lstat(away.c_str(), &sb), 0) << c.name << ": made where the link points";
      continue;
    }
    VqStream* region = region_open_in_place(rgn);
    ASSERT_NE(region, nullptr) << c.name;
    EXPECT_GE(vqio_fputs("new", region), 0) << c.name;
    EXPECT_EQ(vqio_fclose(region), 0) << c.name;
    struct stat sb{};
    ASSERT_EQ(lstat(rgn.c_str(), &sb), 0) << c.name;
    if (c.under == Under::kNothing) {
      EXPECT_TRUE(S_ISREG(sb.st_mode)) << c.name;
      EXPECT_EQ(pt::read_file(rgn), "new") << c.name;
    } else {
      EXPECT_TRUE(S_ISLNK(sb.st_mode)) << c.name << ": the link stays";
      EXPECT_EQ(pt::read_file(away), "new") << c.name;  // "r+": written from the start
    }
  }
}

// Written in place with seeks: a FIFO or a device under the name is refused
// by name with the error of a seek, never written into.
TEST(InPlace, NotARegularFileIsRefused) {
  const char* const kinds[] = {"fifo", "link to a device"};
  for (const char* kind : kinds) {
    pt::Scratch s;
    const std::string rgn = s.path("db.rgn");
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo(rgn.c_str(), 0600), 0) << kind;
    else
      ASSERT_EQ(symlink("/dev/null", rgn.c_str()), 0) << kind;
    EXPECT_EXIT(
        {
          set_error_handler(print_message);
          region_open_in_place(rgn);
        },
        testing::ExitedWithCode(1), "Can't open file: " + rgn + "\\[Illegal seek\\]")
        << kind;
  }
}

}  // namespace
