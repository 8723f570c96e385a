// State shared by the files of the commit module. Names live in fixed
// buffers so that the undo may run in a signal handler.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <string>

namespace commit_internal {

constexpr size_t kName = 4096;
constexpr int kSlots = 64;
constexpr int kLists = 16;

// Where one commit stands. The signal handler, the exit handler, a failing
// step and recovery all read it: before kCommitted the old files can be and
// are put back; from kCommitted on the data dictionary has its new content
// and nothing is ever undone, only the second names and the journal are
// removed (or left to the next run's recovery).
enum class Stage : int {
  kIdle,           // no commit under way (new files may be made and made ready)
  kSecondNames,    // targets are getting second names; no journal yet
  kJournalSynced,  // the journal and the folders are on disk; nothing renamed yet
  kSwapping,       // new files are being renamed over their targets, the data dictionary last
  kCommitted,      // the data dictionary has its new name: the commit is done;
                   // once the second names and the journal are removed, kIdle again
};

// Where one file of the commit stands.
enum class Step : int {
  kFree,        // unused slot
  kMade,        // the new file exists, being written
  kReady,       // the new file is complete and synced
  kSecondName,  // the old file has its second name (a link, or moved there)
  kInPlace,     // the new file stands under the target's name
};

struct Swap {
  char target[kName];  // the file replaced
  char fresh[kName];   // the new file
  char backup[kName];  // the old file's second name ("" none)
  int64_t size;        // of the ready new file
  Step step;
  bool moved;  // the second name was made by moving the old file (no hard links)
  bool is_dd;  // the data dictionary: renamed last, takes the lock
};

// A list of work files of this run in one folder (see worklist.cpp).
struct WorkList {
  char name[kName];  // "" none
  int fd;
  int live;  // files it shows as made that are still there; the list goes at 0
};

struct State {
  Swap swaps[kSlots];
  volatile sig_atomic_t stage;  // a Stage
  char journal[kName];          // the journal while it exists ("" none)
  bool hooked;                  // the exit handler is registered
  int held_fd;                  // the lock's descriptor, -1 none
  dev_t held_device;
  ino_t held_inode;
  pid_t owner;  // the process whose lists these are (a forked child is not)
  WorkList lists[kLists];
  void (*also)();  // the program's own action on a signal
};

State& state();
inline Stage stage_of(const State& st) { return static_cast<Stage>(st.stage); }
inline void set_stage(State& st, Stage s) { st.stage = static_cast<sig_atomic_t>(s); }

bool copy_name(char* to, const std::string& from);
// The journal of the data dictionary (its links followed).
std::string journal_name(const char* dd_path);
// Puts the data dictionary's new file in place with the lock carried over:
// the new file is locked before the rename, the old lock let go after it.
// 0, or -1 with errno set.
int rename_dd(const Swap& s);
// Puts the ready files not yet in place there (the data dictionary last),
// syncs their folders, removes the second names and the journal. 0; -1
// with errno set when a rename failed before the commit point (nothing
// undone, *failing the file); 1 after the commit point when a folder could
// not be synced (*failing the folder, errno set): the files are in place.
int finish(State& st, std::string* failing);
// Syncs the folder of a file: 0, or -1 with errno set.
int sync_dir(const char* file);
// Puts every old file back and removes the new files and the journal, or,
// from kCommitted on, only removes the second names and the journal
// (signal-safe).
void undo(State& st);
// Registers the exit handler (undo, then the work lists) once.
void hook_exit();
// The work lists: a name about to be made, the file made (its identity),
// and the removal of the lists at the end of the run (signal-safe).
bool work_note(const std::string& path);
void work_made(const std::string& path, dev_t device, ino_t inode);
void work_lists_remove(State& st);
// A work file is gone (removed or renamed away): its list goes with the
// last (signal-safe); remove_work unlinks it first.
void work_gone(const char* path);
void remove_work(const char* path);
// Escaping of names in the journal and the lists: every byte a name may
// hold survives (backslash, blanks, tabs, newlines and control bytes become
// "\ooo"); unescape gives false for text that is no escaped name.
std::string escape_name(const std::string& name);
bool unescape_name(const std::string& text, std::string* name);
// Holds the interrupting signals off while a step and its record change
// together.
struct SignalsHeld {
  sigset_t saved;
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

}  // namespace commit_internal
