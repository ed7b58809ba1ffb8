#!/usr/bin/env bash
# Prints the id of the game's window (visible, titled "Sandlark") once it shows:
#   find-window.sh SECONDS [PID]
# Status 1 after SECONDS without one, or as soon as process PID, when given, has ended.
# xdotool's own --sync walks the window tree and dies of an X error when a window goes away
# meanwhile (SDL makes and destroys windows while it starts): this looks again instead.
set -uo pipefail
[[ ${1:-} =~ ^[0-9]+$ ]] || { echo "usage: find-window.sh SECONDS [PID]" >&2; exit 2; }
deadline=$((SECONDS + $1))
pid=${2:-}
while ((SECONDS < deadline)); do
  [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || exit 1
  id=$(timeout 10 xdotool search --onlyvisible --name '^Sandlark$' 2>/dev/null | head -1)
  [ -n "$id" ] && { echo "$id"; exit 0; }
  sleep 0.2
done
exit 1
