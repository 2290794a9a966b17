#!/usr/bin/env bash
# Checks how wine-run answers Wine dying of SIGSEGV, with a stand-in `wine` whose first run prints
# what a test program would and then dies so, and whose second run passes:
#
#   tests/win/check_wine_run.sh BUILD/wine-run
#
# Only a first run that passed in full is run once more; any other fails with its own output.
set -euo pipefail
wine_run=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/prefix"
# A prefix that wine-run finds made, so that it runs no wineboot.
touch "$scratch/prefix/system.reg"

cat >"$scratch/bin/wine" <<'STANDIN'
#!/usr/bin/env bash
# Counts its runs; the first prints $FIRST_RUN and dies of SIGSEGV, a later one passes.
runs=$(($(cat "$RUNS" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$RUNS"
if [ "$runs" -eq 1 ]; then
    printf '%b' "$FIRST_RUN"
    kill -SEGV $$
fi
printf 'Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 1ms\n********* Finished testing of TstStandIn *********\n'
STANDIN
chmod +x "$scratch/bin/wine"

qt_start='********* Start testing of TstStandIn *********\r\nPASS   : TstStandIn::initTestCase()\r\n'
qt_end='********* Finished testing of TstStandIn *********\r\n'
passed="${qt_start}PASS   : TstStandIn::reads()\r\nTotals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
failed="${qt_start}FAIL!  : TstStandIn::reads() Compared values are not the same\r\nTotals: 1 passed, 1 failed, 0 skipped, 0 blacklisted, 5ms\r\n$qt_end"
cut_short="${qt_start}PASS   : TstStandIn::reads()\r\n"
no_closing_line="${qt_start}Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 5ms\r\n"
gtest_passed='[==========] 3 tests from 1 test suite ran. (2 ms total)\n[  PASSED  ] 3 tests.\n'
gtest_failed='[==========] 3 tests from 1 test suite ran. (2 ms total)\n[  PASSED  ] 2 tests.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Guard.closes\n'

failures=0
# NAME, what the first run prints, then the runs and the exit status that wine-run must give.
check() {
    local name=$1 first=$2 want_runs=$3 want_status=$4
    local runs_file="$scratch/runs-$name" log="$scratch/log-$name" status=0
    PATH="$scratch/bin:$PATH" WINEPREFIX="$scratch/prefix" RUNS="$runs_file" FIRST_RUN="$first" \
        "$wine_run" standin.exe >"$log" 2>&1 || status=$?
    local runs
    runs=$(cat "$runs_file")
    if [ "$runs" -ne "$want_runs" ] || [ "$status" -ne "$want_status" ]; then
        echo "FAIL $name: $runs runs and exit status $status, not $want_runs and $want_status; it printed:"
        sed 's/^/    /' "$log"
        failures=$((failures + 1))
    elif [ "$want_runs" -eq 1 ] && ! grep -qF -- "$(printf '%b' "$first" | tail -n 1 | tr -d '\r')" "$log"; then
        echo "FAIL $name: the first run's output is not in what wine-run printed:"
        sed 's/^/    /' "$log"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

sigsegv=$((128 + 11))
check "QtTest passed, then SIGSEGV: runs once more" "$passed" 2 0
check "GoogleTest passed, then SIGSEGV: runs once more" "$gtest_passed" 2 0
check "QtTest failed, then SIGSEGV: fails" "$failed" 1 "$sigsegv"
check "GoogleTest failed, then SIGSEGV: fails" "$gtest_failed" 1 "$sigsegv"
check "cut short, then SIGSEGV: fails" "$cut_short" 1 "$sigsegv"
check "totals without the closing line, then SIGSEGV: fails" "$no_closing_line" 1 "$sigsegv"
[ "$failures" -eq 0 ]
