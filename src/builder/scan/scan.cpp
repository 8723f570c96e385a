// scan/: the text into passes (Phase I). Takes the control and the text
// (plain file, fragmented text or multi-file set) from a position; gives a
// pass's buffer of mapped characters and its points (in parts on the
// threads where it can), the pass file <int-name>.i<n> once sorted, the
// passes' stored text (<int-name>.s0) and the replay of a pass (its buffer
// again, or its points' text positions) for skip counting and Phase II.
//
// The scanner engine: one pass over the text from a start position, by the
// rules of a Phase I pass. The pass itself, the rebuild of an earlier
// pass's buffer and the Phase II conversion of a pass to text positions all
// run this one engine, so that the three agree on every character stored
// and every point taken.
//
// Rules (per character c at position i, after mapping and collapsing):
//   room        the next free buffer byte lies below B - 1 - 1000 and the
//               point array is not full; while there is room, i and c are
//               the fallback end and last character;
//   point       by the class-pair table (previous buffer character, c), or
//               the next word of the points file, and inside a region with
//               -d; never beyond the text size (not in the padding);
//   taken       a point found with room; its stop-word check runs either way;
//   stop words  the latest point's characters are matched against the mask
//               rows; a blank that ends a stop word rewinds the buffer to
//               the point (one blank kept) and removes the point;
//   end         after the padding has been stored, or when the buffer is
//               full or the point array is, once 1000 characters are stored
//               after the last taken point (counted in the buffer, so that
//               stop-word rewinds cannot leave fewer).
// The Convert mode stores into a small sliding window but counts offsets as
// the pass's buffer would, so that room and end fall where they fell.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "builder/phases_internal.h"
#include "builder/run.h"
#include "msg/msg.h"
#include "pitst/pitst.h"

namespace phases {

namespace {

enum : int { AFTER_BLANK = 0, IN_WORD = 1, PADDING = 2 };

// The class-pair table expanded to characters: the run record's, rebuilt
// when the control changes (parts of a conversion start on several
// threads: under its guard).
const unsigned char* point_table(const BuildControl* ctl) {
  PointTable& cache = build_run().point_table;
  const std::lock_guard<std::mutex> hold(cache.guard);
  const bool same = cache.class_count == ctl->class_count && cache.pairs == ctl->pair_table &&
                    std::equal(cache.classes.begin(), cache.classes.end(), ctl->classes.begin());
  if (!same || cache.table.empty()) {
    cache.classes.assign(ctl->classes.begin(), ctl->classes.end());
    cache.pairs = ctl->pair_table;
    cache.class_count = ctl->class_count;
    cache.table.assign(256 * 256, 0);
    const size_t n = static_cast<size_t>(ctl->class_count);
    if (n > 0 && ctl->pair_table.size() >= n * n) {
      for (int p = 0; p < 256; ++p) {
        for (int c = 0; c < 256; ++c) {
          cache.table[static_cast<size_t>(p) * 256 + static_cast<size_t>(c)] =
              is_point_start(ctl, static_cast<unsigned char>(p), static_cast<unsigned char>(c));
        }
      }
    }
  }
  return cache.table.data();
}

// Stop-word mask rows; a control without rows behaves as one without stop
// words (a point at a blank is still removed).
const std::array<uint32_t, 256>* mask_rows(const BuildControl* ctl, int64_t* rows) {
  static constexpr std::array<uint32_t, 256> blank_only = [] {
    std::array<uint32_t, 256> r{};
    r[' '] = ~0u;
    return r;
  }();
  if (ctl->stop_masks.empty()) {
    *rows = 1;
    return &blank_only;
  }
  *rows = static_cast<int64_t>(ctl->stop_masks.size());
  return ctl->stop_masks.data();
}

size_t read_block_size(int64_t buffer_size) {
  return static_cast<size_t>(std::clamp<int64_t>(buffer_size, 64 * 1024, 256 * 1024));
}

// The order of the points file is checked once per word as it is first
// read (the run record's PointsOrder): a word below the one before it may
// never become a point (the passes skip words below the position they
// stand at), so the build says so, once, and goes on.
void points_read(PointsCursor* p) {
  PointsOrder& order = build_run().points_order;
  const long at = vqio_ftell(p->stream);
  int32_t w = -1;
  if (vqio_fread(&w, 4, 1, p->stream) != 1 || w == -1) {
    p->exhausted = true;
    return;
  }
  if (at > order.furthest) {
    if (at == order.furthest + 4 && w < order.word && !order.warned) {
      const std::optional<std::string>& name = build_state().options->points_file;
      vq_report(0, "Index-points file %s: the word %d at byte %ld is below the word before it; "
                   "words out of order may not become index points.",
                name ? name->c_str() : "", w, at);
      order.warned = true;
    }
    order.furthest = at;
    order.word = w;
  }
  p->next = static_cast<int64_t>(w) + 1;
}

// The rules a scan uses besides the character map, as the bits of its
// template argument, so that the loop tests no rule it does not use: the
// points come from the points file (else from the class pairs), and are
// taken only inside the regions.
enum : int { kRulePointsFile = 1, kRuleInRegions = 2 };

#define SCAN_STEP [[gnu::always_inline]] inline

// One scan: its rules and its state, in the steps of the engine's loop.
// Made and used inside run() only, with every step inlined, so that the
// state lives in registers as plain locals would.
template <ScanMode M, int R>
struct Scan {
  static constexpr bool by_points = (R & kRulePointsFile) != 0;
  static constexpr bool by_regions = (R & kRuleInRegions) != 0;

