// Runs the real vexabld in a scratch directory: the fixture of the tests
// of whole builds, and the file helpers they share.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "io/vqio.h"
#include "msg/msg.h"
#include "support/scratch.h"


inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Real text of the machine: every regular file of a directory, in name
// order, up to `limit` bytes.
inline std::string gather(const std::string& dir, const std::string& suffix, size_t limit) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) {
    struct stat sb{};
    const std::string p = dir + "/" + n;
    if (stat(p.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
    text += slurp(p);
    if (text.size() >= limit) break;
  }
  return text.substr(0, std::min(limit, text.size()));
}

class Build : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexabld_index_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_FALSE(ec) << dir_ << ": " << ec.message();
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Runs vexabld in the scratch directory: its exit status, its standard
  // output and error in run.out and run.err. Behind `prefix` (a command
  // that runs it: a bound on its cores, another user) the program runs in
  // a process of its own; else its build runs in this process (see
  // in_process). With `split` above 0 the tests' build of it runs, its work
  // split over the threads in parts `split` times smaller than the
  // program's (split_least.cpp), so that a small text takes the split paths
  // of a large one.
  int vexabld(const std::string& args, const std::string& prefix = "", int split = 0) const {
    if (prefix.empty()) return in_process(args, split);
    const std::string command = "cd '" + dir_ + "' && " +
                                (split > 0 ? "VQ_BUILD_SPLIT=" + std::to_string(split) + " " : "") + prefix + "'" +
                                VQ_BIN_DIR + (split > 0 ? "/vexabld_faults' " : "/vexabld' ") + args +
                                " >run.out 2>run.err";
    const int rc = system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The build of `args` (words split at blanks) in this process, as the
  // program's main runs it, in the scratch directory with its standard
  // output and error sent to run.out and run.err. A report that ends the
  // program ends the build instead (the I/O layer's exit hook throws), and
  // what the process's end would do is done (BuildEnd). The handlers of
  // the signals the build catches are put back as they were; the build
  // must leave no descriptor open.
  int in_process(const std::string& args, int split) const {
    start_io();
    std::vector<std::string> words{"vexabld"};
    std::istringstream in(args);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::vector<std::string> open_before = descriptors_open();
    struct sigaction before[3]{};
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int k = 0; k < 3; ++k) sigaction(signals[k], nullptr, &before[k]);
    const std::string old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::fflush(stdout);
    const int saved_out = dup(1), saved_err = dup(2);
    const int out = ::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    ::close(out);
    ::close(err);
    if (split > 0) setenv("VQ_BUILD_SPLIT", std::to_string(split).c_str(), 1);
    const ErrorHandler handler = current_error_handler();
    const VqExitHook hook = vqio_set_exit_hook([](int status) { throw ProgramEnd{status}; });
    const std::vector<std::string> open_at_build = descriptors_open();
    int status;
    bool ended = false;
    try {
      vq_version_banner(static_cast<int>(words.size()), argv.data(), "vexabld");
      set_error_handler(print_message);
      status = BuildIndex(static_cast<int>(words.size()), argv.data());
    } catch (const ProgramEnd& end) {
      status = end.status;
      ended = true;
    }
    BuildEnd();
    if (ended) {
      // The end of the process closes the streams and files a build that a
      // report ended left open (its files as it was reading them).
      vqio_fwalk([](VqStream* s) {
        return s == vqio_stdin || s == vqio_stdout || s == vqio_stderr ? 0 : vqio_fclose(s);
      });
      for (const std::string& fd : descriptors_open())
        if (std::find(open_at_build.begin(), open_at_build.end(), fd) == open_at_build.end()) ::close(std::stoi(fd));
    }
    vqio_fflush(vqio_stdout);
    vqio_set_exit_hook(hook);
    set_error_handler(handler);
    unsetenv("VQ_BUILD_SPLIT");
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    std::filesystem::current_path(old_dir);
    for (int k = 0; k < 3; ++k) sigaction(signals[k], &before[k], nullptr);
    for (const std::string& fd : descriptors_open())
      EXPECT_NE(std::find(open_before.begin(), open_before.end(), fd), open_before.end())
          << "vexabld " << args << " left descriptor " << fd << " open";
    return status;
  }
  // The descriptors open in this process, in name order.
  static std::vector<std::string> descriptors_open() {
    std::vector<std::string> names;
    if (DIR* d = opendir("/proc/self/fd")) {
      const int own = dirfd(d);
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != std::to_string(own)) names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  struct ProgramEnd {
    int status;
  };
  // Names left in the scratch directory other than the ones given.
  std::vector<std::string> leftovers(const std::vector<std::string>& keep) const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n == "." || n == ".." || n == "run.out" || n == "run.err") continue;
      if (std::find(keep.begin(), keep.end(), n) == keep.end()) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};
