// The scan of a large plain text over several cores.
//
// The text is cut into stretches of tag_stretch_bytes() bytes. A stretch's
// scan starts at a guessed token boundary: the first "<" within a short
// look from the stretch's nominal start (the text's start for the first
// stretch), or the nominal start itself when there is none. It reads the
// file through its own descriptor calls (pread into a buffer of its own)
// and takes every token that starts before the next stretch's guessed
// start; the last of them may run past it. The position
// where it stopped is the next token's start. It pairs the start and end
// tags of the stretch on its own (stacks.cpp): records, instances, and the
// end tags that found no open instance in the stretch.
//
// The tokenizer's state at a token's start is only that position, so a
// stretch scanned from a position where the one-pass scan also starts a
// token gives exactly the one-pass tokens. The main thread takes the
// stretches in order: when the previous stretch stopped where this one's
// guess lies, the guess was a token start and the stretch is joined as
// it is; otherwise (a "<" inside a quoted value, a text without "<")
// the stretch is scanned again on the main thread from where the previous
// one stopped. The stretches are joined onto the stacks and the records in
// text order, so the records and the reports are those of the one-pass
// scan.
//
// Memory is flat: at most twice as many stretches as workers are held at
// a time. A read that fails, or meets the end of the file before the size
// the file had when the scan began (it was cut meanwhile), fails the scan:
// the records of the stretches from it on are dropped and the caller
// reports it, so that no region file is made from part of the text.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tagregion/tagregion.h"

namespace {

constexpr int64_t kReadBytes = 256 * 1024;  // one pread of a stretch's scan
constexpr int64_t kTailBytes = 4096;
constexpr int64_t kGuessBytes = 64 * 1024;  // the look for a "<"
constexpr int64_t kGuessFirst = 4096;        // read first: most texts have a "<" in it
constexpr int kMaxWorkers = 16;

ssize_t read_at(int fd, void* buffer, size_t n, int64_t at) {
  ssize_t got;
  do {
    got = ::pread(fd, buffer, n, static_cast<off_t>(at));
  } while (got < 0 && errno == EINTR);
  return got;
}

// Block input of one stretch's scan: the file from a position to its end.
struct StretchInput {
  int fd = -1;
  int64_t at = 0;
  int64_t end = 0;   // the stretch's end: reads beyond it are small
  int64_t size = 0;  // the file's size when the scan began

  bool failed = false;  // a read failed or came short of size
  int error = 0;        // errno of the failed read, 0 for a short one
  std::vector<unsigned char> buffer;
};

size_t stretch_block(void* handle, const unsigned char** block) {
  auto* in = static_cast<StretchInput*>(handle);
  if (in->failed) return 0;
  // Past its end a stretch needs the rest of one token at most.
  const int64_t want = std::clamp<int64_t>(in->end - in->at, kTailBytes, kReadBytes);
  in->buffer.resize(static_cast<size_t>(want));
  ssize_t got = read_at(in->fd, in->buffer.data(), in->buffer.size(), in->at);
  if (got < 0 || (got == 0 && in->at < in->size)) {
    in->failed = true;
    in->error = got < 0 ? errno : 0;
    return 0;
  }
  if (got == 0) return 0;
  in->at += got;
  *block = in->buffer.data();
  return static_cast<size_t>(got);
}

// The guessed start of the stretch at nominal: the first "<" within the
// look, else nominal. The look is read a small piece first, the rest only
// when that piece holds no "<".
int64_t guess_start(int fd, int64_t nominal, int64_t size, std::vector<unsigned char>& buffer) {
  if (nominal == 0) return 0;
  const int64_t look = std::min(kGuessBytes, size - nominal);
  for (int64_t at = 0; at < look;) {
    const int64_t n = std::min(at == 0 ? kGuessFirst : look - at, look - at);
    buffer.resize(static_cast<size_t>(n));
    ssize_t got = read_at(fd, buffer.data(), buffer.size(), nominal + at);
    if (got <= 0) return nominal;
    const void* hit = std::memchr(buffer.data(), '<', static_cast<size_t>(got));
    if (hit != nullptr)
      return nominal + at + (static_cast<const unsigned char*>(hit) - buffer.data());
    at += got;
  }
  return nominal;
}

struct Stretch {
  int64_t start = 0;    // where its scan began
  int64_t end = 0;      // the next stretch's guessed start
  int64_t stopped = 0;  // the start of the first token not taken
  bool failed = false;  // a read failed or came short: the scan fails
  int error = 0;        // errno of the failed read, 0 for a short one
  bool done = false;
  StretchRecords records;
};

struct Run {
  int fd = -1;
  int64_t size = 0;
  int64_t bytes = 0;  // per stretch
  int64_t count = 0;  // stretches
  const TagNameLists* lists = nullptr;
  const char* tagname_file = nullptr;
  int trace = 0;

