// An independent, plainly written computation of the index file of a text,
// straight from the rules: the built-in character map, blank collapsing,
// the end padding, the word-start rule of the built-in WordStarters, stop
// words (as strings, not masks), the order by the first 400 characters and
// then the position, the scrambled words and the header. One pass over the
// whole text, one byte at a time, no memory limit: what a build must give
// whatever its budget.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace ref {

enum Map { BASIC = 0, NONE = 1, ISOLATIN = 2, SGML = 3 };

inline unsigned char map_byte(int base, unsigned char b) {
  if (base == NONE) return b;
  unsigned char m = 0;
  if (b < 128) {
    if (b >= 'A' && b <= 'Z') m = static_cast<unsigned char>(b - 'A' + 'a');
    else if (b >= 32 && b <= 126) m = b;
    const char* blanks = "!@#$%^&*()_+~|-<=>\\`{}[]:\";'?,./\r\n\t\b";
    if (b != 0 && std::strchr(blanks, b) != nullptr) m = ' ';
  }
  if (base == ISOLATIN) {
    const char* folds[] = {"a\xC0\xC1\xC2\xC3\xC4\xC5\xE0\xE1\xE2\xE3\xE4\xE5", "c\xC7\xE7",
                           "e\xC8\xC9\xCA\xCB\xE8\xE9\xEA\xEB", "i\xCC\xCD\xCE\xCF\xEC\xED\xEE\xEF",
                           "n\xD1\xF1", "o\xD2\xD3\xD4\xD5\xD6\xD8\xF2\xF3\xF4\xF5\xF6\xF8",
                           "u\xD9\xDA\xDB\xDC\xF9\xFA\xFB\xFC", "y\xDD\xFD\xFF", "s\xDF"};
    for (const char* f : folds) {
      for (const char* q = f + 1; *q != '\0'; ++q) {
        if (static_cast<unsigned char>(*q) == b) m = static_cast<unsigned char>(f[0]);
      }
    }
  }
  if (base == SGML && (b == '<' || b == '/')) m = b;
  return m;
}

inline bool iso_printable(unsigned char c) { return (c >= 33 && c <= 126) || c >= 161; }

// The built-in WordStarters: " &ISO_printable." for every map; sgml adds
// "&gt.&ISO_printable." and "&ISO_printable.&lt.", none "&newline.&ISO_printable.".
inline bool starts_point(int base, unsigned char p, unsigned char c) {
  if (p == ' ' && iso_printable(c)) return true;
  if (base == SGML && ((p == '>' && iso_printable(c)) || (iso_printable(p) && c == '<'))) return true;
  return base == NONE && p == '\n' && iso_printable(c);
}

struct Scan {
  std::string buffer;  // byte 0 is the blank before the text
  std::vector<std::pair<size_t, int64_t>> points;  // buffer offset, position
};

// Where the points may lie: with `chosen` (an index-points file) exactly
// at the positions it names instead of the word starts; with `regions`
// (1-based inclusive pairs) only inside one of them. The text's first byte
// is position offset + 1.
struct Limits {
  const std::set<int64_t>* chosen = nullptr;
  const std::vector<std::pair<int64_t, int64_t>>* regions = nullptr;
  int64_t offset = 0;
};

inline bool inside(const Limits& l, int64_t pos) {
  if (l.regions == nullptr) return true;
  for (const auto& r : *l.regions) {
    if (r.first <= pos && pos <= r.second) return true;
  }
  return false;
}

