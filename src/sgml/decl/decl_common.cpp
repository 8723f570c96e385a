// What every markup declaration reader shares: the prolog's parameter
// buffers, the reserved names in effect, the start and end of a
// declaration and the passing over of a declaration ended by an error.
#include <cctype>
#include <cstring>
#include <vector>

#include "sgml/lex/chclass.h"
#include "sgml/entities/entity.h"
#include "sgml/messages/message.h"
#include "sgml/decl/prolog.h"
#include "sgml/entities/settings.h"
#include "sgml/messages/trace.h"
#include "sgml/parser_state.h"

namespace {

// Two parameter buffers shared by all declaration readers, made once and grown on demand.
std::vector<unsigned char>& buffer_one() {
  static std::vector<unsigned char> b;
  return b;
}
std::vector<unsigned char>& buffer_two() {
  static std::vector<unsigned char> b;
  return b;
}

// Room for a literal of LITLEN characters whose escape pairs count two,
// and for a name of NAMELEN characters.
size_t wanted_size() {
  // With LITLEN 240 and NAMELEN 8, a literal needs 484 bytes and a name 12, so 484 bytes are kept.
  size_t lit = static_cast<size_t>(quantity(kLITLEN)) * 2 + 4;
  size_t name = static_cast<size_t>(quantity(kNAMELEN)) + 4;
  return lit > name ? lit : name;
}

unsigned char* sized(std::vector<unsigned char>& b) {
  // A buffer is only grown, never shrunk, and growing clears its contents.
  if (b.size() < wanted_size()) b.assign(wanted_size(), 0);
  return b.data();
}

}  // namespace

unsigned char* md_buffer() { return sized(buffer_one()); }
unsigned char* md_buffer2() { return sized(buffer_two()); }
// Reports 2 bytes less than each buffer holds.
int md_buffer_size() { return static_cast<int>(wanted_size()) - 2; }

// Matches the name, ignoring case, against the reserved names in effect. It returns the reference
// name at the same index, so a renamed keyword maps back to its reference form. Returns null when
// nothing matches.
const char* reserved_reference(const unsigned char* counted) {
  const auto& names = sgml_settings().reserved_names;
  const char* text = name_chars(counted);
  for (size_t i = 0; i < names.size() && i < kReservedNameCount; ++i) {
    const std::string& n = names[i];
    if (n.size() != std::strlen(text)) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k)
      same = std::toupper(static_cast<unsigned char>(n[k])) ==
             std::toupper(static_cast<unsigned char>(text[k]));
    if (same) return ReservedNames[i];
  }
  return nullptr;
}

bool keyword_is(const unsigned char* counted, const char* reference) {
  const char* r = reserved_reference(counted);
  return r != nullptr && std::strcmp(r, reference) == 0;
}

// Resets the per-declaration state. The entity level recorded here is what md_end compares
// against.
void md_begin(int keyword) {
  DeclarationContext& c = md_context();
  c.keyword = keyword;
  c.has_subject = false;
  c.subject.clear();
  c.parameters = 0;
  md_group_stopped = false;
  md_state.level = entity_stack.level;
}

void md_subject(const unsigned char* counted) {
  DeclarationContext& c = md_context();
  c.has_subject = true;
  c.subject = name_chars(counted);
}

int md_param(unsigned char* buffer, int fold) {
  return parse_md_param(buffer, fold, &pcb_litp, md_buffer_size());
}

void md_trace(int code, const char* step) {
  if (!trace_on.dcl) return;
  static const char* const kKeywords[] = {"ATTLIST", "DOCTYPE",  "ELEMENT", "ENTITY",
                                          "LINKTYPE", "LINK",    "NOTATION", "SGML",
                                          "SHORTREF", "USELINK", "USEMAP"};
  const DeclarationContext& d = md_context();
  const char* keyword = d.keyword >= 0 && d.keyword < kDeclKeywordCount ? kKeywords[d.keyword] : "";
  trace_md_param(keyword, d.has_subject ? d.subject.c_str() : nullptr, d.parameters,
                 static_cast<unsigned>(code), step);
}

// The ">" is taken only when MDC was read. The nesting check runs in either case.
void md_end(int code) {
  if (code == MD_MDC)
    lex_engine(&pcb_mdc);  // takes the ">"
  else
    md_error(P126_MDC_DELIMITER_EXPECTED, nullptr, nullptr);
  if (entity_stack.level != md_state.level)
    md_error(P37_ENTITY_NESTING_LEVEL_OUT_OF_SYNC, nullptr, nullptr);
}

// Reads on until MDC, which is consumed, or an invalid parameter. Groups are passed over whole. It
// uses the second buffer, so the first keeps what the caller read.
void md_skip(int code) {
  unsigned char* buffer = md_buffer2();
  for (;;) {
    switch (code) {
      case MD_MDC:
        lex_engine(&pcb_mdc);
        return;
      case MD_INVALID:
        return;
      case MD_GROUP:
        if (!md_skip_group()) return;
        break;
      default:
        break;
    }
    code = parse_md_param(buffer, 0, &pcb_litp, md_buffer_size());
  }
}

void md_terminate(int code, int n, const char* p1, const char* p2) {
  md_error(n, p1, p2);
  md_skip(code);
}

bool md_read_name(unsigned char* buffer, int fold, const char* step) {
  const int code = md_param(buffer, fold);
  md_trace(code, step);
  if (code == MD_NAME) return true;
  md_terminate(code, P120_PARAMETER_MUST_BE_NAME);
  return false;
}

// dst gets the character count plus 2, the characters (at most NAMELEN), then a zero byte.
void make_counted_name(const char* src, unsigned char* dst, int fold) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const int limit = quantity(kNAMELEN);
  const bool folding = fold && sgml_settings().namecase_general;
  int n = 0;
  // The first character is always taken, the rest while they are name
  // characters; a character that folds to no name class is dropped.
  for (int i = 0; s[i] != 0 && n < limit; ++i) {
    if (i > 0 && NameClass[s[i]] < kNameChar) break;
    unsigned char c = folding ? NameCase[s[i]] : s[i];
    if (folding && NameClass[c] == 0) continue;
    dst[1 + n++] = c;
  }
  dst[0] = static_cast<unsigned char>(n + 2);
  dst[1 + n] = 0;
}
