#!/usr/bin/env bash
# Checks how wine-run answers a program that Wine ends, with a stand-in `wine` whose first run
# prints what a test program would and then dies of SIGSEGV (or ends with another status), and
# whose later runs pass (or fail), beside stand-ins for `wineboot` and `wineserver`:
#
#   tests/win/check_wine_run.sh BUILD/wine-run BUILD/tests/libstoragefaults.so
#
# Only a test whose own result ends its output as passed, and that then died of SIGSEGV, runs
# once more; any other fails with its own output. A set-up step runs once more whatever ended it,
# the making of the prefix with it. Wine runs without address randomisation where setarch may
# turn it off, and says so where it may not. A run with write faults ends its prefix's wineserver
# before and after the program, hands the program its files, and runs alone in its prefix. A run
# leaves no files behind.
set -euo pipefail
wine_run=$1
write_faults_library=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/no-personality" "$scratch/prefix"
# A prefix that wine-run finds made, so that it runs no wineboot.
touch "$scratch/prefix/system.reg"

cat >"$scratch/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
# Counts its runs; the first prints $FIRST_RUN and dies of SIGSEGV, or with FIRST_END=N ends with
# status N; a later one passes, or with LATER_RUNS=fail fails. As Wine may, it fails at once when
# run with address randomisation on (unless RANDOMISATION=accepted), and, as Wine would, in a
# prefix that was never made. It also fails when it holds a file beside the prefix open, a lock
# that a Wine process left behind would keep from later runs. It appends to $CALLS which of the
# write-fault library's files it was given, each empty and of its own, and then adds a call to
# the record, as the library would; with HOLD=SECONDS it then waits that long.
if [ "${RANDOMISATION:-}" != accepted ] && (( (0x$(cat /proc/self/personality) & 0x0040000) == 0 )); then
    echo "stand-in: run with address randomisation" >&2
    exit 3
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "stand-in: run in $WINEPREFIX, a prefix that was never made" >&2
    exit 1
