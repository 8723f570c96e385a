// restart/: a stopped build taken up again. Takes the build log and the
// work files it names; gives the state to resume from (phase, passes,
// final pieces done) once every number balances, and removes the work
// files at the end of a build.
//
// The build log read back for a restart (-r), and the removal of the work
// files at the end of a build.
//
// BuildLog <output base>.log, first "Control %u" (the fingerprint of the
// build's rules), then one line per finished step, each written after the
// file it names was closed:
//   "Initial " or "Last ", then "%d from %d('%c') to %d('%c') %d nodes"
//       (pass, start, first character, end, last character, point count),
//       with -p followed by ", %d in IPFile" (the points-file offset);
//   "Merge %d"   the skip file of the pass is complete;
//   "Final %d"   the final piece of the pass is complete.
//
// A restart checks every number of the log before it uses it (pass numbers
// 1 to 499, counts that a pass of this budget can hold, passes that follow
// each other) and every work file the log names against it; anything that
// does not balance is refused with 100012 and nothing is changed. Then
// the text is scanned again for every pass of the log, whose pass file
// or, once it is written, final piece must still be what the text gives
// (100043, nothing changed). What is on disk decides, never timestamps: a
// text put back with an older modification time, or a final piece copied
// in from another build, is checked as any other.
// Only then does the resume write anything.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/phases_internal.h"
#include "msg/msg.h"

using namespace phases;

