#!/usr/bin/env bash
# Hunts rare crashes and hangs of the real game: many cold starts under Xvfb, each poked in one
# of several ways in its first seconds, then asked to quit with SIGTERM.
#
#   scripts/hunt.sh [STARTS] [BUILD]      BUILD: release (default), sanitize or thread
#
# Each start runs with glibc's heap checks (MALLOC_CHECK_=3, a fresh MALLOC_PERTURB_) and one
# pattern, in turn:
#   import   ImageMagick's import -window at a random moment in the first 1.5 s (it grabs the
#            X server while it reads)
#   shot     the tests' own screenshot helper at such a moment (no grab)
#   resize   the window resized three times in its first second
#   quiet    nothing
# A start that ends by a signal is a crash: its log and a backtrace from the core are kept. A
# start still running 15 s after SIGTERM is a hang: every thread's backtrace is taken with gdb,
# and the X server is asked whether it still answers. Long: not part of scripts/test.sh.
set -uo pipefail
cd "$(dirname "$0")/.."
STARTS=${1:-100}
BUILD=${2:-release}
scripts/install-deps.sh hunt

case $BUILD in
  release) dir=build-hunt flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) dir=build-hunt-sanitize flags=(-DSANDLARK_SANITIZE=ON) ;;
  thread) dir=build-hunt-thread flags=(-DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread
                                       -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread) ;;
  *) echo "hunt.sh: BUILD must be release, sanitize or thread" >&2; exit 2 ;;
esac
[[ $STARTS =~ ^[1-9][0-9]*$ ]] || { echo "hunt.sh: STARTS must be a positive whole number" >&2; exit 2; }
cmake -S . -B "$dir" -DSANDLARK_BENCHMARKS=OFF "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target sandlark window_shot >/dev/null

out=$(mktemp -d /tmp/sandlark-hunt.XXXXXX)
echo "hunting with $STARTS starts of the $BUILD build; findings in $out"
export SRC=$PWD GAME=$PWD/$dir/sandlark WINDOW_SHOT=$PWD/$dir/tests/window_shot OUT=$out STARTS
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=0 log_path=$out/tsan"

xvfb-run -a -s "-noreset -screen 0 1600x900x24" bash -s <<'HUNT'
set -uo pipefail
ulimit -c unlimited
patterns=(import shot resize quiet)
declare -A ok crash hang
for p in "${patterns[@]}"; do ok[$p]=0 crash[$p]=0 hang[$p]=0; done
moment() { awk -v r=$RANDOM 'BEGIN { printf "%.2f\n", 0.05 + 1.45 * r / 32767 }'; }

for ((i = 1; i <= STARTS; i++)); do
  pattern=${patterns[i % ${#patterns[@]}]}
  log=$OUT/start-$i.log
  # Run where a core lands in a folder of its own, with the pictures at hand.
  mkdir -p "$OUT/core-$i" && ln -s "$SRC/assets" "$OUT/core-$i/assets" && cd "$OUT/core-$i"
  MALLOC_CHECK_=3 MALLOC_PERTURB_=$((RANDOM % 255 + 1)) "$GAME" >"$log" 2>&1 &
  pid=$!
  cd - >/dev/null
  wid=$("$SRC/scripts/find-window.sh" 30 "$pid")
  if [ -n "$wid" ]; then
    case $pattern in
      import) sleep "$(moment)"; timeout 20 import -window "$wid" "$OUT/shot.png" 2>/dev/null ;;
      shot) sleep "$(moment)"; timeout 20 "$WINDOW_SHOT" "$wid" "$OUT/shot.ppm" 2>/dev/null ;;
      resize) for size in "900 900" "1500 400" "1280 720"; do
                sleep 0.3; timeout 20 xdotool windowsize "$wid" $size; done ;;
      quiet) ;;
    esac
  fi
  sleep 3
  kill -TERM "$pid" 2>/dev/null
  for ((t = 0; t < 150 && $(kill -0 "$pid" 2>/dev/null; echo $?) == 0; t++)); do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    hang[$pattern]=$((hang[$pattern] + 1))
    echo "start $i ($pattern): HANG" | tee -a "$OUT/findings"
    timeout 60 gdb -p "$pid" -batch -ex 'thread apply all bt' >"$OUT/hang-$i.bt" 2>&1
    if timeout 5 xdpyinfo >/dev/null 2>&1; then answers=yes; else answers=no; fi
    echo "  X server still answers: $answers; backtraces in hang-$i.bt" | tee -a "$OUT/findings"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ "$answers" = yes ] || { echo "the X server stopped answering: the hunt ends here" | tee -a "$OUT/findings"; break; }
    continue
  fi
  wait "$pid"
  status=$?
  core=$(ls "$OUT/core-$i"/core* 2>/dev/null | head -1)
  if ((status > 128)) || grep -q -E 'corrupted|double free|ERROR: AddressSanitizer|runtime error' "$log"; then
    crash[$pattern]=$((crash[$pattern] + 1))
    echo "start $i ($pattern): CRASH, status $status: $(grep -m1 -E 'corrupted|free\(\)|ERROR|runtime error' "$log")" | tee -a "$OUT/findings"
    [ -n "$core" ] && gdb -batch -ex 'thread apply all bt' "$GAME" "$core" >"$OUT/crash-$i.bt" 2>&1
  else
    ok[$pattern]=$((ok[$pattern] + 1))
    rm -f "$log"
  fi
  rm -rf "$OUT/core-$i"
  ((i % 20 == 0)) && echo "$i starts done"
done

echo "pattern  clean  crash  hang"
for p in "${patterns[@]}"; do printf '%-8s %5d %6d %5d\n' "$p" "${ok[$p]}" "${crash[$p]}" "${hang[$p]}"; done
ls "$OUT"/tsan* >/dev/null 2>&1 && echo "ThreadSanitizer reports: $(cat "$OUT"/tsan* | grep -c 'WARNING: ThreadSanitizer') (in $OUT/tsan.*)"
HUNT
