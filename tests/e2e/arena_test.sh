#!/usr/bin/env bash
# The arena's binary as a controller author uses it: the documented C controller built with the
# documented command and played headless, bad input refused, a film decoded back, and a watched
# match in a real window.
# Usage (under xvfb-run): arena_test.sh ARENA EXAMPLES_DIR TEST_CONTROLLERS_DIR SOURCE_DIR
set -uo pipefail
ARENA=$1
EXAMPLES=$2
CONTROLLERS=$3
cd "$4"
SOURCE=$PWD
GAME=$ARENA
source "$(dirname "$0")/lib.sh"
time_limit 600

# The checkout's folder as a newcomer has it: the headers, the built arena, the controller's source.
mkdir -p "$WORK/readme/build/arena"
ln -s "$SOURCE/include" "$WORK/readme/include"
ln -s "$ARENA" "$WORK/readme/build/arena/sandlark-arena"
cp "$EXAMPLES/chaser.c" "$WORK/readme/"
(cd "$WORK/readme" && bash -e "$EXAMPLES/chaser.sh" >"$WORK/readme.out" 2>"$WORK/readme.err")
check "the documented controller builds and plays with the documented commands" test $? -eq 0
check "it prints what its page says" diff "$EXAMPLES/chaser.expected" "$WORK/readme.out"
check "and nothing on stderr off a terminal" test ! -s "$WORK/readme.err"
CHASER=$WORK/readme/chaser.so
cp "$EXAMPLES/stateful_controller.c" "$WORK/readme/stateful.c"
(cd "$WORK/readme" && bash -e "$EXAMPLES/stateful_controller.sh" >"$WORK/stateful.out" 2>"$WORK/stateful.err")
check "the documented controller with memory builds and plays with the documented commands" test $? -eq 0
check "it prints what its page says" diff "$EXAMPLES/stateful_controller.expected" "$WORK/stateful.out"
(cd "$WORK/readme" && bash -e "$EXAMPLES/tournament.sh" >"$WORK/tournament.out" 2>"$WORK/tournament.err")
check "the documented tournament plays with the documented command" test $? -eq 0
check "it prints what its page says" diff "$EXAMPLES/tournament.expected" "$WORK/tournament.out"

# The same matches print the same bytes whatever the threads.
for jobs in 1 2 3; do
  "$ARENA" "$CHASER" dummy_shooter --minutes 2 --seeds 1-5 --jobs "$jobs" --json >"$WORK/jobs$jobs.json"
done
check "--json gives a line per match and a summary" test "$(grep -c '"type": "match"' "$WORK/jobs1.json")" -eq 5
check "--jobs 2 prints the same bytes as --jobs 1" cmp "$WORK/jobs1.json" "$WORK/jobs2.json"
check "--jobs 3 too" cmp "$WORK/jobs1.json" "$WORK/jobs3.json"

"$ARENA" "$CONTROLLERS/libnan_sometimes.so" simple_prediction --minutes 1 --seeds 1 --json >"$WORK/nan.json"
check "NaN answers are counted for their side" grep -Eq '"left_invalid_answers": [1-9][0-9]*, "right_invalid_answers": 0' "$WORK/nan.json"

# Bad input: one line on stderr, status 2, nothing on stdout, no film begun.
echo "not a library" >"$WORK/text.so"
while IFS='|' read -r description arguments; do
  eval "set -- $arguments"
  "$ARENA" "$@" >"$WORK/bad.out" 2>"$WORK/bad.err"
  status=$?
  if [ $status -eq 2 ] && [ ! -s "$WORK/bad.out" ] && [ "$(wc -l <"$WORK/bad.err")" -eq 1 ] &&
     [ ! -e "$WORK/film.mp4" ] && ! compgen -G "$WORK/film.mp4.*part" >/dev/null; then
    pass "refused: $description ($(cat "$WORK/bad.err"))"
  else
    fail "$description: status $status, stderr: $(cat "$WORK/bad.err"), stdout: $(head -c 200 "$WORK/bad.out")"
  fi