  // Rules.
  ScanJob* job = nullptr;
  const unsigned char* map = nullptr;
  const unsigned char* pt = nullptr;
  const std::array<uint32_t, 256>* rows = nullptr;
  int64_t row_count = 0;
  int64_t room_limit = 0, full_at = 0, slots = 0, text_size = 0;
  PointsCursor* pc = nullptr;
  // Regions: the pairs are 1-based, sorted and disjoint (set-up joins them).
  const int32_t* reg = nullptr;
  int32_t reg_count = 0, r = 1;

  // The window (the buffer, or Convert's sliding window) and the outputs.
  unsigned char* win = nullptr;
  int64_t win_cap = 0;
  int64_t base = 0;  // virtual offset of win[0]
  int32_t* out = nullptr;
  int32_t* positions = nullptr;
  bool sum_offsets = false;

  // State.
  int64_t nf = 1;
  int state = AFTER_BLANK;
  int64_t pos = 0;
  int32_t count = 0;
  int64_t last_off = 0;
  int32_t pass_end = 0;
  unsigned char last_char = ' ';
  int32_t saved_end = 0;
  int64_t saved_off = 0;
  unsigned char saved_char = 0;
  int64_t fb_end = 0;
  unsigned char fb_char = ' ';
  uint32_t mask = 0;
  int64_t row = 0, check_off = 0;
  bool check_taken = false;
  int pad = 0;
  bool end_of_text = false;
  std::vector<ScanCheckpoint>* checkpoints = nullptr;
  int64_t next_checkpoint = INT64_MAX;
  int64_t stop_at = INT64_MAX;
  bool stopped = false;

  // The input block.
  const unsigned char* in = nullptr;
  size_t in_at = 0, in_have = 0;

