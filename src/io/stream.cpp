// Stream records: the pool of standard streams, the chain of allocated
// streams, opening, closing and the state queries.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/stream_internal.h"

using namespace vqio_internal;

namespace {

// Keeps the stream records. Three static pool slots start as stdin, stdout and stderr, and further
// records are allocated through stream_alloc_hooks and pushed on the front of open_list.
// take_record hands out a free pool slot (flags 0) before it allocates, so after the standard
// output is closed the next open reuses that slot. drop_record either zeroes a slot or unlinks and
// frees a list record. The open calls parse the mode, get a descriptor from vqio_open and wrap it.
// The close calls flush first, then free the buffer and owned name with release_storage, and only
// then drop the record.
int default_error_hook(const char*, int, VqStream*) { return 0; }

char stdin_name[] = "standard input";
char stdout_name[] = "standard output";
char stderr_name[] = "standard error";

void* default_allocate(size_t n) { return std::malloc(n); }
void default_release(void* p) { std::free(p); }
void* default_reallocate(void* p, size_t n) { return std::realloc(p, n); }

// Compares addresses, not text: an owned copy that reads "standard input" is still freed.
bool is_static_name(const char* name) {
  return name == stdin_name || name == stdout_name || name == stderr_name;
}

// A new record: everything zero, fd -1, the default error hook.
void reset_record(VqStream* s, VqStream* next) {
  // Clears every field, flags included, so a pool slot reset here reads as free until the caller
  // sets its flags.
  std::memset(s, 0, sizeof *s);
  s->fd = -1;
  s->error_hook = default_error_hook;
  s->next = next;
}

// Pointer range test: true only for the three slots of vqio_std_pool, which never join open_list
// and are never freed.
bool is_pool_record(const VqStream* s) {
  return s >= vqio_std_pool && s < vqio_std_pool + 3;
}

// Parses an fopen mode: open flags and stream flags; false for a bad mode.
bool parse_mode(const char* mode, int* oflags, uint16_t* sflags) {
  if (!mode) return false;
  switch (mode[0]) {
    case 'r': *oflags = O_RDONLY; *sflags = VQ_READ; break;
    case 'w': *oflags = O_WRONLY | O_CREAT | O_TRUNC; *sflags = VQ_WRITE; break;
    case 'a': *oflags = O_WRONLY | O_CREAT | O_APPEND; *sflags = VQ_WRITE; break;
    default: return false;
  }
  // Only 't', 'b' and '+' may follow the first letter. A '+' turns the access into O_RDWR and the
  // stream into VQ_UPDATE, so "wb+" gives O_RDWR | O_CREAT | O_TRUNC. After a second '+' nothing
  // more is checked, so "r++x" is accepted while "r+x" is refused.
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == 't' || *p == 'b') continue;
    if (*p != '+') return false;
    if (*sflags == VQ_UPDATE) break;  // a second '+' ends the scan
    *oflags = (*oflags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    *sflags = VQ_UPDATE;
  }
  return true;
}

}  // namespace

// Defaults to malloc, free and realloc. Records, buffers and names are all released through
// whichever table is current when they are freed.
StreamAllocHooks stream_alloc_hooks = {default_allocate, default_release, default_reallocate};

// The initialisers follow the field order of VqStream: count, current, base, size, flags, fd,
// spare, onebyte, name, then the hooks. Standard error alone starts unbuffered.
VqStream vqio_std_pool[3] = {
    {0, nullptr, nullptr, 0, VQ_READ, 0, 0, 0, stdin_name, nullptr, nullptr, default_error_hook,
     nullptr},
    {0, nullptr, nullptr, 0, VQ_WRITE, 1, 0, 0, stdout_name, nullptr, nullptr, default_error_hook,
     nullptr},
    {0, nullptr, nullptr, 0, VQ_WRITE | VQ_UNBUF, 2, 0, 0, stderr_name, nullptr, nullptr,
     default_error_hook, nullptr},
};

