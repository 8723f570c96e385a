// The scan in stretches (the tests' build cuts a plain text into stretches
// of VQ_PELLION_STRETCH bytes): records and reports must be those of the
// one-pass scan, whatever the stretch size, also where a stretch's guessed
// start lies inside a token ("<" in a quoted value, a tag cut at the
// tokenizer's buffer size, a text run without "<" longer than the look for
// one).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support.h"
#include "support/same_sequence.h"

namespace {

// Slots: a 0, b 1, A-id 2, A-n 3, b-T 4, c-T 5.
const char* const kNames =
    "<region><element>a</element><element>b</element></region>\n"
    "<region><att>id</att><att>n</att></region>\n"
    "<region><tag>b</tag><tag>c</tag></region>\n";

// Sets VQ_PELLION_STRETCH for its lifetime (0: unset, the one-pass scan for
// every text of these tests), and VQ_PELLION_CHUNK to as many values as the
// stretch has bytes (0: unset, nothing of these texts spills).
struct Stretch {
  explicit Stretch(long bytes) {
    for (const char* variable : {"VQ_PELLION_STRETCH", "VQ_PELLION_CHUNK"}) {
      if (bytes > 0)
        setenv(variable, std::to_string(bytes).c_str(), 1);
      else
        unsetenv(variable);
    }
  }
  ~Stretch() {
    unsetenv("VQ_PELLION_STRETCH");
    unsetenv("VQ_PELLION_CHUNK");
  }
};

struct Result {
  std::vector<pt::Record> records;  // slot after slot
  std::string region;               // the region file laid out
  std::vector<std::string> reports;
};

Result scan(const pt::Scratch& s, const std::string& text, const TagNameLists& lists,
            long stretch) {
  Stretch cut(stretch);
  Result out;
  ReportRecorder r;
  out.records = pt::scan_plain(s, text, lists, 1);
  for (const RecordedReport& report : r.reports()) out.reports.push_back(report.text);
  out.region = pt::read_file(s.path("out.rgn"));
  return out;
}

// Guesses that fail, worked by hand (0-based pairs, both ends inclusive).
TEST(Stretches, AGuessInsideATokenIsScannedAgain) {
  pt::Scratch s;
  TagNameLists lists = pt::lists_from(s, kNames);
  struct Case {
    const char* what;
    std::string text;
    long stretch;
    std::vector<pt::Record> want;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      // The look from byte 6 finds the "<b>" inside the value; the first
      // stretch stops at 11, after the start tag of a.
      {"a tag inside a quoted value", "<a n=\"<b>\">z</a>", 6,
       {{0, 0}, {0, 15}, {3, 6}, {3, 8}}, {}},
      // A tag that reaches the tokenizer's buffer of 1024 bytes ends there
      // in error; the next token starts at 1024, inside the value, so the
      // "<b>" at 1010 is no tag, and the "<b>" at 1115 is.
      {"a tag longer than the tokenizer's buffer",
       "<a id=\"" + std::string(1003, 'v') + "<b>" + std::string(100, 'v') + "\"><b></b>", 1000,
       {{1, 1115}, {1, 1121}, {4, 1115}, {4, 1117}},
       {"80004: Mangled tag error at offset 1"}},
      // Text runs without "<" longer than the look for one: the guesses are
      // the nominal starts, inside the run.
      {"a long run without \"<\"", "<a>" + std::string(70000, 'x') + "</a><b></b>", 1000,
       {{0, 0}, {0, 70006}, {1, 70007}, {1, 70013}, {4, 70007}, {4, 70009}}, {}},
  };
  for (const Case& c : cases) {
    Result r = scan(s, c.text, lists, c.stretch);
    EXPECT_EQ(r.records, c.want) << c.what;
    EXPECT_EQ(r.reports, c.reports) << c.what;
    // The one-pass scan gives the same.
    EXPECT_EQ(scan(s, c.text, lists, 0).records, c.want) << c.what;
  }
}

// What a stretch cannot settle on its own, worked by hand (0-based pairs,
// both ends inclusive; a report's offset is the 1-based position of the
// end tag's "<"): an end tag closing an instance opened in an earlier
// stretch, instances held behind one still open, stray end tags reported
// in text order across stretches. Each text at several stretch sizes (the
// positions spilled as often), and in one pass.
TEST(Stretches, InstancesAcrossStretchBoundaries) {
  pt::Scratch s;
  TagNameLists lists = pt::lists_from(s, kNames);
  const std::string stray = "80009: Trying to pop unpushed tag ";
  struct Case {
    const char* what;
    std::string text;
    std::vector<pt::Record> want;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      // Outer a 0-14 holds inner a 3-9; sorted by start.
      {"an end tag closes an instance of an earlier stretch", "<a><a></a>x</a>",
       {{0, 0}, {0, 14}, {0, 3}, {0, 9}}, {}},
      // Outer a 0-23; the inner a 13-19 lies whole in a stretch of 10 bytes
      // and waits behind the outer one.
      {"a whole instance inside one held from an earlier stretch",
       "<a>" + std::string(10, 'x') + "<a></a></a>", {{0, 0}, {0, 23}, {0, 13}, {0, 19}}, {}},
      // The outer a at 0 never closes: the closed 4-11 and 13-19 behind it
      // are written at the end, the outer one dropped.
      {"instances held behind one never closed", "<a>x<a>y</a>z<a></a>",
       {{0, 4}, {0, 11}, {0, 13}, {0, 19}}, {}},
      // a 3-9 inside b 0-13 (start tag 0-2); the a opened at 14 is dropped.
      {"closed instances of two slots, one left open", "<b><a></a></b><a>",
       {{0, 3}, {0, 9}, {1, 0}, {1, 13}, {4, 0}, {4, 2}}, {}},
      // a 4-10; the end tags at 0, 11 and 15 have nothing to close.
      {"stray end tags in text order", "</b><a></a></a></b>",
       {{0, 4}, {0, 10}},
       {stray + "b, input offset 1 stack: ", stray + "a, input offset 12 stack: ",
        stray + "b, input offset 16 stack: "}},
  };
  for (const Case& c : cases) {
    for (long stretch : {0L, 1L, 2L, 3L, 5L, 10L}) {
      Result r = scan(s, c.text, lists, stretch);
      EXPECT_EQ(r.records, c.want) << c.what << ", stretch " << stretch;
      EXPECT_EQ(r.reports, c.reports) << c.what << ", stretch " << stretch;
    }
  }
}

// Random texts with tags, values holding delimiters, mangled and stray
// tags: the one-pass scan and the scan in stretches of several sizes give
// the same records, the same region file and the same reports,
// in the same order.
TEST(Stretches, RandomTextsMatchTheOnePassScan) {
  pt::Scratch s;
  TagNameLists lists = pt::lists_from(s, kNames);
  static const char* const kPieces[] = {
      "<a>", "</a>", "<b>", "</b>", "<c>", "</c>", "<d>", "</d>", "<a id=\"x<y>\">",
      "<b n=1 id=\"\">", "<a id=v,w n=\"/>\">", "<a <b>", "</a </b>", "<>", "</>", "<a\n>",
      "<b id=\"", "\"", "x", "yz ", "\n", "=", "<", ">", "/", "\xff",
  };
  size_t records = 0, reports = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    pt::Random r{seed};
    std::string text;
    const int pieces = 20 + static_cast<int>(r.next(600));
    for (int i = 0; i < pieces; ++i) text += kPieces[r.next(sizeof kPieces / sizeof *kPieces)];
    Result one = scan(s, text, lists, 0);
    records += one.records.size();
    reports += one.reports.size();
    for (long stretch : {1L, 3L, 13L, 64L}) {
      Result cut = scan(s, text, lists, stretch);
      EXPECT_EQ(cut.records, one.records)
          << "seed " << seed << " stretch " << stretch;
      EXPECT_PRED_FORMAT2(same_sequence, cut.region, one.region) << "seed " << seed << " stretch " << stretch;
      EXPECT_EQ(cut.reports, one.reports) << "seed " << seed << " stretch " << stretch;
    }
  }
  EXPECT_GT(records, 1500u);  // the texts are not trivial
  EXPECT_GT(reports, 150u);
}

