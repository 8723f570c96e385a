// Counted names built by the compiler: the parser's counted form of a
// name (a length byte holding the number of characters plus 2, the
// characters, a NUL) made from a string literal, so that no length byte is
// counted by hand.
#pragma once

#include <array>
#include <cstddef>

// counted_literal("*DOC") holds 6, '*', 'D', 'O', 'C', 0.
template <size_t N>
consteval std::array<unsigned char, N + 1> counted_literal(const char (&text)[N]) {
  static_assert(N >= 1 && N + 1 <= 255, "a counted name's length must fit its length byte");
  std::array<unsigned char, N + 1> out{};
  out[0] = static_cast<unsigned char>(N + 1);  // N - 1 characters, plus 2
  for (size_t i = 0; i + 1 < N; ++i) out[i + 1] = static_cast<unsigned char>(text[i]);
  out[N] = 0;
  return out;
}

// The built-in names that more than one stage uses: the element type that
// stands for the document (above the document element) and the entity of
// the document type's external subset.
inline constexpr auto kDocName = counted_literal("*DOC");
inline constexpr auto kDtdEntityName = counted_literal("*DTDENT");
