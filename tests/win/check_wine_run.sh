#!/usr/bin/env bash
# Checks how wine-run answers a program that Wine ends, with a stand-in `wine` whose first run
# prints what a test program would and then dies of SIGSEGV, and whose later runs pass (or fail):
#
#   tests/win/check_wine_run.sh BUILD/wine-run BUILD/tests/libwritefaults.so
#
# Only a test whose own result ends its output as passed runs once more; any other fails with its
# own output. A set-up step runs once more whatever ended it. Wine runs without address
# randomisation, and a run leaves no files behind.
set -euo pipefail
wine_run=$1
write_faults_library=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/prefix" "$scratch/unmade-prefix"
# A prefix that wine-run finds made, so that it runs no wineboot.
touch "$scratch/prefix/system.reg"

cat >"$scratch/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
# Counts its runs; the first prints $FIRST_RUN and dies of SIGSEGV, a later one passes, or with
# LATER_RUNS=fail fails. A run with address randomisation on fails at once, as Wine may.
if (( (0x$(cat /proc/self/personality) & 0x0040000) == 0 )); then
    echo "stand-in: run with address randomisation" >&2
    exit 3
fi
runs=$(($(cat "$RUNS" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$RUNS"
if [ "$runs" -eq 1 ]; then
    printf '%b' "$FIRST_RUN"
    kill -SEGV $$
fi
if [ "${LATER_RUNS:-}" = fail ]; then
    echo "stand-in: failed again"
    exit 1
fi
printf 'Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 1ms\n********* Finished testing of TstStandIn *********\n'
STANDIN
# A prefix that cannot be made.
printf '#!/bin/sh\necho "stand-in wineboot: cannot make the prefix"\nexit 1\n' >"$scratch/bin/wineboot"
chmod +x "$scratch/bin/wine" "$scratch/bin/wineboot"

qt_start='********* Start testing of TstStandIn *********\r\nPASS   : TstStandIn::initTestCase()\r\n'
qt_end='********* Finished testing of TstStandIn *********\r\n'
passed="${qt_start}PASS   : TstStandIn::reads()\r\nTotals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
failed="${qt_start}FAIL!  : TstStandIn::reads() Compared values are not the same\r\nTotals: 1 passed, 1 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
# A failed function whose message quotes the whole output of a child that passed.
child='********* Start testing of TstStandIn *********\r\nPASS   : TstStandIn::child()\r\nTotals: 1 passed, 0 failed, 0 skipped, 0 blacklisted, 2ms\r\n'"$qt_end"
quotes_child="${qt_start}FAIL!  : TstStandIn::spawns() 'output.contains(mark)' returned FALSE. (${child})\r\n   Loc: [tst_standin.cpp(12)]\r\nTotals: 1 passed, 1 failed, 0 skipped, 0 blacklisted, 9ms\r\n$qt_end"
cut_short="${qt_start}PASS   : TstStandIn::reads()\r\n"
no_closing_line="${qt_start}Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n"
gtest_passed='[==========] 3 tests from 1 test suite ran. (2 ms total)\n[  PASSED  ] 3 tests.\n'
gtest_failed='[==========] 3 tests from 1 test suite ran. (2 ms total)\n[  PASSED  ] 2 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Guard.closes\n'

failures=0
fail() {
    echo "FAIL $1; it printed:"
    sed 's/^/    /' "$2"
    failures=$((failures + 1))
}

# NAME, what the first run prints, then the runs and the exit status that wine-run must give;
# further arguments go to wine-run before the program, and variables of the form NAME=VALUE
# before them go to the stand-in.
check() {
    local name=$1 first=$2 want_runs=$3 want_status=$4
    shift 4
    local variables=()
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        variables+=("$1")
        shift
    done
    local runs_file="$scratch/runs-$name" log="$scratch/log-$name" status=0
    mkdir -p "$scratch/tmp-$name"
    env PATH="$scratch/bin:$PATH" TMPDIR="$scratch/tmp-$name" WINEPREFIX="$scratch/prefix" RUNS="$runs_file" \
        FIRST_RUN="$first" "${variables[@]}" "$wine_run" "$@" standin.exe >"$log" 2>&1 || status=$?
    local runs
    runs=$(cat "$runs_file" 2>/dev/null || echo 0)
    local left
    left=$(ls -A "$scratch/tmp-$name")
    if [ "$runs" -ne "$want_runs" ] || [ "$status" -ne "$want_status" ]; then
        fail "$name: $runs runs and exit status $status, not $want_runs and $want_status" "$log"
    elif [ -n "$left" ]; then
        fail "$name: it left $left in the temporary folder" "$log"
    elif [ "$want_runs" -eq 1 ] && ! grep -qF -- "$(printf '%b' "$first" | tail -n 1 | tr -d '\r')" "$log"; then
        fail "$name: the first run's output is not in what wine-run printed" "$log"
    elif [ "$want_status" -ne 0 ] && [ "$want_runs" -ne 1 ] && ! grep -q "failed with status" "$log"; then
        fail "$name: the failed first run is not logged" "$log"
    else
        echo "ok   $name"
    fi
}

sigsegv=$((128 + 11))
check "QtTest passed, then SIGSEGV: runs once more" "$passed" 2 0
check "GoogleTest passed, then SIGSEGV: runs once more" "$gtest_passed" 2 0
check "QtTest failed, then SIGSEGV: fails" "$failed" 1 "$sigsegv"
check "GoogleTest failed, then SIGSEGV: fails" "$gtest_failed" 1 "$sigsegv"
check "failed, quoting a child that passed, then SIGSEGV: fails" "$quotes_child" 1 "$sigsegv"
check "cut short, then SIGSEGV: fails" "$cut_short" 1 "$sigsegv"
check "totals without the closing line, then SIGSEGV: fails" "$no_closing_line" 1 "$sigsegv"
check "set-up step dies of SIGSEGV: runs once more" "" 2 0 --set-up
check "set-up step fails twice: fails" "" 2 1 LATER_RUNS=fail --set-up
check "write faults, QtTest failed: fails" "$failed" 1 "$sigsegv" METER_WRITE_FAULTS_LIBRARY="$write_faults_library"
check "write faults, a prefix that cannot be made: fails" "$passed" 0 1 \
    METER_WRITE_FAULTS_LIBRARY="$write_faults_library" WINEPREFIX="$scratch/unmade-prefix"
[ "$failures" -eq 0 ]
