// The SGML declaration in process: its settings reach the lexical tables,
// damaged declarations end with P161, long names are cut.
#include <gtest/gtest.h>

#include <string>

#include "sgml/lex/chclass.h"
#include "sgml/entities/entity.h"
#include "sgml/lex/lex.h"
#include "sgml/messages/message.h"
#include "sgml/entities/settings.h"
#include "sgml/parser_state.h"
#include "sgml/sgmldecl/sgmldecl.h"
#include "sgml/entities/tables.h"
#include "sgml_support.h"

namespace {

// A declaration that goes through every section of an explicit concrete
// syntax, with a comment and both kinds of literal.
const char kDeclaration[] =
    "<!SGML \"ISO 8879:1986\" -- a comment --\n"
    "CHARSET BASESET \"-//A//CHARSET B//ESC 2/13 4/1\"\n"
    "DESCSET 0 9 UNUSED 9 2 9 11 2 UNUSED 13 1 13 14 18 UNUSED 32 95 32 127 1 UNUSED\n"
    "CAPACITY SGMLREF TOTALCAP 99000000 SCOPE DOCUMENT\n"
    "SYNTAX SHUNCHAR CONTROLS 0 127 BASESET '-//A//CHARSET B//ESC 2/13 4/1' DESCSET 0 256 0\n"
    "FUNCTION RE 13 RS 10 SPACE 32 TAB SEPCHAR 9\n"
    "NAMING LCNMSTRT \"\" UCNMSTRT \"\" LCNMCHAR \"-.\" UCNMCHAR '-.'\n"
    "NAMECASE GENERAL YES ENTITY NO DELIM GENERAL SGMLREF SHORTREF SGMLREF\n"
    "NAMES SGMLREF ELEMENT ELEM QUANTITY SGMLREF LITLEN 2000\n"
    "FEATURES MINIMIZE DATATAG NO OMITTAG YES RANK NO SHORTTAG YES\n"
    "LINK SIMPLE NO IMPLICIT NO EXPLICIT NO OTHER CONCUR NO SUBDOC NO FORMAL YES\n"
    "APPINFO \"app\">";

class SgmlDeclaration : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    reset();
  }
  // The parser as at program start.
  static void reset() {
    SwitchRecord sw;
    sw.program_name = nullptr;
    parser_setup(sw);
  }
  void TearDown() override {
    parser_teardown();
    ScratchDir::TearDown();
  }
  // Opens text as the document entity (in the file of that name), raises
  // the limits and reads "<!SGML".
  void open(const std::string& text, const std::string& file_name = "doc.sgml") {
    std::string file = path(file_name.c_str());
    write_file(file, text);
    std::string list = file + std::string(2, '\0');
    ASSERT_EQ(entity_open_document(list.data()), 0);
    sgml_raise_limits();
    pcb_reset(&pcb_pro);
    ASSERT_EQ(lex_engine(&pcb_pro), PRO_DECLARATION);
    unsigned char name[256];
    parse_name(name, 1);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(name + 1)), "SGML");
  }
  void expect_whole_declaration_in_effect();
  // The next name after the declaration, read through the SD block.
  std::string next_name() {
    pcb_reset(&pcb_sd);
    if (lex_engine(&pcb_sd) != SDC_NAME) return "";
    unsigned char name[256];
    parse_name(name, 0);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0] - 2);
  }
};

TEST_F(SgmlDeclaration, FullDeclarationTakesEffect) {
  open(std::string(kDeclaration) + " rest");
  std::string err = stderr_of(dir_, [] { EXPECT_EQ(sgml_declaration(), 1); });
  EXPECT_EQ(err, "");
  expect_whole_declaration_in_effect();
}

// What kDeclaration, read whole and followed by " rest", leaves.
void SgmlDeclaration::expect_whole_declaration_in_effect() {
  EXPECT_EQ(error_count(), 0);
  EXPECT_STREQ(token_buffer().data(), "app");
  const SgmlSettings& s = sgml_settings();
  EXPECT_EQ(s.capacities[kTOTALCAP].limit, 99000000);
  EXPECT_EQ(s.capacities[kENTCAP].limit, 35000);
  EXPECT_EQ(quantity(kLITLEN), 2000);
  EXPECT_EQ(token_buffer().size(), 2000u + 960u + 1u);
  EXPECT_EQ(s.subdoc, 0);
  EXPECT_EQ(s.reserved_names[8], "ELEM");
  EXPECT_EQ(s.replaced_names[8], "ELEMENT");
  // 128 to 255 were not described: UNUSED, so non-SGML in every table.
  EXPECT_TRUE(s.char_flags[200] & kCharNonSgml);
  EXPECT_EQ(ContentClass[200], kNonSgmlClass);
  EXPECT_EQ(next_name(), "rest");
}