  // The rules of the build and the job, and where the scan starts: at the
  // job's start with its first character, or where a checkpoint left it.
  SCAN_STEP void begin(ScanJob* j) {
    job = j;
    const BuildState& st = build_state();
    const BuildControl* ctl = st.control;
    map = ctl->map.data();
    pt = point_table(ctl);
    rows = mask_rows(ctl, &row_count);
    const int64_t B = job->buffer_size;
    room_limit = B - 1 - 1000;
    full_at = B - 1;
    slots = job->point_slots;
    text_size = st.text_size;
    pc = job->points;
    if (by_regions && st.regions != nullptr) {
      reg = st.regions->buffer;
      reg_count = st.region_count;
      int32_t lo = 1, hi = reg_count;  // the last region starting at or before the start
      while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (reg[2 * mid - 1] <= job->start) lo = mid;
        else hi = mid - 1;
      }
      r = lo;
    }
    win = job->buffer;
    win_cap = M == ScanMode::Convert ? job->window_size : B;
    out = job->out;
    positions = M == ScanMode::Pass ? job->positions : nullptr;
    sum_offsets = job->sum_offsets;
    if (job->resume == nullptr) win[0] = job->first_char;
    state = job->first_char == ' ' ? AFTER_BLANK : IN_WORD;
    pos = job->start - 1;
    pass_end = job->previous_end;
    last_char = job->first_char;
    fb_end = job->previous_end;
    fb_char = job->first_char;
    if (job->resume != nullptr) resume(*job->resume);
    checkpoints = M == ScanMode::Pass && R == 0 ? job->checkpoints : nullptr;
    next_checkpoint = checkpoints != nullptr ? pos + job->checkpoint_every : INT64_MAX;
    stop_at = job->stop_at > 0 ? job->stop_at : INT64_MAX;
  }

  // Taken up after a stored blank: the window holds that blank (a
  // rebuild's buffer holds it already; a part of a pass stores it).
  SCAN_STEP void resume(const ScanCheckpoint& at) {
    pos = at.pos;
    nf = at.nf;
    if (M == ScanMode::Convert) {
      base = nf - 1;
      win[0] = ' ';
    } else if (M == ScanMode::Pass) {
      win[nf - 1] = ' ';
    }
    state = AFTER_BLANK;
    count = at.count;
    pass_end = at.pass_end;
    last_off = at.last_off;
    last_char = at.last_char;
    fb_end = at.fb_end;
    fb_char = at.fb_char;
  }

  // Records a checkpoint where one is due; true where the scan stops (a
  // part ends where the next one starts, and must come there as the pass
  // did).
  SCAN_STEP bool checkpoint_or_stop() {
    if (state == AFTER_BLANK && mask == 0 && pos >= next_checkpoint) {
      checkpoints->push_back(
          ScanCheckpoint{pos, nf, count, pass_end, last_off, fb_end, last_char, fb_char});
      next_checkpoint = pos + job->checkpoint_every;
    }
    if (pos < stop_at) return false;
    job->stopped = pos == stop_at && state == AFTER_BLANK && mask == 0;
    stopped = true;
    return true;
  }

  // Fast run: characters inside a word that start no point and change no
  // rule (room, end, window, the next word of the points file) are stored
  // straight away.
  SCAN_STEP void fast_run() {
    int64_t budget = static_cast<int64_t>(in_have - in_at);
    const bool room = nf < room_limit && count < slots;
    if (room) budget = std::min(budget, room_limit - nf);
    budget = std::min(budget, full_at - 1 - nf);
    if (count >= slots) budget = std::min(budget, last_off + 999 - nf);
    if (M == ScanMode::Convert) budget = std::min(budget, win_cap - (nf - base));
    if (by_points && !pc->exhausted) budget = std::min(budget, pc->next - pos - 1);
    if (budget <= 0) return;
    unsigned char prev = win[nf - 1 - base];
    unsigned char* dst = win + (nf - base);
    const unsigned char* src = in + in_at;
    int64_t k = 0;
    for (; k < budget; ++k) {
      const unsigned char m = map[src[k]];
      if (m == 0 || m == ' ' || pt[static_cast<size_t>(prev) * 256 + m] != 0) break;
      dst[k] = m;
      prev = m;
    }
    if (k == 0) return;
    nf += k;
    in_at += static_cast<size_t>(k);
    pos += k;
    if (room) {
      fb_end = pos;
      fb_char = prev;
    }
  }

