// New files beside their targets, the commit that puts them in place with
// the data dictionary, and its undo (see commit.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "commit/commit.h"
#include "commit/internal.h"
#include "msg/msg.h"
#include "util/util.h"

using namespace commit_internal;

namespace commit_internal {

State& state() {
  static State st = [] {
    State s{};
    s.held_fd = -1;
    for (WorkList& l : s.lists) l.fd = -1;
    return s;
  }();
  return st;
}

bool copy_name(char* to, const std::string& from) {
  if (from.size() >= kName) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved, nullptr); }

int sync_dir(const char* file) {
  const std::string dir = commit_dir_of(file);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = commit_fault_dir_sync() ? (errno = EIO, -1) : fsync(fd);
  // A file system that cannot sync a folder at all (EINVAL) leaves it to the system.
  if (r != 0 && errno == EINVAL) r = 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return r;
}

}  // namespace commit_internal

namespace {

std::string beside(const std::string& target, const char* kind, int attempt) {
  const std::string dir = commit_dir_of(target);
  const std::string base = target.substr(dir.size());
  return dir + "." + base + "." + std::to_string(static_cast<long>(::getpid())) + "-" +
         std::to_string(attempt) + kind;
}

Swap* slot_of(const std::string& fresh) {
  for (Swap& s : state().swaps)
    if (s.step != Step::kFree && s.step != Step::kInPlace && fresh == s.fresh) return &s;
  return nullptr;
}

void clear(Swap& s) {
  s.target[0] = s.fresh[0] = s.backup[0] = '\0';
  s.step = Step::kFree;
  s.moved = s.is_dd = false;
  s.size = 0;
}

bool taking_part(const Swap& s) { return s.step >= Step::kReady; }

bool exists(const char* path) {
  struct stat sb{};
  return ::lstat(path, &sb) == 0;
}

bool same_folder(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  return ::stat(a.empty() ? "." : a.c_str(), &sa) == 0 &&
         ::stat(b.empty() ? "." : b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The journal's name of a file: its name within the journal's folder, or,
// for a file elsewhere, its full name (which recovery refuses to act on).
std::string journal_entry(const char* path, const std::string& dir, const std::string& cwd) {
  if (path[0] == '\0') return "";
  const std::string own = commit_dir_of(path);
  if (same_folder(own, dir)) return escape_name(std::string(path).substr(own.size()));
  return escape_name(path[0] == '/' ? std::string(path) : cwd + "/" + path);
}

// Writes the journal of the ready swaps, the data dictionary's last: under
// a new name first, synced, then renamed to its own name and its folder
// synced, so that a journal under its own name is always whole.
bool write_journal(State& st, const std::string& name, std::string* failing) {
  *failing = name;
  char here[kName];
  if (::getcwd(here, sizeof here) == nullptr) return false;
  const std::string dir = commit_dir_of(name);
  std::string text = "velquin journal 2\npid " + std::to_string(static_cast<long>(::getpid())) + "\n";
  for (int pass = 0; pass < 2; ++pass)
    for (const Swap& s : st.swaps) {
      if (!taking_part(s) || s.is_dd != (pass == 1)) continue;
      text += std::string(s.is_dd ? "dd" : "swap") + "\t" +
              std::to_string(static_cast<long long>(s.size)) + "\t" +
              journal_entry(s.target, dir, here) + "\t" + journal_entry(s.fresh, dir, here) +
              "\t" + journal_entry(s.backup, dir, here) + "\n";
    }
  text += "end\n";
  std::string draft;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    draft = beside(name, ".new", attempt);
    if (!work_note(draft)) return false;
    fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  *failing = draft;
  struct stat sb{};
  if (fstat(fd, &sb) == 0) work_made(draft, sb.st_dev, sb.st_ino);
  size_t done = 0;
  errno = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  int error = 0;
  if (done != text.size()) error = errno != 0 ? errno : EIO;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && !copy_name(st.journal, name)) error = errno;
  if (error == 0) {
    const SignalsHeld held;
    if (::rename(draft.c_str(), name.c_str()) == 0) {
      work_gone(draft.c_str());
    } else {
      error = errno;
      st.journal[0] = '\0';
    }
  }
  if (error != 0) {
    remove_work(draft.c_str());
    errno = error;
    return false;
  }
  *failing = name;
  return sync_dir(name.c_str()) == 0;
}

// Chooses the second name of an existing target (made later by
// make_second_name). A folder is refused.
bool second_name(Swap& s) {
  struct stat sb{};
  if (::lstat(s.target, &sb) != 0) return errno == ENOENT;
  if (S_ISDIR(sb.st_mode)) {
    errno = EISDIR;
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!copy_name(s.backup, beside(s.target, ".old", attempt))) return false;
    if (!exists(s.backup)) return work_note(s.backup);
  }
  s.backup[0] = '\0';
  errno = EEXIST;
  return false;
}

// Gives the existing target its second name: a hard link, or where the
// file system has none, the old file moved there.
bool make_second_name(Swap& s) {
  if (s.backup[0] == '\0') return true;
  const SignalsHeld held;
  if (::link(s.target, s.backup) != 0) {
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK &&
        errno != ENOSYS)
      return false;
    if (::rename(s.target, s.backup) != 0) return false;
    s.moved = true;
  }
  s.step = Step::kSecondName;
  struct stat sb{};
  if (::lstat(s.backup, &sb) == 0) work_made(s.backup, sb.st_dev, sb.st_ino);
  return true;
}

