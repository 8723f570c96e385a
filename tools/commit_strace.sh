#!/usr/bin/env bash
# Fault injection from outside the programs (not run by CI): each program's
# rewrite of a data dictionary together with its region file or index is run
# under strace, which
#   - delivers KILL, INT or TERM at the N-th unlink, rename and fsync of
#     the run, for every N at which a clean run's call succeeds (after a
#     KILL the same command is run again, which finishes or undoes the dead
#     run's commit);
#   - fails flock with EIO and with ENOLCK;
#   - fails the N-th fsync with EIO (folders and files alike).
# After each run the data dictionary and the file it describes must be all
# old or all as after one clean run, every Region entry must lie in its
# region file, and a run given an EIO on fsync must not end with status 0.
# Prints one line per program and fault with a mark per N:
#   o old files   1 new files   x mixed or lost (a fault)
# and a summary; exit status 1 when any fault was found.
#
# Run it in the foreground: a shell that starts it in the background
# ignores SIGINT for it, and the programs keep an ignored SIGINT ignored
# (the INT lines then show complete runs).
#
# Usage: tools/commit_strace.sh BUILD_DIR [WORK_DIR]
set -u
bin=$(cd "${1:?usage: $0 BUILD_DIR [WORK_DIR]}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/vqstrace.XXXXXX")}
mkdir -p "$work" && cd "$work" || exit 2
command -v strace >/dev/null || { echo "strace is not installed"; exit 2; }
export TAVREL="$bin/tavrel" PELLION="$bin/pellion" VEXABLD="$bin/vexabld"
. "$here/tests/e2e/commit_lib.sh"
cp "$here"/tests/e2e/cases/commit_interrupted/input/*.sgm .

setup_tavrel() { empty_dd coll.dd; "$TAVREL" -D coll one.sgm; }
run_tavrel() { "$TAVREL" -D coll two.sgm; }
files_tavrel="coll.dd coll0.rgn"
check_tavrel() { regions_describe_files "$1/coll.dd"; }

setup_pellion() { plain_dd text.sgm > db.dd; echo q > b.txt; echo p > a.txt; "$PELLION" db.dd a.txt; }
run_pellion() { "$PELLION" db.dd b.txt; }
files_pellion="db.dd db.rgn"
check_pellion() { regions_describe_files "$1/db.dd"; }

setup_vexabld() {
  printf 'alpha beta gamma\n' > a.txt
  printf 'delta epsilon zeta eta theta iota\n' > b.txt
  "$VEXABLD" -t a.txt -o db
}
run_vexabld() { "$VEXABLD" -t b.txt -o db; }
files_vexabld="db.dd db.idx"
check_vexabld() { :; }

faults=0 runs=0
trace=(strace -f -qq -o /dev/null)

# judge PROGRAM STATUS: the mark of folder w, and the faults it shows.
judge() {
  local name=$1 status=$2 files mark=x problems
  eval "files=\$files_$name"
  same_state w old $files && mark=o
  same_state w ref $files && mark=1
  problems=$("check_$name" w)
  [ -n "$problems" ] && mark=x
  if [ $mark = x ]; then
    faults=$((faults + 1))
    echo "    FAULT ($name, status $status): $problems" >&2
  fi
  printf %s $mark
}

# Runs the program's command in w under strace with the given options.
traced() {
  local name=$1; shift
  (cd w && "${trace[@]}" "$@" bash -c "$(declare -f "run_$name"); run_$name") >/dev/null 2>w.err
}

# A fault injected at the N-th call of one system call, for every N at
# which a clean run's call succeeded (vexabld removes pass files that do
# not exist by the thousand: those are passed over). $1 program, $2 the
# system call, $3 what strace injects.
sweep_calls() {
  local name=$1 call=$2 inject=$3 n count marks="" s
  copy_state old w
  (cd w && strace -qq -f -o ../calls.txt -e trace="$call" \
     bash -c "$(declare -f "run_$name"); run_$name") >/dev/null 2>&1
  local -a at
  mapfile -t at < <(grep -v -e 'resumed>' -e '^[0-9]* +++' -e '^[0-9]* ---' calls.txt |
                    awk '{ n++; if ($0 !~ /= -1 /) print n }')
  count=${#at[@]}
  for n in "${at[@]}"; do
    copy_state old w
    traced "$name" -e trace="$call" -e inject="$call:$inject:when=$n"
    s=$?
    runs=$((runs + 1))
    if [[ $inject == signal=KILL ]]; then
      (cd w && "run_$name") >/dev/null 2>>w.err || marks+="!"
    fi
    marks+=$(judge "$name" $s)
    # An error the run was given must not end in status 0.
    if [[ $inject == error=* ]] && [ $s = 0 ]; then
      faults=$((faults + 1))
      echo "    FAULT ($name, $call #$n $inject): status 0" >&2
    fi
  done
  echo "  $name $call $inject ($count calls): $marks"
}

for name in tavrel pellion vexabld; do
  echo "== $name"
  eval "files=\$files_$name"
  rm -rf old ref; mkdir old
  cp one.sgm two.sgm text.sgm old/
  (cd old && "setup_$name") >/dev/null 2>&1 || echo "  set-up failed"
  copy_state old ref
  (cd ref && "run_$name") >/dev/null 2>&1 || echo "  reference run failed"
  for sig in KILL INT TERM; do
    for call in unlink rename fsync; do sweep_calls $name $call "signal=$sig"; done
  done
  for error in EIO ENOLCK; do
    copy_state old w
    traced "$name" -e trace=flock -e inject=flock:error=$error
    s=$?
    runs=$((runs + 1))
    echo "  $name flock $error: status $s, $(judge "$name" $s): $(head -c 160 w.err | tr '\n' ' ')"
  done
  sweep_calls $name fsync error=EIO
done
echo "== $runs runs, $faults faults"
[ $faults = 0 ]