inline Scan scan(const std::string& text, int base, const std::vector<std::string>& stop_words,
                 const Limits& limits = {}) {
  unsigned char mapped[256];  // map_byte of every byte, worked out once
  for (int b = 0; b < 256; ++b) mapped[b] = map_byte(base, static_cast<unsigned char>(b));
  const std::set<int64_t>* chosen = limits.chosen;
  // Positions only grow: the chosen ones are stepped through in order.
  auto next_chosen = chosen != nullptr ? chosen->begin() : std::set<int64_t>::const_iterator();
  Scan s;
  s.buffer = " ";
  bool after_blank = true;
  int64_t pos = limits.offset;
  const int64_t size = static_cast<int64_t>(text.size()) + limits.offset;
  bool checking = false;
  std::vector<bool> alive;
  size_t row = 0, check_off = 0;
  size_t next = 0;
  int pad = -1;
  for (;;) {
    unsigned char c = 0;
    if (pad < 0) {
      for (; next < text.size(); ++next) {
        const unsigned char m = mapped[static_cast<unsigned char>(text[next])];
        if (m == 0 || (after_blank && m == ' ')) {
          ++pos;
          continue;
        }
        c = m;
        after_blank = m == ' ';
        ++pos;
        ++next;
        break;
      }
      if (c == 0) pad = after_blank ? 1 : 0;
    }
    bool last = false;
    if (pad >= 0) {
      c = (pad % 2 == 1) ? 'z' : ' ';
      ++pos;
      ++pad;
      last = c == 'z' && pad > 1000;
    }
    if (chosen != nullptr) {
      while (next_chosen != chosen->end() && *next_chosen < pos) ++next_chosen;
    }
    const bool start = chosen != nullptr ? next_chosen != chosen->end() && *next_chosen == pos
                                         : starts_point(base, static_cast<unsigned char>(s.buffer.back()), c);
    if (start && pos <= size && inside(limits, pos)) {
      s.points.push_back({s.buffer.size(), pos});
      checking = true;
      alive.assign(stop_words.size(), true);
      row = 0;
      check_off = s.buffer.size();
    }
    s.buffer.push_back(static_cast<char>(c));
    if (checking) {
      bool any = false;
      for (size_t k = 0; k < stop_words.size(); ++k) {
        const std::string& w = stop_words[k];
        alive[k] = alive[k] && ((row < w.size() && static_cast<unsigned char>(w[row]) == c) ||
                                (row == w.size() && c == ' '));
        any = any || alive[k];
      }
      if (row == 0 && c == ' ') any = true;  // a point at a blank never stays
      ++row;
      if (c == ' ' && any) {
        s.buffer.resize(check_off);
        if (s.buffer.back() != ' ') s.buffer.push_back(' ');
        s.points.pop_back();
        any = false;
      }
      checking = any;
    }
    if (last) break;
  }
  return s;
}

// Sorts `items` by the 400 bytes of `s` at offset(item), as unsigned
// bytes, then by that offset (every window must lie inside `s`). A plain
// comparison sort, made cheaper by reading each window's first 8 bytes
// once into a number (big-endian, so that the numbers order as the bytes
// do): only windows whose first 8 bytes agree compare the rest.
template <class T, class Offset>
void sort_by_window(const unsigned char* s, std::vector<T>& items, Offset offset) {
  struct Keyed {
    uint64_t head;
    size_t at;
    size_t index;  // in items
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const size_t at = static_cast<size_t>(offset(items[i]));
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) head = head << 8 | s[at + k];
    keyed.push_back({head, at, i});
  }
  // The C library's sort: compiled with optimisation in every build, so
  // that the unoptimised sanitizer build spends its time in the builder's
  // code rather than in this one's sort.
  const auto order = [](const void* a, const void* b, void* text) {
    const auto& x = *static_cast<const Keyed*>(a);
    const auto& y = *static_cast<const Keyed*>(b);
    if (x.head != y.head) return x.head < y.head ? -1 : 1;
    const auto* t = static_cast<const unsigned char*>(text);
    const int c = std::memcmp(t + x.at + 8, t + y.at + 8, 400 - 8);
    return c != 0 ? c : x.at < y.at ? -1 : x.at > y.at ? 1 : 0;
  };
  if (!keyed.empty()) qsort_r(keyed.data(), keyed.size(), sizeof(Keyed), order, const_cast<unsigned char*>(s));
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const Keyed& k : keyed) sorted.push_back(items[k.index]);
  items = std::move(sorted);
}

// The index file's bytes.
inline std::string index_file(const std::string& text, int base,
                              const std::vector<std::string>& stop_words = {},
                              const Limits& limits = {}) {
  Scan s = scan(text, base, stop_words, limits);
  // Every point has the end padding's 1000 characters after it.
  sort_by_window(reinterpret_cast<const unsigned char*>(s.buffer.data()), s.points,
                 [](const std::pair<size_t, int64_t>& p) { return p.first; });
  std::string out(512, '\0');
  const uint32_t header[8] = {0, 0x01020304u, 1, 0, 1, 50300, 0, 0x0A0D0A00u};
  std::memcpy(out.data(), header, sizeof header);
  for (const auto& p : s.points) {
    const uint32_t w = static_cast<uint32_t>(p.second - 1) * 583201977u;
    out.append(reinterpret_cast<const char*>(&w), 4);
  }
  return out;
}

}  // namespace ref