done <<TABLE
missing library|$WORK/missing.so dummy_shooter
a file that is not a shared library|$WORK/text.so dummy_shooter
a library without the function|$CONTROLLERS/libno_entry.so dummy_shooter
a library for another ABI version|$CONTROLLERS/libwrong_abi.so dummy_shooter
an unknown built-in name|dummy_shooter simple_predictor
bad minutes|dummy_shooter simple_prediction --minutes -1
bad seeds|dummy_shooter simple_prediction --seeds 1-x
bad jobs|dummy_shooter simple_prediction --jobs 0
a bad library while filming|$WORK/missing.so dummy_shooter --record $WORK/film.mp4
a film into no folder|dummy_shooter simple_prediction --record $WORK/no/such/film.mp4
a film that is not MP4|dummy_shooter simple_prediction --record $WORK/film.avi
watching and filming at once|dummy_shooter simple_prediction --watch --record $WORK/film.mp4
a person with no window|human simple_prediction
a negative seed|dummy_shooter simple_prediction --seeds -3
an empty piece of a seed list|dummy_shooter simple_prediction --seeds 1,,2
a seed listed twice|dummy_shooter simple_prediction --seeds 1-3,2
a controller listed twice|--tournament dummy_shooter simple_prediction dummy_shooter
no time for an answer|dummy_shooter simple_prediction --budget-ms=0
one controller only|dummy_shooter
TABLE
(cd "$WORK" && "$ARENA" dummy_shooter simple_prediction --record film.mp4 >/dev/null 2>"$WORK/bad.err")
status=$?
check "filming away from the game's pictures is refused too" \
  eval '[ $status -eq 2 ] && grep -q "assets/" "$WORK/bad.err" && [ ! -e "$WORK/film.mp4" ]'

"$ARENA" dummy_shooter simple_prediction --minutes=0.2 --seeds=3 >"$WORK/equals.out"
check "--option=value is --option value" grep -q '^seed 3 ' "$WORK/equals.out"

# Libraries that misbehave at their 60th answer, in a tournament: each forfeits its own matches,
# named with its reason, and every other match is played; the JSON stays JSON, the output of the
# one that prints goes to stderr, cut short, and the exit status says that matches were forfeited.
bad=()
for name in crash endless_loop file_write socket fork huge_allocation prints; do
  bad+=("$CONTROLLERS/lib$name.so")
done
(cd "$WORK" && "$ARENA" --tournament dummy_shooter "$CHASER" "${bad[@]}" \
   --budget-ms 300 --minutes 0.05 --seeds 1 --json >"$WORK/bad.json" 2>"$WORK/bad.err"
 echo $? >"$WORK/bad.status")
check "forfeits end the run with status 3" test "$(cat "$WORK/bad.status")" = 3
check "every line printed is JSON" python3 -c '
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
assert sum(line["type"] == "match" for line in lines) == 9 * 8, len(lines)' "$WORK/bad.json"
forfeit_of() {  # forfeit_of NAME REASON: its matches against the good controllers, forfeited so
  python3 -c '
import json, sys
name, reason = sys.argv[2], sys.argv[3]
good = {"dummy_shooter", "chaser"}
matches = [m for m in map(json.loads, open(sys.argv[1])) if m["type"] == "match"]
mine = [m for m in matches if {m["left"], m["right"]} - good == {name}]
assert len(mine) == 4, mine
for m in mine:
    assert m["forfeit"] == {"side": "left" if m["left"] == name else "right",
                            "controller": name, "reason": reason, "frame": 59}, m["forfeit"]' \
    "$WORK/bad.json" "$@"
}
check "a crash is forfeited" forfeit_of crash "crashed (SIGSEGV)"
check "an endless loop too" forfeit_of endless_loop "took longer than its time budget of 300 ms to answer"
check "a file written" forfeit_of file_write "made a forbidden system call (openat)"
check "a socket" forfeit_of socket "made a forbidden system call (socket)"
check "a program started" forfeit_of fork "made a forbidden system call (clone)"
check "a huge allocation" forfeit_of huge_allocation "crashed (SIGSEGV)"
check "the good controllers' match is played through" python3 -c '
import json, sys
for m in map(json.loads, open(sys.argv[1])):
    if m["type"] == "match" and {m["left"], m["right"]} <= {"dummy_shooter", "chaser", "prints"}:
        assert m["forfeit"] is None, m' "$WORK/bad.json"
