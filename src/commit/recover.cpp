// Start-up under the lock: the commit of a run that ended during it is
// finished or undone, then the work files of runs that no longer exist are
// removed (see commit.h). Recovery decides from what is on disk and acts
// only on a journal it can trust; it never guesses.
//
// What the disk holds for one file of the journal (T the target, F its new
// file, B its second name), stage by stage of the writing run, and what
// recovery (R) and an interrupting signal (S) do there:
//
//   stage            | F      | T             | B                | R / S
//   -----------------+--------+---------------+------------------+---------------------
//   second names,    | whole  | old           | not yet          | no journal yet: R
//   journal written  |        |               |                  | removes F (work list);
//                    |        |               |                  | S removes F
//   journal synced   | whole  | old           | not yet          | R finishes; S undoes
//   swapping: linked | whole  | old           | same inode as T  | R finishes; S undoes
//             moved  | whole  | none          | old              | R finishes; S undoes
//             renamed| none   | new (F's size)| old, other inode | R finishes; S undoes
//   committed (the   | none   | new           | old, or removed  | R finishes the
//   data dictionary  |        |               |                  | clean-up; S finishes
//   renamed)         |        |               |                  | it: never undone
//   cleaned          | none   | new           | none             | no journal: nothing
//
// (A target that did not exist has no second name; renamed, T is new.)
// A file not yet renamed is "linked", "moved" or untouched; the data
// dictionary is renamed last, so while it is not renamed every renamed file
// still has its B. The commit is finished when every F not yet renamed is
// whole (of the journal's size); it is undone when that cannot be and every
// renamed or moved file still has its B (60051); anything else is refused.
//
// A data dictionary rewritten in place (a superfile member) has no journal:
// its ready files are renamed over their targets one after the other and a
// run ending between two renames leaves some new and some old files; the
// member itself is then rewritten in place. That path guarantees only that
// each single file is whole, old or new.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "commit/commit.h"
#include "commit/internal.h"
#include "msg/msg.h"

using namespace commit_internal;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.size() < 19 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the number read can be a process id (a larger one would be cut
// to another process's id).
bool pid_range(long pid) { return pid > 0 && pid <= std::numeric_limits<pid_t>::max(); }

bool alive(long pid) {
  if (pid == static_cast<long>(::getpid())) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// What a file that another process may have put under a name turned out
// to be, when opened for reading.
enum class Opened {
  kNothing,     // no file under the name
  kForeign,     // a link, a FIFO, a folder, another user's file
  kUnreadable,  // a plain file of this user that could not be read in full
  kRead,        // a plain file of this user, read
};

// Opens the name never through a link and never waiting on a FIFO, then
// asks the descriptor what it is: the checks hold for the file read, also
// when the name is swapped meanwhile. Reads at most about limit bytes
// into *text (*whole false when cut there), with *sb the file's status.
Opened read_own_file(const std::string& path, size_t limit, std::string* text, bool* whole,
                     struct stat* sb) {
  text->clear();
  *whole = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Opened::kNothing;
    if (errno == ELOOP) return Opened::kForeign;  // O_NOFOLLOW met a link
    // Nothing is read: the look only says which refusal it is.
    struct stat there{};
    if (::lstat(path.c_str(), &there) != 0) return Opened::kNothing;
    return S_ISREG(there.st_mode) && there.st_uid == ::geteuid() ? Opened::kUnreadable
                                                                  : Opened::kForeign;
  }
  Opened result = Opened::kRead;
  if (::fstat(fd, sb) != 0) {
    result = Opened::kUnreadable;
  } else if (!S_ISREG(sb->st_mode) || sb->st_uid != ::geteuid()) {
    result = Opened::kForeign;
  } else {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text->size() < limit)
      text->append(buffer, static_cast<size_t>(n));
    *whole = n == 0;
    if (n < 0) result = Opened::kUnreadable;
  }
  ::close(fd);
  return result;
}

// One line of the journal: names within the journal's folder.
struct Entry {
  bool is_dd = false;
  int64_t size = 0;
  std::string target, fresh, backup;
};