TEST_F(SgmlDeclaration, AddedNameCharacterReadsInNames) {
  std::string text = kDeclaration;
  text.replace(text.find("127 1 UNUSED"), 12, "127 1 UNUSED 128 128 128");
  text.replace(text.find("LCNMCHAR \"-.\""), 13, "LCNMCHAR \"-.&#183;\"");
  text.replace(text.find("UCNMCHAR '-.'"), 13, "UCNMCHAR '-.&#183;'");
  open(text + " A\xb7" "B ");
  std::string err = stderr_of(dir_, [] { sgml_declaration(); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(NameClass[183], kNameChar);
  EXPECT_EQ(ContentClass[183], ContentClass['.']);
  EXPECT_TRUE(sgml_settings().char_flags[183] & kCharSignificant);
  EXPECT_EQ(next_name(), "A\xb7" "B");
}

TEST_F(SgmlDeclaration, ShorttagNoMakesEmptyTagsData) {
  std::string text = kDeclaration;
  text.replace(text.find("SHORTTAG YES"), 12, "SHORTTAG NO");
  open(text + "<>x</>y");
  EXPECT_EQ(stderr_of(dir_, [] { sgml_declaration(); }), "");
  EXPECT_EQ(sgml_settings().shorttag, 0);
  pcb_reset(&pcb_conm);
  for (int steps = 0; steps < 100; ++steps) {
    int code = lex_engine(&pcb_conm);
    ASSERT_NE(code, CON_EMPTY_END_TAG);
    ASSERT_NE(code, CON_EMPTY_START_TAG);
    if (code == LEX_END_OF_INPUT) break;
    if (code == CON_DATA_END) lex_step_back(1);
  }
}

TEST_F(SgmlDeclaration, LongReplacementNameIsCut) {
  std::string text = kDeclaration;
  text.replace(text.find("ELEM "), 4, std::string(300, 'Q'));
  open(text);
  std::string err = stderr_of(dir_, [] { sgml_declaration(); });
  EXPECT_NE(err.find("\n"), std::string::npos);
  EXPECT_EQ(sgml_settings().reserved_names[8], std::string(80, 'Q'));
}

// Cut at every byte after "<!SGML": the end of the input inside the
// declaration ends the run with P161 as its last message, whatever was
// being read. The fatal end throws here in place of the exit; after each
// one the parser is reset and the whole declaration read again, which must
// take effect as on a fresh parser (the reset leaves nothing of the cut
// run behind; the sanitizer build also checks that nothing leaks).
TEST_F(SgmlDeclaration, CutAtEveryByteEndsWithP161) {
  const std::string whole = kDeclaration;
  const std::string last = "Document ended invalidly within SGML declaration\n";
  FatalEndThrows fatal_end_throws;
  // Every file is new: rewriting one file over and over costs a flush to
  // the disk at each close on some file systems.
  for (size_t cut = 6; cut < whole.size(); ++cut) {
    const std::string n = std::to_string(cut);
    open(whole.substr(0, cut), "cut" + n + ".sgml");
    bool ended = false;
    std::string err = descriptor_output_of(2, dir_, ("cut" + n + ".err").c_str(), [&] {
      try {
        sgml_declaration();
      } catch (const ParserFatalEnd&) {
        ended = true;
      }
    });
    EXPECT_TRUE(ended) << "cut at " << cut;
    EXPECT_TRUE(err.size() >= last.size() && err.compare(err.size() - last.size(), last.size(), last) == 0)
        << "cut at " << cut << ":\n" << err;
    reset();
    open(whole + " rest", "whole" + n + ".sgml");
    err = descriptor_output_of(2, dir_, ("whole" + n + ".err").c_str(),
                               [] { EXPECT_EQ(sgml_declaration(), 1); });
    EXPECT_EQ(err, "") << "after the cut at " << cut;
    expect_whole_declaration_in_effect();
    reset();
  }
}

}  // namespace
