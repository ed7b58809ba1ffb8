#!/usr/bin/env bash
# Installs, from Debian 12's own packages, what Sandlark needs, and what Debian lacks from pinned
# packages: Box2D 3.1.1 (scripts/requirements-box2d.txt) into .deps/box2d, raylib 5.5
# (scripts/requirements-raylib.txt) into .deps/raylib:
#   install-deps.sh game   to build and run the game (the default)
#   install-deps.sh arena  that, FFmpeg's libraries (to film matches) and bubblewrap (to confine libraries)
#   install-deps.sh python that, and what the Python module needs (for Debian's /usr/bin/python3)
#   install-deps.sh train  that, and what training needs: matplotlib for its curves, PyTorch for PPO
#                          (threadpoolctl keeps its BLAS on one thread)
#   install-deps.sh test   all that, and what the tests, benchmarks and layout check need
#   install-deps.sh hunt   that, and the debugger the crash hunt (scripts/hunt.sh) uses
# Idempotent: packages already present are left alone and apt is not touched at all.
set -euo pipefail

# The game's window is raylib's, which loads X11 and OpenGL when it opens one; the tools draw
# with SDL, in memory or in a window.
game=(build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libseccomp-dev python3-pip
      libx11-6 libxrandr2 libxinerama1 libxcursor1 libxi6 libgl1 libgl1-mesa-dri)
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

# raylib 5.5: the shared library under its soname, with the link a linker looks for, and its
# declarations; from the source archive, unpacked and checked in a scratch folder first.
requirements=scripts/requirements-raylib.txt
raylib=.deps/raylib
if ! cmp -s "$requirements" "$raylib/.requirements" || ! cmp -s licences/raylib-5.5.txt "$raylib/LICENSE"; then
  echo "Installing raylib 5.5 into $raylib"
  rm -rf "$raylib.partial"
  mkdir -p "$raylib.partial/lib" "$raylib.partial/include"
  /usr/bin/python3 scripts/fetch_pinned_sdist.py "$requirements" "$raylib.partial/archive.tar.gz"
  tar --no-same-owner -xzf "$raylib.partial/archive.tar.gz" -C "$raylib.partial" --strip-components=2 --wildcards \
    '*/raylib/libraylib.so' '*/raylib/raylib_modified.h'
  mv "$raylib.partial/libraylib.so" "$raylib.partial/lib/libraylib.so.550"
  ln -s libraylib.so.550 "$raylib.partial/lib/libraylib.so"
  mv "$raylib.partial/raylib_modified.h" "$raylib.partial/include/raylib_modified.h"
  rm "$raylib.partial/archive.tar.gz"
  cp licences/raylib-5.5.txt "$raylib.partial/LICENSE"  # the package ships none
  cp "$requirements" "$raylib.partial/.requirements"
  rm -rf "$raylib"
  mv "$raylib.partial" "$raylib"
fi