struct Journal {
  long pid = 0;
  std::vector<Entry> entries;
  std::vector<std::string> listed;  // every name it lists, as read
};

// Reads the journal's text strictly: false for anything but a whole journal
// of this version.
bool parse(const std::string& text, Journal* j) {
  const std::vector<std::string> lines = split(text, '\n');
  // Every name that can be read is listed, also from a journal that is not whole.
  for (const std::string& line : lines) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() < 3 || (f[0] != "swap" && f[0] != "dd")) continue;
    for (size_t k = 2; k < f.size() && k < 5; ++k) {
      std::string name;
      if (unescape_name(f[k], &name) && !name.empty()) j->listed.push_back(name);
    }
  }
  if (lines.size() < 5 || lines[0] != "velquin journal 2" || lines.back() != "" ||
      lines[lines.size() - 2] != "end" || lines[1].compare(0, 4, "pid ") != 0 ||
      !all_digits(lines[1].substr(4)))
    return false;
  j->pid = std::strtol(lines[1].c_str() + 4, nullptr, 10);
  bool whole = pid_range(j->pid);
  for (size_t i = 2; i + 2 < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], '\t');
    Entry e;
    bool ok = f.size() == 5 && (f[0] == "swap" || f[0] == "dd") && all_digits(f[1]);
    for (size_t k = 2; k < f.size() && k < 5; ++k) {
      std::string name;
      if (!unescape_name(f[k], &name)) ok = false;
      (k == 2 ? e.target : k == 3 ? e.fresh : e.backup) = name;
    }
    if (!ok) {
      whole = false;
      continue;
    }
    e.is_dd = f[0] == "dd";
    e.size = std::strtoll(f[1].c_str(), nullptr, 10);
    j->entries.push_back(e);
  }
  // One data dictionary, the last line.
  int dds = 0;
  for (const Entry& e : j->entries) dds += e.is_dd ? 1 : 0;
  return whole && dds == 1 && j->entries.back().is_dd &&
         j->entries.size() <= static_cast<size_t>(kSlots);
}

// Whether name is "." + target + "." + pid + "-" + digits + kind.
bool own_shape(const std::string& name, const std::string& target, long pid, const char* kind) {
  const std::string head = "." + target + "." + std::to_string(pid) + "-";
  const std::string tail = kind;
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  return all_digits(name.substr(head.size(), name.size() - head.size() - tail.size()));
}

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The first name of the journal that is not one its commit could have
// written ("" none): the data dictionary itself last, other files of its
// folder before it, the new and second names beside each of exactly the
// commit's shape with the journal's process.
std::string foreign_name(const Journal& j, const std::string& dd_base,
                         const std::string& journal_base) {
  std::vector<std::string> seen;
  for (const Entry& e : j.entries) {
    if (!plain_name(e.target) || e.target == journal_base ||
        (e.is_dd != (e.target == dd_base)) ||
        std::find(seen.begin(), seen.end(), e.target) != seen.end())
      return e.target;
    seen.push_back(e.target);
    if (!own_shape(e.fresh, e.target, j.pid, ".new")) return e.fresh;
    if (!e.backup.empty() && !own_shape(e.backup, e.target, j.pid, ".old")) return e.backup;
  }
  return "";
}

// What the disk holds for one entry.
enum class Found {
  kUntouched,    // T as before (or none, without a second name); F maybe
  kLinked,       // B and T the same file; F maybe
  kMoved,        // B the old file, no T; F maybe
  kRenamed,      // no F; T the new file; B the old file (another inode)
  kCreated,      // no F; T the new file, which had no old one
  kCleaned,      // no F; T the new file, B removed (after the commit point, or damage)
  kMissing,      // the old file is gone and the new one not in place
  kDisagrees,    // a state the commit never passes through
};

struct Disk {
  Found found = Found::kDisagrees;
  bool fresh_whole = false;  // F there, of the journal's size
};

struct Look {
  bool there = false;
  struct stat sb{};
};

Look look(const std::string& path) {
  Look l;
  l.there = ::lstat(path.c_str(), &l.sb) == 0;
  return l;
}

