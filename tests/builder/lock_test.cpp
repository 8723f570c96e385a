// The data dictionary's lock: <Locks><Semaphore> held with a lockf lock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "builder/builder.h"
#include "builder/fatal_reports.h"
#include "dd/scratch.h"

namespace {

// Adds nothing to ScratchDir: the tests use its scratch directory, path() and write_file().
class Lock : public ScratchDir {};

// Whether another process can take the lock on path: 0 it can, 1 it gets
// "lokcfgl: lockf failed", 2 something else.
int other_process_locks(const std::string& path) {
  // The attempt runs in a forked child because lockf locks belong to a process: a second lock
  // taken by the process that already holds it would succeed and show nothing.
  pid_t child = fork();
  if (child == 0) {
    set_error_handler(record_report);
    // The child starts with a copy of the parent's recorded reports; clearing them makes back()
    // the child's own report.
    recorded_reports().clear();
    int fd = lokcfgl(path.c_str());
    int code = 2;
    if (fd > 0) code = 0;
    else if (!recorded_reports().empty() && recorded_reports().back().text == "lokcfgl: lockf failed")
      code = 1;
    // _exit ends the child without running exit handlers or flushing stdio buffers copied from the
    // parent.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal counts as 2, the same as any other failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

TEST_F(Lock, SemaphoreHeldUntilReleased) {
  FatalRecorder recorder;
  const std::string sem = path("db.sem");
  // The semaphore file must exist before addgetlock opens it, and an empty one is enough.
  write_file(sem, "");
  write_file(path("db.dd"), "<DB>\n <Locks>\n  <Semaphore>" + sem +
                                "</Semaphore>\n  <NextID>4</NextID>\n </Locks>\n</DB>\n");
  int fd = addgetlock(path("db.dd").c_str());
  ASSERT_GT(fd, 0);
  EXPECT_EQ(other_process_locks(sem), 1);
  // Releasing through lokcffl lets the other process take the lock at once.
  lokcffl(fd);
  EXPECT_EQ(other_process_locks(sem), 0);
}

TEST_F(Lock, NoSemaphoreNoLock) {
  FatalRecorder recorder;
  write_file(path("db.dd"), "<DB>\n <Text><Files><File><SysName>t</SysName></File></Files></Text>\n</DB>\n");
  // A data dictionary without <Locks>, or with a <Locks> that has no <Semaphore>, takes no lock:
  // addgetlock returns 0.
  EXPECT_EQ(addgetlock(path("db.dd").c_str()), 0);
  write_file(path("db.dd"), "<DB>\n <Locks><NextID>1</NextID></Locks>\n</DB>\n");
  EXPECT_EQ(addgetlock(path("db.dd").c_str()), 0);
}

TEST_F(Lock, MissingSemaphoreFile) {
  FatalRecorder recorder;
  write_file(path("db.dd"), "<DB>\n <Locks><Semaphore>" + path("none.sem") + "</Semaphore></Locks>\n</DB>\n");
  FatalReport r = fatal_of([&] { addgetlock(path("db.dd").c_str()); });
  EXPECT_EQ(r.severity, 16);
  EXPECT_EQ(r.text, "lokcfgl: open failed (the lock file '" + path("none.sem") +
                        "' named by the data dictionary's <Locks><Semaphore>: it must be an existing "
                        "file of its own, which the build opens for reading and writing and locks)");
}

TEST_F(Lock, LocksEntryValues) {
  FatalRecorder recorder;
  write_file(path("db.dd"),
             "<DB>\n <Locks><Semaphore>s</Semaphore><LockIndex>li</LockIndex><NextID>7</NextID></Locks>\n"
             " <Regions><Region><Name>Locks</Name><File><SysName>locks.rgn</SysName></File>"
             "<Count>0</Count><Type>pairs</Type></Region></Regions>\n</DB>\n");
  MadNode* tree = addpadd(path("db.dd").c_str());
  ASSERT_NE(tree, nullptr);
  std::optional<std::string> semaphore, index, file;
  long next = 0;
  MadNode* locks = addgilo(tree, &semaphore, &index, &next, &file);
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(semaphore.value_or(""), "s");
  EXPECT_EQ(index.value_or(""), "li");
  EXPECT_EQ(next, 7);
  EXPECT_EQ(file.value_or(""), "locks.rgn");
  // A child of the <Locks> entry is not a node that addgilo accepts, so it reports Bad args.
  FatalReport r = fatal_of([&] { addgilo(locks->child, nullptr, nullptr, nullptr, nullptr); });
  EXPECT_EQ(r.text, "40000: addgilo: Bad args.");
  madmtfr(tree);
}

}  // namespace