// Renames the new file over its target; the data dictionary's rename is
// the commit point.
bool put_in_place(State& st, Swap& s) {
  const SignalsHeld held;
  const int r = s.is_dd ? rename_dd(s) : ::rename(s.fresh, s.target);
  if (r != 0) return false;
  work_gone(s.fresh);
  s.step = Step::kInPlace;
  if (s.is_dd) set_stage(st, Stage::kCommitted);
  return true;
}

// A step of the commit that the test build may end or fail (errno EIO).
bool fault() {
  if (!commit_fault_step()) return false;
  errno = EIO;
  return true;
}

// Reports a failure: the message with its name, and the file of the
// failing call when that is another one; errno is the failing call's.
void report(int severity, long message, const char* name, const std::string& file) {
  const int error = errno;
  std::string format = GetMsgNumText(message);
  if (!file.empty() && file != name)
    format += std::string(" ") + GetMsgText(M60057_FAILING_FILE_IS);
  errno = error;
  vq_report(severity, format.c_str(), name, file.c_str());
}

int failed(State& st, long message, const char* name, const std::string& file) {
  const int error = errno;
  const std::string named = name;  // a target's name goes with the undo
  const std::string failing = file;
  undo(st);
  errno = error;
  report(16, message, named.c_str(), failing);
  return 16;
}

}  // namespace

