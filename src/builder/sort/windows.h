// The windows of a pass's points for the grouping sort (windows.cpp): the
// fingerprints of the 400-character windows, the sample that says whether
// they repeat enough for the grouping to pay, and the groups of identical
// windows among words sorted by fingerprint. The sort (sortpass.cpp) puts
// the groups in order.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "builder/phases_internal.h"

namespace phases {

constexpr int64_t kWindow = SUFFIX_BUDGET;
// Points per part of the grouping's sweeps, sorts and checks: each point
// costs them some nanoseconds, so a part of this size is worth a thread
// (a pass of some hundred thousand points has a part for every thread).
constexpr int64_t kPartLeast = 8 * 1024;

// A group: its members are members[start, start + size), in offset order;
// the first is its representative.
struct Group {
  int32_t representative;
  uint32_t start, size;
};

// The runs of one fingerprint among the sorted words, cut into parts at
// run starts, one per thread: part p holds the words [cut[p], cut[p + 1])
// and writes its groups into share[p] to share[p + 1] of the room, as
// many as its runs and a quarter of its other words.
struct RunParts {
  int parts = 0;
  std::vector<int64_t> cut, share;
  int64_t runs = 0;
};

// Whether the fingerprints taken for the sample (in point order) repeat
// too little for the grouping to pay.
// share (where given) gets the share of the windows that begin a group, as
// the sample estimates it (-1 where it holds too few windows to tell).
bool too_few_repeats(const std::vector<uint32_t>& taken, double* share = nullptr);
// What a sample of the windows tells: the share of those looked at that
// begin a group (too_few_repeats' share) and how many were looked at.
struct RepeatEstimate {
  double share = -1;
  int64_t looked = 0;
};
// A first look at the windows of the first eighth of the points (in text
// order), and with `all` at stretches spread over the others too: false
// when they repeat too little. estimate (where given) gets what the windows
// looked at tell.
bool stretch_repeats(const unsigned char* text, const int32_t* points, int64_t whole, bool all,
                     RepeatEstimate* estimate = nullptr);
// Whether points[0, n) ascend, checked on the threads.
bool ascending_on_threads(const int32_t* points, int64_t n);
// The words (fingerprint << 32 | offset) of the points [0, whole) from their
// copy at `moved` (see windows.cpp); the sample's fingerprints to `taken`.
void fingerprint_words(const unsigned char* text, const int32_t* moved, int64_t n, int64_t whole, bool above,
                       uint64_t* words, std::vector<uint32_t>& taken);
RunParts cut_runs(const uint64_t* words, int64_t whole);
// Each part's runs into groups in its share of `groups` (see windows.cpp):
// false when a part's share is too small.
bool make_groups(const unsigned char* text, const uint64_t* words, int64_t whole, const RunParts& rp,
                 Group* groups, std::vector<int64_t>& made, std::vector<int64_t>& collided);

// The points [from, to) (ascending) marked in a bitmap, bit o of word
// o / 64 for offset o; the words a part shares with the parts beside it
// are set through atomic operations, so that parts may run at once.
void mark_points(const int32_t* points, int64_t from, int64_t to, uint64_t* bits);
// The offsets whose bits are set in a bitmap, from `first` (set) on, in
// turn.
struct MarkedPoints {
  const uint64_t* bits;
  int64_t word;
  uint64_t left;

  MarkedPoints(const uint64_t* marks, int64_t first)
      : bits(marks), word(first >> 6), left(marks[first >> 6] & (~uint64_t{0} << (first & 63))) {}
  int64_t next() {
    while (left == 0) left = bits[++word];
    const int64_t o = word * 64 + std::countr_zero(left);
    left &= left - 1;
    return o;
  }
};

// Grouping by a table of fingerprints, for a pass whose points repeat so
// much that few groups hold them all: no word per point, only a slot per
// group and, per part of the points, a count per slot. Part p (one per
// thread) holds the points [cut[p], cut[p + 1]) of the windows [0, whole).
struct WindowTable {
  // (fingerprint | 1) << 32 | the first member's offset; 0 where free.
  std::vector<std::atomic<uint64_t>> slots;
  // Set where a member's window is not the first member's: the slot's
  // points are then each a group of its own.
  std::vector<std::atomic<uint8_t>> collided;
  // The members of slot s in part p at p * slots + s; by place_members'
  // time, where the part's next member of the slot goes.
  std::vector<uint32_t> counts;
  uint64_t mask;
  int parts;
  std::vector<int64_t> cut;

  WindowTable(int64_t slots, int64_t whole, int parts);
  // The slot of a fingerprint, -1 where none has it.
  int64_t find(uint32_t fingerprint) const;
};
// The slots and counts of the windows of points[0, whole) (ascending):
// false when more than half of the slots would be taken.
bool table_groups(const unsigned char* text, const int32_t* points, WindowTable& t);
// The offsets of the points of collided slots, ascending, appended to out.
void collided_points(const unsigned char* text, const int32_t* points, const WindowTable& t,
                     std::vector<int32_t>& out);
// Each point of a slot not collided to out[its part's next place] (counts
// turned into places), its offset read from `bits` (bit o of word o / 64 set
// for each point; firsts[p] the offset of part p's first point).
void place_members(const unsigned char* text, const uint64_t* bits, const std::vector<int32_t>& firsts,
                   WindowTable& t, int32_t* out);

}  // namespace phases
