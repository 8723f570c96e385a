// Files removed at exit and on an interrupting signal, and the signals held
// while a work file is made and listed: a signal that comes inside the hold
// is delivered only when it ends, so it always finds the file listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/util.h"

namespace {

volatile sig_atomic_t delivered = 0;
void count_signal(int) { delivered = delivered + 1; }

bool exists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

TEST(ExitFiles, ASignalInsideTheHoldComesWhenItEnds) {
  struct sigaction action{}, before{};
  action.sa_handler = count_signal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  delivered = 0;
  {
    ExitSignalsHeld held;
    raise(SIGUSR1);
    EXPECT_EQ(delivered, 0) << "delivered inside the hold";
  }
  EXPECT_EQ(delivered, 1) << "not delivered once the hold ended";
  sigaction(SIGUSR1, &before, nullptr);
}

// A child makes a file inside the hold, is sent SIGTERM there, lists the
// file and ends the hold: the signal's handler then removes the file and
// the child ends by the signal.
TEST(ExitFiles, AFileMadeAndListedInsideTheHoldIsRemovedBySignal) {
  char folder[] = "/tmp/vq_exitfiles_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/work.1";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    exit_files_signals({SIGTERM}, nullptr);
    {
      ExitSignalsHeld held;
      FILE* f = std::fopen(file.c_str(), "w");
      if (f == nullptr) _exit(3);
      std::fclose(f);
      kill(getpid(), SIGTERM);  // held: the file is not listed yet
      exit_files_add(file);
    }
    _exit(0);  // not reached: the signal ends the child
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_FALSE(exists(file)) << file << " left behind";
  ::unlink(file.c_str());
  ::rmdir(folder);
}

}  // namespace
