// Phase II, first step: each pass file (buffer offsets in suffix order)
// becomes a final piece (text positions in suffix order).
//
// FinalPassFile <int-name>.t<n>, 4-byte words in host byte order:
//   0 pass start   1 pass end   2 first character   3 point count c
//   4.. the c 1-based text positions of the points, in suffix order
// Its size is 16 + 4c bytes.
//
// The offsets are marked in a bitmap (with a running count per 64 bits),
// which gives each offset its rank in text order. The positions of the
// points in text order are those the pass's scan recorded, where it kept
// them in this run (a build of several passes); else the pass is replayed
// by the scanner, which meets the points in text order and records their
// positions: the replay must take exactly the pass file's offsets (count,
// sum and hash sum agree), also with -p, where the points file may hold
// words that never became points. Each offset is then replaced by the
// position of its rank. Memory: the offsets in the point half; the bitmap,
// the counts and the positions in the text half, the positions after the
// counts where they fit (the offsets are then marked and ranked beside the
// replay), else over them once the offsets are ranks.
#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "builder/phases_internal.h"
#include "msg/msg.h"

using namespace phases;

namespace {

// Replays a pass through a small window (holding at least the longest stop
// word) and records the positions of its points in text order. The region
// rule (-d) and the points file (-p, from the pass's offset) come with the
// scanner's job, so this is also the region and points-file conversion.
ScanJob ConvertP(const PassHeader& h, int32_t* positions) {
  BuildState& st = build_state();
  const int64_t rows = static_cast<int64_t>(st.control->stop_masks.size());
  std::vector<unsigned char> window =
      take_bytes(static_cast<size_t>(std::max<int64_t>(64 * 1024, 2 * (rows + 2) + 16)));
  ScanJob job = pass_job(h.start, static_cast<unsigned char>(h.first_char), h.start - 1);
  job.buffer = window.data();
  job.window_size = static_cast<int64_t>(window.size());
  job.out = positions;
  PointsCursor cursor;
  long saved = 0;
  if (job.use_points_file) {
    saved = vqio_ftell(st.points_stream);
    points_start(&cursor, st.points_stream, h.points_offset);
    job.points = &cursor;
  }
  scan_text(ScanMode::Convert, &job);
  if (job.use_points_file) vqio_fseek(st.points_stream, saved, SEEK_SET);
  give_bytes(std::move(window));
  return job;
}

// Offsets to ranks in text order: the bitmap of the offsets a pass can
// hold (1 to `highest`), with a running count per 64 bits. Counts of bits
// use the processor's instruction where it has one.
struct Ranks {
  uint64_t* bits;
  uint32_t* before;  // set bits in the words before each word
  int64_t words;
  int32_t highest;
};

// Clears the bitmap, marks the offsets of slots[0, c) that lie in 1 to
// highest and counts the bits before each word: the offsets marked, which
// is c only when every offset lies there and none comes twice. One thread
// marks them all: its walk through the offsets costs about as much as
// each thread's would if they shared the bitmap.
inline int64_t mark_offsets(const Ranks& r, const int32_t* slots, int64_t c) {
  std::fill(r.bits, r.bits + r.words, 0);
  const auto most = static_cast<uint32_t>(r.highest);
  for (int64_t k = 0; k < c; ++k) {
    const int32_t o = slots[k];
    if (static_cast<uint32_t>(o) - 1u < most) r.bits[o >> 6] |= uint64_t{1} << (o & 63);
  }
  uint32_t running = 0;
  for (int64_t w = 0; w < r.words; ++w) {
    r.before[w] = running;
    running += static_cast<uint32_t>(std::popcount(r.bits[w]));
  }
  return running;
}

using Sums = OffsetSums;

// Turns the marked offsets of slots[from, to) into their ranks: their
// sums. (The sums are a walk of their own: with them, the loop of the
// ranks keeps fewer of its reads under way at once.)
inline Sums offsets_to_ranks(const Ranks& r, int32_t* slots, int64_t from, int64_t to) {
  const Sums sums = offset_sums(slots, from, to);
  for (int64_t k = from; k < to; ++k) {
    const int32_t o = slots[k];
    const uint64_t below = r.bits[o >> 6] & ((uint64_t{1} << (o & 63)) - 1);
    slots[k] = static_cast<int32_t>(r.before[o >> 6] + static_cast<uint32_t>(std::popcount(below)));
  }
  return sums;
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("popcnt")]] int64_t mark_offsets_hw(const Ranks& r, const int32_t* slots, int64_t c) {
  return mark_offsets(r, slots, c);
}
[[gnu::target("popcnt")]] Sums offsets_to_ranks_hw(const Ranks& r, int32_t* slots, int64_t from, int64_t to) {
  return offsets_to_ranks(r, slots, from, to);
}
bool has_popcount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}
#else
int64_t mark_offsets_hw(const Ranks& r, const int32_t* slots, int64_t c) { return mark_offsets(r, slots, c); }
Sums offsets_to_ranks_hw(const Ranks& r, int32_t* slots, int64_t from, int64_t to) {
  return offsets_to_ranks(r, slots, from, to);
}
bool has_popcount() { return false; }
#endif