namespace {

constexpr int kMaxPasses = 499;

enum FileStatus : int { NOT_NAMED = 0, CONSISTENT = 1, MISSING = 2, WRONG_SIZE = 3, WRONG_HEADER = 4 };

struct PassRecord {
  bool seen = false;
  int32_t start = 0, end = 0, count = 0;
  int first = 0, last = 0;
  long points_offset = 0;
  int pass_file = NOT_NAMED, skip_file = NOT_NAMED, final_piece = NOT_NAMED;
};

// Status of a work file: its size must be `size` (or at least `size` when
// at_least), and its first words must be `words`.
int check_file(const std::string& name, int64_t size, bool at_least, const std::vector<int32_t>& words) {
  struct stat sb{};
  if (vqio_stat(name.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return MISSING;
  if (at_least ? sb.st_size < size : sb.st_size != size) return WRONG_SIZE;
  if (words.empty()) return CONSISTENT;
  const int fd = vqio_open(name.c_str(), O_RDONLY | O_NONBLOCK);  // a FIFO swapped in is not waited on
  if (fd < 0) return MISSING;
  std::vector<int32_t> got(words.size());
  const bool ok = read_at(fd, 0, got.data(), got.size() * 4);
  vqio_close(fd);
  return ok && got == words ? CONSISTENT : WRONG_HEADER;
}

std::string read_log(const std::string& name) {
  VqStream* s = vqio_fopen_no_fifo(name.c_str());  // a FIFO would never end
  if (s == nullptr)
    vq_report(16, GetMsgNumText(M100002_CAN_T_OPEN_LOGFILE_FOR_RESTART), name.c_str());
  std::string text;
  char chunk[4096];
  size_t n;
  // A log holds a few short lines per pass: one of this size is no log of
  // a build (a device under its name would else be read without end).
  constexpr size_t kMaxLogBytes = size_t{64} << 20;
  while ((n = vqio_fread(chunk, 1, sizeof chunk, s)) > 0) {
    text.append(chunk, n);
    if (text.size() > kMaxLogBytes) {
      vqio_fclose(s);
      work_files_damaged();
    }
  }
  vqio_fclose(s);
  return text;
}

// FNV-1a over bytes.
void mix(uint32_t* h, const void* data, size_t n) {
  const auto* b = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) *h = (*h ^ b[i]) * 16777619u;
}

bool pass_number_ok(int n, const std::string& log) {
  if (n > kMaxPasses) {
    vq_report(15, "Log file %s records pass %d: a build is restarted with at most %d passes.",
              log.c_str(), n, kMaxPasses);
  }
  return n >= 1;
}

// The points a scan took, found by position: their positions in text
// order and, for each stretch of 2^shift positions of the pass, the index
// of its first point, with about as many stretches as points (so that the
// memory follows the points, not the text the pass covers). A position is
// looked for among the points of its stretch, on average one; a search of
// all the positions cost a cache miss per step for each point.
struct PointIndex {
  std::vector<int32_t> positions;
  int64_t first = 0, span = 0;
  int shift = 0;
  std::vector<int32_t> starts;  // stretch b holds the points starts[b] to starts[b + 1] - 1
};

void index_points(PointIndex* x, int32_t count, int64_t first, int64_t last) {
  x->first = first;
  x->span = last - first + 1;
  x->shift = 0;
  while ((x->span >> x->shift) > std::max<int64_t>(count, 1)) ++x->shift;
  const int64_t stretches = ((x->span - 1) >> x->shift) + 1;
  x->starts.resize(static_cast<size_t>(stretches) + 1);
  int32_t k = 0;
  for (int64_t b = 0; b <= stretches; ++b) {
    while (k < count && ((x->positions[static_cast<size_t>(k)] - first) >> x->shift) < b) ++k;
    x->starts[static_cast<size_t>(b)] = k;
  }
}

// The rank in text order of the point at `position`, or -1 where the scan
// took none.
int64_t rank_of(const PointIndex& x, int64_t position) {
  const int64_t i = position - x.first;
  if (i < 0 || i >= x.span) return -1;
  const size_t b = static_cast<size_t>(i >> x.shift);
  const int32_t* lo = x.positions.data() + x.starts[b];
  const int32_t* hi = x.positions.data() + x.starts[b + 1];
  const int32_t* at = std::lower_bound(lo, hi, position);
  return at != hi && *at == position ? at - x.positions.data() : -1;
}

// Whether the text still gives the pass of this record exactly as its work
// file holds it (the pass file, or the final piece where that was written
// already): the pass is scanned again into the text buffer, which must end
// where the pass ended, with its last character and its count. A pass
// file's offsets must be those the scan takes (sum and hash sum); each
// position of a final piece must be one the scan takes a point at (its
// offset is that point's). The offsets must lie inside the scanned buffer
// and follow one another in suffix order over it (strictly: so none comes
// twice, and with the count they are all the pass's points). The rebuild
// of the skip counting and the conversion of Phase II would read the text
// anyway; this one runs before the resume writes anything, so that a text
// changed since the build stopped is refused with every work file as it
// was found. An offset outside the buffer, or one twice in a row, can come
// from no pass: the work file is damaged (100012).
bool pass_still_matches(int n, const PassRecord& rec, bool last, bool final_piece) {
  BuildState& st = build_state();
  const BuildOptions* o = st.options;
  PassHeader h{rec.start, rec.end, rec.first, rec.count, static_cast<int32_t>(rec.points_offset)};
  int fd;
  int64_t header_bytes;
  if (final_piece) {
    // (Its size and header words were checked against the log.)
    const std::string name = work_name(o->int_name, "t", n);
    fd = vqio_open(name.c_str(), O_RDONLY);
    if (fd < 0) vq_report(16, GetMsgNumText(M60006_UNABLE_TO_OPEN_FILE), name.c_str());
    header_bytes = FINAL_HEADER_BYTES;
  } else {
    fd = open_pass_file(n, &h, M60006_UNABLE_TO_OPEN_FILE);
    header_bytes = PASS_HEADER_BYTES;
  }
  ScanJob job = pass_job(h.start, static_cast<unsigned char>(h.first_char), h.start - 1);
  job.buffer = st.text_buffer;
  // A final piece: the points' offsets and positions in text order.
  PointIndex taken;
  if (final_piece) {
    taken.positions.resize(static_cast<size_t>(st.point_slots));
    job.out = st.points;
    job.positions = taken.positions.data();
  } else {
    job.sum_offsets = true;
  }
  PointsCursor cursor;
  if (job.use_points_file) {
    points_start(&cursor, st.points_stream, rec.points_offset);
    job.points = &cursor;
  }
  scan_text(final_piece ? ScanMode::Pass : ScanMode::Rebuild, &job);
  bool same = job.count == h.count && job.pass_end == h.end &&
              job.last_char == static_cast<unsigned char>(rec.last) && job.end_of_text == last;
  const unsigned char* text = st.text_buffer;
  const int64_t highest = std::min<int64_t>(job.stored - 1, st.buffer_size - SUFFIX_BUDGET - 8);
  if (final_piece && same) index_points(&taken, job.count, h.start, h.end);
  OffsetSums sums;
  std::vector<int32_t> block(8192);
  int32_t before = -1;
  for (int64_t done = 0; same && done < h.count;) {
    const int64_t n_read = std::min<int64_t>(static_cast<int64_t>(block.size()), h.count - done);
    if (!read_at(fd, header_bytes + 4 * done, block.data(), static_cast<size_t>(n_read) * 4)) {
      same = false;
      break;
    }
    if (final_piece) {
      for (int64_t k = 0; k < n_read && same; ++k) {
        int32_t& word = block[static_cast<size_t>(k)];
        const int64_t rank = rank_of(taken, word);
        same = rank >= 0;
        if (same) word = st.points[rank];
      }
    } else {
      const OffsetSums part = offset_sums(block.data(), 0, n_read);
      sums.sum += part.sum;
      sums.mix += part.mix;
    }
    for (int64_t k = 0; k < n_read && same; ++k) {
      const int32_t offset = block[static_cast<size_t>(k)];
      if (offset < 1 || offset > highest || offset == before) {
        vqio_close(fd);
        work_files_damaged();
      }
      if (before >= 0) {
        const int order = compare_from(text + before, text + offset, 0);
        same = order < 0 || (order == 0 && before < offset);
      }
      before = offset;
    }
    done += n_read;
  }
  vqio_close(fd);
  return same && (final_piece || (sums.sum == job.offset_sum && sums.mix == job.offset_mix));
}

}  // namespace

uint32_t phases::rules_fingerprint() {
  const BuildState& st = build_state();
  const BuildControl* c = st.control;
  uint32_t h = 2166136261u;
  mix(&h, c->map.data(), c->map.size());
  mix(&h, c->classes.data(), sizeof c->classes);
  mix(&h, &c->class_count, sizeof c->class_count);
  mix(&h, c->pair_table.data(), c->pair_table.size());
  for (const std::string& w : c->stop_words) mix(&h, w.c_str(), w.size() + 1);
  const char rule = st.points_stream != nullptr ? 'p' : 'c';
  mix(&h, &rule, 1);
  const std::optional<std::string>& region = st.options->region_name;
  if (region) mix(&h, region->c_str(), region->size() + 1);
  return h;
}

namespace {

// A pass line of the log ("Initial" or "Last" at *p, its numbers after):
// its record checked against its pass file, the build state at its end.
void read_pass_line(const std::string& word, const char*& p, std::vector<PassRecord>& table, RestartState& r,
                    int* last_line) {
  BuildState& st = build_state();
  const BuildOptions* o = st.options;
  int n = 0, start = 0, end = 0, count = 0, used = 0;
  char first = 0, last = 0;
  if (std::sscanf(p, " %d from %d('%c') to %d('%c') %d nodes%n", &n, &start, &first, &end,
                  &last, &count, &used) != 6 || used == 0) {
    work_files_damaged();
  }
  p += used;
  if (!pass_number_ok(n, o->log_file) || table[static_cast<size_t>(n)].seen || count < 0 ||
      count > st.point_slots || start < 1 || end < start) {
    work_files_damaged();
  }
  long points_offset = 0;
  int more = 0;
  if (std::sscanf(p, ", %ld in IPFile%n", &points_offset, &more) == 1 && more > 0) p += more;
  PassRecord& rec = table[static_cast<size_t>(n)];
  rec.seen = true;
  rec.start = start;
  rec.end = end;
  rec.count = count;
  rec.first = static_cast<unsigned char>(first);
  rec.last = static_cast<unsigned char>(last);
  rec.points_offset = points_offset;
  rec.pass_file = check_file(work_name(o->int_name, "i", n), PASS_HEADER_BYTES + 4 * int64_t{count},
                             false, {start, end, rec.first, count});
  st.pass_start = start;
  st.pass_end = end;
  st.first_char = static_cast<unsigned char>(first);
  st.last_char = static_cast<unsigned char>(last);
  st.total_points += count;
  r.phase = 1;
  r.last_point_count = count;
  r.last_pass = word == "Last" ? 1 : 0;
  if (n > r.passes) r.passes = n;
  *last_line = n;
  if (o->verbose) {
    vq_report(1, "  %s %d from %d('%c') to %d('%c') %d nodes\n", word.c_str(), n, start, first,
              end, last, count);
  }
}

// Whether the log balances with the work files: every pass up to the last
// has its line and its files as the phase reached needs them, each pass
// starts after the previous one's end with its last character, and the
// last pass line read is the last pass's.
bool log_balances(const std::vector<PassRecord>& table, const RestartState& r, int last_line) {
  bool balanced = true;
  for (int n = 1; n <= r.passes; ++n) {
    const PassRecord& rec = table[static_cast<size_t>(n)];
    if (!rec.seen) balanced = false;
    else if (n > r.finals_done && rec.pass_file != CONSISTENT) balanced = false;
    else if (rec.skip_file != CONSISTENT && !(n == r.passes && r.phase == 1)) balanced = false;
    else if (n <= r.finals_done && rec.final_piece != CONSISTENT) balanced = false;
    if (balanced && n > 1) {
      const PassRecord& before = table[static_cast<size_t>(n - 1)];
      if (rec.start != before.end + 1 || rec.first != before.last) balanced = false;
    }
  }
  if (r.passes > 0 && last_line != r.passes) balanced = false;
  return balanced;
}

}  // namespace

void RestartFromLog(RestartState* out) {
  BuildState& st = build_state();
  const BuildOptions* o = st.options;
  const std::string& log = o->log_file;
  const std::string text = read_log(log);
  st.total_points = 0;
  std::vector<PassRecord> table(kMaxPasses + 1);
  RestartState r;
  int last_line = 0;  // pass number of the last pass line read
  const char* merge_word = GetMsgText(M100014_MERGE);
  const char* final_word = GetMsgText(M100009_FINAL);

  const char* p = text.c_str();
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    if (*p == '\0') break;
    const char* w = p;
    while (*p != '\0' && !std::strchr(" \t\n\r\f\v", *p)) ++p;
    const std::string word(w, p);
    if (word == "Control") {
      unsigned fingerprint = 0;
      int used = 0;
      if (std::sscanf(p, " %u%n", &fingerprint, &used) != 1 || used == 0) work_files_damaged();
      p += used;
      if (fingerprint != rules_fingerprint()) {
        vq_report(15, "Log file %s was written by a build under other index rules (character "
                      "map, index points, stop words, points file or region set); it cannot be "
                      "resumed under these.", log.c_str());
      }
    } else if (word == "Initial" || word == "Last") {
      read_pass_line(word, p, table, r, &last_line);
    } else if (word == merge_word || word == final_word) {
      const bool merge = word == merge_word;
      int n = 0, used = 0;
      if (std::sscanf(p, " %d%n", &n, &used) != 1 || used == 0) work_files_damaged();
      p += used;
      if (!pass_number_ok(n, log)) work_files_damaged();
      PassRecord& rec = table[static_cast<size_t>(n)];
      if (!rec.seen) work_files_damaged();
      if (merge) {
        r.phase = r.last_pass ? 2 : 0;
        rec.skip_file = check_file(work_name(o->merge_name, "m", n), rec.count, true, {});
      } else {
        r.phase = 2;
        r.finals_done = n;
        rec.final_piece = check_file(work_name(o->int_name, "t", n), FINAL_HEADER_BYTES + 4 * int64_t{rec.count},
                                     false, {rec.start, rec.end, rec.first, rec.count});
      }
      if (n > r.passes) r.passes = n;
      if (o->verbose)
        vq_report(1, "  %s %d\n", merge ? GetMsgText(M100014_MERGE) : GetMsgText(M100009_FINAL), n);
    }
  }