  std::mutex lock;
  std::condition_variable stretch_done;  // the main thread waits for a stretch
  std::condition_variable slot_free;     // the workers wait for room in the ring
  std::vector<Stretch> ring;
  int64_t next = 0;    // the next stretch a worker takes
  int64_t joined = 0;  // stretches taken by the main thread
  bool stop = false;
};

// Scans from start the tokens that start before end into s.
void scan_stretch(const Run& run, int64_t start, int64_t end, Stretch* s) {
  s->start = start;
  s->end = end;
  stretch_records_clear(&s->records);
  StretchInput in;
  in.fd = run.fd;
  in.at = start;
  in.end = end;
  in.size = run.size;
  TagScan scan;
  scan.trace = run.trace;
  // The names were defined on the one-pass scanner already: they define.
  if (tag_scan_open_blocks(&scan, &in, stretch_block, run.lists, run.tagname_file) != 0 ||
      scan.stream == nullptr) {
    // A scanner that could not be made fails the stretch, as a failed read does.
    const int error = errno;
    if (scan.stream != nullptr) tag_scan_close(&scan);
    s->stopped = start;
    s->failed = true;
    s->error = error;
    return;
  }
  scan.position = start + 1;
  while (scan.position - 1 < end && tag_scan_next_paired(&scan, &s->records) != SINSI_EOF) {
  }
  tag_scan_close(&scan);
  s->stopped = scan.position - 1;
  s->failed = in.failed;
  s->error = in.error;
}

void worker(Run* run) {
  std::vector<unsigned char> look;
  for (;;) {
    int64_t k;
    {
      std::unique_lock<std::mutex> hold(run->lock);
      run->slot_free.wait(hold, [run] {
        return run->stop || run->next >= run->count ||
               run->next < run->joined + static_cast<int64_t>(run->ring.size());
      });
      if (run->stop || run->next >= run->count) return;
      k = run->next++;
    }
    Stretch& s = run->ring[static_cast<size_t>(k) % run->ring.size()];
    const int64_t nominal = k * run->bytes;
    const int64_t start = guess_start(run->fd, nominal, run->size, look);
    // The last stretch reads on to the end of the file, wherever it lies.
    const int64_t end = k + 1 < run->count
                            ? guess_start(run->fd, nominal + run->bytes, run->size, look)
                            : INT64_MAX;
    scan_stretch(*run, start, end, &s);
    std::lock_guard<std::mutex> hold(run->lock);
    s.done = true;
    run->stretch_done.notify_one();
  }
}

int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

}  // namespace

int tag_scan_plain_stretches(TagText* text, const TagNameLists* lists, const char* tagname_file,
                             int trace) {
  if (text->kind != 1 || text->plain == nullptr) return 1;
  // The stretches read the file's descriptor directly: only where the I/O
  // layer's descriptor is the file itself from its first byte (the
  // "native" subsystem; elsewhere a name may stand for a member inside
  // another file).
  const IoSubsystem* io = vqio_current();
  if (io == nullptr || io->name == nullptr || std::strcmp(io->name, "native") != 0) return 1;
  const int fd = vqio_fileno(text->plain);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::lseek(fd, 0, SEEK_CUR) != 0)
    return 1;
  Run run;
  run.fd = fd;
  run.size = static_cast<int64_t>(st.st_size);
  run.bytes = std::max<int64_t>(1, tag_stretch_bytes());
  run.count = (run.size + run.bytes - 1) / run.bytes;
  // One stretch gains nothing; one core gains nothing unless the stretches
  // are made small on purpose (the tests' build).
  const int cores = usable_cores();
  const bool forced = tag_stretch_bytes() < kGuessBytes;
  if (run.count < 2 || (cores < 2 && !forced)) return 1;
  run.lists = lists;
  run.tagname_file = tagname_file;
  run.trace = trace;
  // The main thread joins the stretches meanwhile: it keeps a core of its own.
  const int workers = std::clamp(cores - 1, 2, kMaxWorkers);
  run.ring.resize(static_cast<size_t>(2 * workers));

  // Signals are taken by the main thread alone: its handler removes the
  // work files and ends the run.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i) threads.emplace_back(worker, &run);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  int64_t stopped = 0;  // where the previous stretch's scan stopped
  int error = -1;       // errno of a failed read, once one failed
  for (int64_t k = 0; k < run.count; ++k) {
    Stretch& s = run.ring[static_cast<size_t>(k) % run.ring.size()];
    {
      std::unique_lock<std::mutex> hold(run.lock);
      run.stretch_done.wait(hold, [&s] { return s.done; });
    }
    // The guess was not a token start of the one-pass scan (or a token of
    // the previous stretch ran past it): scan the stretch again from the
    // true boundary.
    if (s.start != stopped) scan_stretch(run, stopped, s.end, &s);
    const bool ended = s.failed;
    if (ended)
      error = s.error;
    else
      tag_stretch_join(s.records, trace);
    stopped = s.stopped;
    {
      std::lock_guard<std::mutex> hold(run.lock);
      s.done = false;
      run.joined = k + 1;
      if (ended) run.stop = true;
    }
    if (ended) break;
    run.slot_free.notify_one();
  }
  {
    std::lock_guard<std::mutex> hold(run.lock);
    run.stop = true;
  }
  run.slot_free.notify_all();
  for (std::thread& t : threads) t.join();
  if (error < 0) return 0;
  errno = error;
  return -1;
}