bool same(const Look& a, const Look& b) {
  return a.there && b.there && a.sb.st_dev == b.sb.st_dev && a.sb.st_ino == b.sb.st_ino;
}

// Whether the file was renamed to (or changed under) its name after the
// journal was written: its change time is not older than the journal's.
bool changed_since(const struct stat& file, const struct stat& journal_sb) {
  const auto& c = file.st_ctim;
  const auto& m = journal_sb.st_mtim;
  return c.tv_sec > m.tv_sec || (c.tv_sec == m.tv_sec && c.tv_nsec >= m.tv_nsec);
}

Disk examine(const Entry& e, const std::string& dir, const struct stat& journal_sb) {
  const Look t = look(dir + e.target), f = look(dir + e.fresh);
  const Look b = e.backup.empty() ? Look() : look(dir + e.backup);
  Disk d;
  for (const Look* l : {&t, &f, &b})
    if (l->there && !S_ISREG(l->sb.st_mode)) return d;
  d.fresh_whole = f.there && f.sb.st_size == e.size;
  const bool t_new = t.there && t.sb.st_size == e.size;
  if (e.backup.empty()) {
    if (!t.there) d.found = Found::kUntouched;
    else if (!f.there && t_new) d.found = Found::kCreated;
    return d;
  }
  if (b.there && same(t, b)) {
    d.found = Found::kLinked;
  } else if (b.there && !t.there) {
    d.found = Found::kMoved;
  } else if (b.there) {
    if (!f.there && t_new) d.found = Found::kRenamed;
  } else if (!t.there) {
    d.found = Found::kMissing;
  } else if (f.there) {
    d.found = Found::kUntouched;
  } else if (!changed_since(t.sb, journal_sb)) {
    d.found = Found::kUntouched;  // the old file as it was; its new file is gone
  } else if (t_new) {
    d.found = Found::kCleaned;  // renamed, its second name removed
  } else {
    d.found = Found::kMissing;  // changed, and the old file is not there
  }
  return d;
}

// Whether the data dictionary has its new name: its new file is gone and
// the file under its name is the new one, renamed after the journal was
// written (its change time is not older than the journal).
bool dd_committed(const Entry& e, const std::string& dir, const struct stat& journal_sb) {
  const Look t = look(dir + e.target), f = look(dir + e.fresh);
  const Look b = e.backup.empty() ? Look() : look(dir + e.backup);
  if (f.there || !t.there || !S_ISREG(t.sb.st_mode) || t.sb.st_size != e.size) return false;
  if (b.there) return !same(t, b);
  return changed_since(t.sb, journal_sb);
}

std::string listing(const Journal& j) {
  if (j.listed.empty()) return GetMsgText(M60068_NO_FILE_THAT_COULD_BE_READ);
  std::string out;
  for (const std::string& name : j.listed) {
    if (!out.empty()) out += ", ";
    // Escaped: a name with a newline stays on the line.
    out.push_back('\'');
    out.append(escape_name(name));
    out.push_back('\'');
  }
  return out;
}

int refuse(long message, const std::string& journal, const Journal& j,
           const std::string& unescaped) {
  const std::string files = listing(j);
  const std::string name = escape_name(unescaped);
  switch (message) {
    case M60061_JOURNAL_CANNOT_BE_READ_IN_FULL:
    case M60062_JOURNAL_IS_NOT_PLAIN_FILE_OWNED:
      vq_report(2, GetMsgNumText(message), journal.c_str(), files.c_str());
      break;
    case M60064_JOURNAL_BELONGS_TO_PROCESS_WHICH_IS:
      vq_report(2, GetMsgNumText(message), journal.c_str(), j.pid, files.c_str());
      break;
    default:  // 60055, 60060, 60063, 60069: a name of the journal or its folder
      vq_report(2, GetMsgNumText(message), journal.c_str(), j.pid, name.c_str(), files.c_str());
      break;
  }
  vq_report(9, GetMsgNumText(M60065_RUN_STOPS), journal.c_str());
  return 1;
}