// Points in a piece of work of the threads: a pass of some hundred
// thousand points is still shared by all threads.
constexpr int64_t kPiece = 16 * 1024;
// Pieces of positions to write for which the other threads are woken.
constexpr int64_t kHelpedPieces = 8;

// Replaces each rank of slots[0, c) by the position of that rank, in
// pieces on the threads, and writes them to `out`: this thread writes the
// pieces in order as they are done (doing the next piece itself when no
// other thread has taken it), so that the writing goes on beside the
// work. A few pieces (or all, with one thread) are done on this thread
// first, and written at once.
// False when a write failed (errno its error).
bool write_positions(int32_t* slots, int64_t c, const int32_t* positions, int out) {
  const int64_t pieces = (c + kPiece - 1) / kPiece;
  std::vector<std::atomic<bool>> done(static_cast<size_t>(pieces));
  ItemCounter next(pieces);
  const auto take_piece = [&] {
    int64_t i;
    if (!next.take(&i)) return false;
    const int64_t to = std::min(c, (i + 1) * kPiece);
    for (int64_t k = i * kPiece; k < to; ++k) slots[k] = positions[slots[k]];
    done[static_cast<size_t>(i)] = true;
    done[static_cast<size_t>(i)].notify_all();
    return true;
  };
  const std::thread::id writer = std::this_thread::get_id();
  int64_t written = 0;
  FirstFailure failed;
  const auto write_done = [&] {
    while (written < pieces) {
      std::atomic<bool>& piece = done[static_cast<size_t>(written)];
      while (!piece && take_piece()) continue;
      piece.wait(false);  // (taken by another thread)
      // This piece and the done ones after it at once.
      int64_t end = written + 1;
      while (end < pieces && done[static_cast<size_t>(end)]) ++end;
      const int64_t from = written * kPiece, n = std::min(c, end * kPiece) - from;
      if (!failed.failed() && !write_all(out, slots + from, static_cast<size_t>(n) * 4)) failed.note();
      written = end;
    }
  };
  if (pieces < kHelpedPieces || sort_threads() < 2) {
    while (take_piece()) continue;
  } else {
    // (This thread may find every part taken by the workers: it then
    // writes once they have ended.)
    split_work(pieces, 1, [&](int, int64_t, int64_t) {
      if (std::this_thread::get_id() == writer) {
        write_done();
        return;
      }
      while (take_piece()) continue;
    });
  }
  write_done();
  if (!failed.failed()) return true;
  errno = failed.error.load();  // the failed write's, for the caller's report
  return false;
}

