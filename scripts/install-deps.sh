#!/usr/bin/env bash
# Installs, from Debian 12's own packages, what Sandlark needs, and Box2D 3.1.1, which Debian
# lacks, from its pinned package (scripts/requirements-box2d.txt) into .deps/box2d:
#   install-deps.sh game   to build and run the game (the default)
#   install-deps.sh arena  that, FFmpeg's libraries (to film matches) and bubblewrap (to confine libraries)
#   install-deps.sh python that, and what the Python module needs (for Debian's /usr/bin/python3)
#   install-deps.sh train  that, and what training needs: matplotlib for its curves, PyTorch for PPO
#                          (threadpoolctl keeps its BLAS on one thread)
#   install-deps.sh test   all that, and what the tests, benchmarks and layout check need
#   install-deps.sh hunt   that, and the debugger the crash hunt (scripts/hunt.sh) uses
# Idempotent: packages already present are left alone and apt is not touched at all.
set -euo pipefail

game=(build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libseccomp-dev python3-pip)
arena=(libavcodec-dev libavformat-dev libswscale-dev libavutil-dev bubblewrap)
python=(python3-dev python3-venv pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-distributed)
train=(python3-matplotlib python3-torch python3-threadpoolctl)
test=(ffmpeg libgtest-dev libgmock-dev libbenchmark-dev clang-format
      xvfb xauth xdotool x11-utils imagemagick libx11-dev openbox valgrind)
hunt=(gdb)

case ${1:-game} in
  game) packages=("${game[@]}") ;;
  arena) packages=("${game[@]}" "${arena[@]}") ;;
  python) packages=("${game[@]}" "${arena[@]}" "${python[@]}") ;;
  train) packages=("${game[@]}" "${arena[@]}" "${python[@]}" "${train[@]}") ;;
  test) packages=("${game[@]}" "${arena[@]}" "${python[@]}" "${train[@]}" "${test[@]}") ;;
  hunt) packages=("${game[@]}" "${arena[@]}" "${python[@]}" "${train[@]}" "${test[@]}" "${hunt[@]}") ;;
  *) echo "usage: $0 [game|arena|python|train|test|hunt]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Box2D 3.1.1: the wheel's files only, whatever Python runs pip (the wheel is built for 3.11);
# written beside its final folder and renamed into place, so that a failed install leaves none.
cd "$(dirname "$0")/.."
requirements=scripts/requirements-box2d.txt
box2d=.deps/box2d
if ! cmp -s "$requirements" "$box2d/.requirements"; then
  echo "Installing Box2D 3.1.1 into $box2d"
  rm -rf "$box2d.partial"
  /usr/bin/python3 -m pip install --quiet --disable-pip-version-check --root-user-action=ignore \
    --no-deps --require-hashes --only-binary=:all: --implementation cp --python-version 3.11 \
    --platform manylinux_2_28_x86_64 --target "$box2d.partial" -r "$requirements"
  cp "$requirements" "$box2d.partial/.requirements"
  rm -rf "$box2d"
  mv "$box2d.partial" "$box2d"
fi
