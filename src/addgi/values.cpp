// Single values of child tags: the required and optional getters, the
// number conversions they share, and the reports they make.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "addgi/addgi.h"
#include "addgi/internal.h"
#include "madat/madat.h"
#include "msg/msg.h"

namespace addgi_internal {

namespace {

// White space as the C library's isspace in the "C" locale, which the
// layer's formatted input skips before a number.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns the first character that is not white space, which may be the terminator.
const char* skip_space(const char* p) {
  while (is_space(*p)) ++p;
  return p;
}

// Digits from p up to the first non-digit, accumulated without wrapping:
// false when there is none or the value exceeds limit.
bool scan_digits(const char*& p, unsigned long limit, unsigned long* value) {
  // With limit 255, "255" fits because after 25 the test 25 > (255-5)/10 fails. "256" fails
  // because 25 > (255-6)/10 = 24. Once the value is too big, the rest of the digits are still
  // passed over, so p ends after the run.
  if (*p < '0' || *p > '9') return false;
  unsigned long v = 0;
  bool fits = true;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned long d = static_cast<unsigned long>(*p - '0');
    if (d > limit || v > (limit - d) / 10) fits = false;
    else v = v * 10 + d;
  }
  *value = v;
  return fits;
}

// Reports the tag's path and raw value; severity 9.
int report_not_numeric(const char* id, const char* path, const char* value) {
  vq_report(9, GetMsgNumText(M40025_DATA_DICTIONARY_TAG_CONTAINS), id, path, value);
  return 9;
}

}  // namespace

const char* child_value(const MadNode* node, int32_t tag_id) {
  return madatgv(madatgc(node, tag_id));
}

// An empty value yields null, so an empty tag is stored as absent. The copy includes the
// terminator.
char* copy_text(const char* text, const char* source) {
  if (is_empty(text)) return nullptr;
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(vq_malloc(static_cast<long>(n), 1, __LINE__, source));
  memcpy(copy, text, n);
  return copy;
}

int report_bad_args(const char* id) {
  vq_report(15, GetMsgNumText(M40000_BAD_ARGS), id);
  return 15;
}

int report_missing(const char* id, const char* path) {
  vq_report(9, GetMsgNumText(M40009_DATA_DICTIONARY_TAG_IS_MISSING_OR), id, path);
  return 9;
}

// A missing value keeps the first severity in *status and returns null; otherwise the caller owns
// the copy.
char* required_text(const MadNode* node, int32_t tag_id, const char* id, const char* path,
                    int* status, const char* source) {
  const char* value = child_value(node, tag_id);
  if (is_empty(value)) {
    keep_first(status, report_missing(id, path));
    return nullptr;
  }
  return copy_text(value, source);
}

bool parse_signed(const char* text, long lo, long hi, long* out) {
  const char* p = skip_space(text);
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // A sign the range cannot hold fails before any digit is read: "-5" with lo 0 fails, and so does
  // "-0".
  if (negative ? lo >= 0 : hi < 0) return false;
  // The magnitude of a negative number may reach |LONG_MIN|.
  const unsigned long limit =
      negative ? 0UL - static_cast<unsigned long>(lo) : static_cast<unsigned long>(hi);
  unsigned long magnitude = 0;
  if (!scan_digits(p, limit, &magnitude)) return false;
  // Trailing white space is allowed and anything else fails: "12 " parses, while "12a" does not.
  if (*skip_space(p) != '\0') return false;
  // Negating in unsigned arithmetic gives -magnitude without signed overflow; a magnitude of 2^63
  // becomes LONG_MIN.
  const long value = negative ? static_cast<long>(0UL - magnitude) : static_cast<long>(magnitude);
  if (value < lo || value > hi) return false;
  *out = value;
  return true;
}

// No sign is accepted: "+5" fails because scan_digits needs a digit first.
bool parse_unsigned(const char* text, unsigned long hi, unsigned long* out) {
  const char* p = skip_space(text);
  unsigned long value = 0;
  if (!scan_digits(p, hi, &value)) return false;
  if (*skip_space(p) != '\0') return false;
  *out = value;
  return true;
}

// -1 when the tag is absent or empty, 0 with *out stored, 9 after a report; *out is untouched
// unless the parse succeeds.
int read_signed(const MadNode* node, int32_t tag_id, const char* id, const char* path, long lo,
                long hi, long* out) {
  const char* value = child_value(node, tag_id);
  if (is_empty(value)) return -1;
  if (!parse_signed(value, lo, hi, out)) return report_not_numeric(id, path, value);
  return 0;
}

int read_unsigned(const MadNode* node, int32_t tag_id, const char* id, const char* path,
                  unsigned long hi, unsigned long* out) {
  const char* value = child_value(node, tag_id);
  if (is_empty(value)) return -1;
  if (!parse_unsigned(value, hi, out)) return report_not_numeric(id, path, value);
  return 0;
}

// The same as read_signed, except that an absent tag becomes a missing-tag report of severity 9.
int required_signed(const MadNode* node, int32_t tag_id, const char* id, const char* path,
                    long lo, long hi, long* out) {
  const int status = read_signed(node, tag_id, id, path, lo, hi, out);
  return status < 0 ? report_missing(id, path) : status;
}

int required_unsigned(const MadNode* node, int32_t tag_id, const char* id, const char* path,
                      unsigned long hi, unsigned long* out) {
  const int status = read_unsigned(node, tag_id, id, path, hi, out);
  return status < 0 ? report_missing(id, path) : status;
}

// Frees the text unless hand_over gave it away.
OwnedText::~OwnedText() { free(text); }

void OwnedText::hand_over(char** out) {
  if (out) {
    *out = text;
    text = nullptr;
  }
}

}  // namespace addgi_internal

using namespace addgi_internal;

// The severity is dropped; the caller sees only null after the report.
char* addgirs(const MadNode* node, int32_t tag_id, const char* id, const char* path) {
  int status = 0;
  return required_text(node, tag_id, id, path, &status);
}

// Returns 0 both on failure and for a stored 0, so the two cannot be told apart.
long addgirl(const MadNode* node, int32_t tag_id, const char* id, const char* path) {
  long value = 0;
  return required_signed(node, tag_id, id, path, LONG_MIN, LONG_MAX, &value) == 0 ? value : 0;
}

unsigned long addgiru(const MadNode* node, int32_t tag_id, const char* id, const char* path) {
  unsigned long value = 0;
  return required_unsigned(node, tag_id, id, path, ULONG_MAX, &value) == 0 ? value : 0;
}

// Optional text: no report when absent, and the copy is allocated under kFileInfoSource.
char* addgios(const MadNode* node, int32_t tag_id) {
  return copy_text(child_value(node, tag_id), kFileInfoSource);
}

// Bounded to the int range; an absent tag gives 0 silently, while a bad value is reported and also
// gives 0.
int addgioi(const MadNode* node, int32_t tag_id, const char* id, const char* path) {
  long value = 0;
  return read_signed(node, tag_id, id, path, INT_MIN, INT_MAX, &value) == 0
             ? static_cast<int>(value)
             : 0;
}

unsigned long addgiou(const MadNode* node, int32_t tag_id, const char* id, const char* path) {
  unsigned long value = 0;
  return read_unsigned(node, tag_id, id, path, ULONG_MAX, &value) == 0 ? value : 0;
}
