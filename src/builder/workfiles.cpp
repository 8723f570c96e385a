// Names, raw reads and writes of the work files, the checks of numbers read
// back from them, and appending to the build log.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "builder/phases_internal.h"
#include "builder/run.h"
#include "msg/msg.h"

namespace phases {

std::string work_name(const std::string& base, const char* kind, int number) {
  return base + "." + kind + std::to_string(number);
}

void log_append(const char* format, ...) {
  build_state().steps_logged = true;
  const std::string& log = build_state().options->log_file;
  VqStream* s = vqio_fopen(log.c_str(), "a");
  if (s == nullptr) vq_report(16, GetMsgNumText(M100001_CAN_T_OPEN_LOG_FILE), log.c_str());
  va_list args;
  va_start(args, format);
  vqio_vfprintf(s, format, args);
  va_end(args);
  if (vqio_fclose(s) != 0) vq_report(16, GetMsgNumText(M60013_ERROR_WRITING_TO), log.c_str());
  build_fault_point("log");
}

namespace {

// What stands at `name` (not followed): -1 nothing, 1 a regular file of
// this user (a work file a run may remove), 0 anything else (a link, a
// folder, another user's file), which stays. System calls only: it serves
// after the layer has stopped too.
int work_file_at(const std::string& name) {
  struct stat sb{};
  if (::lstat(name.c_str(), &sb) != 0) return -1;
  return S_ISREG(sb.st_mode) && sb.st_uid == geteuid() ? 1 : 0;
}

}  // namespace

bool remove_work_file(const std::string& name) {
  if (work_file_at(name) == 0) return false;
  return vqio_unlink(name.c_str()) == 0;
}

bool clear_work_name(const std::string& name) {
  const int at = work_file_at(name);
  if (at < 0) return true;
  if (at == 1 && vqio_unlink(name.c_str()) == 0) return true;
  // Said before the caller's report of what could not be made there.
  vq_report(2, GetMsgNumText(M100048_WORK_FILE_CANNOT_BE_MADE), name.c_str());
  errno = EEXIST;
  return false;
}

int create_work_file(const std::string& name, int access) {
  if (!clear_work_name(name)) return -1;
  const int fd = vqio_open(name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Made by someone else meanwhile.
    vq_report(2, GetMsgNumText(M100048_WORK_FILE_CANNOT_BE_MADE), name.c_str());
    errno = EEXIST;
  }
  return fd;
}

bool read_at(int fd, int64_t offset, void* buffer, size_t n) {
  if (vqio_lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = vqio_read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool write_all(int fd, const void* buffer, size_t n) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t w = vqio_write(fd, in + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;  // (no error of its own to show)
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

void work_files_damaged() {
  vq_report(15, GetMsgNumText(M100012_LOG_FILE_DOES_NOT_BALANCE_WITH),
            build_state().options->log_file.c_str());
  std::abort();  // the installed printer has ended the program
}

int open_pass_file(int pass, PassHeader* h, long open_message) {
  const BuildState& st = build_state();
  const std::string name = work_name(st.options->int_name, "i", pass);
  const int fd = vqio_open(name.c_str(), O_RDONLY);
  if (fd < 0) vq_report(16, GetMsgNumText(open_message), name.c_str());
  int32_t w[5];
  struct stat sb{};
  if (!read_at(fd, 0, w, sizeof w) || vqio_fstat(fd, &sb) != 0) work_files_damaged();
  *h = PassHeader{w[0], w[1], w[2], w[3], w[4]};
  if (h->count < 0 || h->count > st.point_slots || h->first_char < 0 || h->first_char > 255 ||
      h->start < 1 || h->end < h->start || h->points_offset < 0 ||
      sb.st_size != PASS_HEADER_BYTES + 4 * static_cast<off_t>(h->count)) {
    work_files_damaged();
  }
  return fd;
}

}  // namespace phases

// One build per output base: the log is locked (a BSD lock on the file,
// which no other descriptor's close drops) from before any work file is
// made until the process ends. The log is cut only once the lock is held,
// so a second build never touches the first one's files.
bool lock_build_log() {
  BuildState& st = build_state();
  const BuildOptions* o = st.options;
  const char* log = o->log_file.c_str();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = vqio_open(log, (o->restart ? O_RDWR : O_RDWR | O_CREAT) | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      vq_report(16,
                GetMsgNumText(o->restart ? M100002_CAN_T_OPEN_LOGFILE_FOR_RESTART
                                         : M100001_CAN_T_OPEN_LOG_FILE),
                log);
      return false;
    }
    const int sys = vqio_system_fd(fd);
    if (sys < 0) {
      // A superfile member has no lock of its own.
      st.log_fd = fd;
      break;
    }
    if (flock(sys, LOCK_EX | LOCK_NB) != 0) {
      vqio_close(fd);
      vq_report(9, GetMsgNumText(M100036_ANOTHER_BUILD_WITH_OUTPUT_BASE_IS), o->out_base.c_str(),
                log);
      return false;
    }
    struct stat held{}, now{};
    if (fstat(sys, &held) == 0 && vqio_stat(log, &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      st.log_fd = fd;
      break;
    }
    vqio_close(fd);  // replaced meanwhile: lock the file now named
  }
  if (!o->restart && st.log_fd >= 0 && vqio_ftruncate(st.log_fd, 0) != 0) {
    vq_report(16, GetMsgNumText(M100001_CAN_T_OPEN_LOG_FILE), log);
    return false;
  }
  return true;
}

void remove_early_files() {
  const BuildState& st = build_state();
  if (st.options == nullptr || st.steps_logged || !st.early_cleanup) return;
  const BuildOptions* o = st.options;
  // The layer may be stopped already: system calls. The first pass's text
  // may be kept before its pass file is written. Only regular files of
  // this user go: what made a creation fail (a link, a folder, another
  // user's file) stays.
  for (const std::string& name :
       {phases::work_name(o->int_name, "i", 0), phases::work_name(o->int_name, "i", 1),
        phases::work_name(o->merge_name, "m", 1), phases::pass_texts_name(), o->log_file}) {
    if (phases::work_file_at(name) == 1) ::unlink(name.c_str());
  }
}

void arm_early_cleanup() {
  BuildState& st = build_state();
  bool& hooked = build_run().exit_hook_set;
  if (!hooked) {
    std::atexit(remove_early_files);
    hooked = true;
  }
  st.early_cleanup = true;
}
