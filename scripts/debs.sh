#!/usr/bin/env bash
# Builds the Debian packages (libvfs0, libvfs-dev, paktool) as a distribution would, with prefix
# /usr, the multiarch library directory and Debian's hardening flags, then checks them: lintian must
# report no error, the library must need only the C and C++ run-time, and a host built from the
# extracted libvfs-dev and libvfs0 alone must run.
# Usage: scripts/debs.sh [build directory]   (default: build-debs; the .debs are left there)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-$top/build-debs}
scripts/deps.sh lintian dpkg-dev file libxxhash-dev

# Debian's flags: CPPFLAGS go with the compile flags, as Debian's own CMake builds pass them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The changelog's date: the last commit's, so that the same commit gives the same packages.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

echo "== build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DVFS_BUILD_TESTS=OFF -DVFS_BUILD_EXAMPLES=OFF -DVFS_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build "$build" -j"$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
echo "== packages"
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

echo "== lintian"
# Errors fail the run; warnings are printed.
lintian --fail-on error "${debs[@]}"

echo "== the library's run-time dependencies"
lib_deb=$(ls "$build"/libvfs[0-9]*_*.deb)
if ! dpkg-deb -f "$lib_deb" Depends | grep -q libc6; then
  echo "debs.sh: $(basename "$lib_deb") has no computed dependencies (dpkg-shlibdeps missing?)" >&2
  exit 1
fi
extra=$(dpkg-deb -f "$lib_deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' |
  grep -v -x -e libc6 -e libgcc-s1 -e 'libstdc++6' || true)
if [ -n "$extra" ]; then
  echo "debs.sh: $(basename "$lib_deb") depends on more than the C and C++ run-time: $extra" >&2
  exit 1
fi

echo "== a host built from libvfs-dev and libvfs0 alone"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$lib_deb" "$root"
dpkg-deb -x "$(ls "$build"/libvfs-dev_*.deb)" "$root"
pc_dir=$(dirname "$(find "$root" -name vfs.pc)")
cat > "$root/host.cc" <<'HOST'
#include <vfs.h>
#include <cstdio>
int main() { std::printf("%s\n", VFS::GetVersion()); return 0; }
HOST
# shellcheck disable=SC2046
c++ -std=c++17 "$root/host.cc" -o "$root/host" $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs vfs) \
  -Wl,-rpath,"$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir vfs)"
version=$("$root/host")
if [ "$version" != "$(dpkg-deb -f "$lib_deb" Version)" ]; then
  echo "debs.sh: the host loaded libvfs $version, not the packaged $(dpkg-deb -f "$lib_deb" Version)" >&2
  exit 1
fi
echo "host: libvfs $version"
echo "debs.sh: ${#debs[@]} packages, no lintian error"
