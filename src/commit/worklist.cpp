// The lists of a run's work files. Before a work file is made under a name
// another process could predict, its name goes to the run's list in that
// folder (".velquin-work.<pid>", made exclusively, mode 0600; on a clash
// ".velquin-work.<pid>-<k>"); once made, its device and inode follow. The
// start-up clean-up of a later run removes only files that a dead run's
// list shows as made by it (same device and inode), never a file of the
// same shape that someone else made. The lists go at the end of the run.
//
// A list (text, one line each, names escaped as in the journal):
//   "velquin work list 1"
//   "plan <name>"                   about to be made (it may never be)
//   "made <device> <inode> <name>"  made by this run
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commit/commit.h"
#include "commit/internal.h"
#include "io/vqio.h"

namespace commit_internal {

namespace {

void own_lists(State& st) {
  if (st.owner == ::getpid()) return;
  // A forked child keeps none of its parent's lists.
  st.owner = ::getpid();
  for (WorkList& l : st.lists) {
    l.name[0] = '\0';
    l.fd = -1;
  }
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

WorkList* list_for(const std::string& dir) {
  State& st = state();
  own_lists(st);
  WorkList* free = nullptr;
  for (WorkList& l : st.lists) {
    if (l.name[0] == '\0') {
      if (free == nullptr) free = &l;
      continue;
    }
    if (commit_dir_of(l.name) == dir) return &l;
  }
  if (free == nullptr) {
    errno = EMFILE;
    return nullptr;
  }
  const std::string stem = dir + COMMIT_WORK_LIST_STEM + std::to_string(static_cast<long>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = attempt == 0 ? stem : stem + "-" + std::to_string(attempt);
    int fd;
    {
      const SignalsHeld held;
      fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
      if (fd >= 0 && copy_name(free->name, name)) {
        free->fd = fd;
        free->live = 0;
      }
    }
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return nullptr;
    hook_exit();
    if (!write_all(fd, "velquin work list 1\n")) return nullptr;
    return free;
  }
  errno = EEXIST;
  return nullptr;
}

bool append(const std::string& path, const std::string& line) {
  const std::string dir = commit_dir_of(path);
  WorkList* list = list_for(dir);
  return list != nullptr && write_all(list->fd, line + escape_name(path.substr(dir.size())) + "\n");
}

void at_exit() {
  State& st = state();
  if (st.owner != ::getpid()) return;  // a forked child's exit is not the run's
  undo(st);
  work_lists_remove(st);
}

}  // namespace

bool work_note(const std::string& path) { return append(path, "plan "); }

void work_made(const std::string& path, dev_t device, ino_t inode) {
  const std::string dir = commit_dir_of(path);
  if (WorkList* list = list_for(dir)) ++list->live;
  append(path, "made " + std::to_string(static_cast<unsigned long long>(device)) + " " +
                   std::to_string(static_cast<unsigned long long>(inode)) + " ");
}

void work_lists_remove(State& st) {
  // Only system calls on fixed buffers: this also runs in a signal handler.
  if (st.owner != ::getpid()) return;
  for (WorkList& l : st.lists) {
    if (l.name[0] == '\0') continue;
    ::unlink(l.name);
    if (l.fd >= 0) ::close(l.fd);
    l.name[0] = '\0';
    l.fd = -1;
  }
}

void work_gone(const char* path) {
  // Only system calls and plain loops on fixed buffers: this also runs in a
  // signal handler.
  State& st = state();
  if (st.owner != ::getpid()) return;
  const char* slash = std::strrchr(path, '/');
  const size_t dir = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
  for (WorkList& l : st.lists) {
    if (l.name[0] == '\0') continue;
    const char* own = std::strrchr(l.name, '/');
    const size_t own_dir = own == nullptr ? 0 : static_cast<size_t>(own - l.name) + 1;
    if (own_dir != dir || std::memcmp(l.name, path, dir) != 0) continue;
    if (--l.live > 0) return;
    ::unlink(l.name);
    if (l.fd >= 0) ::close(l.fd);
    l.name[0] = '\0';
    l.fd = -1;
    l.live = 0;
    return;
  }
}

void remove_work(const char* path) {
  ::unlink(path);
  work_gone(path);
}

void hook_exit() {
  State& st = state();
  if (st.hooked) return;
  if (st.owner == 0) st.owner = ::getpid();
  std::atexit(at_exit);
  st.hooked = true;
}

}  // namespace commit_internal

using namespace commit_internal;

void commit_end_run() {
  State& st = state();
  at_exit();
  if (st.held_fd >= 0) ::close(st.held_fd);
  st.held_fd = -1;
}

int commit_work_create(const std::string& stem, const char* suffix, std::string* made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        attempt == 0 ? stem + suffix : stem + "-" + std::to_string(attempt) + suffix;
    *made = name;
    if (!work_note(name)) return -1;
    const int fd =
        vqio_open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *made = name;
      return -1;
    }
    struct stat sb{};
    if (vqio_fstat(fd, &sb) == 0) work_made(name, sb.st_dev, sb.st_ino);
    *made = name;
    return fd;
  }
  *made = stem + suffix;
  errno = EEXIST;
  return -1;
}

void commit_work_remove(const std::string& path) { remove_work(path.c_str()); }