  if (!log_balances(table, r, last_line)) work_files_damaged();

  // The text must still give every pass of the log as its work file holds
  // it: the index would else be made of passes of another text (the
  // points stream is positioned below for the resume itself).
  for (int n = 1; n <= r.passes; ++n) {
    const PassRecord& rec = table[static_cast<size_t>(n)];
    const bool final_piece = n <= r.finals_done;
    if (!pass_still_matches(n, rec, r.last_pass != 0 && n == r.passes, final_piece)) {
      const FileInfo& text = st.control->texts[0];
      const char* name = text.multi_file && text.file_map != nullptr ? text.file_map : text.sys_name;
      vq_report(15, GetMsgNumText(M100043_TEXT_NO_LONGER_GIVES_PASS_POSITIONS),
                name != nullptr ? name : "", n, rec.start, rec.end,
                work_name(o->int_name, final_piece ? "t" : "i", n).c_str());
    }
  }

  // With -p the next pass (or the rebuild of the last) reads the points
  // file from the last pass's offset; words before a pass's start are
  // skipped, so nothing is lost.
  if (st.points_stream != nullptr) {
    const long offset = r.passes > 0 ? table[static_cast<size_t>(r.passes)].points_offset : 0;
    vqio_fseek(st.points_stream, offset + 4, SEEK_SET);
  }
  *out = r;
}

void RemoveTempFiles() {
  const BuildOptions* o = build_state().options;
  // The log goes first: a clean-up cut short (a signal) then leaves work
  // files but no log, and a resume says that no build is there to resume
  // (100002) instead of refusing a log that no longer balances; the index
  // and the data dictionary are complete by then.
  if (remove_work_file(o->log_file)) build_fault_point("remove");
  // Each kind up to the first number missing, and at least up to the
  // largest pass number a restart can hold: a build made over the work
  // files of an abandoned one (of more passes, or stopped after some of
  // its pass files were gone) removes those too.
  const auto remove = [](const std::string& base, const char* kind, int first) {
    for (int n = first; n <= kMaxPasses; ++n) {
      if (remove_work_file(work_name(base, kind, n))) build_fault_point("remove");
    }
    for (int n = kMaxPasses + 1; remove_work_file(work_name(base, kind, n)); ++n) build_fault_point("remove");
  };
  remove(o->merge_name, "m", 1);
  remove(o->int_name, "i", 0);
  remove(o->int_name, "t", 1);
  remove(o->int_name, "u", 1);
  phases::remove_pass_texts();
}