check "what a library prints goes to stderr, cut short" \
  grep -q "^sandlark-arena: prints wrote (seed 1, left side, cut short): answer 1: the ball" "$WORK/bad.err"
check "no file was written" test ! -e "$WORK/sandlark-controller-was-here"

# SIGINT and SIGTERM stop a film at once, and leave no file behind; a file of the user's that
# happens to bear a partial film's usual name stays.
echo "the user's own" >"$WORK/long.mp4.part"
for signal in INT TERM; do
  # A background job of a script starts with SIGINT ignored; a person's arena has it.
  env --default-signal=INT "$ARENA" dummy_shooter simple_prediction --record "$WORK/long.mp4" \
    --minutes 10 >/dev/null 2>&1 &
  filming=$!
  for ((i = 0; i < 600; i++)); do compgen -G "$WORK/long.mp4.*.part" >/dev/null && break; sleep 0.1; done
  sleep 1  # some frames filmed
  kill -"$signal" "$filming"
  signalled=$EPOCHREALTIME
  wait "$filming"
  status=$?
  took=$(awk -v a="$signalled" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  check "SIG$signal stops the film (status $status, after $took s)" \
    eval '[ $status -eq 130 ] && awk -v t="$took" "BEGIN { exit !(t < 3) }"'
  check "and leaves no file" eval '[ ! -e "$WORK/long.mp4" ] && ! compgen -G "$WORK/long.mp4.*.part" >/dev/null'
  check "and the user's file of the partial film's old name stays" \
    test "$(cat "$WORK/long.mp4.part")" = "the user's own"
done

# A film, with no display at all.
env -u DISPLAY "$ARENA" "$CHASER" simple_prediction --record "$WORK/film.mp4" --minutes 0.1 --seed 2 >"$WORK/film.out"
check "filming ends with status 0 and reports the match" grep -q '^seed 2 ' "$WORK/film.out"
probe() { ffprobe -v error -count_frames -select_streams v:0 -show_entries "stream=$1" -of csv=p=0 "$WORK/film.mp4"; }
check "the film is H.264" test "$(probe codec_name)" = h264
check "at 1280 x 720" test "$(probe width,height)" = "1280,720"
check "with every frame of 6 s at 60 per second" test "$(probe nb_read_frames)" = 360
ffmpeg -v error -i "$WORK/film.mp4" -vf "select=eq(n\,0)" -frames:v 1 "$WORK/film0.ppm"
check "its first frame shows the sky beyond the left tower" is_sky film0 30 300
check "and the sand" is_sand film0 640 700

# Watched: the game's window, frame loop and keys.
GAME_ARGS=(--watch "$CHASER" simple_prediction --seed 4)
start_game
check "the court is drawn: sky beyond the left tower" is_sky now 30 300
check "the sand" is_sand now 640 705
check "the left tower's hut" is_rgb now 120 130 244 241 234 20
shot first
# The players stand in the band just above the sand's front edge; the ball rarely comes that low.
players_moved() {
  convert "$WORK/first.ppm" "$WORK/$1.ppm" -crop 1280x40+0+630 +repage -compose difference \
    -composite -format '%[fx:maxima]' info: | grep -qv '^0$'
}
check_eventually "the players move" 30 players_moved
press Escape
wait_exit 30
check "Escape ends the watched match with status 0" test $? -eq 0

# Two people at the keyboard: the right one runs with the arrows (and the view stays put).
GAME_ARGS=(--watch human human --seed 4)
start_game
right_player_ran() {  # its spot at x = 8 m is sand again, and something stands nearer its wall
  is_sand "$1" 830 662 && [ -n "$(span "$1" 900 660 210 4 '!(r > b + 0.157 && r > 0.588)')" ]
}
check "a person runs the right player with the arrow keys" hold_until Right 10 right_player_ran
check "the view stayed put: sky beyond the left tower" is_sky now 30 300
press Escape
wait_exit 30
check "and Escape ends it" test $? -eq 0
finish