fi
for fd in /proc/$$/fd/*; do
    if held=$(readlink "$fd") && [[ $held == "$WINEPREFIX".* ]]; then
        echo "stand-in: run with $held open" >&2
        exit 1
    fi
done
given=() files=" "
for name in METER_WRITE_FAULTS METER_CALL_WATCH METER_CALL_RECORD; do
    file=${!name:-}
    if [ -f "$file" ] && [ ! -s "$file" ] && [[ $files != *" $file "* ]]; then
        given+=("$name")
        files+="$file "
    fi
done
echo "wine, given the empty files ${given[*]}" >>"$CALLS"
# With EXERCISE=FOLDER it makes file calls, through the library that wine-run preloads, as a save
# test does under Wine: a file whose share is lost fails its reads, and the calls on a watched
# target are recorded.
if [ -n "${EXERCISE:-}" ]; then
    target=$EXERCISE/target
    echo "earlier" >"$target"
    printf 'read\n0\n%s\n' "$target" >"$METER_WRITE_FAULTS"
    if cat "$target" >/dev/null 2>&1; then
        echo "stand-in: a file under a lost share was read" >&2
        exit 1
    fi
    : >"$METER_WRITE_FAULTS"
    echo "new" >"$EXERCISE/new"
    printf '%s\n%s\n' "$target" "$EXERCISE/copies" >"$METER_CALL_WATCH"
    # dd, which writes with write() itself: the shell's own writes go through the C library's
    # buffers, which call it from within.
    dd if="$EXERCISE/new" of="$target" status=none
    : >"$METER_CALL_WATCH"
    if ! grep -qx "opens-for-writing target" "$METER_CALL_RECORD" || ! grep -qx "writes target" "$METER_CALL_RECORD"; then
        echo "stand-in: the write of a watched file was not recorded" >&2
        exit 1
    fi
fi
if [ -n "${METER_CALL_RECORD:-}" ]; then
    echo "renames target" >>"$METER_CALL_RECORD"
fi
sleep "${HOLD:-0}"
runs=$(($(cat "$RUNS" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$RUNS"
if [ "$runs" -eq 1 ]; then
    printf '%b' "$FIRST_RUN"
    if [ -n "${FIRST_END:-}" ]; then
        exit "$FIRST_END"
    fi
    kill -SEGV $$
fi
if [ "${LATER_RUNS:-}" = fail ]; then
    echo "stand-in: failed again"
    exit 1
fi
printf 'Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 1ms\n********* Finished testing of TstStandIn *********\n'
STANDIN
cat >"$scratch/bin/wineboot" <<'STANDIN'
#!/usr/bin/env bash
# Makes the prefix; with WINEBOOT=fails it cannot, and with WINEBOOT=fails-once not at its first run.
mkdir -p "$WINEPREFIX"
runs=$(($(cat "$WINEPREFIX/wineboot-runs" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$WINEPREFIX/wineboot-runs"
if [ "${WINEBOOT:-}" = fails ] || { [ "${WINEBOOT:-}" = fails-once ] && [ "$runs" -eq 1 ]; }; then
    echo "stand-in wineboot: cannot make the prefix"
    exit 1
fi
touch "$WINEPREFIX/system.reg"
STANDIN
cat >"$scratch/bin/wineserver" <<'STANDIN'
#!/usr/bin/env bash
# Appends its call to $CALLS. No server runs here, so --kill fails, as the real one does then.
case $1 in
    -k* | --kill*) call=kill ;;
    -w | --wait) call=wait ;;
    *) call=$* ;;
esac
echo "wineserver $call" >>"$CALLS"
[ "$call" != kill ]
STANDIN
cat >"$scratch/no-personality/setarch" <<'STANDIN'
#!/bin/sh
# setarch where a seccomp profile refuses the personality call.
echo "setarch: failed to set personality to $1: Operation not permitted" >&2
exit 1
STANDIN
chmod +x "$scratch/bin/"* "$scratch/no-personality/setarch"

qt_start='********* Start testing of TstStandIn *********\r\nPASS   : TstStandIn::initTestCase()\r\n'
qt_end='********* Finished testing of TstStandIn *********\r\n'
passed="${qt_start}PASS   : TstStandIn::reads()\r\nTotals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
blank_lines_after_passed="$passed\r\n   \r\n\r\n"
nul_in_passed="${qt_start}QDEBUG : TstStandIn::reads() reply \0\001\002\r\nPASS   : TstStandIn::reads()\r\nTotals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
failed="${qt_start}FAIL!  : TstStandIn::reads() Compared values are not the same\r\nTotals: 1 passed, 1 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
# A failed function whose message quotes the whole output of a child that passed.
child='********* Start testing of TstStandIn *********\r\nPASS   : TstStandIn::child()\r\nTotals: 1 passed, 0 failed, 0 skipped, 0 blacklisted, 2ms\r\n'"$qt_end"
quotes_child="${qt_start}FAIL!  : TstStandIn::spawns() 'output.contains(mark)' returned FALSE. (${child})\r\n   Loc: [tst_standin.cpp(12)]\r\nTotals: 1 passed, 1 failed, 0 skipped, 0 blacklisted, 9ms\r\n$qt_end"
# A program that logs the whole output of a child that passed, and dies before its own result.
child_quoted_last='********* Start testing of TstParent *********\r\nPASS   : TstParent::initTestCase()\r\nQDEBUG : TstParent::spawns() the child printed:\r\n********* Start testing of TstChild *********\r\nPASS   : TstChild::child()\r\nTotals: 1 passed, 0 failed, 0 skipped, 0 blacklisted, 2ms\r\n********* Finished testing of TstChild *********\r\n'
cut_short="${qt_start}PASS   : TstStandIn::reads()\r\n"
no_closing_line="${qt_start}Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n"
gtest_passed='[==========] 3 tests from 1 test suite ran. (2 ms total)\n[  PASSED  ] 3 tests.\n'
gtest_failed='[==========] 3 tests from 1 test suite ran. (2 ms total)\n[  PASSED  ] 2 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Guard.closes\n'
# What a write-fault run of the program calls, in this order.
program_in_its_own_server='wineserver kill
wineserver wait
wine, given the empty files METER_WRITE_FAULTS METER_CALL_WATCH METER_CALL_RECORD
wineserver kill
wineserver wait
'

failures=0
cases=0
# A run of wine-run takes a fraction of a second here; one that waits for ever fails with its name.
run_limit=10
fail() {
    echo "FAIL $1; it printed:"
    shift
    sed 's/^/    /' "$@"
    failures=$((failures + 1))
}

# NAME, what the first run prints, then the runs and the exit status that wine-run must give;
# further arguments go to wine-run before the program, and variables of the form NAME=VALUE
# before them go to the stand-ins. Three of those are what the case expects instead:
# logged=TEXT, a line that wine-run must print once; calls=TEXT, what the stand-ins must be
# called for, in order; and copies=N, the number of runs of wine-run at once, each of which must
# give those runs and that status.
check() {
    local name=$1 first=$2 want_runs=$3 want_status=$4
    shift 4
    local variables=() logged='' calls='' copies=1
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        case $1 in
            logged=*) logged=${1#*=} ;;
            calls=*) calls=${1#*=} ;;
            copies=*) copies=${1#*=} ;;
            *) variables+=("$1") ;;
        esac
        shift
    done
    cases=$((cases + 1))
    local folder="$scratch/case-$cases" copy pids=() logs=()
    mkdir -p "$folder/tmp"
    touch "$folder/calls"
    for ((copy = 1; copy <= copies; copy++)); do
        logs+=("$folder/log-$copy")
        env PATH="$scratch/bin:$PATH" TMPDIR="$folder/tmp" WINEPREFIX="$scratch/prefix" RUNS="$folder/runs-$copy" \
            CALLS="$folder/calls" FIRST_RUN="$first" "${variables[@]}" timeout "$run_limit" "$wine_run" "$@" standin.exe \
            >"$folder/log-$copy" 2>&1 &
        pids+=("$!")
    done
    local problem='' status runs
    for ((copy = 1; copy <= copies; copy++)); do
        status=0
        wait "${pids[copy - 1]}" || status=$?
        runs=$(cat "$folder/runs-$copy" 2>/dev/null || echo 0)
        local log="$folder/log-$copy"
        if [ -n "$problem" ]; then
            continue
        elif [ "$status" -eq 124 ]; then
            problem="it ran over $run_limit s"
        elif [ "$runs" -ne "$want_runs" ] || [ "$status" -ne "$want_status" ]; then
            problem="$runs runs and exit status $status, not $want_runs and $want_status"
        elif [ "$want_runs" -eq 1 ] && ! grep -qF -- "$(printf '%b' "$first" | tail -n 1 | tr -d '\r')" "$log"; then
            problem="the first run's output is not in what wine-run printed"
        elif [ "$want_status" -ne 0 ] && [ "$want_runs" -ne 1 ] && ! grep -q "failed with status" "$log"; then
            problem="the failed first run is not logged"
        elif [ -n "$logged" ] && [ "$(grep -cF -- "$logged" "$log")" -ne 1 ]; then
            problem="\"$logged\" is not logged once"
        fi
    done
    local left
    left=$(ls -A "$folder/tmp")
    if [ -z "$problem" ] && [ -n "$left" ]; then
        problem="it left $left in the temporary folder"
    fi
    calls=${calls%$'\n'}
    if [ -z "$problem" ] && [ -n "$calls" ] && [ "$(cat "$folder/calls")" != "$calls" ]; then
        problem="the stand-ins were called otherwise, as its last lines show, not: ${calls//$'\n'/; }"
        logs+=("$folder/calls")
    fi
    if [ -n "$problem" ]; then
        fail "$name: $problem" "${logs[@]}"
    else
        echo "ok   $name"
    fi
}

sigsegv=$((128 + 11))
sigabrt=$((128 + 6))
check "QtTest passed, then SIGSEGV: runs once more" "$passed" 2 0
check "GoogleTest passed, then SIGSEGV: runs once more" "$gtest_passed" 2 0
check "QtTest passed, then blank lines, then SIGSEGV: runs once more" "$blank_lines_after_passed" 2 0
check "QtTest passed with a NUL byte in its output, then SIGSEGV: runs once more" "$nul_in_passed" 2 0
check "QtTest passed, then status 1: fails" "$passed" 1 1 FIRST_END=1
check "QtTest passed, then SIGABRT: fails" "$passed" 1 "$sigabrt" FIRST_END="$sigabrt"
check "QtTest failed, then SIGSEGV: fails" "$failed" 1 "$sigsegv"
check "GoogleTest failed, then SIGSEGV: fails" "$gtest_failed" 1 "$sigsegv"
check "failed, quoting a child that passed, then SIGSEGV: fails" "$quotes_child" 1 "$sigsegv"
check "a passed child's output quoted last, then SIGSEGV: fails" "$child_quoted_last" 1 "$sigsegv"
check "cut short, then SIGSEGV: fails" "$cut_short" 1 "$sigsegv"
check "totals without the closing line, then SIGSEGV: fails" "$no_closing_line" 1 "$sigsegv"
check "set-up step dies of SIGSEGV: runs once more" "" 2 0 --set-up
check "set-up step fails twice: fails" "" 2 1 LATER_RUNS=fail --set-up
check "set-up step whose prefix is made at the second try: runs once more" "" 1 0 FIRST_END=0 \
    WINEBOOT=fails-once WINEPREFIX="$scratch/prefix-made-at-the-second-try" \
    logged="making the Wine prefix $scratch/prefix-made-at-the-second-try failed with status 1" --set-up
check "address randomisation that setarch may not turn off: runs with it on, and says so" "$passed" 2 0 \
    PATH="$scratch/no-personality:$scratch/bin:$PATH" RANDOMISATION=accepted \
    logged="wine-run: setarch cannot turn address randomisation off here"
check "write faults, QtTest failed: fails" "$failed" 1 "$sigsegv" METER_WRITE_FAULTS_LIBRARY="$write_faults_library"
mkdir -p "$scratch/exercise"
check "write faults, the program's reads failed and its calls recorded by the library: passes" "$passed" 1 0 \
    FIRST_END=0 EXERCISE="$scratch/exercise" METER_WRITE_FAULTS_LIBRARY="$write_faults_library"
check "write faults, a prefix that cannot be made: fails" "$passed" 0 1 \
    METER_WRITE_FAULTS_LIBRARY="$write_faults_library" WINEBOOT=fails WINEPREFIX="$scratch/unmade-prefix"
check "write faults, passed, then SIGSEGV: each run in a wineserver of its own, with files of its own" "$passed" 2 0 \
    METER_WRITE_FAULTS_LIBRARY="$write_faults_library" calls="$program_in_its_own_server$program_in_its_own_server"
check "write faults, two runs at once: one wineserver after the other" "$passed" 1 0 FIRST_END=0 HOLD=1 copies=2 \
    METER_WRITE_FAULTS_LIBRARY="$write_faults_library" calls="$program_in_its_own_server$program_in_its_own_server"
[ "$failures" -eq 0 ]
