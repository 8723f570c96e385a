// Replacing a data dictionary together with the files it describes (region
// files, an index), so that a run that dies at any point never leaves the
// data dictionary describing bytes that are not there, and no run undoes
// another's.
//
// A writing run:
//   1. commit_lock on the data dictionary before it reads anything (a
//      second run stops at once), commit_signals, then commit_recover:
//      the journal and the work files of a run that no longer exists are
//      dealt with before this run reads anything.
//   2. Every new file is made beside its target with commit_create
//      (".<name>.<pid>-<n>.new"), written, synced and closed, then handed
//      over with commit_ready. Until the commit they are this run's work
//      files: removed at every exit and on the interrupting signals.
//   3. The data dictionary writer (addutwrdd) writes the new data
//      dictionary the same way and calls commit_run, which puts every ready
//      file and the data dictionary (last) in place.
//
// commit_run, for more than one file: each target that exists gets a
// second name (a hard link ".<name>.<pid>-<n>.old"); the folders of the new
// files are synced; the journal ".<dd name>.journal" beside the data
// dictionary names every swap (target, new file and its size, second name)
// and is written under a new name, synced, renamed to its own name and its
// folder synced before the first rename; then each new file is renamed
// over its target, the data dictionary last (the commit point); then the
// folders are synced and the second names and the journal removed. A
// failure or an interrupting signal before the commit point puts every old
// file back; after it nothing is undone: the clean-up is finished (or left
// to the next run), and a folder that cannot be synced is said (60059).
// The lock goes with the data dictionary: the new file is locked before it
// takes the name, so that no second run finds it unlocked.
//
// Journal (text, one line each, fields separated by tabs):
//   "velquin journal 2"
//   "pid <process id>"
//   "swap <size> <target> <new file> <second name or nothing>"  per file
//   "dd <size> <target> <new file> <second name or nothing>"    the last
//   "end"
// Names are those within the journal's folder (a file elsewhere is written
// with its full name, which recovery refuses to act on), escaped: a
// backslash, blank, tab, newline or other control byte is "\ooo" (octal).
//
// commit_recover trusts a journal only when it is whole, a plain file owned
// by the user, names only the data dictionary and files of its folder with
// the new and second names of exactly the commit's shape and process, and
// the files on disk are in a state the commit passes through; then the
// dead run's commit is finished (60050) or, when it cannot be and every old
// file is still there, undone (60051). Any other journal stops the run with
// nothing changed, naming the reason, the journal and every file it lists
// (60055, 60060-60064, 60069). Then the work files of runs that no longer exist are
// removed from the folders named: only those their run's work list shows
// as made by it (60052; see worklist.cpp).
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// The lock

// Takes an exclusive lock on the data dictionary for the rest of the run
// (a BSD lock on the file itself): 0 when held, or when the file cannot be
// locked (it does not open, is a FIFO, or is a superfile member), or when its file
// system has no locks (said: 60066, nothing then guards it); 1 when another
// run holds it. Any other failure to lock is reported (60067) and ends the
// run before anything changed.
int commit_lock(const char* dd_path);
// Whether the lock this run holds is on that file.
bool commit_lock_holds(dev_t device, ino_t inode);

// ---------------------------------------------------------------------------
// Start-up

// Installs the handlers of the signals (those ignored stay ignored): the
// files removed at exit are removed (util/exitfiles), a commit in progress
// is undone before its commit point (after it, only its second names and
// journal are removed), the new files not yet in place and the run's work
// lists removed, then also runs (when given), and the signal ends the
// program.
void commit_signals(std::initializer_list<int> signals, void (*also)());

// Finishes or undoes the commit of a run that ended during it (the journal
// beside the data dictionary), then removes from each folder ("" the
// current one) the files whose names match one of the patterns with the
// id of a process that no longer exists. Patterns: "%p" the process id,
// "%n" a number, "*" any text, other characters themselves. 0, or 1 after
// reporting a journal that can be neither finished nor undone (60055, with
// nothing changed).
int commit_recover(const char* dd_path, const std::vector<std::string>& dirs,
                   std::initializer_list<const char*> patterns);
// The patterns of the new files and second names of commit_create and
// commit_run.
#define COMMIT_NEW_PATTERN ".*.%p-%n.new"
#define COMMIT_OLD_PATTERN ".*.%p-%n.old"
// The start of the name of a run's work list in a folder.
#define COMMIT_WORK_LIST_STEM ".velquin-work."
// The folder of a file name ("" for a bare name).
std::string commit_dir_of(const std::string& path);
// Follows symbolic links to the file they name (which may not exist yet).
std::string commit_resolve_links(const char* path);

// ---------------------------------------------------------------------------
// New files and the commit

// Makes a new empty file beside target with target's permissions (and,
// where allowed, owner): 0 with *fresh its name, or -1 with errno set and
// *denied nonzero when the folder may not be written.
int commit_create(const std::string& target, std::string* fresh, int* denied);
// The new file is complete, synced and closed: it replaces its target at
// the next commit_run. 0, or -1 when it is no file of commit_create.
int commit_ready(const std::string& fresh);
// Removes one new file not yet in place.
void commit_discard(const std::string& fresh);
// Removes every new file not yet in place (also at exit).
void commit_abort();
// What the exit of the run does (a commit before its commit point undone,
// the new files and the run's work lists removed), then the lock let go:
// for a process that goes on after a run (a test's runs one after
// another in its own process).
void commit_end_run();
// The name under which target's new content can now be read: the ready new
// file of target, else target itself (a modification time taken from it
// stays the file's after the rename).
std::string commit_current_name(const std::string& target);

// Puts every ready file in place, then dd_fresh (a ready new file whose
// target is the data dictionary) over the data dictionary, as described
// above. An empty dd_fresh (a data dictionary rewritten in place, as a
// superfile member is) puts the ready files in place one after the other,
// without a journal. 0; or 16 after the report (60006 with the file that could not be
// put in place, 60011 with reporter for the data dictionary, 60056 for the
// journal), every old file back in place and the new files removed.
int commit_run(const std::string& dd_fresh, const char* reporter);

// ---------------------------------------------------------------------------
// Work files under predictable names

// Makes a work file exclusively (never through a link, mode 0600) under the
// name stem + suffix, or on a clash stem + "-<k>" + suffix, after noting it
// in the run's work list of its folder, so that the start-up clean-up of a
// later run removes it only as this run's own. The I/O layer's descriptor
// (open for writing) with *made its name, or -1 with errno set (*made the
// name tried).
int commit_work_create(const std::string& stem, const char* suffix, std::string* made);
// Removes a work file of commit_work_create (the run's list of its folder
// goes with its last file).
void commit_work_remove(const std::string& path);

// ---------------------------------------------------------------------------
// Existence of another program's file

// 1 when the file exists, 0 when it does not (ENOENT), -1 with errno set
// when that cannot be told (any other failure).
int commit_file_exists(const char* path);

// ---------------------------------------------------------------------------
// Fault points of the test build (no-ops in the programs): a step of the
// commit, at which a test may end the process or make the step fail
// (true); and the name whose existence check fails with EIO.
bool commit_fault_step();
bool commit_fault_eio(const char* path);
// The next sync of a folder fails with EIO (true); the error that locking
// the data dictionary fails with (0 none).
bool commit_fault_dir_sync();
int commit_fault_lock();