namespace vqio_internal {

// Allocated records, newest first; pool records never join it.
VqStream* open_list = nullptr;

VqStream* take_record() {
  for (VqStream& slot : vqio_std_pool) {
    // Flags 0 marks a free slot. The standard slots start with nonzero flags, so one is handed out
    // only after it has been closed.
    if (slot.flags == 0) {
      reset_record(&slot, nullptr);
      return &slot;
    }
  }
  void* p = stream_alloc_hooks.allocate(sizeof(VqStream));
  if (!p) return nullptr;
  VqStream* s = static_cast<VqStream*>(p);
  reset_record(s, open_list);
  open_list = s;
  return s;
}

void drop_record(VqStream* s) {
  if (is_pool_record(s)) {
    reset_record(s, nullptr);  // flags 0: the slot is free
    return;
  }
  // Walks by link address, so the head and inner nodes are unlinked the same way; a record not
  // found is still released.
  for (VqStream** link = &open_list; *link; link = &(*link)->next) {
    if (*link == s) {
      *link = s->next;
      break;
    }
  }
  stream_alloc_hooks.release(s);
}

// Frees the buffer only when VQ_OWNBUF says the stream allocated it, and frees the name unless it
// is a static standard name. Other flags stay as they are.
void release_storage(VqStream* s) {
  if ((s->flags & VQ_OWNBUF) && s->base) stream_alloc_hooks.release(s->base);
  if (s->name && !is_static_name(s->name)) stream_alloc_hooks.release(s->name);
  s->base = s->current = nullptr;
  s->count = 0;
  s->size = 0;
  s->name = nullptr;
  s->flags &= static_cast<uint16_t>(~VQ_OWNBUF);
}

// The name is copied before a record is taken, so a failed copy leaves no record to undo. The
// descriptor is never closed here.
VqStream* wrap_descriptor(int fd, uint16_t flags, const char* path) {
  char* name = nullptr;
  if (path && !(name = copy_name(path))) return nullptr;
  VqStream* s = take_record();
  if (!s) {
    stream_alloc_hooks.release(name);
    errno = ENOMEM;
    return nullptr;
  }
  s->fd = fd;
  s->flags = flags;
  s->name = name;
  return s;
}

char* copy_name(const char* str) {
  size_t n = std::strlen(str) + 1;
  char* p = static_cast<char*>(stream_alloc_hooks.allocate(n));
  if (p) std::memcpy(p, str, n);
  return p;
}

// Count 0 sends the next fast-path byte to the slow path. A failed allocation downgrades the
// stream to VQ_UNBUF with the one-byte buffer. Line buffering is chosen only for the stdout slot
// on a terminal.
void give_buffer(VqStream* s) {
  s->count = 0;
  if (!(s->flags & VQ_UNBUF)) {
    void* p = stream_alloc_hooks.allocate(VQ_BUFSIZ);
    if (p) {
      std::memset(p, 0, VQ_BUFSIZ);
      s->base = s->current = static_cast<unsigned char*>(p);
      s->size = VQ_BUFSIZ;
      s->flags |= VQ_OWNBUF;
      if (s == vqio_stdout && ::isatty(s->fd)) s->flags |= VQ_LINEBUF;
      return;
    }
    s->flags |= VQ_UNBUF;
  }
  s->base = s->current = &s->onebyte;
  s->size = 1;
}

}  // namespace vqio_internal

// ---------------------------------------------------------------------------
// Opening and closing

VqStream* vqio_fopen(const char* path, const char* mode) {
  int oflags = 0;
  uint16_t sflags = 0;
  if (!path || !parse_mode(mode, &oflags, &sflags)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = vqio_open(path, oflags, 0666);
  if (fd < 0) return nullptr;
  VqStream* s = wrap_descriptor(fd, sflags, path);
  // The record could not be made: the descriptor is closed while the errno of that failure is kept
  // for the caller.
  if (!s) {
    int saved = errno;
    vqio_close(fd);
    errno = saved;
  }
  return s;
}

VqStream* vqio_fopen_no_fifo(const char* path) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  // Not blocking: the open of a FIFO would wait for a writer. The flag is
  // taken off again once the file is known not to be one, so that a device
  // (a terminal) is read as vqio_fopen reads it, not cut short by EAGAIN.
  const int fd = vqio_open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat sb;
  VqStream* s = nullptr;
  // Only a successful fstat that reports a FIFO refuses the file; a failed fstat goes on to wrap
  // the descriptor.
  if (vqio_fstat(fd, &sb) == 0 && S_ISFIFO(sb.st_mode)) {
    errno = ESPIPE;
  } else {
    // The flag is cleared on the system descriptor. Under "mixed" a superfile member has none (-1)
    // and is left as opened.
    const int sys = vqio_system_fd(fd);
    const int fl = sys >= 0 ? ::fcntl(sys, F_GETFL) : -1;
    if (fl >= 0 && (fl & O_NONBLOCK) != 0) ::fcntl(sys, F_SETFL, fl & ~O_NONBLOCK);
    s = wrap_descriptor(fd, VQ_READ, path);
  }
  if (!s) {
    int saved = errno;
    vqio_close(fd);
    errno = saved;
  }
  return s;
}

VqStream* vqio_fdopen(int fd, const char* mode) { return vqio_fdopen_named(fd, mode, nullptr); }

