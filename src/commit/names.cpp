// Names beside a file, the journal's name, existence checks and the
// signal handlers of a writing run.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "commit/commit.h"
#include "commit/internal.h"
#include "io/vqio.h"
#include "util/util.h"

using namespace commit_internal;

// Returns the folder part with its trailing slash, or "" for a bare name: "a/b" gives "a/", "b"
// gives "".
std::string commit_dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows a chain of symbolic links for at most 40 hops, stopping at the first name that is no
// link or whose link cannot be read; a relative link is taken from the folder of the link that
// holds it.
std::string commit_resolve_links(const char* path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // One byte more than the link's size (256 when the size shows 0), so a read that fills the
    // buffer means the link was cut short.
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(current.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) break;
    link.resize(static_cast<size_t>(n));
    current = link[0] == '/' ? link : commit_dir_of(current) + link;
  }
  return current;
}

namespace commit_internal {

std::string journal_name(const char* dd_path) {
  const std::string target = commit_resolve_links(dd_path);
  const std::string dir = commit_dir_of(target);
  // For "/d/dd" the journal is "/d/.dd.journal", beside the file the links lead to.
  return dir + "." + target.substr(dir.size()) + ".journal";
}

}  // namespace commit_internal

int commit_file_exists(const char* path) {
  if (commit_fault_eio(path)) {
    errno = EIO;
    return -1;
  }
  if (vqio_access(path, F_OK) == 0) return 1;
  // 1 there, 0 absent, -1 with errno for any other failure.
  return errno == ENOENT ? 0 : -1;
}

namespace commit_internal {

std::string escape_name(const std::string& name) {
  static const char kDigits[] = "01234567";
  std::string out;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b > ' ' && b != '\\' && b != 0x7f) {
      out.push_back(c);
      continue;
    }
    out.push_back('\\');
    // Three octal digits of the byte: a newline (10) becomes "\012", a blank "\040".
    out.push_back(kDigits[(b >> 6) & 7]);
    out.push_back(kDigits[(b >> 3) & 7]);
    out.push_back(kDigits[b & 7]);
  }
  return out;
}

bool unescape_name(const std::string& text, std::string* name) {
  name->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b != '\\') {
      if (b <= ' ' || b == 0x7f) return false;  // escaped by the writer
      name->push_back(text[i]);
      continue;
    }
    if (text.size() - i < 4) return false;  // a backslash and three octal digits
    int value = 0;
    for (size_t k = 1; k <= 3; ++k) {
      const char d = text[i + k];
      if (d < '0' || d > '7') return false;
      value = value * 8 + (d - '0');
    }
    // A file name never holds a NUL byte: one would cut the name short.
    if (value > 255 || value == 0) return false;
    name->push_back(static_cast<char>(value));
    i += 3;
  }
  return true;
}

}  // namespace commit_internal

namespace {

void on_signal() {
  State& st = state();
  // The old files are put back before the work lists go, and the program's own action comes last.
  undo(st);
  work_lists_remove(st);
  if (st.also != nullptr) st.also();
}

}  // namespace

void commit_signals(std::initializer_list<int> signals, void (*also)()) {
  // Stored before the handlers are installed, so a signal arriving at once already finds it.
  state().also = also;
  exit_files_signals(signals, on_signal);
}
