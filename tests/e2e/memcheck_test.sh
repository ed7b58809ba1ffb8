#!/usr/bin/env bash
# A short match of the real game under Valgrind's memcheck: no invalid access, no use of
# uninitialised memory, no leak but the libraries' own (tests/valgrind.supp).
# Usage (under xvfb-run): memcheck_test.sh GAME SOURCE_DIR
set -uo pipefail
GAME=$1
cd "$2"
source "$(dirname "$0")/lib.sh"
time_limit 700

LAUNCH=(valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect --keep-debuginfo=yes
        --suppressions=tests/valgrind.supp --error-exitcode=3 --log-file="$WORK/memcheck.log")
STARTUP_SECONDS=240
start_game
press r
hold Left 1
hold period 1
resize 900 900
sleep 5
press Escape
# Under Valgrind on a busy machine the shutdown and the leak check take minutes.
wait_exit 500
status=$?
[ "$status" -eq 124 ] && echo "the game did not end within 500 s of Escape" >&2
check "memcheck finds no error and no leak of the game's (status $status)" test "$status" -eq 0
[ "$status" -eq 0 ] || grep -A25 -E "Invalid|uninitialised|definitely lost|indirectly lost" "$WORK/memcheck.log" | head -80 >&2
finish
