// Recovery at start-up from hand-made folders: a journal and the files
// beside it as a run that ended at each stage of its commit leaves them, and
// as damage, a move, a planted journal or a name with tabs and newlines
// leaves them. Each case has its expected outcome, worked out from the
// commit's steps: finished (every target holds its new bytes), undone
// (every target its old bytes), or refused with nothing in the folder
// changed. Then the start-up clean-up: only files that a dead run's work
// list shows as made by it go.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commit/commit.h"
#include "support/recorded_reports.h"
#include "support/scratch.h"

namespace {

// A process id that no process has now: a child that has ended.
long dead_pid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

// Old and new bytes of the two targets (sizes differ, so that a size
// tells them apart).
const std::string kOldDd = "old-dd\n";        // 7 bytes
const std::string kNewDd = "new-dd-x\n";      // 9 bytes
const std::string kOldRgn = "old-rgn\n";      // 8 bytes
const std::string kNewRgn = "new-region\n";   // 11 bytes

using Folder = std::map<std::string, std::string>;  // name -> bytes; links as "->name"

// What a run did after writing its journal (in the commit's order), and
// damage done since.
struct Done {
  bool rgn_second_name = false;  // region file linked to its second name
  bool rgn_moved = false;        // ... or moved there (no hard links)
  bool rgn_renamed = false;      // new region file renamed over it
  bool dd_second_name = false;
  bool dd_renamed = false;       // the commit point
  bool rgn_backup_gone = false;  // the region file's second name removed
  bool dd_backup_gone = false;
  bool new_rgn_gone = false;     // damage: the new region file removed
  bool new_dd_short = false;     // damage: the new data dictionary cut short
};


class Recover : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    pid_ = dead_pid();
    const std::string p = std::to_string(pid_);
    new_rgn_ = ".coll0.rgn." + p + "-0.new";
    old_rgn_ = ".coll0.rgn." + p + "-0.old";
    new_dd_ = ".coll.dd." + p + "-0.new";
    old_dd_ = ".coll.dd." + p + "-0.old";
  }
  // The journal a run of process pid_ writes for the region file and the
  // data dictionary.
  std::string journal_text() const {
    return "velquin journal 2\npid " + std::to_string(pid_) + "\nswap\t11\tcoll0.rgn\t" +
           new_rgn_ + "\t" + old_rgn_ + "\ndd\t9\tcoll.dd\t" + new_dd_ + "\t" + old_dd_ +
           "\nend\n";
  }
  void put(const std::string& name, const std::string& bytes) const {
    write_file(path(name.c_str()), bytes);
  }
  void hard_link(const std::string& from, const std::string& to) const {
    ASSERT_EQ(link(path(from.c_str()).c_str(), path(to.c_str()).c_str()), 0);
  }
  // Every entry of the folder with its bytes; a second name of a file shows
  // as "=name" of the first name in sorted order that shares its inode.
  Folder folder(const std::string& dir) const {
    Folder f;
    std::map<std::pair<dev_t, ino_t>, std::string> seen;
    DIR* d = opendir(dir.c_str());
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      struct stat sb{};
      lstat((dir + "/" + n).c_str(), &sb);
      if (S_ISLNK(sb.st_mode)) {
        f[n] = "->link";
        continue;
      }
      if (S_ISFIFO(sb.st_mode) || S_ISDIR(sb.st_mode)) {
        f[n] = S_ISFIFO(sb.st_mode) ? "|fifo" : "/folder";  // never opened: a FIFO would wait
        continue;
      }
      const auto key = std::make_pair(sb.st_dev, sb.st_ino);
      const auto found = seen.find(key);
      f[n] = found != seen.end() ? "=" + found->second : read_file(dir + "/" + n);
      if (found == seen.end()) seen[key] = n;
    }
    return f;
  }
  Folder folder() const { return folder(dir_); }
  // The folder as the run of process pid_ left it.
  void make(const Done& done) const {
    // Before the journal: the old targets and the new files.
    put("coll.dd", kOldDd);
    put("coll0.rgn", kOldRgn);
    put(new_rgn_, kNewRgn);
    put(new_dd_, done.new_dd_short ? std::string("new") : kNewDd);
    usleep(20000);  // the journal is newer than every old file
    put(".coll.dd.journal", journal_text());
    usleep(20000);
    if (done.new_rgn_gone) unlink(path(new_rgn_.c_str()).c_str());
    if (done.rgn_moved) move(std::string("coll0.rgn"), old_rgn_);
    if (done.rgn_second_name) hard_link("coll0.rgn", old_rgn_);
    if (done.rgn_renamed) move(new_rgn_, "coll0.rgn");
    if (done.dd_second_name) hard_link("coll.dd", old_dd_);
    if (done.dd_renamed) move(new_dd_, "coll.dd");
    if (done.rgn_backup_gone) unlink(path(old_rgn_.c_str()).c_str());
    if (done.dd_backup_gone) unlink(path(old_dd_.c_str()).c_str());
  }
  void move(const std::string& from, const std::string& to) const {
    ASSERT_EQ(rename(path(from.c_str()).c_str(), path(to.c_str()).c_str()), 0);
  }
  int recover(const std::string& dd = "coll.dd") const {
    return commit_recover(path(dd.c_str()).c_str(), {dir_}, {});
  }
  // The numbers of the reports, in order.
  static std::vector<long> numbers(const ReportRecorder& r) {
    std::vector<long> out;
    for (const RecordedReport& report : r.reports()) out.push_back(std::atol(report.text.c_str()));
    return out;
  }
  long pid_ = 0;
  std::string new_rgn_, old_rgn_, new_dd_, old_dd_;
};