  // The next character: mapped, dropped characters skipped, blanks
  // collapsed; at the end of the text the padding (a blank, then blanks
  // and 'z' in turn until 1000 'z' are stored).
  SCAN_STEP unsigned char next_character(TextReader* rd) {
    unsigned char c = 0;
    if (state != PADDING) {
      for (;;) {
        if (in_at == in_have) {
          in_have = text_read(rd);
          in_at = 0;
          if (in_have == 0) {
            pad = state == IN_WORD ? 0 : 1;
            state = PADDING;
            break;
          }
        }
        const unsigned char m = map[in[in_at++]];
        ++pos;
        if (m == 0) continue;
        if (state == IN_WORD) {
          c = m;
          if (m == ' ') state = AFTER_BLANK;
          break;
        }
        if (m != ' ') {
          c = m;
          state = IN_WORD;
          break;
        }
      }
    }
    if (state == PADDING) {
      c = (pad & 1) ? 'z' : ' ';
      ++pos;
      ++pad;
      if (c == 'z' && pad > 1000) end_of_text = true;
    }
    return c;
  }

  // The point rule: the next word of the points file, or the class pair
  // (previous stored character, c); never in the padding; with -d only
  // inside a region.
  SCAN_STEP bool point_at(unsigned char c, bool room) {
    bool point;
    if (by_points) {
      point = false;
      if (!pc->exhausted) {
        while (!pc->exhausted && pc->next < pos) {
          points_read(pc);
          if (M == ScanMode::Pass && !room) ++pc->no_room_reads;
        }
        if (!pc->exhausted && pc->next == pos) {
          point = pos <= text_size;
          points_read(pc);
          if (M == ScanMode::Pass && !room) ++pc->no_room_reads;
        }
      }
    } else {
      point = pt[static_cast<size_t>(win[nf - 1 - base]) * 256 + c] != 0 && pos <= text_size;
    }
    if (by_regions && point && reg != nullptr) {
      while (r <= reg_count && reg[2 * r] < pos) ++r;
      point = r <= reg_count && reg[2 * r - 1] <= pos;
    } else if (by_regions && point) {
      point = false;
    }
    return point;
  }

  // A point found: taken where there is room; its stop-word check starts
  // either way.
  SCAN_STEP void take_point(unsigned char c, bool room) {
    if (room) {
      if (M == ScanMode::Pass) {
        out[count] = static_cast<int32_t>(nf);
        if (positions != nullptr) positions[count] = static_cast<int32_t>(pos);
      }
      if (M == ScanMode::Convert) out[count] = static_cast<int32_t>(pos);
      if (M == ScanMode::Convert || (M == ScanMode::Rebuild && sum_offsets)) {
        job->offset_sum += static_cast<uint64_t>(nf);
        job->offset_mix += offset_hash(nf);
      }
      ++count;
      saved_end = pass_end;
      saved_off = last_off;
      saved_char = last_char;
      pass_end = static_cast<int32_t>(pos);
      last_off = nf;
      last_char = c;
    }
    mask = ~0u;
    row = 0;
    check_off = nf;
    check_taken = room;
  }

  // Stores c (Convert's window slides first where it is full).
  SCAN_STEP void store(unsigned char c) {
    if (M == ScanMode::Convert && nf - base >= win_cap) {
      // Keep the previous character and, under a stop-word check, the
      // byte before the point (a rewind looks at it).
      int64_t keep = nf - 1;
      if (mask != 0) keep = std::min(keep, check_off - 1);
      std::memmove(win, win + (keep - base), static_cast<size_t>(nf - keep));
      base = keep;
    }
    win[nf - base] = c;
    ++nf;
  }

