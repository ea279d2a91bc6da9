#!/usr/bin/env bash
# Builds a library that Debian ships only for Linux as a static library for Windows x64:
# takes Debian's own source package (apt-get source), builds it with the mingw-w64 toolchain
# and installs it into a cache folder outside the checkout, keyed by the package version and
# the compiler version, so every checkout and every fresh clone (as CI makes) reuses it.
#
# Usage: cross-build-lib.sh SOURCE-PACKAGE
# Prints the install prefix (include/ and lib/ below it) on its last line of output.
set -euo pipefail

package=${1:?usage: cross-build-lib.sh SOURCE-PACKAGE}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/vantor/mingw-libs

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Source entries next to the binary ones, taken from the system's own list of archives, so
# nothing here names an archive. Written once; later runs find the file.
ensure_source_entries() {
  local list=/etc/apt/sources.list.d/vantor-sources.sources
  [ -f "$list" ] && return 0
  local binary=/etc/apt/sources.list.d/debian.sources
  [ -f "$binary" ] || { echo "cross-build-lib: no $binary to take the archives from" >&2; exit 1; }
  sed 's/^Types: deb$/Types: deb-src/' "$binary" | $sudo tee "$list" >/dev/null
  $sudo apt-get update -qq >/dev/null
}

source_version() {
  { apt-cache showsrc "$package" 2>/dev/null || true; } | sed -n "s/^Version: //p" | head -1
}

# Per-library build: the package's build system (configure or cmake) and its options, one line
# each; the rest is the common static cross build.
build_recipe() {
  case "$package" in
    libffi) echo "configure --disable-docs --disable-multi-os-directory --disable-exec-static-tramp" ;;
    # the decoding library alone: no player program, no audio output modules
    mpg123) echo "configure --disable-components --enable-libmpg123 --disable-modules --with-cpu=x86-64" ;;
    # the classic library only; its SIMD code needs an assembler that may not be installed
    libjpeg-turbo) echo "cmake -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=$(command -v nasm >/dev/null && echo ON || echo OFF)" ;;
    libpng1.6) echo "configure --disable-tools --disable-unversioned-links" ;;
    *) echo "configure" ;;
  esac
}

# A CMake toolchain file for the mingw-w64 cross build; the target processor is set because
# some projects choose their optimised code by it.
write_toolchain() {
  cat >"$1" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TOOLCHAIN
}

build_with_configure() {
  local prefix=$1 work=$2
  shift 2
  ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared CC=$cc CFLAGS="-O2" "$@" \
    >"$work/configure.log" 2>&1 || { tail -30 "$work/configure.log" >&2; exit 1; }
  make -j2 >"$work/make.log" 2>&1 || { tail -30 "$work/make.log" >&2; exit 1; }
  make install >"$work/install.log" 2>&1 || { tail -30 "$work/install.log" >&2; exit 1; }
}

build_with_cmake() {
  local prefix=$1 work=$2
  shift 2
  write_toolchain "$work/toolchain.cmake"
  cmake -S . -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" "$@" >"$work/configure.log" 2>&1 \
    || { tail -30 "$work/configure.log" >&2; exit 1; }
  cmake --build "$work/build" -j2 >"$work/make.log" 2>&1 || { tail -30 "$work/make.log" >&2; exit 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -30 "$work/install.log" >&2; exit 1; }
}

# Some archives lack the upstream author's signature of the original tarball (*.orig.tar.*.asc)
# while holding everything else. apt has checked every file it fetched against the signed
# index, and dpkg-source checks them again against the .dsc's sums; only the missing signature
# files are dropped from the .dsc so that unpacking can go on. Any other failure stops here.
tolerate_missing_upstream_signatures() {
  local work=$1 dsc missing
  if grep -E '^E: ' "$work/fetch.log" | grep -v -E '\.orig[^ ]*\.tar\.[a-z0-9]+\.asc |^E: Failed to fetch some archives' | grep -q .; then
    cat "$work/fetch.log" >&2; exit 1
  fi
  dsc=$(ls "$work"/*.dsc 2>/dev/null | head -1)
  [ -n "$dsc" ] || { cat "$work/fetch.log" >&2; exit 1; }
  for missing in $(grep -o -E '[^ /]+\.orig[^ ]*\.tar\.[a-z0-9]+\.asc' "$dsc" | sort -u); do
    [ -f "$work/$missing" ] && continue
    echo "cross-build-lib: $missing is not in the archive; unpacking without it" >&2
    sed -i "/ ${missing//./\\.}\$/d" "$dsc"
  done
}

build_into() {
  local prefix=$1 work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  chmod 755 "$work"  # apt's download user writes into it
  (cd "$work" && apt-get source --download-only -qq "$package=$version" >"$work/fetch.log" 2>&1) \
    || tolerate_missing_upstream_signatures "$work"
  # Unpacking applies Debian's patches: the library is built as Debian builds it. (The
  # archive's signature was checked by apt; dpkg-source has no keyring and only warns.)
  (cd "$work" && dpkg-source -x ./*.dsc src >"$work/unpack.log" 2>&1) || { cat "$work/unpack.log" >&2; exit 1; }
  cd "$work/src"
  local recipe
  read -r -a recipe <<<"$(build_recipe)"
  "build_with_${recipe[0]}" "$prefix" "$work" "${recipe[@]:1}"
}

version=$(source_version)
if [ -z "$version" ]; then
  ensure_source_entries
  version=$(source_version)
fi
[ -n "$version" ] || { echo "cross-build-lib: Debian has no source package $package" >&2; exit 1; }
compiler=$($cc -dumpfullversion)
prefix=$cache_root/$package-$version-gcc$compiler

mkdir -p "$cache_root"
exec 9>"$cache_root/.$package.lock"
flock 9
if [ ! -f "$prefix/.complete" ]; then
  rm -rf "$prefix"
  build_into "$prefix"
  touch "$prefix/.complete"
fi
echo "$prefix"
