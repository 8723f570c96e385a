// Work files of a build are made exclusively, readable by their owner
// only; what a stopped build left at a work file's name is replaced only
// when it is a regular file of this user, and a link there is never
// followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "builder/phases_internal.h"
#include "dd/scratch.h"

namespace {

class WorkFile : public ScratchDir {};

std::string read_all(const std::string& name) {
  std::string s;
  const int fd = open(name.c_str(), O_RDONLY);
  if (fd < 0) return "<none>";
  char b[256];
  for (ssize_t n; (n = read(fd, b, sizeof b)) > 0;) s.append(b, static_cast<size_t>(n));
  close(fd);
  return s;
}

TEST_F(WorkFile, LeftoversAndLinks) {
  const std::string name = path("out.i1"), victim = path("victim");
  struct Case {
    const char* what;
    int (*plant)(const std::string& name, const std::string& victim);  // what is at the name
    bool made;          // the work file is made (empty, 0600, a regular file)
    const char* left;   // else: what stays at the name ("link", "folder", "file")
  };
  const Case cases[] = {
      {"nothing there", [](const std::string&, const std::string&) { return 0; }, true, ""},
      {"a leftover of this user",
       [](const std::string& n, const std::string&) {
         const int fd = open(n.c_str(), O_WRONLY | O_CREAT, 0644);
         const bool ok = write(fd, "old pass", 8) == 8;
         return close(fd) == 0 && ok ? 0 : -1;
       },
       true, ""},
      {"a link to a file", [](const std::string& n, const std::string& v) { return symlink(v.c_str(), n.c_str()); },
       false, "link"},
      {"a link to nothing",
       [](const std::string& n, const std::string& v) { return symlink((v + ".new").c_str(), n.c_str()); },
       false, "link"},
      {"a folder", [](const std::string& n, const std::string&) { return mkdir(n.c_str(), 0755); }, false,
       "folder"},
      {"another user's file",
       [](const std::string& n, const std::string&) {
         if (geteuid() != 0) return 1;  // (needs root: skipped)
         const int fd = open(n.c_str(), O_WRONLY | O_CREAT, 0644);
         const bool ok = write(fd, "theirs", 6) == 6;
         return close(fd) == 0 && ok && chown(n.c_str(), 65534, 65534) == 0 ? 0 : -1;
       },
       false, "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(system(("rm -rf '" + name + "' '" + victim + "' '" + victim + ".new'").c_str()), 0);
    const int fd0 = open(victim.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd0, "secret", 6), 6);
    close(fd0);
    const int planted = c.plant(name, victim);
    if (planted == 1) continue;
    ASSERT_EQ(planted, 0);
    struct stat before{};
    ASSERT_EQ(lstat(name.c_str(), &before) == 0, std::string(c.what) != "nothing there");
    const mode_t mask = umask(0);  // the mode is the build's own, not the umask's
    errno = 0;
    const int fd = phases::create_work_file(name, O_WRONLY);
    const int error = errno;
    umask(mask);
    EXPECT_EQ(read_all(victim), "secret");
    EXPECT_EQ(access((victim + ".new").c_str(), F_OK), -1);
    struct stat sb{};
    ASSERT_EQ(lstat(name.c_str(), &sb), 0);
    if (c.made) {
      ASSERT_GE(fd, 0);
      vqio_close(fd);
      EXPECT_TRUE(S_ISREG(sb.st_mode));
      EXPECT_EQ(sb.st_mode & 07777, 0600u);
      EXPECT_EQ(sb.st_size, 0);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(error, EEXIST);
      const std::string left = c.left;
      EXPECT_EQ(sb.st_ino, before.st_ino);  // the same entry, untouched
      if (left == "link") {
        EXPECT_TRUE(S_ISLNK(sb.st_mode));
      } else if (left == "folder") {
        EXPECT_TRUE(S_ISDIR(sb.st_mode));
      } else {
        EXPECT_EQ(read_all(name), "theirs");
      }
    }
  }
}

// The clean-up removes the build's own files only: a link at a work
// file's name (not its target), a folder or another user's file stays.
TEST_F(WorkFile, RemovalTakesOnlyTheBuildsOwnFiles) {
  const std::string mine = path("out.m1"), link = path("out.m2"), folder = path("out.m3"),
                    theirs = path("out.m4"), victim = path("victim");
  for (const std::string& name : {mine, victim, theirs}) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
  }
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  }
  EXPECT_TRUE(phases::remove_work_file(mine));
  EXPECT_FALSE(phases::remove_work_file(mine));  // (gone)
  EXPECT_FALSE(phases::remove_work_file(link));
  EXPECT_FALSE(phases::remove_work_file(folder));
  EXPECT_EQ(phases::remove_work_file(theirs), !root);
  struct stat sb{};
  EXPECT_EQ(lstat(link.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISLNK(sb.st_mode));
  EXPECT_EQ(read_all(victim), "data");
  EXPECT_EQ(lstat(folder.c_str(), &sb), 0);
  if (root) {
    EXPECT_EQ(read_all(theirs), "data");
  }
}

}  // namespace