  // The stop-word check of the latest point: a blank that ends a stop
  // word rewinds the buffer to the point (one blank kept) and removes the
  // point.
  SCAN_STEP void check_stop_word(unsigned char c) {
    mask = row < row_count ? mask & rows[row][c] : 0;
    ++row;
    if (c != ' ' || mask == 0) return;
    nf = check_off;
    if (win[nf - 1 - base] != ' ') win[nf++ - base] = ' ';
    mask = 0;
    if (!check_taken) return;
    --count;
    if (M == ScanMode::Convert || (M == ScanMode::Rebuild && sum_offsets)) {
      job->offset_sum -= static_cast<uint64_t>(last_off);
      job->offset_mix -= offset_hash(last_off);
    }
    pass_end = saved_end;
    last_off = saved_off;
    last_char = saved_char;
  }

  // What the scan gives back in its job.
  SCAN_STEP void finish() {
    if (M != ScanMode::Convert && !stopped) win[nf] = 0;  // (a part stops where the next one starts)
    job->count = count;
    job->stored = nf;
    job->end_of_text = end_of_text;
    if (count > 0) {
      job->pass_end = pass_end;
      job->last_char = last_char;
    } else {
      job->pass_end = static_cast<int32_t>(fb_end);
      job->last_char = fb_char;
    }
  }
};

#undef SCAN_STEP

template <ScanMode M, int R>
void run(ScanJob* job) {
  Scan<M, R> s;
  s.begin(job);
  TextReader rd;
  text_open(&rd, s.pos + 1, read_block_size(job->buffer_size));
  s.in = rd.block.data();
  for (;;) {
    if (s.checkpoint_or_stop()) break;
    if (s.state == IN_WORD && s.mask == 0 && s.in_at < s.in_have) s.fast_run();
    const unsigned char c = s.next_character(&rd);
    // Room: while there is, this is the fallback end and last character.
    const bool room = s.nf < s.room_limit && s.count < s.slots;
    if (room) {
      s.fb_end = s.pos;
      s.fb_char = c;
    }
    if (s.point_at(c, room)) s.take_point(c, room);
    s.store(c);
    if (s.mask != 0) s.check_stop_word(c);
    // End: after the padding, or once 1000 characters are stored after the
    // last taken point with the buffer or the point array full.
    if (s.end_of_text) break;
    if ((s.nf >= s.full_at || s.count >= s.slots) && s.nf - s.last_off >= 1000) break;
  }
  text_close(&rd);
  s.finish();
}

template <ScanMode M>
void by_rule(ScanJob* job) {
  switch ((job->use_points_file ? kRulePointsFile : 0) | (job->use_regions ? kRuleInRegions : 0)) {
    case 0: run<M, 0>(job); break;
    case kRulePointsFile: run<M, kRulePointsFile>(job); break;
    case kRuleInRegions: run<M, kRuleInRegions>(job); break;
    default: run<M, kRulePointsFile | kRuleInRegions>(job); break;
  }
}

}  // namespace

void points_start(PointsCursor* p, VqStream* stream, long offset) {
  p->stream = stream;
  p->exhausted = false;
  p->no_room_reads = 0;
  if (vqio_fseek(stream, offset < 0 ? 0 : offset, SEEK_SET) != 0) {
    p->exhausted = true;
    return;
  }
  points_read(p);
}

ScanJob pass_job(int64_t start, unsigned char first_char, int32_t previous_end) {
  BuildState& st = build_state();
  ScanJob job;
  job.start = start;
  job.first_char = first_char;
  job.previous_end = previous_end;
  job.buffer_size = st.buffer_size;
  job.point_slots = st.point_slots;
  job.use_points_file = st.points_stream != nullptr;
  job.use_regions = st.options != nullptr && st.options->region_name.has_value();
  return job;
}

void scan_text(ScanMode mode, ScanJob* job) {
  switch (mode) {
    case ScanMode::Pass: by_rule<ScanMode::Pass>(job); break;
    case ScanMode::Rebuild: by_rule<ScanMode::Rebuild>(job); break;
    case ScanMode::Convert: by_rule<ScanMode::Convert>(job); break;
  }
}

}  // namespace phases
