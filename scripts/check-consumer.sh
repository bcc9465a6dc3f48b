#!/usr/bin/env bash
# Uses the library as a user outside this repository would: installs a build
# of it into a fresh prefix, then builds and runs the consumer project (one
# frame rendered from C11 and from C++17) found through the CMake package,
# through pkg-config (with CMake and with the compilers alone), and as an
# add_subdirectory of the source tree in a project without GoogleTest.
# Every program runs without LD_LIBRARY_PATH, as a user's would: it finds the
# library through the run path its build gave it (the pkg-config line with
# the compilers alone is the README's, -Wl,-rpath included).
# Usage: scripts/check-consumer.sh BUILD_DIR   (a configured, built tree)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command with its output kept back unless it fails.
quiet() { "$@" > "$work/log" 2>&1 || { cat "$work/log"; return 1; }; }

cp -r "$repo/examples/consumer" "$work/src"
prefix="$work/prefix"
quiet cmake --install "$build" --prefix "$prefix"
libdir=$(dirname "$(find "$prefix" -name 'libc_mavok.so' | head -n 1)")
major=$(sed -n 's/^#define MAVOK_VERSION_MAJOR \([0-9]*\)$/\1/p' "$prefix/include/mavok.h")

echo "-- installed: $(cd "$prefix" && find . -type f -o -type l | sort | tr '\n' ' ')"
test -L "$libdir/libc_mavok.so" && test -L "$libdir/libc_mavok.so.$major"
readelf -d "$libdir/libc_mavok.so" | grep -q "(SONAME).*\[libc_mavok\.so\.$major\]"
export PKG_CONFIG_PATH="$libdir/pkgconfig"

run() { env -u LD_LIBRARY_PATH "$1/render_frame_c" && env -u LD_LIBRARY_PATH "$1/render_frame_cpp"; }

echo "-- find_package(c_mavok CONFIG)"
quiet cmake -S "$work/src" -B "$work/package" -G Ninja -DCONSUMER_MODE=package -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/package"
run "$work/package"

echo "-- pkg-config with CMake"
quiet cmake -S "$work/src" -B "$work/pkgconfig" -G Ninja -DCONSUMER_MODE=pkgconfig
quiet cmake --build "$work/pkgconfig"
run "$work/pkgconfig"

echo "-- pkg-config with the compilers alone"
mkdir -p "$work/plain"
cc -std=c11 -Wall -Wextra -pedantic -Werror "$work/src/render_frame.c" \
    $(pkg-config --cflags --libs c_mavok) -Wl,-rpath,"$(pkg-config --variable=libdir c_mavok)" \
    -o "$work/plain/render_frame_c"
c++ -std=c++17 -Wall -Wextra -pedantic -Werror "$work/src/render_frame.cpp" \
    $(pkg-config --cflags --libs c_mavok) -Wl,-rpath,"$(pkg-config --variable=libdir c_mavok)" \
    -o "$work/plain/render_frame_cpp"
run "$work/plain"

echo "-- add_subdirectory without GoogleTest or Google Benchmark"
quiet cmake -S "$work/src" -B "$work/subdirectory" -G Ninja -DCONSUMER_MODE=subdirectory -DMAVOK_SOURCE_DIR="$repo" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
quiet cmake --build "$work/subdirectory"
run "$work/subdirectory"
echo "-- consumer checks passed"
