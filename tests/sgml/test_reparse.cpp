// Two parses in one process: what a parse made for itself is made again
// after the parser's reset, never read from the parse before (the asan
// build sees a read of a record the reset freed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sgml/parser_state.h"
#include "sgml/sgml.h"
#include "sgml_support.h"
#include "support/scratch.h"

namespace {

class Reparse : public ScratchDir {
 protected:
  void TearDown() override {
    parser_teardown();
    ScratchDir::TearDown();
  }
  // The start and end events of one parse of the file, each as "(" or ")",
  // the element's name and, after "/", the name of the type that the markup
  // producing the event named (the pseudo types for "<>" and "</>").
  std::vector<std::string> tag_events(const std::string& file) {
    parser_setup_bare();
    sgml_raise_limits();
    std::string list = file;
    list += '\0';
    list += '\0';
    std::vector<std::string> out;
    if (sgml_open_document(list.data()) != 0) return out;
    for (;;) {
      EventDataRecord data;
      EventTagRecord tag;
      const int code = sgml_next_event(&data, &tag);
      if (code == PARSE_END) break;
      if (code != PARSE_START_TAG && code != PARSE_END_TAG) continue;
      std::string line = code == PARSE_START_TAG ? "(" : ")";
      line += name_chars(tag.name);
      line += '/';
      line += tag.named != nullptr ? name_chars(tag.named->name) : "?";
      out.push_back(line);
    }
    CapacityReport report;
    sgml_end_capacity(&report);
    return out;
  }
};

TEST_F(Reparse, EmptyTagsNameTheirPseudoTypesInEachParse) {
  // D has content ANY: "<>" starts another D inside the current one (the
  // type of the current element), "</>" ends it, "</d>" the outer D.
  const std::string file = path("empty.sgm");
  write_file(file, "<!DOCTYPE d [<!ELEMENT d - - ANY>]><d><>x</></d>");
  const std::vector<std::string> want = {"(D/D", "(D/<>", ")D/</>", ")D/D"};
  EXPECT_EQ(tag_events(file), want);
  EXPECT_EQ(tag_events(file), want);  // after the reset
}

}  // namespace
