// Trace switches, their summary lines and the printers of the events that
// need no parser records.
#include "sgml/messages/trace.h"

#include <cstring>

#include "io/vqio.h"
#include "sgml/parser_state.h"
#include "sgml/switches.h"


// Each call sets all nine switches afresh, so a switch whose letter is absent from this call goes
// off. The lambda yields 1 or 0 rather than a bool, so each field holds exactly one of those
// values. For example, "ae" gives att=1 and ent=1 with the other seven at 0, and null letters give
// all zeros.
void trace_switches(const char* letters) {
  auto has = [letters](char c) -> int32_t {
    return letters != nullptr && std::strchr(letters, c) != nullptr ? 1 : 0;
  };
  trace_on.state = has('t');
  trace_on.att = has('a');
  trace_on.con = has('c');
  trace_on.dcl = has('d');
  trace_on.ent = has('e');
  trace_on.grp = has('g');
  trace_on.id = has('i');
  trace_on.ms = has('m');
  trace_on.dcn = has('n');
}

// The switches set here stay in force until trace_set overwrites every one of them.
void trace_pro() {
  trace_switches(sgml_switches().prolog_trace);
  const TraceSwitches& t = trace_on;
  // This test leaves out con and id, so prolog letters such as "ci" turn those switches on without
  // printing a TRACEPRO line.
  if (t.state || t.att || t.dcl || t.ent || t.grp || t.ms || t.dcn) {
    vqio_fprintf(vqio_stderr, "TRACEPRO: state=%d; att=%d; dcl=%d; ent=%d; grp=%d; ms=%d; dcn=%d.\n",
                 t.state, t.att, t.dcl, t.ent, t.grp, t.ms, t.dcn);
  }
}

// Every switch is rewritten from the instance letters, so nothing chosen by the prolog letters
// survives this call.
void trace_set() {
  trace_switches(sgml_switches().instance_trace);
  const TraceSwitches& t = trace_on;
  if (t.state || t.att || t.con || t.dcl || t.ent || t.grp || t.id || t.ms || t.dcn) {
    vqio_fprintf(vqio_stderr,
                 "TRACESET: state=%d;att=%d;con=%d;dcl=%d;ent=%d;grp=%d;id=%d;ms=%d;dcn=%d.\n",
                 t.state, t.att, t.con, t.dcl, t.ent, t.grp, t.id, t.ms, t.dcn);
  }
}

// The result points into one static buffer, so a second call overwrites the text returned by the
// first. Each printer here calls it at most once per line for that reason.
const char* trace_char(int c) {
  static char buffer[8];
  // Masking folds a negative char into 0 to 255. For example, -1 becomes 255 and prints as "\377",
  // which is four characters plus the terminator and fits the eight-byte buffer.
  c &= 0xff;
  if (c >= 32 && c <= 126) {
    buffer[0] = static_cast<char>(c);
    buffer[1] = '\0';
  } else {
    vqio_sprintf(buffer, "\\%03o", static_cast<unsigned>(c));
  }
  return buffer;
}

void trace_lex_step(const char* label, unsigned state, unsigned cls, unsigned action,
                    unsigned next, int c, const char* entity, int line, int column, int offset) {
  // The character appears twice: once in printable or octal form and once as its masked decimal
  // code in brackets.
  vqio_fprintf(vqio_stderr, "%-8s %2u-%2u-%2u-%2u from %s [%3d] in %s, %d:%d[%d].\n", label,
               state, cls, action, next, trace_char(c), c & 0xff, entity, line, column, offset);
}

void trace_token(int cls, int action, int c, const char* entity, int line, int column) {
  vqio_fprintf(vqio_stderr, "TOKEN    %2d-%2d       from %s [%3d] in %s, %d:%d.\n", cls, action,
               trace_char(c), c & 0xff, entity, line, column);
}

void trace_driver_step(int step, int a, int b, int c, int d, int conactsw, int conact) {
  vqio_fprintf(vqio_stderr, "SGML%02d   %2d-%2d-%2d-%2d in main driver; conactsw=%d; conact=%d.\n",
               step, a, b, c, d, conactsw, conact);
}

void trace_attr_value(const char* label, int state, int cls, int action, int next,
                      const void* at, unsigned declared, int tokens,
                      const unsigned char* value, int length) {
  // This fprintf ends with ": " and no newline, so the value and the newline written below
  // complete the same line.
  vqio_fprintf(vqio_stderr, "%-8s %2d-%2d-%2d-%2d at %p, atype=%02x, tokencnt=%d: ", label, state,
               cls, action, next, at, declared, tokens);
  // The value is written by byte count, so it needs no terminator. A length of zero or below
  // writes nothing before the newline.
  if (length > 0) vqio_fwrite(value, 1, static_cast<size_t>(length), vqio_stderr);
  vqio_fputs("\n", vqio_stderr);
}

void trace_md_param(const char* keyword, const char* subject, int token, unsigned type,
                    const char* text) {
  vqio_fprintf(vqio_stderr, "MDPARM   %-8s for %-8s, token %02d, type %02u, %s.\n", keyword,
               subject != nullptr ? subject : "[NONE]", token, type, text);
}