namespace commit_internal {

// Puts the ready files not yet in place there (the data dictionary last),
// then syncs their folders and removes the second names and the journal.
// 0; -1 with errno set when a rename failed (before the commit point,
// nothing undone); 1 after the commit point when a folder could not be
// synced (*failing the folder's file, errno set): the files are in place.
int finish(State& st, std::string* failing) {
  for (int pass = 0; pass < 2; ++pass)
    for (Swap& s : st.swaps)
      if (s.step >= Step::kReady && s.step != Step::kInPlace && s.is_dd == (pass == 1)) {
        *failing = s.fresh;
        if (!put_in_place(st, s)) return -1;
      }
  set_stage(st, Stage::kCommitted);  // also when no data dictionary was renamed
  int status = 0, error = 0;
  for (const Swap& s : st.swaps)
    if (s.step == Step::kInPlace && sync_dir(s.target) != 0 && status == 0) {
      status = 1;
      error = errno;
      *failing = commit_dir_of(s.target).empty() ? "." : commit_dir_of(s.target);
    }
  for (Swap& s : st.swaps) {
    if (s.step != Step::kInPlace) continue;
    const SignalsHeld held;
    if (s.backup[0] != '\0') remove_work(s.backup);
    clear(s);
  }
  commit_fault_step();  // ending here leaves only the journal; a failure is not asked for
  if (st.journal[0] != '\0') {
    const std::string journal = st.journal;
    {
      const SignalsHeld held;
      ::unlink(st.journal);
      st.journal[0] = '\0';
    }
    if (sync_dir(journal.c_str()) != 0 && status == 0) {
      status = 1;
      error = errno;
      *failing = commit_dir_of(journal).empty() ? "." : commit_dir_of(journal);
    }
  }
  set_stage(st, Stage::kIdle);
  errno = error;
  return status;
}

void undo(State& st) {
  // Only system calls on fixed buffers: this also runs in a signal handler.
  if (stage_of(st) >= Stage::kCommitted) {
    // The commit is done: finish its clean-up, never undo it.
    for (Swap& s : st.swaps) {
      if (s.step == Step::kInPlace) {
        if (s.backup[0] != '\0') remove_work(s.backup);
      } else if (s.step != Step::kFree) {
        remove_work(s.fresh);
      }
      clear(s);
    }
  } else {
    for (int i = kSlots - 1; i >= 0; --i) {
      Swap& s = st.swaps[i];
      switch (s.step) {
        case Step::kFree:
          continue;
        case Step::kInPlace:
          if (s.backup[0] != '\0') {
            ::rename(s.backup, s.target);
            work_gone(s.backup);
          } else {
            ::unlink(s.target);
          }
          break;
        case Step::kSecondName:
          if (s.moved) {
            ::rename(s.backup, s.target);
            work_gone(s.backup);
          } else {
            remove_work(s.backup);
          }
          remove_work(s.fresh);
          break;
        case Step::kMade:
        case Step::kReady:
          remove_work(s.fresh);
          break;
      }
      clear(s);
    }
  }
  if (st.journal[0] != '\0') ::unlink(st.journal);
  st.journal[0] = '\0';
  set_stage(st, Stage::kIdle);
}

}  // namespace commit_internal

int commit_create(const std::string& named, std::string* fresh, int* denied) {
  State& st = state();
  if (denied != nullptr) *denied = 0;
  hook_exit();
  // A target that is a symbolic link is followed, as the data
  // dictionary's is: the file it names is replaced, the link stays.
  const std::string target = commit_resolve_links(named.c_str());
  Swap* s = nullptr;
  for (Swap& free : st.swaps)
    if (free.step == Step::kFree) {
      s = &free;
      break;
    }
  if (s == nullptr) {
    errno = EMFILE;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = beside(target, ".new", attempt);
    if (name.size() >= kName || target.size() >= kName) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (!work_note(name)) {
      if (denied != nullptr) *denied = errno == EACCES || errno == EPERM || errno == EROFS;
      return -1;
    }
    int fd;
    {
      const SignalsHeld held;
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        copy_name(s->fresh, name);
        copy_name(s->target, target);
        s->step = Step::kMade;
      }
    }
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      if (denied != nullptr) *denied = errno == EACCES || errno == EPERM || errno == EROFS;
      return -1;
    }
    struct stat made{}, old{};
    if (fstat(fd, &made) == 0) work_made(name, made.st_dev, made.st_ino);
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only a privileged run may give a file away; it stays this run's.
      }
      fchmod(fd, old.st_mode & 07777);
    }
    ::close(fd);
    *fresh = name;
    return 0;
  }
  errno = EEXIST;
  return -1;
}