const Folder kFinished = {{"coll.dd", kNewDd}, {"coll0.rgn", kNewRgn}};
const Folder kUndone = {{"coll.dd", kOldDd}, {"coll0.rgn", kOldRgn}};

// A stage of the commit, or damage: its outcome (null: refused, nothing
// changed) and the first report's number.
struct Stage {
  const char* name;
  Done done;
  const Folder* outcome;
  long report;
};

Done linked_renamed() {
  Done d;
  d.rgn_second_name = d.rgn_renamed = true;
  return d;
}

Done with(Done d, bool Done::*a, bool Done::*b = nullptr, bool Done::*c = nullptr) {
  d.*a = true;
  if (b != nullptr) d.*b = true;
  if (c != nullptr) d.*c = true;
  return d;
}

const Done kCommitted = with(linked_renamed(), &Done::dd_second_name, &Done::dd_renamed);

const Stage kStages[] = {
    {"journal synced", Done{}, &kFinished, 60050},
    {"region linked", with(Done{}, &Done::rgn_second_name), &kFinished, 60050},
    {"region moved", with(Done{}, &Done::rgn_moved), &kFinished, 60050},
    {"region renamed", linked_renamed(), &kFinished, 60050},
    {"dd linked", with(linked_renamed(), &Done::dd_second_name), &kFinished, 60050},
    {"committed", kCommitted, &kFinished, 60050},
    {"committed, a second name removed", with(kCommitted, &Done::rgn_backup_gone), &kFinished,
     60050},
    {"committed, both second names removed",
     with(kCommitted, &Done::rgn_backup_gone, &Done::dd_backup_gone), &kFinished, 60050},
    // Every new file is there: the commit can still be finished.
    {"second name removed before the commit point",
     with(linked_renamed(), &Done::rgn_backup_gone), &kFinished, 60050},
    // The new region file is gone before it was renamed: only undoing is left.
    {"new region file gone", with(Done{}, &Done::new_rgn_gone), &kUndone, 60051},
    {"new region file gone, linked", with(Done{}, &Done::new_rgn_gone, &Done::rgn_second_name),
     &kUndone, 60051},
    {"new region file gone, moved", with(Done{}, &Done::new_rgn_gone, &Done::rgn_moved),
     &kUndone, 60051},
    // The new data dictionary is cut short after the region file was renamed.
    {"new dd cut short", with(linked_renamed(), &Done::new_dd_short), &kUndone, 60051},
    // As above, and the region file's second name is gone: the old region
    // file is lost and the new data dictionary not whole.
    {"new dd cut short, second name removed",
     with(linked_renamed(), &Done::new_dd_short, &Done::rgn_backup_gone), nullptr, 60055},
    // The new data dictionary is in place but the region file was never
    // renamed: no state the commit passes through.
    {"dd renamed before the region file",
     with(Done{}, &Done::rgn_second_name, &Done::dd_second_name, &Done::dd_renamed), nullptr,
     60060},
};