void trace_etd(const void* etd, const char* name, unsigned flags, const void* model,
               unsigned content, const void* minus, const void* plus, const void* attributes,
               const char* map) {
  vqio_fprintf(vqio_stderr, "ETD      etd=%p %s min=%02x cmod=%p ttype=%02x mex=%p, pex=%p, ", etd,
               name, flags, model, content, minus, plus);
  vqio_fprintf(vqio_stderr, "adl=%p, srm=%s.\n", attributes, map);
}

void trace_adlist(const void* list, int members, int attributes) {
  // Only a count of exactly 1 takes the singular ending. For example, 1 and 3 print as "1 member;
  // 3 attributes".
  vqio_fprintf(vqio_stderr, "ADLIST   %p %d membe%s; %d attribut%s\n", list, members,
               members == 1 ? "r" : "rs", attributes, attributes == 1 ? "e" : "es");
}

void trace_adlist_entry(bool member, const void* entry, const char* name, unsigned declared,
                        unsigned flags, int count, int normalized, const void* value,
                        const void* record, const char* value_text) {
  // Group tokens (member true) are indented four spaces and attributes ten. Only attributes get a
  // second line, so value_text is never read for a member.
  vqio_fprintf(vqio_stderr,
               member ? "    %p %-8s %02x %02x %2d %2d %p %p\n"
                      : "          %p %-8s %02x %02x %2d %2d %p %p\n",
               entry, name, declared, flags, count, normalized, value, record);
  if (!member) vqio_fprintf(vqio_stderr, "          %s\n", value_text);
}

void trace_esn(const char* name, const char* type, const char* system_id) {
  // A null system identifier prints as nothing after "System ID is", not as a placeholder.
  vqio_fprintf(vqio_stderr, "ESN      Entity name is %s; entity type is %s.\n", name, type);
  vqio_fprintf(vqio_stderr, "         System ID is %s\n", system_id != nullptr ? system_id : "");
}

void trace_dcn(const void* notation, const void* attributes, const char* name,
               const char* identifier) {
  vqio_fprintf(vqio_stderr, "DCN      dcn=%p; adl=%p; notation is %s=>%s\n", notation, attributes,
               name, identifier != nullptr ? identifier : "[UNDEFINED]");
}

void trace_marked_section(int kind, int status, int began, int level, int msp) {
  // kind is printed with %c, so it is taken as a character code and becomes the letter after "MS".
  vqio_fprintf(vqio_stderr, "MS%c      %2d                 %s nesting level %d (msp %d).\n", kind,
               status, began ? "began" : "resumed", level, msp);
}

void trace_stack(const char* name, int depth, unsigned flags, int net_count, const char* map) {
  // This call leaves the line open; the srm part and the newline come from the next call, so the
  // two must stay together and in this order.
  vqio_fprintf(vqio_stderr, "STACK    %s begun; stack depth %d; tflag=%02x; etictr=%d", name, depth,
               flags, net_count);
  vqio_fprintf(vqio_stderr, " srm=%s.\n", map);
}

void trace_destack(const char* name, unsigned ended_flags, const char* resumed, int depth,
                   unsigned flags, int net_count, const char* map) {
  vqio_fprintf(vqio_stderr,
               "DESTACK  %s ended; otflag=%02x; %s resumed; depth=%d; tflag=%02x; etictr=%d", name,
               ended_flags, resumed, depth, flags, net_count);
  vqio_fprintf(vqio_stderr, " srm=%s.\n", map);
}

void trace_content(int implied_ends, int start_tag, int token, const char* name, int result,
                   int content_reference, int status) {
  vqio_fprintf(vqio_stderr, "CONTENT  etagimct=%d dostag=%d datarc=%d pname=%s action=%d ",
               implied_ends, start_tag, token, name, result);
  vqio_fprintf(vqio_stderr, "conrefsw=%d didreq=%d\n", content_reference, status);
}

void trace_start_tag(const void* etd, int pending, int code, const void* current,
                     int exception_level) {
  vqio_fprintf(vqio_stderr, "STARTTAG newetd=%p; dataret=%d; rc=%d; nextetd=%p; mexts=%d.\n", etd,
               pending, code, current, exception_level);
}

void trace_end_tag(int levels, const void* etd, const void* current, unsigned flags, int closes) {
  vqio_fprintf(vqio_stderr, "ENDTAG   tsl=%d; newetd=%p; stacketd=%p; tflags=%02x; etagimct=%d.\n",
               levels, etd, current, flags, closes);
}

void trace_srmap(const char* label, const char* map, const void* record, const char* owner) {
  // A null map gets its own wording that names only the owner, and the record is not printed in
  // that case.
  if (map == nullptr)
    vqio_fprintf(vqio_stderr, "%-8s SHORTREF table empty for %s.\n", label, owner);
  else
    vqio_fprintf(vqio_stderr, "%-8s %s at %p mapped for %s.\n", label, map, record, owner);
}

void trace_srmap_entry(const char* delimiter, unsigned index, const void* entity,
                       const char* name) {
  // %14s right-aligns the delimiter name in fourteen columns, and the index follows at once,
  // padded to two digits with zeros.
  vqio_fprintf(vqio_stderr, "%14s%02u %p %s\n", delimiter, index, entity, name);
}