VqStream* vqio_fdopen_named(int fd, const char* mode, const char* name) {
  if (!mode) {
    errno = EINVAL;
    return nullptr;
  }
  if (fd < 0) {
    errno = EBADF;
    return nullptr;
  }
  // Only the first mode letter is read: 'a' moves to the end once, 'r' gives a read stream, and
  // anything else gives a write stream. A '+' is ignored.
  if (mode[0] == 'a') vqio_lseek(fd, 0, SEEK_END);
  return wrap_descriptor(fd, mode[0] == 'r' ? VQ_READ : VQ_WRITE, name);
}

VqStream* vqio_freopen(const char* path, const char* mode, VqStream* s) {
  int oflags = 0;
  uint16_t sflags = 0;
  if (!s || !path || !parse_mode(mode, &oflags, &sflags)) {
    errno = EINVAL;
    return nullptr;
  }
  // Saved before anything is reset, so a list record keeps its place in open_list; pool slots hold
  // null here.
  VqStream* next = s->next;
  if (is_open(s)) {
    if (s->flags & (VQ_WRITE | VQ_UPDATE)) vqio_fflush(s);
    // Descriptors 0 to 2 are never closed, so reopening a standard stream leaves its old
    // descriptor open.
    if (s->fd > 2) vqio_close(s->fd);
    release_storage(s);
  }
  int fd = vqio_open(path, oflags, 0666);
  char* name = fd >= 0 ? copy_name(path) : nullptr;
  if (fd < 0 || !name) {
    int saved = errno;
    if (fd >= 0) vqio_close(fd);
    drop_record(s);  // the record was released: it is closed now
    errno = saved;
    return nullptr;
  }
  // The record is cleared only now, with the saved link, so error state and hooks start over as in
  // a new record.
  reset_record(s, next);
  s->fd = fd;
  s->flags = sflags;
  s->name = name;
  return s;
}

int vqio_fclose(VqStream* s) {
  if (!s || !is_open(s)) {
    errno = EINVAL;
    return -1;
  }
  int result = 0;
  // A failed flush still closes the descriptor and frees the record; the -1 is passed on in the
  // result.
  if ((s->flags & (VQ_WRITE | VQ_UPDATE)) && vqio_fflush(s) != 0) result = -1;
  if (s->fd > 2 && vqio_close(s->fd) != 0) {
    report_failure(s, 'c');
    result = -1;
  }
  release_storage(s);
  drop_record(s);
  return result;
}

// Flushes and frees the record but leaves the descriptor open for the caller.
int vqio_fdclose(VqStream* s) {
  if (!s || !is_open(s)) {
    errno = EINVAL;
    return -1;
  }
  int result = 0;
  if (s->flags & (VQ_WRITE | VQ_UPDATE)) result = vqio_fflush(s);
  release_storage(s);
  drop_record(s);
  return result;
}

int vqio_fabort(VqStream* s) {
  if (!s || !is_open(s)) {
    errno = EINVAL;
    return -1;
  }
  // Drops buffered bytes without writing them. A write-only buffered stream gets its whole buffer
  // back as free space (count 1024 for a VQ_BUFSIZ buffer). Any other stream gets count 0, so its
  // next byte takes the slow path.
  s->current = s->base;
  bool no_room = !s->base || (s->flags & (VQ_READ | VQ_UPDATE | VQ_UNBUF));
  s->count = no_room ? 0 : s->size;
  return 0;
}

void vqio_fwalk(int (*op)(VqStream* s)) {
  // Pool slots are tested first, because a free slot stays in the array; every list record is in
  // use.
  for (VqStream& slot : vqio_std_pool)
    if (is_open(&slot)) op(&slot);
  for (VqStream* s = open_list; s;) {
    VqStream* next = s->next;  // op may close and free s
    op(s);
    s = next;
  }
}

// ---------------------------------------------------------------------------
// State

int vqio_feof(VqStream* s) {
  if (!s) {
    errno = EINVAL;
    return -1;
  }
  // Gives the flag bit itself (0x10), not 1; only a null stream gives -1.
  return s->flags & VQ_EOF;
}

int vqio_ferror(VqStream* s) {
  if (!s) {
    errno = EINVAL;
    return -1;
  }
  return s->flags & VQ_ERR;
}

int vqio_clearerr(VqStream* s) {
  if (!s) {
    errno = EINVAL;
    return -1;
  }
  // Clears end-of-file and error together and returns 1.
  s->flags &= static_cast<uint16_t>(~(VQ_EOF | VQ_ERR));
  return 1;
}

int vqio_fileno(VqStream* s) {
  if (!s) {
    errno = EINVAL;
    return -1;
  }
  // A string stream has no descriptor: -1, with errno unchanged.
  return (s->flags & VQ_STRING) ? -1 : s->fd;
}