int32_t final_piece(int pass) {
  BuildState& st = build_state();
  PassHeader h;
  const int fd = open_pass_file(pass, &h, M60013_ERROR_WRITING_TO);
  if (st.options->verbose) {
    vq_report(1, "%s %d %s %d to %d", GetMsgText(M100020_PASS), pass, GetMsgText(M100010_INDEXING),
              h.start, h.end);
  }
  const int64_t c = h.count;
  int32_t* slots = st.points;
  if (!read_at(fd, PASS_HEADER_BYTES, slots, static_cast<size_t>(c) * 4)) work_files_damaged();
  vqio_close(fd);

  // A point's offset is at most one more than the text positions read up
  // to it (the first byte comes from before the pass, and every byte
  // stored was read, rewinds only take bytes back), so the offsets lie in
  // 1 to end - start + 1: the bitmap covers these, and the memory touched
  // grows with the pass, not with the budget. The positions go after it
  // where both fit in the text half: the offsets are then marked by one
  // thread while the others replay the pass, and turned into ranks by the
  // threads that find no part of the replay left. Else the ranks are found
  // first, and the positions overwrite the bitmap.
  Ranks r;
  r.highest = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{h.end} - h.start + 1, 0, st.buffer_size - 1));
  r.words = r.highest / 64 + 1;
  r.bits = reinterpret_cast<uint64_t*>(st.text_buffer);
  r.before = reinterpret_cast<uint32_t*>(r.bits + r.words);
  const int64_t ranks_bytes = (r.words * 12 + 63) / 64 * 64;
  const bool apart = ranks_bytes + 4 * c <= st.buffer_size;
  auto* positions = reinterpret_cast<int32_t*>(st.text_buffer + (apart ? ranks_bytes : 0));

  const bool hardware_popcount = has_popcount();  // asked once a piece: a few loads
  int64_t marked = -1;
  std::atomic<bool> mark_ended{false};
  const std::function<void()> mark = [&] {
    marked = hardware_popcount ? mark_offsets_hw(r, slots, c) : mark_offsets(r, slots, c);
    mark_ended = true;
    mark_ended.notify_all();
  };
  // The ranks, piece by piece, by each thread that runs this, once the
  // offsets are marked; not at all when an offset was out of range or
  // twice (a damaged file), which leaves fewer than c marked.
  Sums sums;
  std::mutex guard;
  const int64_t pieces = (c + kPiece - 1) / kPiece;
  ItemCounter next_piece(pieces);
  const std::function<void()> rank = [&] {
    mark_ended.wait(false);
    if (marked != c) return;
    for (int64_t i; next_piece.take(&i);) {
      const int64_t from = i * kPiece, to = std::min(c, from + kPiece);
      const Sums part =
          hardware_popcount ? offsets_to_ranks_hw(r, slots, from, to) : offsets_to_ranks(r, slots, from, to);
      const std::lock_guard<std::mutex> hold(guard);
      sums.sum += part.sum;
      sums.mix += part.mix;
    }
  };
  // The pieces that no thread has taken, on the threads.
  const auto rank_rest = [&] {
    const int64_t left = next_piece.left();
    if (left > 0) split_work(left, 1, [&](int, int64_t, int64_t) { rank(); });
  };
  if (!apart) {
    mark();
    if (marked != c) work_files_damaged();
    rank_rest();
  }
  // The positions the pass's scan recorded in this run are read back (the
  // offsets marked beside the reading); else the pass is replayed. Either
  // way the pass file must hold exactly the offsets the scan took.
  ScanJob job;
  bool recorded = false;
  Sums taken;  // the sums of the offsets the pass's scan took
  if (pass_positions_kept(h.start, h.end, h.first_char, h.count)) {
    std::thread marker;
    if (apart) {
      try {
        marker = std::thread(mark);
      } catch (const std::system_error&) {
      }
    }
    recorded = read_pass_positions(h.start, h.end, h.first_char, h.count, positions, &taken.sum, &taken.mix);
    if (marker.joinable()) marker.join();
  }
  if (!recorded && !replay_in_parts(ScanMode::Convert, h.start, static_cast<unsigned char>(h.first_char),
                                    nullptr, positions, &job, apart && marked < 0 ? mark : nullptr,
                                    apart ? rank : nullptr))
    job = ConvertP(h, positions);
  if (marked < 0) mark();
  if (marked != c || (!recorded && job.count != c)) work_files_damaged();
  rank_rest();
  if (!recorded) taken = Sums{job.offset_sum, job.offset_mix};
  if (taken.sum != sums.sum || taken.mix != sums.mix || (!recorded && job.pass_end != h.end)) work_files_damaged();

  const bool held = hold_final_piece(pass);
  const std::string name = work_name(st.options->int_name, held ? "u" : "t", pass);
  const int out = create_work_file(name, O_WRONLY);
  if (out < 0) vq_report(16, GetMsgNumText(M60008_CAN_T_OPEN_INTERMEDIATE_FILE), name.c_str());
  const int32_t header[4] = {h.start, h.end, h.first_char, h.count};
  if (!write_all(out, header, sizeof header) || !write_positions(slots, c, positions, out)) {
    vq_report(16, GetMsgNumText(M60013_ERROR_WRITING_TO), name.c_str());
  }
  if (vqio_close(out) != 0) vq_report(16, GetMsgNumText(M60013_ERROR_WRITING_TO), name.c_str());
  if (!held) log_final_piece(pass);
  return h.count;
}

}  // namespace

int FinalPass(int passes, int finals_done) {
  BuildState& st = build_state();
  if (finals_done == 0) st.total_points = 0;
  for (int i = finals_done + 1; i <= passes; ++i) {
    const int32_t count = final_piece(i);
    if (finals_done == 0) st.total_points += count;
  }
  finish_final_pieces();
  return passes;
}