// Finishes or undoes the journal's commit: 0, or 1 after a refusal.
int recover_journal(const char* dd_path, const std::string& journal) {
  State& st = state();
  Journal j;
  struct stat jsb{};
  std::string text;
  bool read_whole = false;
  const Opened opened = read_own_file(journal, 1u << 24, &text, &read_whole, &jsb);
  if (opened == Opened::kNothing) return 0;  // no journal
  if (opened == Opened::kForeign)
    return refuse(M60062_JOURNAL_IS_NOT_PLAIN_FILE_OWNED, journal, j, "");
  if (opened != Opened::kRead || !read_whole || !parse(text, &j))
    return refuse(M60061_JOURNAL_CANNOT_BE_READ_IN_FULL, journal, j, "");
  const std::string dir = commit_dir_of(journal);
  const std::string journal_base = journal.substr(dir.size());
  // ".<dd>.journal"
  const std::string dd_base = journal_base.substr(1, journal_base.size() - 9);
  const std::string foreign = foreign_name(j, dd_base, journal_base);
  if (!foreign.empty())
    return refuse(M60063_JOURNAL_OF_RUN_PROCESS_NAMES_WHICH, journal, j, foreign);
  // A name too long for the table of the commit is no name the run wrote.
  for (const Entry& e : j.entries)
    for (const std::string* n : {&e.target, &e.fresh, &e.backup})
      if ((dir + *n).size() >= kName)
        return refuse(M60063_JOURNAL_OF_RUN_PROCESS_NAMES_WHICH, journal, j, *n);
  if (st.held_fd < 0 && alive(j.pid))
    return refuse(M60064_JOURNAL_BELONGS_TO_PROCESS_WHICH_IS, journal, j, "");

  const bool committed = dd_committed(j.entries.back(), dir, jsb);
  std::vector<Disk> disk;
  for (const Entry& e : j.entries) disk.push_back(examine(e, dir, jsb));
  bool forward = true, backward = !committed;
  std::string missing, disagrees;
  for (size_t i = 0; i < j.entries.size(); ++i) {
    const Entry& e = j.entries[i];
    const Disk& d = disk[i];
    const bool renamed =
        d.found == Found::kRenamed || d.found == Found::kCreated || d.found == Found::kCleaned;
    switch (d.found) {
      case Found::kUntouched:
      case Found::kLinked:
      case Found::kMoved:
        forward = forward && d.fresh_whole;
        break;
      case Found::kRenamed:
      case Found::kCreated:
      case Found::kCleaned:
        break;
      case Found::kMissing:
        forward = backward = false;
        if (missing.empty()) missing = e.backup;
        break;
      case Found::kDisagrees:
        forward = backward = false;
        if (disagrees.empty()) disagrees = e.target;
        break;
    }
    if (committed && !renamed) {
      forward = false;  // the data dictionary is renamed last
      if (disagrees.empty()) disagrees = e.target;
    }
    if (d.found == Found::kCleaned) {
      backward = false;  // the old file is gone
      if (missing.empty()) missing = e.backup;
    }
  }
  if (!forward && !backward) {
    if (disagrees.empty() && !missing.empty())
      return refuse(M60055_JOURNAL_OF_RUN_PROCESS_CAN_BE_ONLY_COPY_OF_OLD_FILE_IS, journal, j,
                    missing);
    return refuse(M60060_JOURNAL_OF_RUN_PROCESS_DISAGREES_WITH, journal, j,
                  disagrees.empty() ? j.entries.back().target : disagrees);
  }

  // A folder this run may not change (read-only, or another user's) is
  // left as it is: a half-finished recovery would mix old and new files.
  if (::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0)
    return refuse(M60069_JOURNAL_OF_RUN_PROCESS_CAN_BE_IT_MAY_NOT_CHANGE_FOLDER, journal, j,
                  dir.empty() ? "." : dir);

  // The table of the commit as the disk shows it.
  for (size_t i = 0; i < j.entries.size(); ++i) {
    const Entry& e = j.entries[i];
    Swap& s = st.swaps[i];
    copy_name(s.target, dir + e.target);
    copy_name(s.fresh, dir + e.fresh);
    copy_name(s.backup, e.backup.empty() ? std::string() : dir + e.backup);
    s.size = e.size;
    s.is_dd = e.is_dd;
    s.moved = disk[i].found == Found::kMoved;
    switch (disk[i].found) {
      case Found::kLinked:
      case Found::kMoved:
        s.step = Step::kSecondName;
        break;
      case Found::kRenamed:
      case Found::kCreated:
      case Found::kCleaned:
        s.step = Step::kInPlace;
        if (disk[i].found == Found::kCleaned) s.backup[0] = '\0';
        break;
      default:
        s.step = Step::kReady;
        s.backup[0] = '\0';  // not made: nothing to remove or put back
        break;
    }
  }
  copy_name(st.journal, journal);
  set_stage(st, committed ? Stage::kCommitted : Stage::kSwapping);
  if (forward) {
    std::string failing;
    const int finished = finish(st, &failing);
    if (finished == 0) {
      vq_report(1,
                GetMsgNumText(M60050_RUN_PROCESS_ENDED_DURING_ITS_COMMIT_ITS_NEW_FILES_WERE_PUT_IN),
                j.pid, dd_path);
      return 0;
    }
    if (finished > 0) {
      vq_report(1,
                GetMsgNumText(M60050_RUN_PROCESS_ENDED_DURING_ITS_COMMIT_ITS_NEW_FILES_WERE_PUT_IN),
                j.pid, dd_path);
      vq_report(16, GetMsgNumText(M60059_NEW_FILES_ARE_IN_PLACE_BUT), failing.c_str());
      return 1;
    }
  }
  undo(st);
  if (sync_dir(journal.c_str()) != 0) {
    vq_report(1,
              GetMsgNumText(M60051_RUN_PROCESS_ENDED_DURING_ITS_COMMIT_ITS_OLD_FILES_WERE_PUT_BACK),
              j.pid, dd_path);
    vq_report(16, GetMsgNumText(M60059_NEW_FILES_ARE_IN_PLACE_BUT),
              dir.empty() ? "." : dir.c_str());
    return 1;
  }
  vq_report(1,
            GetMsgNumText(M60051_RUN_PROCESS_ENDED_DURING_ITS_COMMIT_ITS_OLD_FILES_WERE_PUT_BACK),
            j.pid, dd_path);
  return 0;
}

