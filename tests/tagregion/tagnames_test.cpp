// The tag name file: both forms, slots, limits and refusals.
#include "support.h"

namespace {

// Takes only the first count entries of names, because names can hold more than count: the
// tagged-form test below finds "img" there past a count of 2.
std::vector<std::string> rows(const TagNameList& l) {
  return std::vector<std::string>(l.names.begin(), l.names.begin() + l.count);
}

TEST(TagNames, PlainListTrimsAndSkipsEmptyLines) {
  pt::Scratch s;
  // The blank line and the line of only spaces are skipped, and " \t note \r" is trimmed to
  // "note", so a trailing carriage return is removed along with the blanks.
  TagNameLists l = pt::lists_from(s, "para\n\n \t note \r\n");
  EXPECT_EQ(rows(l.elements), (std::vector<std::string>{"para", "note"}));
  // Slots number the names in reading order from 0.
  EXPECT_EQ(l.elements.slots, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(l.elements.third, (std::vector<int32_t>{5, 5}));
  EXPECT_EQ(l.attributes.count, 0);
  EXPECT_EQ(l.tags.count, 0);
}

TEST(TagNames, TaggedFormSlotsAndTagOnlyNames) {
  pt::Scratch s;
  // The name and desc entries add nothing, and values are trimmed (" p " becomes "p"); the third
  // region's element entry does not appear among the elements.
  TagNameLists l = pt::lists_from(
      s,
      "<docs>\n"
      " <region><name>x</name><element> p </element><desc>d</desc><element>q</element></region>\n"
      " <region><att>id</att></region>\n"
      " <region><tag>q</tag><element>ignored</element><tag>img</tag></region>\n"
      "</docs>\n");
  EXPECT_EQ(rows(l.elements), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(rows(l.attributes), (std::vector<std::string>{"id"}));
  EXPECT_EQ(rows(l.tags), (std::vector<std::string>{"q", "img"}));
  EXPECT_EQ(l.attributes.slots, (std::vector<int32_t>{2}));
  // Slots run on across all three lists in reading order: p=0, q=1, id=2, then the tag entries q=3
  // and img=4.
  EXPECT_EQ(l.tags.slots, (std::vector<int32_t>{3, 4}));
  // q is an element (slot 1); img is scanned after the elements, E stays 2.
  EXPECT_EQ(l.tags.third, (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(l.elements.count, 2);
  // A tag-only name is also stored in the element list, past count, with its own slot 4. Names
  // that are already elements, such as q, are not stored a second time.
  EXPECT_EQ(l.elements.names, (std::vector<std::string>{"p", "q", "img"}));
  EXPECT_EQ(l.elements.slots, (std::vector<int32_t>{0, 1, 4}));
  EXPECT_EQ(l.elements.third, (std::vector<int32_t>{2, 2, 4}));
}

TEST(TagNames, ListFullWarnsOnceAndDropsTheRest) {
  pt::Scratch s;
  std::string text;
  // 256 lines give n0 to n255, two more than the 254 that are kept.
  for (int i = 0; i < 256; ++i) text += "n" + std::to_string(i) + "\n";
  ReportRecorder r;
  TagNameLists l = pt::lists_from(s, text);
  // Only n0 to n253 are kept, so the last kept name is n253.
  EXPECT_EQ(l.elements.count, 254);
  EXPECT_EQ(l.elements.names.back(), "n253");
  // Only the first warning of a run is given (another test may have had it).
  ASSERT_LE(r.reports().size(), 1u);
  if (!r.reports().empty()) {
    EXPECT_EQ(r.reports()[0].severity, 2);
    EXPECT_EQ(r.reports()[0].text, "80031: More than 254 regions defined. Remainder ignored.");
  }
}

// One file that region_load_tagnames must refuse, with the severity and exact report text expected
// for it.
struct Refusal {
  const char* what;
  std::string text;
  int severity;
  std::string report;
};

TEST(TagNames, RefusedFilesReportBeforeAnythingChanges) {
  pt::Scratch s;
  std::string many;
  // 200 elements and 55 attributes make 255 names, one over the limit. A plain list over the limit
  // is cut short with a warning, but this tagged file is refused with 80003.
  for (int i = 0; i < 200; ++i) many += "<region><element>e" + std::to_string(i) + "</element></region>";
  for (int i = 0; i < 55; ++i) many += "<region><att>a" + std::to_string(i) + "</att></region>";
  std::string path = s.path("names.txt");
  const std::vector<Refusal> cases = {
      {"unclosed region", "<region><element>a</element>\n", 9,
       "80002: Error in name file '" + path + "'.  Last tag processed correctly: 'None yet'"},
      {"entry that is no region", "<region><att>x</att></region><name>y</name>", 9,
       "80002: Error in name file '" + path + "'.  Last tag processed correctly: 'x'"},
      {"region without names", "<region><desc>d</desc></region>", 9,
       "80002: Error in name file '" + path + "'.  Last tag processed correctly: 'None yet'"},
      {"255 names in all", many, 9,
       "80003: Too many regions in name file '" + path + "': 255 names in all, at most 254."},
      {"element twice", "a\nb\na\n", 6,
       "80028: There is a duplicated tag definition in the tags file \"" + path + "\""},
      {"name with a delimiter", "<region><att>a/b</att></region>", 9,
       "80000: Can't define tags, status 9"},
      {"name over 256 bytes", std::string(257, 'n') + "\n", 9,
       "80000: Can't define tags, status 9"},
      {"tag-list name twice", "<region><element>a</element></region><region><tag>a</tag><tag>a</tag></region>", 6,
       "80028: There is a duplicated tag definition in the tags file \"" + path + "\""},
  };
  // Each case overwrites the same file, so the path in every expected report is the same. A fresh
  // recorder is used per case, so reports from one case do not carry into the next.
  for (const Refusal& c : cases) {
    s.write("names.txt", c.text);
    ReportRecorder r;
    TagNameLists l;
    region_load_tagnames(path.c_str(), &l);
    bool found = false;
    for (const RecordedReport& rep : r.reports())
      if (rep.severity == c.severity && rep.text == c.report) found = true;
    // On a failure, the first recorded report is printed next to the case name to show what was
    // given instead.
    EXPECT_TRUE(found) << c.what << (r.reports().empty() ? "" : ": " + r.reports()[0].text);
  }
}

TEST(TagNames, MissingFileIsAnOpenFailure) {
  pt::Scratch s;
  TagNameLists l;
  ReportRecorder r;
  // A file that does not exist makes the call return 1.
  EXPECT_EQ(region_load_tagnames(s.path("none").c_str(), &l), 1);
  // The tag name file is named (the printer adds the system error for
  // severity 16), not blamed on the data dictionary or the text.
  ASSERT_EQ(r.reports().size(), 1u);
  EXPECT_EQ(r.reports()[0].severity, 16);
  EXPECT_EQ(r.reports()[0].text, "80042: Can't open tag name file '" + s.path("none") + "'");
}

// Files that are read but are most likely not what the user meant: each
// gives one warning (severity 2) and the run goes on with what was read.
TEST(TagNames, LikelyMistakesWarnAndTheRunGoesOn) {
  pt::Scratch s;
  const std::string path = s.path("names.txt");
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> elements;
    std::vector<std::string> warnings;
  };
  // The end of each 80043 warning text, which comes after the quoted name.
  const std::string one_name = "' is taken as one element name; a plain list names one element a line.";
  const std::string nothing = "80044: Tag name file '" + path +
                              "' names no element, attribute or tag: the run records no region.";
  // Each case lists the element names expected and the warnings in the order they must be given.
  const std::vector<Case> cases = {
      {"a list on one line", "p div span\n", {"p div span"},
       {"80043: Tag name file '" + path + "', line 1: 'p div span" + one_name}},
      // Line numbers count empty lines; a tab inside a name counts as a
      // blank; blanks around a name are trimmed and are no mistake.
      {"names with a blank or tab on later lines", "  para \n\nnote x\n\ta\tb\t\n",
       {"para", "note x", "a\tb"},
       {"80043: Tag name file '" + path + "', line 3: 'note x" + one_name,
        "80043: Tag name file '" + path + "', line 4: 'a\tb" + one_name}},
      {"an empty file", "", {}, {nothing}},
      {"blank lines only", " \n\t\n\n", {}, {nothing}},
      {"a tagged file without regions", "<docs>\n</docs>\n", {}, {nothing}},
      {"a plain list", "p\ndiv\n", {"p", "div"}, {}},
  };
  for (const Case& c : cases) {
    s.write("names.txt", c.text);
    ReportRecorder r;
    TagNameLists l;
    // Every one of these files loads with a return of 0, even those that give a warning.
    EXPECT_EQ(region_load_tagnames(path.c_str(), &l), 0) << c.what;
    EXPECT_EQ(rows(l.elements), c.elements) << c.what;
    std::vector<std::string> got;
    for (const RecordedReport& rep : r.reports()) {
      // Every report here must be a warning of severity 2. The texts must then equal the expected
      // list in count and order.
      EXPECT_EQ(rep.severity, 2) << c.what;
      got.push_back(rep.text);
    }
    EXPECT_EQ(got, c.warnings) << c.what;
  }
}

}  // namespace
