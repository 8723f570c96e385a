// Named catalogue messages: the names the generator makes from the message
// table, and a check of src/ that no call site gives a message as a bare
// number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "msg/msg.h"

namespace {

// Names worked out by hand from the texts: conversions ("%s", "%-25s",
// "%.0f", "%ld") and the articles are left out, a clause keeps six words,
// and messages whose first clauses give the same words take their next
// clause too. 150005 has no compiled-in text on purpose and is named too.
static_assert(M40000_BAD_ARGS == 40000);              // "%s: Bad args."
static_assert(M10002_CAN_T_HANDLE_TAGS == 10002);     // "%s:  Can't handle %s tags."
static_assert(M220014_BUILT_REGION_COUNT == 220014);  // "built (%s) region (%-25s count=%6d)"
static_assert(M220002_CHECKING_TOTAL_SIZE_K_AND_TIME == 220002);
static_assert(M60050_RUN_PROCESS_ENDED_DURING_ITS_COMMIT_ITS_NEW_FILES_WERE_PUT_IN == 60050);
static_assert(M60051_RUN_PROCESS_ENDED_DURING_ITS_COMMIT_ITS_OLD_FILES_WERE_PUT_BACK == 60051);
static_assert(M150005_NO_TEXT_RANGE_RUNS_BACKWARDS == 150005);

// Calls that take a message number, and the position of that argument.
struct MessageArgument {
  const char* callee;
  size_t index;
};
constexpr MessageArgument kMessageArguments[] = {
    {"GetMsgNumText", 0}, {"GetMsgText", 0},     {"msg_report", 1},     {"failed", 1},
    {"close_written", 2}, {"meta_documents", 0}, {"open_pass_file", 2}, {"report", 0},
};

struct Finding {
  int line;
  long number;
  bool operator==(const Finding&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Finding& f) {
  return os << "line " << f.line << ": " << f.number;
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with comments, string literals and character literals blanked
// (newlines and quotes kept), so that offsets and lines stay the same.
std::string code_only(const std::string& text) {
  std::string out = text;
  const size_t n = text.size();
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  for (size_t i = 0; i < n;) {
    if (text.compare(i, 2, "//") == 0) {
      size_t end = text.find('\n', i);
      if (end == std::string::npos) end = n;
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !is_word(text[i - 1]))) {
      const size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      size_t end = text.find(close, open);
      end = end == std::string::npos ? n : end + close.size();
      blank(i + 2, end - 1);
      i = end;
    } else if (text[i] == '"' ||
               (text[i] == '\'' &&
                !(i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))))) {
      // A quote after a digit separates the digits of a number.
      const char quote = text[i];
      size_t j = i + 1;
      while (j < n && text[j] != quote && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

int line_of(const std::string& text, size_t pos) {
  return 1 +
         static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
}

size_t skip_blanks(const std::string& code, size_t i) {
  while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
  return i;
}

// Decimal literals of 1000 or more in code[from, to) (message numbers; small
// constants such as the -1 of GetMsgText(-1) or a 3 in a condition are not).
void bare_numbers(const std::string& code, size_t from, size_t to, std::vector<Finding>* out) {
  for (size_t i = from; i < to;) {
    if (!is_word(code[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < to && (is_word(code[end]) || code[end] == '.')) ++end;
    const bool after_point = i > 0 && code[i - 1] == '.';
    std::string token = code.substr(i, end - i);
    while (!token.empty() && std::strchr("uUlL", token.back()) != nullptr) token.pop_back();
    if (!after_point && token.size() >= 4 && token[0] != '0' &&
        token.find_first_not_of("0123456789") == std::string::npos)
      out->push_back({line_of(code, i), std::stol(token)});
    i = end;
  }
}

// The end of the expression that begins at from: the first ',', ';' or
// closing bracket outside brackets.
size_t expression_end(const std::string& code, size_t from) {
  int depth = 0;
  for (size_t i = from; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth-- == 0) return i;
    } else if ((c == ',' || c == ';') && depth == 0) {
      return i;
    }
  }
  return code.size();
}

// The numbers after a call's opening parenthesis at open, in the argument
// that takes a message number.
void message_argument(const std::string& code, size_t open, size_t index,
                      std::vector<Finding>* out) {
  size_t arg = open + 1;
  for (size_t k = 0; k < index; ++k) {
    arg = expression_end(code, arg);
    if (arg >= code.size() || code[arg] != ',') return;
    ++arg;
  }
  bare_numbers(code, arg, expression_end(code, arg), out);
}

// Whether the row {"text", N} that begins at open belongs to a table whose
// record has a message field (declared in the 400 characters before it).
bool message_table_row(const std::string& code, size_t open, size_t* end) {
  size_t i = skip_blanks(code, open + 1);
  if (i >= code.size() || code[i] != '"') return false;
  const size_t close = code.find_first_of("\"\n", i + 1);
  if (close == std::string::npos || code[close] != '"') return false;
  i = skip_blanks(code, close + 1);
  if (i >= code.size() || code[i] != ',') return false;
  i = skip_blanks(code, i + 1);
  const size_t digits = i;
  while (i < code.size() && std::isdigit(static_cast<unsigned char>(code[i]))) ++i;
  if (i == digits) return false;
  i = skip_blanks(code, i);
  if (i >= code.size() || code[i] != '}') return false;
  *end = i;
  static const std::regex message_field(R"(\b(long|int|int32_t|CatalogueMessage)\s+message\s*;)");
  const size_t from = open > 400 ? open - 400 : 0;
  return std::regex_search(code.substr(from, open - from), message_field);
}

// The message numbers a source text gives as bare numbers: in an argument
// that takes a message number, on the right of an assignment to a message
// variable or enumerator, or as the number of a {"text", N} row of a table
// whose record has a message field.
std::vector<Finding> bare_message_numbers(const std::string& text) {
  const std::string code = code_only(text);
  std::vector<Finding> found;
  for (size_t i = 0; i < code.size();) {
    if (code[i] == '{') {
      size_t end = 0;
      if (message_table_row(code, i, &end)) bare_numbers(code, i, end, &found);
      ++i;
      continue;
    }
    if (!is_word(code[i]) || std::isdigit(static_cast<unsigned char>(code[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < code.size() && is_word(code[end])) ++end;
    const std::string name = code.substr(i, end - i);
    const size_t next = skip_blanks(code, end);
    i = end;
    if (next >= code.size()) break;
    if (code[next] == '(') {
      for (const MessageArgument& m : kMessageArguments)
        if (name == m.callee) message_argument(code, next, m.index, &found);
    } else if (code[next] == '=' && (next + 1 >= code.size() || code[next + 1] != '=') &&
               (name == "message" || name == "failed" || name.find("_MSG_") != std::string::npos)) {
      bare_numbers(code, next + 1, expression_end(code, next + 1), &found);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return found;
}

TEST(MessageNames, CheckFindsEveryShapeOfBareMessageNumber) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<Finding> expected;
  };
  const Case cases[] = {
      {"report", "vq_report(9, GetMsgNumText(60055), name);", {{1, 60055}}},
      {"named", "vq_report(9, GetMsgNumText(M60055_JOURNAL_CAN_BE), name);", {}},
      {"release", "GetMsgText(-1);", {}},
      {"bare text", "const char* t = GetMsgText(220011);", {{1, 220011}}},
      {"comment and string",
       "// GetMsgNumText(60055)\n/* GetMsgNumText(60056) */ puts(\"GetMsgNumText(60011)\");",
       {}},
      {"raw string", "puts(R\"x(GetMsgNumText(60055))x\");", {}},
      {"quote character", "c = '\"'; GetMsgNumText(60055);", {{1, 60055}}},
      {"ternary",
       "return failed(st, s.is_dd ? 60011 : 60006, s.target);",
       {{1, 60011}, {1, 60006}}},
      {"small numbers in a condition",
       "GetMsgNumText(c == 3 ? M220008_RECORD : M220007_FINISHED);",
       {}},
      {"over lines", "vq_report(9,\n  GetMsgNumText(\n    60055),\n  name);", {{3, 60055}}},
      {"only the message argument",
       "msg_report(2, 80031, 1024);\nmsg_report(9, M80003_X, 40000);",
       {{1, 80031}}},
      {"severity expression", "msg_report(f(a, b), 80000, 9);", {{1, 80000}}},
      {"other callers",
       "x.report(60013, n);\nopen_pass_file(p, &h, 60006);\n"
       "close_written(s, ok, 75010, n);\nmeta_documents(60005, f);",
       {{1, 60013}, {2, 60006}, {3, 75010}, {4, 60005}}},
      {"not a message argument", "char buf[4096]; write_all(fd, buf, 4096); report(x, 60013);", {}},
      {"assignments",
       "const long message = r ? 200061 : 200062;\nfailed = 75019, name = 75021;",
       {{1, 200061}, {1, 200062}, {2, 75019}}},
      {"comparison is no assignment", "if (message == 60005) {}", {}},
      {"suffixed literal", "GetMsgNumText(60055L);", {{1, 60055}}},
      {"enumerator", "enum { FRGAC_MSG_SHORT = 50001, FRGAC_SIZE = 50002 };", {{1, 50001}}},
      {"table with a message field",
       "struct { const char* ext; long message; } files[] = {{\".fmp\", 75005}};",
       {{1, 75005}}},
      {"table without one", "struct { const char* name; int size; } t[] = {{\"a\", 4096}};", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bare_message_numbers(c.text), c.expected) << c.what;
  }
}

// Every message in src/ outside the message table is given by its name.
TEST(MessageNames, NoBareMessageNumberInSources) {
  namespace fs = std::filesystem;
  const fs::path src = fs::path(VQ_FIXTURES) / ".." / ".." / "src";
  ASSERT_TRUE(fs::is_directory(src / "msg"));
  size_t files = 0;
  std::string report;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    const fs::path rel = fs::relative(e.path(), src);
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ++files;
    for (const Finding& f : bare_message_numbers(text.str()))
      report += "src/" + rel.string() + ":" + std::to_string(f.line) + ": message " +
                std::to_string(f.number) + " given as a bare number; use its name\n";
  }
  EXPECT_GT(files, 100u);
  EXPECT_EQ(report, "");
}

}  // namespace