// Whether name matches the pattern; *pid the number at "%p".
bool matches(const char* p, const char* s, long* pid) {
  for (; *p != '\0'; ++p, ++s) {
    if (*p == '*') {
      for (const char* rest = s;; ++rest) {
        if (matches(p + 1, rest, pid)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*p == '%' && (p[1] == 'p' || p[1] == 'n')) {
      if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
      const char* end = s;
      while (std::isdigit(static_cast<unsigned char>(*end))) ++end;
      // Every split of the digits could be tried; a run of digits is one number here.
      if (p[1] == 'p') *pid = std::strtol(s, nullptr, 10);
      s = end - 1;
      ++p;
      continue;
    }
    if (*p != *s) return false;
  }
  return *s == '\0';
}

bool ended(long pid) {
  if (!pid_range(pid)) return false;
  if (pid == static_cast<long>(::getpid())) return true;  // before this run made anything
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool is_own_list(const std::string& path) {
  for (const WorkList& l : state().lists)
    if (l.name[0] != '\0' && path == l.name) return true;
  return false;
}

// A listed second name is removed only while its target is there: without
// it, the second name may hold the only copy of the old file.
bool target_of_second_name_there(const std::string& dir, const std::string& name) {
  const size_t dot = name.rfind('.', name.size() - 5);  // before "<pid>-<n>.old"
  if (name.size() < 6 || name[0] != '.' || dot == std::string::npos || dot < 2) return false;
  struct stat sb{};
  return ::lstat((dir + name.substr(1, dot - 1)).c_str(), &sb) == 0;
}

// Whether the plain file under the name (not followed) is the one of that
// device and inode.
bool made_file_at(const std::string& path, dev_t device, ino_t inode) {
  struct stat sb{};
  return ::lstat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_dev == device &&
         sb.st_ino == inode;
}

// Removes from one folder the work files of runs that ended, as their
// lists show them.
void sweep(const std::string& dir, std::initializer_list<const char*> patterns) {
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  std::vector<std::pair<std::string, long>> lists;
  const std::string list_pattern = std::string(COMMIT_WORK_LIST_STEM) + "%p";
  const std::string list_pattern_k = list_pattern + "-%n";
  while (const dirent* e = ::readdir(d)) {
    long pid = 0;
    if ((matches(list_pattern.c_str(), e->d_name, &pid) ||
         matches(list_pattern_k.c_str(), e->d_name, &pid)) &&
        ended(pid) && !is_own_list(prefix + e->d_name))
      lists.emplace_back(e->d_name, pid);
  }
  ::closedir(d);
  struct Dead {
    std::string path;
    long pid;
    dev_t device;
    ino_t inode;
  };
  std::vector<Dead> dead;
  std::vector<std::string> done;  // lists whose files all go
  for (const auto& [list, pid] : lists) {
    const std::string path = prefix + list;
    std::string text;
    bool whole = false;
    struct stat lsb{};
    // Anything but a plain file of this user is not a list of this user's runs.
    if (read_own_file(path, 1u << 20, &text, &whole, &lsb) != Opened::kRead) continue;
    const std::vector<std::string> lines = split(text, '\n');
    if (lines.empty() || lines[0] != "velquin work list 1") continue;
    bool keep = false;
    for (const std::string& line : lines) {
      const std::vector<std::string> f = split(line, ' ');
      std::string name;
      if (f.size() != 4 || f[0] != "made" || !all_digits(f[1]) || !all_digits(f[2]) ||
          !unescape_name(f[3], &name) || !plain_name(name))
        continue;
      const auto device = static_cast<dev_t>(std::strtoull(f[1].c_str(), nullptr, 10));
      const auto inode = static_cast<ino_t>(std::strtoull(f[2].c_str(), nullptr, 10));
      if (!made_file_at(prefix + name, device, inode))
        continue;  // gone, or no longer the file the run made
      bool mine = false;
      for (const char* p : patterns) {
        long at = 0;
        if (matches(p, name.c_str(), &at) && at == pid) mine = true;
      }
      long at = 0;
      if (matches(COMMIT_NEW_PATTERN, name.c_str(), &at) && at == pid) mine = true;
      if (matches(COMMIT_OLD_PATTERN, name.c_str(), &at) && at == pid)
        mine = target_of_second_name_there(prefix, name);
      if (mine)
        dead.push_back({prefix + name, pid, device, inode});
      else
        keep = true;  // another program's, or to be kept: the list stays
    }
    if (!keep) done.push_back(path);
  }
  std::sort(dead.begin(), dead.end(), [](const Dead& a, const Dead& b) { return a.path < b.path; });
  for (const Dead& f : dead) {
    // Looked at again just before: a file put under the name since the
    // list was read is not the dead run's.
    if (!made_file_at(f.path, f.device, f.inode)) continue;
    if (::unlink(f.path.c_str()) == 0)
      vq_report(1, GetMsgNumText(M60052_REMOVED_LEFT_BY_RUN_PROCESS_THAT), f.path.c_str(), f.pid);
  }
  for (const std::string& path : done) ::unlink(path.c_str());
}

}  // namespace

int commit_recover(const char* dd_path, const std::vector<std::string>& dirs,
                   std::initializer_list<const char*> patterns) {
  const int caller_errno = errno;  // the caller's reports keep their errno
  if (recover_journal(dd_path, journal_name(dd_path)) != 0) return 1;
  std::vector<std::string> seen;
  for (const std::string& dir : dirs) {
    // "a/" and "a" are one folder ("/" stays itself).
    const size_t keep = dir.size() > 1 && dir.back() == '/' ? dir.size() - 1 : dir.size();
    const std::string d(dir, 0, keep);
    if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
    seen.push_back(d);
    sweep(d, patterns);
  }
  errno = caller_errno;
  return 0;
}