int commit_ready(const std::string& fresh) {
  Swap* s = slot_of(fresh);
  struct stat sb{};
  if (s == nullptr || ::stat(s->fresh, &sb) != 0) {
    errno = EINVAL;
    return -1;
  }
  s->size = static_cast<int64_t>(sb.st_size);
  s->step = Step::kReady;
  return 0;
}

void commit_discard(const std::string& fresh) {
  Swap* s = slot_of(fresh);
  if (s == nullptr) return;
  const SignalsHeld held;
  remove_work(s->fresh);
  clear(*s);
}

void commit_abort() { undo(state()); }

std::string commit_current_name(const std::string& target) {
  const std::string resolved = commit_resolve_links(target.c_str());
  for (const Swap& s : state().swaps)
    if (s.step == Step::kReady && (target == s.target || resolved == s.target)) return s.fresh;
  return target;
}

int commit_run(const std::string& dd_fresh, const char* reporter) {
  State& st = state();
  Swap* dd = dd_fresh.empty() ? nullptr : slot_of(dd_fresh);
  if (!dd_fresh.empty() && (dd == nullptr || dd->step != Step::kReady)) {
    errno = EINVAL;
    return failed(st, M60011_ERROR_WRITING_DATA_DICTIONARY, reporter, dd_fresh);
  }
  if (dd != nullptr) dd->is_dd = true;
  int count = 0;
  for (const Swap& s : st.swaps) count += taking_part(s) ? 1 : 0;
  if (fault()) return failed(st, M60011_ERROR_WRITING_DATA_DICTIONARY, reporter, dd_fresh);
  if (count > 1) {
    set_stage(st, Stage::kSecondNames);
    for (Swap& s : st.swaps)
      if (taking_part(s) && !second_name(s))
        return failed(st,
                      s.is_dd ? M60011_ERROR_WRITING_DATA_DICTIONARY : M60006_UNABLE_TO_OPEN_FILE,
                      s.is_dd ? reporter : s.target, s.target);
    if (dd != nullptr) {
      // The new files' names reach the disk before the journal that names them.
      for (const Swap& s : st.swaps)
        if (taking_part(s) && sync_dir(s.fresh) != 0) {
          const std::string dir = commit_dir_of(s.fresh);
          return failed(st, M60058_UNABLE_TO_SYNC_FOLDER, dir.empty() ? "." : dir.c_str(), "");
        }
      const std::string journal = journal_name(dd->target);
      std::string failing;
      if (!write_journal(st, journal, &failing))
        return failed(st, M60056_UNABLE_TO_WRITE_JOURNAL, journal.c_str(), failing);
      set_stage(st, Stage::kJournalSynced);
      if (fault()) return failed(st, M60011_ERROR_WRITING_DATA_DICTIONARY, reporter, journal);
    }
    set_stage(st, Stage::kSwapping);
    for (int pass = 0; pass < 2; ++pass)
      for (Swap& s : st.swaps) {
        if (!taking_part(s) || s.is_dd != (pass == 1)) continue;
        // A file that cannot be put in place is named; the data dictionary
        // is the reporter's.
        const long message =
            s.is_dd ? M60011_ERROR_WRITING_DATA_DICTIONARY : M60006_UNABLE_TO_OPEN_FILE;
        const char* name = s.is_dd ? reporter : s.target;
        if (!make_second_name(s) || fault()) return failed(st, message, name, s.backup);
        if (!put_in_place(st, s)) return failed(st, message, name, s.fresh);
        if (s.is_dd) {
          commit_fault_step();  // past the commit point a step can only be ended, not failed
        } else if (fault()) {
          return failed(st, message, name, s.fresh);
        }
      }
  }
  std::string failing;
  const int finished = finish(st, &failing);
  if (finished < 0) return failed(st, M60011_ERROR_WRITING_DATA_DICTIONARY, reporter, failing);
  if (finished > 0) {
    report(16, M60059_NEW_FILES_ARE_IN_PLACE_BUT, failing.c_str(), "");
    return 16;
  }
  return 0;
}
