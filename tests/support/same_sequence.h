// A predicate-format assertion for large results (texts, region, index and
// skip files, sorted point arrays): EXPECT_PRED_FORMAT2(same_sequence, got,
// want), for any two sequences of one type. A
// failure gives both sizes and where the two first differ, with the values
// there, instead of printing megabytes or only "false".
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

// An element as the message shows it: a byte as its unsigned number.
template <class T>
auto shown_element(T v) {
  if constexpr (sizeof(T) == 1) return +static_cast<unsigned char>(v);
  else return v;
}

template <class Seq>
::testing::AssertionResult same_sequence(const char* got_expr, const char* want_expr, const Seq& got,
                                         const Seq& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  r << got_expr << " (" << got.size() << " elements) and " << want_expr << " (" << want.size()
    << " elements) first differ at element " << at;
  r << ": " << (at < got.size() ? ::testing::PrintToString(shown_element(got[at])) : "(end)") << " against "
    << (at < want.size() ? ::testing::PrintToString(shown_element(want[at])) : "(end)");
  return r;
}
