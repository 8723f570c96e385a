// A pass in parts, and its replay in parts.
//
// A pass of a plain text is scanned in parts on the threads: the text it
// will cover is cut at blanks that follow a character of a word, where the
// scanner's state is known whatever came before (after a stored blank, no
// stop-word check under way), and each part is scanned from there into a
// place of its own, counting its buffer offsets and points from zero. The
// parts are then put together in order. A part is kept only while the pass
// surely has room for all of it (its characters and points counted at
// most as many as its text could give). A pass stores fewer characters
// than it reads, so when the parts are put together room is usually left:
// another round of parts covers the text after them, as much as that room
// could hold. Where too little is left for parts, or from the first part
// that might not fit, the rest of the pass is scanned on one thread as it
// always is, from that part's start. So the buffer, the points and the
// pass's end come out as the scan of the whole pass on one thread gives
// them.
//
// The pass records where its scan can be taken up again (after a stored
// blank), and the rebuild of its buffer for skip counting and its
// conversion to text positions then run from those places on several
// threads. Every part must come to the next part's place as the pass did,
// so the replay gives what the whole replay gives; when one does not (the
// text changed), the caller replays the pass whole, which reports it. A
// caller may give work of its own to run beside the parts: one piece that
// a thread takes before any part (the others take the parts meanwhile),
// and one that each thread runs once no part is left to take.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "builder/phases_internal.h"
#include "builder/run.h"

namespace phases {

namespace {

// The checkpoints of the passes of this run, by pass number - 1.
std::vector<RecordedPass>& recorded() { return build_run().checkpoints; }

const std::vector<ScanCheckpoint>* find_checkpoints(int64_t start, unsigned char first_char) {
  for (const RecordedPass& r : recorded())
    if (r.start == start && r.first_char == first_char && !r.list.empty()) return &r.list;
  return nullptr;
}

// Whether parts may read the text on threads: one plain file, read through
// descriptors of the system's own (a fragmented text, a multi-file set and
// the "mixed" subsystem keep state of their own), which opens (a failure is
// reported here, not from a thread).
bool text_for_parts(int64_t start) {
  const BuildState& st = build_state();
  const FileInfo& text = st.control->texts[0];
  if (text.multi_file || text.fragmented || !files_on_threads())
    return false;
  TextReader probe;
  text_open(&probe, start, 1);
  text_close(&probe);
  return true;
}

}  // namespace

std::vector<ScanCheckpoint>* record_checkpoints(int pass, int64_t start, unsigned char first_char) {
  std::vector<RecordedPass>& passes = recorded();
  if (pass < 1) return nullptr;
  if (passes.size() < static_cast<size_t>(pass)) passes.resize(static_cast<size_t>(pass));
  passes[static_cast<size_t>(pass) - 1] = RecordedPass{start, first_char, {}};
  return &passes[static_cast<size_t>(pass) - 1].list;
}

namespace {

constexpr int64_t kPartLeast = 64 * 1024;  // text positions per part at least

// Where the scan of a pass may be cut after `from`: the first blank at or
// after `want` (and before `limit`) that follows a character of a word,
// or 0 when the 8 KB read from there hold none (the pass then has one
// part fewer). The cuts are found on one thread, so little is read.
int64_t cut_after(int64_t want, int64_t from, int64_t limit, const unsigned char* map) {
  want = std::max(want, from + 2);
  if (want >= limit) return 0;
  TextReader r;
  text_open(&r, want - 1, 8 * 1024);
  const int64_t got = static_cast<int64_t>(text_read(&r));
  int64_t cut = 0;
  for (int64_t i = 1; i < got && want - 1 + i < limit; ++i) {
    const unsigned char before = map[r.block[static_cast<size_t>(i) - 1]];
    if (map[r.block[static_cast<size_t>(i)]] == ' ' && before != 0 && before != ' ') {
      cut = want - 1 + i;
      break;
    }
  }
  text_close(&r);
  return cut;
}

// Gives the whole pages of [from, to) back to the system (they read as
// zeros when touched again).
void release_pages(unsigned char* from, unsigned char* to) {
  const uintptr_t page = 4096;
  const uintptr_t a = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

}  // namespace

namespace {

// The parts of a pass put together so far: the pass's offset of the next
// byte, its points, and what its last point left.
struct Joined {
  int64_t nf = 1, count = 0;
  int32_t pass_end = 0;
  int64_t last_off = 0;
  unsigned char last_char = ' ';
};

// One round of parts of a pass. Part k covers the positions after cut[k]
// up to cut[k + 1]; the last ends at the text's end (with the padding) or
// at a cut of its own. Every part but the pass's first starts at a blank
// of its own (at a cut) and is taken up from there as the pass would be.
struct Round {
  int number = 0;
  int64_t from = 0;  // the parts cover the positions after this
  int64_t base = 0;  // where the round's windows begin
  int64_t text_size = 0;
  std::vector<int64_t> cut;
  bool to_end = false;
  int64_t parts = 0;
  // Where each part stores and puts its points (see place_parts).
  std::vector<int64_t> window, room_for;
  std::vector<std::unique_ptr<int32_t[]>> alone;
  std::vector<int32_t*> own;
  // The parts' starts, the checkpoints they recorded, their jobs.
  std::vector<ScanCheckpoint> starts;
  std::vector<std::vector<ScanCheckpoint>> marks;
  std::vector<ScanJob> jobs;

