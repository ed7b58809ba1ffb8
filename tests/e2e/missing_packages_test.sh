#!/usr/bin/env bash
# A fresh machine without one of the development packages: configuring stops with a line that
# names the missing library, the Debian package that has it and the command that installs it.
# pkg-config is shown every package of the system's but the one each case leaves out.
# Usage: missing_packages_test.sh SOURCE_DIR
set -euo pipefail
source=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
system=$(pkg-config --variable=pcfiledir sdl2)

check() {  # the package left out, then the words the line must hold
  local left_out=$1 expected=$2
  rm -rf "$scratch/pc" "$scratch/build"
  mkdir "$scratch/pc"
  for file in "$system"/*.pc /usr/share/pkgconfig/*.pc; do
    [ "$(basename "$file")" = "$left_out.pc" ] || ln -sf "$file" "$scratch/pc/"
  done
  if PKG_CONFIG_LIBDIR=$scratch/pc cmake -S "$source" -B "$scratch/build" >"$scratch/out" 2>&1; then
    echo "configured without: $expected" >&2
    exit 1
  fi
  # CMake wraps the message: read it as one line.
  if ! tr -s ' \n' ' ' <"$scratch/out" | grep -qF "$expected"; then
    echo "expected '$expected' in:" >&2
    cat "$scratch/out" >&2
    exit 1
  fi
}

check sdl2 "SDL2's development files not found: it comes with Debian's libsdl2-dev, which scripts/install-deps.sh installs"
check SDL2_image "SDL2_image's development files not found: it comes with Debian's libsdl2-image-dev, which scripts/install-deps.sh installs"
check libseccomp "libseccomp's development files not found: it comes with Debian's libseccomp-dev, which scripts/install-deps.sh installs"
echo "each missing package named, with the command that installs it"
