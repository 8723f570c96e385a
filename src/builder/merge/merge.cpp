// merge/: Phase II. Takes the pass files and the skip files; gives each
// pass's final piece <int-name>.t<n> (final.cpp: text positions in suffix
// order) and then the index file, merged from the final pieces by the skip
// counts alone (this file).
//
// Phase II, second step: the final pieces merged into the index file by the
// skip counts alone.
//
// IndexFile: a 512-byte data-file header (type 0, version 50300, major 1,
// minor 0, extra value 1), then one 4-byte word per point in ascending
// suffix order over the whole text, host byte order: the position scrambled
// as ((position - 1) x 583201977) mod 2^32.
//
// Merge rule: counter[q] is the number of points of passes below q still to
// be written before q's next point. The highest pass whose counter is 0
// goes next; writing one of its points lowers every higher pass's counter
// by one. The same order is built pass over pass: pass n's count c_k is
// the number of points of passes 1..n-1 between its points k-1 and k, so
// the merge of passes 1..n takes c_0 points of the merge of 1..n-1, then
// pass n's point 0, then c_1 more, then point 1, and so on, and the rest
// of the merge of 1..n-1 after pass n's last point. Point k of pass n
// stands at place k + c_0 + ... + c_k of the merge of 1..n.
//
// That lets the index be made in stretches on the threads. First each skip
// file is read through once (the passes on the threads): its counts are
// checked, and every 256th count's byte offset is kept with the sum of the
// counts before it. The files must then balance: as many counts as the
// final piece has points, and no more points of the lower passes between
// a pass's points than there are. Then, for a stretch of the index, the
// place where it starts and the one where it ends are followed down from
// the last pass to the first: the kept sums find the points of each pass
// that lie in it and where each pass's counts for it start. The stretch
// is built up from pass 1's points in place, pass over pass, each pass's
// points set between runs of the stretch of the passes below (which move
// forward by the number of points set before them), then checked (a
// position outside 1..text size refuses the work files) and scrambled. The
// stretches are written in order, by a thread of their own as each is done,
// beside the building of the next ones.
//
// The index is written to a new file beside the old one, which replaces
// it only once it is complete, together with the data dictionary that
// describes it (commit/commit.h): a build that fails part way (a damaged
// work file, a full disk, a data dictionary that cannot be written) leaves
// the old index as it was. The new file is removed when the run ends
// before that. A member of a
// superfile ("@file@member") cannot be renamed, and no new file can be
// made in a directory that may not be written: those are written in place.
//
// Memory: each thread's stretch lies in the point half; the points of one
// pass in it and 64 KB for the skip counts it reads lie in the text half,
// where the skip files are also read through, up to 1 MB at a time. A
// budget too small for stretches of 1024 points has them beside it. The
// stretches are no longer than one per thread needs. With up to 128
// passes the work files stay open for the whole merge.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "builder/phases_internal.h"
#include "commit/commit.h"
#include "msg/msg.h"
#include "pitas/pitas.h"

using namespace phases;