  bool resumed(int64_t k) const { return number > 0 || k > 0; }
  bool last(int64_t k) const { return k + 1 == static_cast<int64_t>(cut.size()); }
  int64_t part_end(int64_t k) const {
    return k + 1 < static_cast<int64_t>(cut.size()) ? cut[static_cast<size_t>(k) + 1] : text_size;
  }
};

enum class Cuts { Made, Stop, NotSplit };

// The cuts of a round whose text reaches `reach`: Stop where too little
// is left for parts (the rest is scanned on one thread), NotSplit where
// the pass's first round has fewer than two parts.
Cuts cut_round(Round& r, int64_t reach, int64_t most_parts, const unsigned char* map) {
  const int64_t parts_wanted = std::min(most_parts, (reach - r.from) / split_least(kPartLeast));
  if (parts_wanted < 2) return Cuts::Stop;
  r.cut = {r.from};
  const int64_t span = reach - r.from;
  for (int64_t k = 1; k < parts_wanted; ++k) {
    const int64_t at = cut_after(r.from + span * k / parts_wanted, r.cut.back(), reach, map);
    if (at > 0) r.cut.push_back(at);
  }
  r.to_end = reach == r.text_size;
  if (!r.to_end) {
    const int64_t at = cut_after(reach - split_least(kPartLeast) / 2, r.cut.back(), reach, map);
    if (at > 0) r.cut.push_back(at);
    else if (r.cut.size() < 2) return Cuts::Stop;
  }
  r.parts = static_cast<int64_t>(r.cut.size()) - (r.to_end ? 0 : 1);
  if (r.parts < 2) return r.number == 0 ? Cuts::NotSplit : Cuts::Stop;
  return Cuts::Made;
}

// Places: a resumed part stores after its own blank at window[k] (two
// bytes more per part than its text, for its blank and its NUL). The
// pass's first part's points go to the point array, each other's to an
// array of its own with room for one per two of its positions (a part
// that would need more is not kept). Only the pages a part writes are
// touched. In the round that reaches the end of the text each array is
// given back once its points are in place, so the parts add nothing to
// what the pass's sort touches after them (a one-pass build's sort needs
// the most memory of the run); the arrays of the other rounds lie in one
// block kept from round to round and pass to pass (the run record's), so
// that a build of many passes does not fault in fresh pages at each round.
// Where the pass records its points' positions too, a part's array holds
// its positions after its offsets.
void place_parts(Round& r, const ScanJob* job) {
  const auto n = static_cast<size_t>(r.parts);
  r.window.assign(n, 0);
  r.room_for.assign(n, 0);
  r.alone.resize(n);
  r.own.assign(n, nullptr);
  const int64_t per_point = job->positions != nullptr ? 2 : 1;
  int64_t rooms = 0;
  for (int64_t k = 0; k < r.parts; ++k) {
    r.window[k] = r.resumed(k) ? r.base + r.cut[k] - r.from + 2 * k : 0;
    r.room_for[k] = std::min(job->point_slots, (r.part_end(k) - r.cut[k]) / 2 + 2);
    if (r.resumed(k)) rooms += per_point * r.room_for[k];
  }
  int32_t* const block = r.to_end ? nullptr : build_run().part_points.at_least(rooms);
  for (int64_t k = 0, at = 0; k < r.parts; ++k) {
    if (!r.resumed(k)) continue;
    if (r.to_end) {
      r.alone[k].reset(new int32_t[static_cast<size_t>(per_point * r.room_for[k])]);
      r.own[k] = r.alone[k].get();
    } else {
      r.own[k] = block + at;
      at += per_point * r.room_for[k];
    }
  }
}

// Scans the round's parts on the threads.
void scan_parts(Round& r, const ScanJob* job, int threads) {
  r.starts.assign(static_cast<size_t>(r.parts), ScanCheckpoint{});
  r.marks.assign(static_cast<size_t>(r.parts), {});
  r.jobs.assign(static_cast<size_t>(r.parts), ScanJob{});
  take_items(threads, r.parts, [&](int64_t k) {
    ScanJob& part = r.jobs[static_cast<size_t>(k)];
    part = pass_job(job->start, job->first_char, job->previous_end);
    // Room and end are the whole pass's, checked when the parts are
    // put together.
    part.buffer_size = INT64_MAX / 4;
    part.point_slots = r.room_for[k];
    part.buffer = job->buffer + r.window[k];
    part.out = r.resumed(k) ? r.own[k] : job->out;
    if (job->positions != nullptr) part.positions = r.resumed(k) ? r.own[k] + r.room_for[k] : job->positions;
    if (job->checkpoints != nullptr) {
      part.checkpoints = &r.marks[static_cast<size_t>(k)];
      part.checkpoint_every = job->checkpoint_every;
    }
    if (r.resumed(k)) {
      ScanCheckpoint& at = r.starts[static_cast<size_t>(k)];
      at = ScanCheckpoint{r.cut[k], 1, 0, 0, 0, r.cut[k], ' ', ' '};
      part.resume = &at;
    }
    if (k + 1 < static_cast<int64_t>(r.cut.size())) part.stop_at = r.cut[k + 1];
    scan_text(ScanMode::Pass, &part);
    return true;
  });
}

// A part's checkpoints (and its start) in the pass's terms, its offsets
// moved by `shift`.
void add_part_checkpoints(const Round& r, int64_t k, const Joined& j, int64_t shift,
                          std::vector<ScanCheckpoint>* list) {
  if (r.resumed(k))
    list->push_back(ScanCheckpoint{r.cut[k], j.nf, static_cast<int32_t>(j.count), j.pass_end, j.last_off,
                                   r.cut[k], j.last_char, ' '});
  for (ScanCheckpoint m : r.marks[static_cast<size_t>(k)]) {
    if (r.resumed(k) && m.pos == r.cut[k]) continue;
    if (!r.last(k) && m.pos >= r.cut[k + 1]) continue;
    m.nf += shift;
    if (m.count == 0 && r.resumed(k)) {
      m.pass_end = j.pass_end;
      m.last_off = j.last_off;
      m.last_char = j.last_char;
    } else {
      m.last_off += shift;
    }
    m.count += static_cast<int32_t>(j.count);
    list->push_back(m);
  }
}

// Puts part k after the parts joined before it, as long as the pass surely
// had room for it and it ended as the pass would: false, with nothing
// changed, else.
bool join_part(Round& r, int64_t k, ScanJob* job, Joined& j) {
  const ScanJob& part = r.jobs[static_cast<size_t>(k)];
  const bool last = r.last(k);
  const int64_t stored = r.resumed(k) ? part.stored - 1 : part.stored;  // its own blank not counted
  const int64_t shift = r.resumed(k) ? j.nf - 1 : 0;  // its offsets to the pass's
  const int64_t most_bytes = (r.resumed(k) ? j.nf : 1) + (r.part_end(k) - r.cut[k]) + (last ? 1003 : 0);
  const int64_t room_limit = job->buffer_size - 1 - 1000;
  const bool room = most_bytes < room_limit && j.count + part.count + 1 < job->point_slots &&
                    part.count + 1 < r.room_for[k];
  if (!room || !(last ? part.end_of_text : part.stopped)) return false;
  if (job->checkpoints != nullptr) add_part_checkpoints(r, k, j, shift, job->checkpoints);
  if (r.resumed(k)) {
    std::memmove(job->buffer + j.nf, job->buffer + r.window[k] + 1, static_cast<size_t>(stored));
    int32_t* to = job->out + j.count;
    const int32_t* points = r.own[k];
    for (int32_t i = 0; i < part.count; ++i) to[i] = points[i] + static_cast<int32_t>(shift);
    if (job->positions != nullptr)
      std::copy(points + r.room_for[k], points + r.room_for[k] + part.count, job->positions + j.count);
  }
  if (part.count > 0) {
    j.pass_end = part.pass_end;
    j.last_char = part.last_char;
    j.last_off = job->out[j.count + part.count - 1];
  }
  j.nf = r.resumed(k) ? j.nf + stored : part.stored;
  j.count += part.count;
  r.alone[k].reset();
  return true;
}

// The pass made of its parts, once its last part (k) is joined.
void finish_joined(const Round& r, int64_t k, ScanJob* job, const Joined& j) {
  const ScanJob& part = r.jobs[static_cast<size_t>(k)];
  build_run().part_points.release();
  job->buffer[j.nf] = 0;
  // The parts wrote as far as their text reached; the pages past what the
  // pass keeps go back to the system (a part's text stores fewer
  // characters than it reads).
  release_pages(job->buffer + j.nf + 16, job->buffer + r.window[k] + part.stored + 1);
  job->count = static_cast<int32_t>(j.count);
  job->stored = j.nf;
  job->end_of_text = true;
  // Without points the pass ends where its last character was read.
  job->pass_end = j.count > 0 ? j.pass_end : part.pass_end;
  job->last_char = j.count > 0 ? j.last_char : part.last_char;
}

}  // namespace

bool scan_pass_in_parts(ScanJob* job) {
  const BuildState& st = build_state();
  const int threads = sort_threads();
  const int64_t start = job->start, B = job->buffer_size;
  if (threads < 2 || job->use_points_file || job->use_regions || job->resume != nullptr) return false;
  const int64_t most_parts = 2 * int64_t{threads};
  // The text a round of parts covers: as much as the buffer's free room
  // could hold, with room for each part's own blank and end and the
  // padding after the text.
  const auto reach_from = [&](int64_t from, int64_t base) {
    return std::min(st.text_size, from + (B - base) - 4096 - 4 * most_parts);
  };
  if (std::min(most_parts, (reach_from(start - 1, 0) - start + 1) / split_least(kPartLeast)) < 2 ||
      !text_for_parts(start))
    return false;
  const unsigned char* map = st.control->map.data();
  Joined j;
  j.pass_end = job->previous_end;
  j.last_char = job->first_char;
  // A pass stores fewer characters than it reads (blanks run together,
  // markup may be left out), so the text one round covers usually leaves
  // room: the next round covers as much more as that room holds, until
  // too little is left for parts; the rest is scanned on this thread.
  int64_t from = start - 1;  // a round's parts cover the positions after this
  for (int number = 0;; ++number) {
    Round r;
    r.number = number;
    r.from = from;
    r.base = number == 0 ? 0 : j.nf;
    r.text_size = st.text_size;
    const Cuts cuts = cut_round(r, reach_from(from, r.base), most_parts, map);
    if (cuts == Cuts::NotSplit) return false;
    if (cuts == Cuts::Stop) break;
    place_parts(r, job);
    scan_parts(r, job, threads);
    // The parts in order, as long as the pass surely had room for them.
    int64_t kept = 0;
    for (; kept < r.parts && join_part(r, kept, job, j); ++kept) {
      if (r.last(kept)) {
        finish_joined(r, kept, job, j);
        return true;
      }
    }
    if (kept == 0 && number == 0) {
      if (job->checkpoints != nullptr) job->checkpoints->clear();
      scan_text(ScanMode::Pass, job);
      return true;
    }
    if (kept == 0) break;
    from = r.cut[kept];
  }
  // The rest of the pass on this thread, from the start of the first part
  // not kept, in the pass's own terms.
  const ScanCheckpoint rest{from, j.nf, static_cast<int32_t>(j.count), j.pass_end, j.last_off, from, j.last_char, ' '};
  if (job->checkpoints != nullptr) job->checkpoints->push_back(rest);
  job->resume = &rest;
  scan_text(ScanMode::Pass, job);
  job->resume = nullptr;
  if (job->end_of_text) build_run().part_points.release();
  return true;
}

bool replay_in_parts(ScanMode mode, int64_t start, unsigned char first_char, unsigned char* target,
                     int32_t* positions, ScanJob* whole, const std::function<void()>& first,
                     const std::function<void()>& then) {
  const std::vector<ScanCheckpoint>* marks = find_checkpoints(start, first_char);
  if (mode == ScanMode::Pass || marks == nullptr || sort_threads() < 2) return false;
  {
    const ScanJob rules = pass_job(start, first_char, static_cast<int32_t>(start - 1));
    if (rules.use_points_file || rules.use_regions || !text_for_parts(start)) return false;
  }
  const BuildState& st = build_state();
  const int64_t rows = static_cast<int64_t>(st.control->stop_masks.size());
  const size_t window_size = static_cast<size_t>(std::max<int64_t>(64 * 1024, 2 * (rows + 2) + 16));
  const int64_t parts = static_cast<int64_t>(marks->size()) + 1;
  std::vector<ScanJob> jobs(static_cast<size_t>(parts));
  // A rebuild's parts write one buffer: each starts after the blank that
  // ends the part before, which is written first, and neighbours never run
  // at once (the even parts, then the odd ones).
  if (mode == ScanMode::Rebuild)
    for (const ScanCheckpoint& m : *marks) target[m.nf - 1] = ' ';
  const int waves = mode == ScanMode::Rebuild ? 2 : 1;
  for (int wave = 0; wave < waves; ++wave) {
    // The parts k = i * waves + wave of this wave; the caller's first work
    // is taken before them, as item 0.
    const int64_t shift = wave == 0 && first ? 1 : 0;
    const int64_t items = (parts - wave + waves - 1) / waves + shift;
    take_items(
        sort_threads(), items, [] { return std::vector<unsigned char>(); },
        [&](std::vector<unsigned char>& window, int64_t item) {
          const int64_t i = item - shift;
          if (i < 0) {
            first();
            return true;
          }
          if (mode == ScanMode::Convert && window.empty()) window = take_bytes(window_size);
          const int64_t k = i * waves + wave;
          ScanJob& job = jobs[static_cast<size_t>(k)];
          job = pass_job(start, first_char, static_cast<int32_t>(start - 1));
          if (mode == ScanMode::Convert) {
            job.buffer = window.data();
            job.window_size = static_cast<int64_t>(window.size());
            job.out = positions;
          } else {
            job.buffer = target;
          }
          if (k > 0) job.resume = &(*marks)[static_cast<size_t>(k) - 1];
          if (k < parts - 1) job.stop_at = (*marks)[static_cast<size_t>(k)].pos;
          scan_text(mode, &job);
          return true;
        },
        [&](std::vector<unsigned char>& window) {
          give_bytes(std::move(window));
          if (wave + 1 == waves && then) then();
        });
  }
  *whole = jobs.back();
  for (int64_t k = 0; k + 1 < parts; ++k) {
    const ScanJob& job = jobs[static_cast<size_t>(k)];
    const ScanCheckpoint& end = (*marks)[static_cast<size_t>(k)];
    if (!job.stopped || job.count != end.count || job.stored != end.nf) return false;
    whole->offset_sum += job.offset_sum;
    whole->offset_mix += job.offset_mix;
  }
  return true;
}

}  // namespace phases
