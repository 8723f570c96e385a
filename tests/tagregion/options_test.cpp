// Command line and region file names.
#include <cerrno>

#include "support.h"

namespace {

// One parse case: the arguments after the program name, the status region_options_parse must
// return (0 accepted, 1 usage error), and the region file name expected when it is 0.
struct Line {
  std::vector<std::string> args;
  int usage;
  std::string region;  // with cwd "/cwd"
};

TEST(Options, RegionFileNames) {
  // The region name comes from the -o name when one is given, else from the data dictionary name
  // with its ".dd" replaced, so "db.dd" gives "db.rgn". ".rgn" is added only once ("out.rgn" stays
  // "out.rgn"). With -f a relative name is joined to "/cwd": "sub/out" becomes "/cwd/sub/out.rgn".
  // A third positional argument, a missing tag file, "-merge" or a "-t" with no value gives status
  // 1.
  const std::vector<Line> cases = {
      {{"db.dd", "tags.txt"}, 0, "db.rgn"},
      {{"-D", "db.dd", "-t", "tags.txt"}, 0, "db.rgn"},
      {{"-D", "data", "-t", "t"}, 0, "data.rgn"},
      {{"db.dd", "t", "-o", "out"}, 0, "out.rgn"},
      {{"db.dd", "t", "-o", "out.rgn"}, 0, "out.rgn"},
      {{"db.dd", "t", "-f", "-o", "sub/out"}, 0, "/cwd/sub/out.rgn"},
      {{"db.dd", "t", "-f", "-o", "/abs/out"}, 0, "/abs/out.rgn"},
      {{"-f", "/x/db.dd", "t"}, 0, "/x/db.rgn"},
      {{"-f", "db.dd", "t"}, 0, "/cwd/db.rgn"},
      {{"-d", "-v2", "db.dd", "t", "-displayfmt"}, 0, "db.rgn"},
      {{"db.dd", "t", "third"}, 1, ""},
      {{"db.dd"}, 1, ""},
      {{"-merge", "db.dd", "t"}, 1, ""},
      {{"-D", "db.dd", "-t"}, 1, ""},
  };
  for (const Line& c : cases) {
    // argv[0] is the program name, so store[1] below is the first real argument, printed to tell
    // the failing case.
    std::vector<std::string> store = {"pellion"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // The pointers point into store's strings, so store must outlive the parse and must not grow
    // after this loop.
    for (std::string& a : store) argv.push_back(a.data());
    RegionRunOptions o;
    int usage = region_options_parse(static_cast<int>(argv.size()), argv.data(), &o);
    EXPECT_EQ(usage, c.usage) << store[1];
    if (usage == 0) {
      EXPECT_EQ(region_file_name(o, "/cwd"), c.region) << store[1];
    }
  }
}

TEST(Options, Flags) {
  std::vector<std::string> store = {"pellion", "-v2", "-meta", "m.xml", "-displayfmt", "sgml",
                                    "-sw", "pos", "db.dd", "t"};
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  RegionRunOptions o;
  ASSERT_EQ(region_options_parse(static_cast<int>(argv.size()), argv.data(), &o), 0);
  // "-v2" is expected to set both verbose and trace.
  EXPECT_TRUE(o.verbose && o.trace && o.meta && o.display_fmt && o.has_tagpos);
  EXPECT_EQ(o.meta_file, "m.xml");
  EXPECT_EQ(o.display_name, "sgml");
  EXPECT_EQ(o.tagpos_file, "pos");

  // A trailing "-meta" with no value after it is still accepted: meta is set but no meta file is
  // recorded.
  std::vector<std::string> bare = {"pellion", "db.dd", "t", "-meta"};
  argv.clear();
  for (std::string& a : bare) argv.push_back(a.data());
  RegionRunOptions m;
  ASSERT_EQ(region_options_parse(static_cast<int>(argv.size()), argv.data(), &m), 0);
  EXPECT_TRUE(m.meta);
  EXPECT_FALSE(m.has_meta_file);
}

// A failed write keeps the fixed "Out of disk space." and names after it
// the file written and the error given, whatever errno holds by then; the
// run ends with status 1 under pellion's printer.
TEST(Reports, WriteFailuresNameTheFileAndTheErrorOfTheFailedCall) {
  pt::start_io();
  struct Case {
    const char* file;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"tagint.7", ENOSPC, "Out of disk space. Writing 'tagint.7' failed: No space left on device\\."},
      {"db.rgn", EIO, "Out of disk space. Writing 'db.rgn' failed: Input/output error\\."},
      {"tagcounts.7", 0, "Out of disk space. Writing 'tagcounts.7' failed: the system gave no error\\."},
  };
  for (const Case& c : cases) {
    // EXPECT_EXIT runs the block in a child process, so the handler and errno set there stay in
    // the child.
    EXPECT_EXIT(
        {
          set_error_handler(print_message);
          errno = EACCES;  // a later call's error must not show
          region_write_failed(c.file, c.error);
        },
        testing::ExitedWithCode(1), c.text)
        << c.file;
  }
}

TEST(Options, RelativePaths) {
  EXPECT_EQ(path_is_relative("a/b"), 1);
  EXPECT_EQ(path_is_relative("/a"), 0);
  EXPECT_EQ(path_is_relative("\\a"), 0);
  EXPECT_EQ(path_is_relative("c:/a"), 0);
  EXPECT_EQ(path_is_relative("c:\\a"), 0);
  // A drive prefix counts as absolute only when a slash or backslash follows the colon, and only
  // after a letter, so "1:/a" is relative.
  EXPECT_EQ(path_is_relative("c:a"), 1);
  EXPECT_EQ(path_is_relative("1:/a"), 1);
}

}  // namespace