namespace {

constexpr uint32_t kScramble = 583201977u;
constexpr int kKeepOpen = 128;             // passes up to which the files stay open
constexpr int64_t kSampleEvery = 256;      // skip counts between kept offsets
constexpr int64_t kReadBytes = 64 * 1024;  // a stretch's skip counts read at a time
constexpr int64_t kSurveyBytes = 1 << 20;  // a skip file read through this much at a time
constexpr int64_t kMinStretch = 1024;      // points of a stretch at least
constexpr int64_t kMaxStretch = 1 << 20;   // and at most

// What went wrong on a thread, reported by the caller.
enum class Fault { None, Open, Damaged, CutEscape };

struct FaultNote {
  Fault fault = Fault::None;
  std::string name;  // Open: the file
  int bytes = 0;     // CutEscape: the bytes after the escape byte
  void set(Fault f, const std::string& file = std::string(), int after = 0) {
    if (fault != Fault::None) return;
    fault = f;
    name = file;
    bytes = after;
  }
};

[[noreturn]] void report(const FaultNote& note) {
  if (note.fault == Fault::Open)
    vq_report(16, GetMsgNumText(M60006_UNABLE_TO_OPEN_FILE), note.name.c_str());
  if (note.fault == Fault::CutEscape)
    vq_report(15, GetMsgNumText(M100027_ATTEMPT_TO_GET_4_BYTES_AT), note.bytes);
  work_files_damaged();
}

// A work file of the merge: kept open for the whole merge when there are
// few passes, else opened for each read. Threads read it by pread on the
// system's descriptor (files_on_threads); without threads the layer's
// lseek and read serve.
struct MergeFile {
  std::string name;
  int fd = -1;  // kept open, or -1
};

class Opened {
 public:
  Opened(const MergeFile& f, FaultNote* note) : fd_(f.fd), own_(f.fd < 0) {
    if (own_) fd_ = vqio_open(f.name.c_str(), O_RDONLY);
    if (fd_ < 0) note->set(Fault::Open, f.name);
    else if (files_on_threads()) system_fd_ = vqio_system_fd(fd_);
  }
  ~Opened() {
    if (own_ && fd_ >= 0) vqio_close(fd_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Up to n bytes at offset: the number read (a read that fails ends it).
  int64_t read(int64_t offset, unsigned char* to, int64_t n) const {
    if (system_fd_ < 0 && vqio_lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return 0;
    int64_t got = 0;
    while (got < n) {
      const ssize_t r = system_fd_ >= 0
                            ? ::pread(system_fd_, to + got, static_cast<size_t>(n - got),
                                      static_cast<off_t>(offset + got))
                            : vqio_read(fd_, to + got, static_cast<size_t>(n - got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    return got;
  }

 private:
  int fd_ = -1, system_fd_ = -1;
  bool own_ = false;
};

// A skip file read forward from any byte offset, `span` bytes (at most
// the buffer's size) at a time.
constexpr int64_t kEnd = -1, kCut = -2, kNegative = -3;

struct SkipReader {
  const Opened* file = nullptr;
  unsigned char* buffer = nullptr;
  int64_t size = 0;   // of the buffer, at least kSampleEvery + 5
  int64_t span = 0;
  int64_t base = 0;   // file offset of buffer[0]
  int64_t valid = 0;  // bytes in the buffer
  int64_t at = 0;
  bool end = false;
  int cut_bytes = 0;  // after kCut: the bytes after the escape byte

  void start(const Opened* f, int64_t offset, int64_t bytes) {
    file = f;
    span = std::min(std::max(bytes, kSampleEvery + 5), size);
    base = offset;
    valid = at = 0;
    end = false;
  }
  int64_t offset() const { return base + at; }
  // Bytes at `at`, at least `want` unless the file ends first.
  int64_t ensure(int64_t want) {
    if (valid - at >= want || end) return valid - at;
    const int64_t rest = valid - at;
    std::memmove(buffer, buffer + at, static_cast<size_t>(rest));
    base += at;
    at = 0;
    const int64_t asked = std::max(span, want) - rest;
    valid = rest + file->read(base + rest, buffer + rest, asked);
    end = valid < rest + asked;
    return valid;
  }
  // The next count: 0 to 253 in one byte, else the byte 254 (or 255) and
  // the count as a word. kEnd at the end of the file, kCut for an escape
  // the file ends in, kNegative for a negative word.
  int64_t next() {
    if (at >= valid && ensure(1) < 1) return kEnd;
    const unsigned char b = buffer[at];
    if (b < 254) {
      ++at;
      return b;
    }
    const int64_t have = ensure(5);
    if (have < 5) {
      cut_bytes = static_cast<int>(have - 1);
      return kCut;
    }
    int32_t w;
    std::memcpy(&w, buffer + at + 1, 4);
    at += 5;
    return w < 0 ? kNegative : w;
  }
};

// One pass as the merge sees it.
struct PassCounts {
  MergeFile skips, piece;
  int64_t points = 0;  // positions in the final piece
  int64_t counts = 0;  // counts in the skip file
  int64_t sum = 0;     // of the counts
  struct Kept {
    int64_t byte;    // offset of count i x kSampleEvery
    int64_t before;  // sum of the counts before it
  };
  std::vector<Kept> kept;  // for i = 0, 1, ...
  FaultNote note;
};

// Reads a pass's skip file through and the size of its final piece.
void survey(PassCounts* p, SkipReader* r, bool keep_open) {
  for (MergeFile* f : {&p->skips, &p->piece}) {
    f->fd = vqio_open(f->name.c_str(), O_RDONLY);
    if (f->fd < 0) return p->note.set(Fault::Open, f->name);
  }
  struct stat sb{};
  const int64_t size = vqio_fstat(p->piece.fd, &sb) == 0 ? static_cast<int64_t>(sb.st_size) : 0;
  p->points = std::max<int64_t>(size - FINAL_HEADER_BYTES, 0) / 4;
  p->kept.reserve(static_cast<size_t>(p->points / kSampleEvery + 2));
  {
    const Opened skips(p->skips, &p->note);
    r->start(&skips, 0, r->size);
    int64_t k = 0, sum = 0;
    // (No further than a count past the piece's points: a file that holds
    // more does not balance, however long it is.)
    while (k <= p->points) {
      // A kept offset, then its counts at once when all are one byte.
      if (k % kSampleEvery == 0) {
        p->kept.push_back({r->offset(), sum});
        if (r->ensure(kSampleEvery) >= kSampleEvery) {
          const unsigned char* b = r->buffer + r->at;
          unsigned most = 0, block = 0;
          for (int64_t i = 0; i < kSampleEvery; ++i) {
            most = std::max<unsigned>(most, b[i]);
            block += b[i];
          }
          if (most < 254) {
            sum += block;
            k += kSampleEvery;
            r->at += kSampleEvery;
            continue;
          }
        }
      }
      const int64_t c = r->next();
      if (c == kCut) p->note.set(Fault::CutEscape, std::string(), r->cut_bytes);
      if (c == kNegative) p->note.set(Fault::Damaged);
      if (c < 0) break;
      sum += c;
      ++k;
    }
    p->counts = k;
    p->sum = sum;
  }
  if (!keep_open) {
    for (MergeFile* f : {&p->skips, &p->piece}) {
      vqio_close(f->fd);
      f->fd = -1;
    }
  }
}

// Where a place x of the merge of passes 1..n falls in pass n: the points
// of pass n before it (k), the points of the lower passes from x on before
// pass n's point k (lower; -1 when pass n has no point from x on), and the
// offset of pass n's count after point k. False when the file does not
// read as it did.
struct Cut {
  int64_t k = 0, lower = -1, next = 0;
};

bool find_cut(const PassCounts& p, SkipReader* r, const Opened& skips, int64_t x, Cut* cut) {
  // The last kept count i x kSampleEvery = k whose point k - 1 stands
  // before x: k - 1 + before < x.
  int64_t lo = 0, hi = static_cast<int64_t>(p.kept.size());
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    if (mid * kSampleEvery + p.kept[static_cast<size_t>(mid)].before <= x) lo = mid;
    else hi = mid;
  }
  int64_t k = lo * kSampleEvery, before = p.kept[static_cast<size_t>(lo)].before;
  r->start(&skips, p.kept[static_cast<size_t>(lo)].byte, 5 * kSampleEvery + 5);
  for (; k < p.counts; ++k) {
    const int64_t c = r->next();
    if (c < 0) return false;
    if (k + before + c >= x) {
      *cut = Cut{k, k + before + c - x, r->offset()};
      return true;
    }
    before += c;
  }
  *cut = Cut{p.counts, -1, 0};
  return true;
}

// Copies n words forward to a place before them, in a stretch whose words
// from `to` on are all written in turn after: with room (the words up to
// 16 past `from` lie in it, and `to` is 16 or more before `from`), 16 at a
// time, the words past n included, without a branch for most runs.
inline void move_down(int32_t* to, const int32_t* from, int64_t n, bool room) {
  if (room) {
    std::memcpy(to, from, 64);
    for (int64_t i = 16; i < n; i += 16) std::memcpy(to + i, from + i, 64);
  } else {
    for (int64_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// Places [a, a + length) of the index, scrambled, into `out`; `own` holds
// (length words) one pass's points at a time. Per pass: the cuts at a and
// at the end, and the stretch's length in the merge of passes 1..n.
struct Stretch {
  std::vector<Cut> from, to;
  std::vector<int64_t> length;
};

void build_stretch(const std::vector<PassCounts>& passes, int64_t a, int64_t length, int32_t* out,
                   int32_t* own, Stretch* s, SkipReader* r, FaultNote* note) {
  const int n = static_cast<int>(passes.size()) - 1;
  s->from.assign(static_cast<size_t>(n) + 1, Cut{});
  s->to.assign(static_cast<size_t>(n) + 1, Cut{});
  s->length.assign(static_cast<size_t>(n) + 1, 0);
  // Down from the last pass: its points in the stretch, and the places of
  // the merge of the passes below.
  int64_t x = a, y = a + length;
  for (int q = n; q >= 1; --q) {
    const PassCounts& p = passes[static_cast<size_t>(q)];
    s->length[static_cast<size_t>(q)] = y - x;
    const Opened skips(p.skips, note);
    if (!skips.ok()) return;
    if (!find_cut(p, r, skips, x, &s->from[static_cast<size_t>(q)]) ||
        !find_cut(p, r, skips, y, &s->to[static_cast<size_t>(q)]))
      return note->set(Fault::Damaged);
    x -= s->from[static_cast<size_t>(q)].k;
    y -= s->to[static_cast<size_t>(q)].k;
  }
  if (x != 0 || y != 0) return note->set(Fault::Damaged);
  // Up from pass 1: the merge of passes 1..q lies at the end of `out`.
  for (int q = 1; q <= n; ++q) {
    const PassCounts& p = passes[static_cast<size_t>(q)];
    const Cut& cut = s->from[static_cast<size_t>(q)];
    const int64_t points = s->to[static_cast<size_t>(q)].k - cut.k;
    if (points == 0) continue;
    const int64_t below = s->length[static_cast<size_t>(q)] - points;
    int64_t to = length - s->length[static_cast<size_t>(q)], from = length - below;
    int32_t* target = below == 0 ? out + to : own;
    {
      const Opened piece(p.piece, note);
      if (!piece.ok()) return;
      if (piece.read(FINAL_HEADER_BYTES + 4 * cut.k, reinterpret_cast<unsigned char*>(target), 4 * points) !=
          4 * points)
        return note->set(Fault::Damaged);
    }
    if (below == 0) continue;
    const Opened skips(p.skips, note);
    if (!skips.ok()) return;
    r->start(&skips, cut.next, points + 64);
    int64_t lower = cut.lower;
    for (int64_t i = 0;; ++i) {
      if (lower < 0 || lower > length - from) return note->set(Fault::Damaged);
      move_down(out + to, out + from, lower, from - to >= 16 && from + lower + 16 <= length);
      to += lower;
      from += lower;
      out[to++] = own[i];
      if (i + 1 == points) break;
      lower = r->next();
    }
  }
  const int64_t text_size = build_state().text_size;
  bool bad = false;
  for (int64_t i = 0; i < length; ++i) {
    const int32_t position = out[i];
    bad |= position < 1 || position > text_size;
    out[i] = static_cast<int32_t>((static_cast<uint32_t>(position) - 1u) * kScramble);
  }
  if (bad) note->set(Fault::Damaged);
}

// Creates the new index file next to `target`: its descriptor with its
// name in *fresh, or -1 when the directory may not be written (the index
// is then written in place, as it may be when only the file itself is
// writable); any other failure is reported under the index file's name and
// ends the run. The new file goes in place with the data dictionary
// (commit/commit.h), and is removed should the run end before.
int create_new_index(const std::string& target, const std::string& index, std::string* fresh) {
  int denied = 0;
  if (commit_create(target, fresh, &denied) != 0) {
    if (denied) return -1;
    vq_report(16, GetMsgNumText(M60006_UNABLE_TO_OPEN_FILE), index.c_str());
  }
  const int fd = vqio_open(fresh->c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) vq_report(16, GetMsgNumText(M60006_UNABLE_TO_OPEN_FILE), index.c_str());
  return fd;
}

}  // namespace

namespace {

// Memory of the merge: a slot for each thread, its stretch in the point
// half, one pass's points of it and the skip counts read in the text half
// (or beside them, when the budget is too small for stretches of
// kMinStretch points). The stretches are no longer than the index needs
// for one per thread.
struct MergeLayout {
  int64_t slots = 1, stretch = 0, slot_bytes = 0;
  std::vector<int32_t> beside;
  int32_t* out_area = nullptr;
  unsigned char* read_area = nullptr;

  // A reader of skip counts in a slot's part of the text half: the survey's
  // (offset 0), or a stretch's (after its pass points).
  SkipReader reader(int64_t slot, int64_t offset) const {
    SkipReader r;
    r.buffer = read_area + slot * slot_bytes + offset;
    r.size = offset == 0 ? std::min(slot_bytes, kSurveyBytes) : kReadBytes;
    return r;
  }
};

MergeLayout merge_layout(const BuildState& st, int64_t total, bool threads) {
  MergeLayout m;
  m.slots = threads ? sort_threads() : 1;
  m.stretch = std::min((st.buffer_size / m.slots - kReadBytes) / 4, kMaxStretch);
  m.out_area = st.points;
  m.read_area = st.text_buffer;
  if (m.stretch < kMinStretch) {
    m.stretch = kMinStretch;
    m.beside.resize(static_cast<size_t>((2 * m.stretch + kReadBytes / 4) * m.slots));
    m.out_area = m.beside.data();
    m.read_area = reinterpret_cast<unsigned char*>(m.beside.data() + m.stretch * m.slots);
  }
  m.stretch = std::min(m.stretch, std::max<int64_t>((total + m.slots - 1) / m.slots, kMinStretch));
  m.slot_bytes = 4 * m.stretch + kReadBytes;
  return m;
}

// The skip files read through, the passes on the threads, and checked to
// balance: each pass has a count for each of its points, and the lower
// passes have the points its counts step over.
std::vector<PassCounts> survey_passes(int n, const MergeLayout& m, bool threads, int64_t total) {
  const BuildOptions* o = build_state().options;
  const bool keep_open = n <= kKeepOpen;
  std::vector<PassCounts> counts(static_cast<size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) {
    counts[static_cast<size_t>(i)].skips.name = work_name(o->merge_name, "m", i);
    counts[static_cast<size_t>(i)].piece.name = work_name(o->int_name, "t", i);
  }
  const auto survey_part = [&](int part, int64_t from, int64_t to) {
    SkipReader r = m.reader(part, 0);
    for (int64_t i = from; i < to; ++i) survey(&counts[static_cast<size_t>(i) + 1], &r, keep_open);
  };
  if (threads) split_work(n, 1, survey_part);
  else survey_part(0, 0, n);
  int64_t lower = 0;
  for (int i = 1; i <= n; ++i) {
    const PassCounts& p = counts[static_cast<size_t>(i)];
    if (p.note.fault != Fault::None) report(p.note);
    if (p.counts > p.points) work_files_damaged();
    if (p.counts < p.points || p.sum > lower)
      vq_report(15, GetMsgNumText(M100025_RETURNING_WITHOUT_ANSWER));
    lower += p.points;
  }
  if (total > lower) vq_report(15, GetMsgNumText(M100025_RETURNING_WITHOUT_ANSWER));
  return counts;
}

// The index file being written: a new file beside the index (put in place
// with the data dictionary), or the index itself in place.
struct IndexOutput {
  int fd = -1;
  bool in_place = false;
  std::string fresh;         // the new file beside the index
  std::string written_file;  // the file written, for reports
  std::string what;          // what it is, for reports
};

// Opens the index file to write and writes its header.
IndexOutput open_index_output(const std::string& index) {
  IndexOutput out;
  out.in_place = index.size() > 1 && index[0] == '@' && index.find('@', 1) != std::string::npos;
  const std::string target = out.in_place ? index : commit_resolve_links(index.c_str());
  out.fd = out.in_place ? -1 : create_new_index(target, index, &out.fresh);
  if (out.fd < 0) {
    out.in_place = true;
    out.fd = vqio_open(index.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  }
  if (out.fd < 0) vq_report(16, GetMsgNumText(M60006_UNABLE_TO_OPEN_FILE), index.c_str());
  // Reports of the writing name the file written (the new file beside the
  // index, or the index itself in place) and what it is.
  out.written_file = out.in_place ? index : out.fresh;
  out.what = out.in_place ? std::string("the index") : "the new index for '" + index + "'";
  PitasHeader* header = pitasch(PITAS_TYPE_INDEX, PITAS_VERSION, 1, 0, 1);
  unsigned char bytes[PITAS_HEADER_BYTES];
  pitas_encode(header, bytes);
  std::free(header);
  if (!write_all(out.fd, bytes, sizeof bytes))
    vq_report(16, GetMsgNumText(M90027_ERROR_WRITING_HEADER_TO), out.written_file.c_str());
  return out;
}

// The stretches, in order, stretch j in slot j % slots: built on the
// threads and written by a thread of its own as each is done, so that the
// writing goes on beside the building; a slot is built again once the
// stretch before in it is written. The first fault (in order) stops the
// writing and is reported once the threads have ended.
void write_stretches(const std::vector<PassCounts>& counts, const MergeLayout& m, int64_t total, bool threads,
                     const IndexOutput& out) {
  const int64_t slots = m.slots, stretch = m.stretch;
  const int64_t stretches = (total + stretch - 1) / stretch;
  // A stretch's fault note lies with its slot: the slot is built again
  // only once the stretch is written, and the writing stops at a fault.
  std::vector<FaultNote> notes(static_cast<size_t>(slots));
  const auto note_of = [&](int64_t j) -> FaultNote& { return notes[static_cast<size_t>(j % slots)]; };
  const auto build = [&](int64_t j, Stretch* s) {
    const int64_t slot = j % slots, a = j * stretch;
    SkipReader r = m.reader(slot, 4 * stretch);
    note_of(j) = FaultNote{};
    build_stretch(counts, a, std::min(stretch, total - a), m.out_area + slot * stretch,
                  reinterpret_cast<int32_t*>(m.read_area + slot * m.slot_bytes), s, &r, &note_of(j));
  };
  int64_t stopped_at = stretches;  // the first stretch not written
  FirstFailure write_failed;  // (on the writer's thread)
  // Writes stretch j, built: false, with the stretch where the writing
  // stopped, at a fault or a failed write.
  const auto write_stretch = [&](int64_t j) {
    const int64_t a = j * stretch;
    if (note_of(j).fault == Fault::None &&
        write_all(out.fd, m.out_area + j % slots * stretch, static_cast<size_t>(std::min(stretch, total - a)) * 4))
      return true;
    if (note_of(j).fault == Fault::None) write_failed.note();
    stopped_at = j;
    return false;
  };
  std::vector<std::atomic<int64_t>> built(static_cast<size_t>(slots));  // the last stretch built in each slot
  for (std::atomic<int64_t>& b : built) b = -1;
  std::atomic<int64_t> written{0};
  std::thread writer;
  if (threads && slots > 1 && stretches > 1) {
    try {
      writer = std::thread([&] {
        for (int64_t j = 0; j < stretches; ++j) {
          std::atomic<int64_t>& slot = built[static_cast<size_t>(j % slots)];
          for (int64_t b = slot.load(); b != j; b = slot.load()) slot.wait(b);
          if (!write_stretch(j)) break;
          written.store(j + 1);
          written.notify_all();
        }
        // (Builders waiting for a slot go on to the end, writing nothing.)
        written.store(stretches + slots);
        written.notify_all();
      });
    } catch (const std::system_error&) {
    }
  }
  if (writer.joinable()) {
    take_items(slots, stretches, [] { return Stretch{}; }, [&](Stretch& s, int64_t j) {
      // Its slot is free once the stretch before in it is written.
      for (int64_t w = written.load(); w < j - slots + 1; w = written.load()) written.wait(w);
      if (written.load() <= stretches) build(j, &s);
      std::atomic<int64_t>& slot = built[static_cast<size_t>(j % slots)];
      slot.store(j);
      slot.notify_all();
      return true;
    });
    writer.join();
  } else {
    // One slot after the other, each batch written once it is built.
    for (int64_t first = 0; first < stretches && stopped_at == stretches; first += slots) {
      const int64_t batch = std::min(slots, stretches - first);
      split_work(batch, 1, [&](int, int64_t from, int64_t to) {
        Stretch s;
        for (int64_t i = from; i < to; ++i) build(first + i, &s);
      });
      for (int64_t j = first; j < first + batch && write_stretch(j); ++j) {
      }
    }
  }
  if (stopped_at < stretches) {
    if (!write_failed.failed()) report(note_of(stopped_at));
    write_failed.report(M100042_WRITE_ERROR_ON_FILE, out.written_file.c_str(), out.what.c_str());
  }
}

}  // namespace

void WriteIndex(int passes) {
  BuildState& st = build_state();
  const BuildOptions* o = st.options;
  check_text_unchanged();
  if (o->verbose) vq_report(1, GetMsgNumText(M100015_MERGING_FINAL_INDEX_FILES), passes);
  const int n = std::max(passes, 0);
  const bool threads = files_on_threads();
  const int64_t total = st.total_points;
  const MergeLayout m = merge_layout(st, total, threads);
  std::vector<PassCounts> counts = survey_passes(n, m, threads, total);
  const std::string& index = *o->index_file;
  const IndexOutput out = open_index_output(index);
  write_stretches(counts, m, total, threads, out);
  for (PassCounts& p : counts) {
    for (MergeFile* f : {&p.skips, &p.piece}) {
      if (f->fd >= 0) vqio_close(f->fd);
      f->fd = -1;
    }
  }
  const int system_fd = vqio_system_fd(out.fd);
  if (system_fd >= 0 && fsync(system_fd) != 0 && errno != EINVAL && errno != EROFS) {
    vq_report(16, GetMsgNumText(M100042_WRITE_ERROR_ON_FILE), out.written_file.c_str(),
              out.what.c_str());
  }
  if (vqio_close(out.fd) != 0)
    vq_report(16, GetMsgNumText(M60000_COULD_NOT_CLOSE_FILE), out.written_file.c_str());
  if (!out.in_place && commit_ready(out.fresh) != 0)
    vq_report(16, GetMsgNumText(M60006_UNABLE_TO_OPEN_FILE), index.c_str());
}