// A read of the text that fails is no end of the text: the scan fails
// with the system error instead of giving the records of the part before
// it. The descriptor under the stream is open for writing only, so that
// every read of the text fails (EBADF); a directory read as the text fails
// the one-pass scan (EISDIR).
TEST(Stretches, AFailedReadFailsTheScan) {
  pt::Scratch s;
  TagNameLists lists = pt::lists_from(s, kNames);
  const std::string path = s.write("text.sgm", "<a>xx</a><b>yy</b><a>zz</a>");
  {
    Stretch cut(4);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    TagText text{};
    text.kind = 1;
    text.plain = vqio_fdopen(fd, "r");
    ASSERT_NE(text.plain, nullptr);
    std::string out_path = s.path("tagint");
    VqStream* out = vqio_fopen(out_path.c_str(), "w");
    tag_stacks_reset(&lists, out, nullptr);
    errno = 0;
    EXPECT_EQ(tag_scan_plain_stretches(&text, &lists, "names.txt", 0), -1);
    EXPECT_EQ(errno, EBADF);
    vqio_fclose(out);
    tag_text_close(&text);
  }
  {
    ReportRecorder r;
    FileInfo info{};
    const std::string dir = s.dir;
    info.sys_name = const_cast<char*>(dir.c_str());
    info.major = info.minor = -1;
    VqStream* out = vqio_fopen(s.path("tagint").c_str(), "w");
    EXPECT_EQ(md_find("names.txt", &lists, &info, 1, "db.dd", 0, out), 1);
    vqio_fclose(out);
    ASSERT_EQ(r.reports().size(), 1u);
    EXPECT_EQ(r.reports()[0].text, "40006: Cannot read the text files of data dictionary 'db.dd'.");
  }
}

}  // namespace