// A case's name as a test name.
template <typename P>
std::string param_name(const ::testing::TestParamInfo<P>& info) {
  std::string n = info.param.name;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class RecoverStages : public Recover, public ::testing::WithParamInterface<Stage> {};

TEST_P(RecoverStages, FinishesUndoesOrRefuses) {
  const Stage& stage = GetParam();
  make(stage.done);
  const Folder before = folder();
  ReportRecorder recorder;
  const int status = recover();
  ASSERT_FALSE(recorder.reports().empty());
  EXPECT_EQ(numbers(recorder)[0], stage.report) << recorder.reports()[0].text;
  if (stage.outcome == nullptr) {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(folder(), before);
  } else {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(folder(), *stage.outcome);
    // The process read from the journal is named.
    EXPECT_NE(recorder.reports()[0].text.find("process " + std::to_string(pid_)),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(All, RecoverStages, ::testing::ValuesIn(kStages),
                         param_name<Stage>);

// Journals that are not to be believed: each stops the run with its reason,
// names the journal and every file it lists, and changes nothing.
struct Untrusted {
  const char* name;
  std::string (*text)(long pid);
  long report;
};

std::string line(const std::string& kind, const std::string& size, const std::string& target,
                 const std::string& fresh, const std::string& backup) {
  return kind + "\t" + size + "\t" + target + "\t" + fresh + "\t" + backup + "\n";
}

std::string head(long pid) { return "velquin journal 2\npid " + std::to_string(pid) + "\n"; }

std::string names(const std::string& target, long pid, const char* kind) {
  return "." + target + "." + std::to_string(pid) + "-0." + kind;
}

std::string dd_line(long pid) {
  return line("dd", "9", "coll.dd", names("coll.dd", pid, "new"), names("coll.dd", pid, "old"));
}

// A whole journal: the lines given, then the data dictionary's.
std::string before_dd(long pid, const std::string& lines) {
  return head(pid) + lines + dd_line(pid) + "end\n";
}

const Untrusted kUntrusted[] = {
    {"empty", [](long) { return std::string(); }, 60061},
    {"cut short", [](long pid) { return head(pid) + dd_line(pid); }, 60061},
    {"cut inside a line",
     [](long pid) { return head(pid) + dd_line(pid).substr(0, 20); }, 60061},
    {"garbage", [](long) { return std::string("\x01\x02 not a journal\n"); }, 60061},
    {"an older version",
     [](long pid) {
       return "velquin journal 1\npid " + std::to_string(pid) + "\n" + dd_line(pid) + "end\n";
     },
     60061},
    {"no process", [](long pid) { return "velquin journal 2\n" + dd_line(pid) + "end\n"; }, 60061},
    {"a bad escape",
     [](long pid) {
       return head(pid) + line("dd", "9", "coll\\9.dd", "x", "") + "end\n";
     },
     60061},
    {"no data dictionary line",
     [](long pid) {
       return head(pid) +
              line("swap", "11", "coll0.rgn", names("coll0.rgn", pid, "new"), "") + "end\n";
     },
     60061},
    {"a target outside the folder",
     [](long pid) {
       return before_dd(pid, line("swap", "3", "../victim", names("../victim", pid, "new"), ""));
     },
     60063},
    {"an absolute target",
     [](long pid) {
       return before_dd(
           pid, line("swap", "3", "/tmp/victim", ".victim." + std::to_string(pid) + "-0.new", ""));
     },
     60063},
    {"the data dictionary line naming another file",
     [](long pid) {
       return head(pid) +
              line("dd", "9", "other.dd", names("other.dd", pid, "new"), "") + "end\n";
     },
     60063},
    {"a new file of another process",
     [](long pid) {
       return before_dd(
           pid, line("swap", "11", "coll0.rgn", names("coll0.rgn", pid + 1, "new"), ""));
     },
     60063},
    {"a second name of another shape",
     [](long pid) {
       return before_dd(
           pid, line("swap", "11", "coll0.rgn", names("coll0.rgn", pid, "new"), "keep.txt"));
     },
     60063},
    {"the journal as a target",
     [](long pid) {
       return before_dd(
           pid, line("swap", "1", ".coll.dd.journal", names(".coll.dd.journal", pid, "new"), ""));
     },
     60063},
    {"a target twice",
     [](long pid) {
       const std::string l =
           line("swap", "11", "coll0.rgn", names("coll0.rgn", pid, "new"), "");
       return before_dd(pid, l + l);
     },
     60063},
    // A NUL byte would cut "coll.dd\0x" short to the data dictionary's name.
    {"a name holding a NUL byte",
     [](long pid) {
       const std::string p = std::to_string(pid);
       return before_dd(
           pid, line("swap", "11", "coll.dd\\000x", ".coll.dd\\000x." + p + "-0.new", ""));
     },
     60061},
    // 2^32 + pid: cut to a process id, it would be the dead run's.
    {"a process number beyond any process id",
     [](long pid) {
       const long beyond = pid + 4294967296L;
       return head(beyond) + dd_line(beyond) + "end\n";
     },
     60061},
    {"a name longer than any path",
     [](long pid) {
       const std::string target(4100, 'r');
       return before_dd(pid, line("swap", "11", target, names(target, pid, "new"), ""));
     },
     60063},
};

class RecoverUntrusted : public Recover, public ::testing::WithParamInterface<Untrusted> {};

TEST_P(RecoverUntrusted, RefusesWithNothingChanged) {
  put("coll.dd", kOldDd);
  put("coll0.rgn", kOldRgn);
  put(new_dd_, kNewDd);
  put(new_rgn_, kNewRgn);
  hard_link("coll0.rgn", old_rgn_);
  hard_link("coll.dd", old_dd_);
  put(".coll.dd.journal", GetParam().text(pid_));
  const Folder before = folder();
  ReportRecorder recorder;
  EXPECT_EQ(recover(), 1);
  EXPECT_EQ(folder(), before);
  ASSERT_EQ(recorder.reports().size(), 2u);
  EXPECT_EQ(numbers(recorder)[0], GetParam().report) << recorder.reports()[0].text;
  EXPECT_NE(recorder.reports()[0].text.find(path(".coll.dd.journal")), std::string::npos);
  EXPECT_EQ(numbers(recorder)[1], 60065);
}

INSTANTIATE_TEST_SUITE_P(All, RecoverUntrusted, ::testing::ValuesIn(kUntrusted),
                         param_name<Untrusted>);

TEST_F(Recover, RefusalNamesEveryFileTheJournalLists) {
  make(with(linked_renamed(), &Done::new_dd_short, &Done::rgn_backup_gone));
  ReportRecorder recorder;
  EXPECT_EQ(recover(), 1);
  const std::string& text = recorder.reports()[0].text;
  for (const std::string& n : {std::string("coll0.rgn"), new_rgn_, old_rgn_,
                               std::string("coll.dd"), new_dd_, old_dd_})
    EXPECT_NE(text.find("'" + n + "'"), std::string::npos) << n;
}

TEST_F(Recover, JournalOfAnotherUserOrALinkIsRefused) {
  make(linked_renamed());
  const Folder before = folder();
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path(".coll.dd.journal").c_str(), 65534, 65534), 0);
    ReportRecorder recorder;
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(numbers(recorder)[0], 60062);
    EXPECT_EQ(folder(), before);
    ASSERT_EQ(chown(path(".coll.dd.journal").c_str(), 0, 0), 0);
  }
  // A journal that is a link to a journal elsewhere.
  ASSERT_EQ(rename(path(".coll.dd.journal").c_str(), path("elsewhere").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", path(".coll.dd.journal").c_str()), 0);
  const Folder linked = folder();
  ReportRecorder recorder;
  EXPECT_EQ(recover(), 1);
  EXPECT_EQ(numbers(recorder)[0], 60062);
  EXPECT_EQ(folder(), linked);
}

// What another process may put under the journal's name or a dead run's
// work list's name instead of a plain file of the user's. Each is refused
// (the journal) or passed over (the list) from what the open found, never
// waited on (a FIFO would hold an open until a writer came: the alarm
// fails the test instead) and never written or removed through.
enum class Planted { kFifo, kLinkToFifo, kDanglingLink, kLinkToPlainFile, kFolder };

struct HostileName {
  const char* name;
  Planted planted;
};

const HostileName kHostileNames[] = {
    {"a FIFO", Planted::kFifo},
    {"a link to a FIFO", Planted::kLinkToFifo},
    {"a link to nothing", Planted::kDanglingLink},
    {"a link to a plain file of the user", Planted::kLinkToPlainFile},
    {"a folder", Planted::kFolder},
};

class RecoverHostile : public Recover, public ::testing::WithParamInterface<HostileName> {
 protected:
  void SetUp() override {
    Recover::SetUp();
    alarm(20);  // a run that waits on a FIFO ends the test program
  }
  void TearDown() override {
    alarm(0);
    Recover::TearDown();
  }
  // Puts the hostile thing under name; text is what a link to a plain
  // file finds there ("elsewhere").
  void plant(const std::string& name, const std::string& text) const {
    const std::string at = path(name.c_str());
    switch (GetParam().planted) {
      case Planted::kFifo:
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        break;
      case Planted::kLinkToFifo:
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("fifo", at.c_str()), 0);
        break;
      case Planted::kDanglingLink:
        ASSERT_EQ(symlink("nothing", at.c_str()), 0);
        break;
      case Planted::kLinkToPlainFile:
        put("elsewhere", text);
        ASSERT_EQ(symlink("elsewhere", at.c_str()), 0);
        break;
      case Planted::kFolder:
        ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
        break;
    }
  }
};

TEST_P(RecoverHostile, JournalIsRefusedWithoutWaiting) {
  make(linked_renamed());
  const std::string journal = read_file(path(".coll.dd.journal"));
  ASSERT_EQ(unlink(path(".coll.dd.journal").c_str()), 0);
  plant(".coll.dd.journal", journal);
  const Folder before = folder();
  ReportRecorder recorder;
  EXPECT_EQ(recover(), 1);
  ASSERT_EQ(recorder.reports().size(), 2u);
  EXPECT_EQ(numbers(recorder)[0], 60062) << recorder.reports()[0].text;
  EXPECT_EQ(numbers(recorder)[1], 60065);
  EXPECT_EQ(folder(), before);
}

TEST_P(RecoverHostile, WorkListIsPassedOverWithoutWaiting) {
  const std::string p = std::to_string(pid_);
  put("coll.dd", kOldDd);
  put("tagint." + p, "made by the dead run");
  struct stat sb{};
  ASSERT_EQ(stat(path(("tagint." + p).c_str()).c_str(), &sb), 0);
  // The list that would remove tagint.<pid>, were it a plain file of the user's.
  plant(".velquin-work." + p, "velquin work list 1\nmade " + std::to_string(sb.st_dev) + " " +
                                  std::to_string(sb.st_ino) + " tagint." + p + "\n");
  const Folder before = folder();
  ReportRecorder recorder;
  EXPECT_EQ(commit_recover(path("coll.dd").c_str(), {dir_}, {"tagint.%p"}), 0);
  EXPECT_EQ(folder(), before);
  EXPECT_TRUE(recorder.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(All, RecoverHostile, ::testing::ValuesIn(kHostileNames),
                         param_name<HostileName>);

// A name taken in turn by a plain file of the user's and by a FIFO while
// recovery runs again and again: however the swaps fall between its steps,
// no run waits on the FIFO (the alarm fails the test instead).
class RecoverSwapped : public Recover {
 protected:
  // Runs once() `runs` times (or for some seconds on a slow build) while
  // another thread swaps name.
  template <typename Once>
  void swapping(const std::string& name, const std::string& plain, int runs, Once once) {
    alarm(30);
    put("plain", plain);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const std::string at = path(name.c_str()), step = path("step");
      for (int i = 0; !stop; ++i) {
        unlink(step.c_str());
        const bool made = i % 2 == 0 ? link(path("plain").c_str(), step.c_str()) == 0
                                     : mkfifo(step.c_str(), 0600) == 0;
        if (made) rename(step.c_str(), at.c_str());
      }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    for (int run = 0; run < runs && std::chrono::steady_clock::now() < until; ++run) once();
    stop = true;
    swapper.join();
    alarm(0);
  }
};

// Each run refuses the journal it opened: a plain file that is no journal
// (60061) or the FIFO (60062).
TEST_F(RecoverSwapped, JournalSwappedForAFifoIsNeverWaitedOn) {
  put("coll.dd", kOldDd);
  std::map<long, int> refusals;
  swapping(".coll.dd.journal", "not a journal\n", 20000, [&] {
    ReportRecorder recorder;
    const int status = recover();
    if (recorder.reports().empty()) {
      EXPECT_EQ(status, 0);  // no journal under the name yet
      return;
    }
    EXPECT_EQ(status, 1);
    ++refusals[numbers(recorder)[0]];
  });
  for (const auto& [number, count] : refusals)
    EXPECT_TRUE(number == 60061 || number == 60062) << number << " x" << count;
  EXPECT_EQ(read_file(path("coll.dd")), kOldDd);
}

// A dead run's work list that names no file: each run passes the FIFO over
// and takes the plain list away, saying nothing.
TEST_F(RecoverSwapped, WorkListSwappedForAFifoIsNeverWaitedOn) {
  put("coll.dd", kOldDd);
  swapping(".velquin-work." + std::to_string(pid_), "velquin work list 1\n", 40000, [&] {
    ReportRecorder recorder;
    EXPECT_EQ(commit_recover(path("coll.dd").c_str(), {dir_}, {"tagint.%p"}), 0);
    EXPECT_TRUE(recorder.reports().empty());
  });
  EXPECT_EQ(read_file(path("coll.dd")), kOldDd);
}

TEST_F(Recover, JournalOfARunningProcessIsLeftWithoutTheLock) {
  make(linked_renamed());
  // The journal's process is this test's parent, which is running; no lock
  // is held, so nothing says that its run has ended.
  std::string text = read_file(path(".coll.dd.journal"));
  const std::string from = std::to_string(pid_), to = std::to_string(getppid());
  for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  put(".coll.dd.journal", text);
  const Folder before = folder();
  ReportRecorder recorder;
  EXPECT_EQ(recover(), 1);
  EXPECT_EQ(numbers(recorder)[0], 60064);
  EXPECT_EQ(folder(), before);
}

// The journal names files within its folder: a folder moved or copied
// after the run ended is recovered where it now is, and a copy leaves the
// original alone.
TEST_F(Recover, MovedAndCopiedFoldersAreRecoveredWhereTheyAre) {
  make(linked_renamed());
  const Folder left = folder();
  ASSERT_EQ(system(("cp -a '" + dir_ + "' '" + dir_ + ".copy'").c_str()), 0);
  ReportRecorder recorder;
  EXPECT_EQ(commit_recover((dir_ + ".copy/coll.dd").c_str(), {}, {}), 0);
  EXPECT_EQ(folder(dir_ + ".copy"), kFinished);
  EXPECT_EQ(folder(), left);
  ASSERT_EQ(system(("rm -rf '" + dir_ + ".copy'").c_str()), 0);
  ASSERT_EQ(rename(dir_.c_str(), (dir_ + ".moved").c_str()), 0);
  EXPECT_EQ(commit_recover((dir_ + ".moved/coll.dd").c_str(), {}, {}), 0);
  EXPECT_EQ(folder(dir_ + ".moved"), kFinished);
  ASSERT_EQ(rename((dir_ + ".moved").c_str(), dir_.c_str()), 0);
}

// Names holding a tab, a newline, a backslash and a blank survive the
// journal: escaped as "\ooo".
TEST_F(Recover, NamesWithTabsAndNewlinesAreEscaped) {
  const std::string target = "r\tg\n \\.rgn";
  const std::string escaped = "r\\011g\\012\\040\\134.rgn";
  const std::string p = std::to_string(pid_);
  put("coll.dd", kOldDd);
  put(target, kOldRgn);
  put("." + target + "." + p + "-0.new", kNewRgn);
  put(new_dd_, kNewDd);
  usleep(20000);
  put(".coll.dd.journal", head(pid_) +
                              line("swap", "11", escaped, "." + escaped + "." + p + "-0.new",
                                   "." + escaped + "." + p + "-0.old") +
                              dd_line(pid_) + "end\n");
  hard_link(target, "." + target + "." + p + "-0.old");
  ReportRecorder recorder;
  EXPECT_EQ(recover(), 0);
  EXPECT_EQ(folder(), (Folder{{"coll.dd", kNewDd}, {target, kNewRgn}}));
}

// The start-up clean-up: a file goes only when a dead run's work list shows
// it made by that run (same device and inode).
TEST_F(Recover, CleanUpRemovesOnlyWhatADeadRunListed) {
  const std::string p = std::to_string(pid_);
  put("coll.dd", kOldDd);
  put("tagint." + p, "mine");        // listed with its inode: goes
  put("tagcounts." + p, "user's");   // not listed: stays
  put("tagint." + p + "-1", "swapped");  // listed, but another file now: stays
  put("TAG0." + p + ".TMP", "tavrel's");  // listed, not this program's shape: stays, list stays
  put(".coll0.rgn." + p + "-0.old", "only copy");  // second name without its target: stays
  struct stat a{}, b{}, c{}, d{};
  stat(path(("tagint." + p).c_str()).c_str(), &a);
  stat(path(("TAG0." + p + ".TMP").c_str()).c_str(), &b);
  stat(path((".coll0.rgn." + p + "-0.old").c_str()).c_str(), &c);
  stat(path("coll.dd").c_str(), &d);  // an inode that is not tagint.<pid>-1's
  auto made = [](const struct stat& s, const std::string& n) {
    return "made " + std::to_string(s.st_dev) + " " + std::to_string(s.st_ino) + " " + n + "\n";
  };
  put(".velquin-work." + p, "velquin work list 1\nplan tagint." + p + "\n" +
                                made(a, "tagint." + p) + made(d, "tagint." + p + "-1") +
                                made(b, "TAG0." + p + ".TMP") +
                                made(c, ".coll0.rgn." + p + "-0.old"));
  Folder expected = folder();
  expected.erase("tagint." + p);
  ReportRecorder recorder;
  EXPECT_EQ(commit_recover(path("coll.dd").c_str(), {dir_},
                           {"tagint.%p", "tagcounts.%p", "tagint.%p-%n", "tagcounts.%p-%n"}),
            0);
  EXPECT_EQ(folder(), expected);
  ASSERT_EQ(recorder.reports().size(), 1u);
  EXPECT_EQ(recorder.reports()[0].text,
            "60052: Removed '" + path(("tagint." + p).c_str()) + "', left by a run (process " +
                p + ") that has ended.");
  // tavrel's own run takes its file, and the list goes with its last file.
  ReportRecorder again;
  EXPECT_EQ(commit_recover(path("coll.dd").c_str(), {dir_}, {"TAG%n.%p.TMP"}), 0);
  EXPECT_EQ(folder().count("TAG0." + p + ".TMP"), 0u);
  EXPECT_EQ(folder().count(".velquin-work." + p), 1u);  // the second name's entry keeps it
}

// A list whose process number is beyond any process id is no dead run's
// (cut to a process id it would name one), so a user's file of a work
// file's shape that it lists with its real device and inode stays.
TEST_F(Recover, CleanUpKeepsWhatAListOfNoProcessNames) {
  const std::string beyond = std::to_string(pid_ + 4294967296L);
  put("coll.dd", kOldDd);
  put("tagint." + beyond, "user's");
  struct stat sb{};
  ASSERT_EQ(stat(path(("tagint." + beyond).c_str()).c_str(), &sb), 0);
  put(".velquin-work." + beyond, "velquin work list 1\nmade " + std::to_string(sb.st_dev) +
                                     " " + std::to_string(sb.st_ino) + " tagint." + beyond +
                                     "\n");
  const Folder before = folder();
  ReportRecorder recorder;
  EXPECT_EQ(commit_recover(path("coll.dd").c_str(), {dir_}, {"tagint.%p"}), 0);
  EXPECT_EQ(folder(), before);
  EXPECT_TRUE(recorder.reports().empty());
}

// A work file is made exclusively: a link planted under its first name is
// neither followed nor replaced; the next name is taken and listed.
TEST_F(Recover, WorkFileTakesTheNextNameBesideAPlantedLink) {
  ASSERT_EQ(symlink("victim", path("tagint.7").c_str()), 0);
  put("victim", "keep");
  std::string made;
  const int fd = commit_work_create(path("tagint.7"), "", &made);
  ASSERT_GE(fd, 0);
  vqio_close(fd);
  EXPECT_EQ(made, path("tagint.7-1"));
  EXPECT_EQ(read_file(path("victim")), "keep");
  struct stat sb{};
  ASSERT_EQ(lstat(made.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  const std::string list = read_file(path((".velquin-work." + std::to_string(getpid())).c_str()));
  EXPECT_NE(list.find("made " + std::to_string(sb.st_dev) + " " + std::to_string(sb.st_ino) +
                      " tagint.7-1\n"),
            std::string::npos)
      << list;
  commit_work_remove(made);
  // The list goes with its last file.
  EXPECT_EQ(folder(), (Folder{{"tagint.7", "->link"}, {"victim", "keep"}}));
}

}  // namespace
