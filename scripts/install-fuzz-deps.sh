#!/usr/bin/env bash
# Installs clang with its sanitizer and libFuzzer runtimes (Debian packages),
# when missing: clang, then libclang-rt-<version>-dev for the clang version
# that came with it (libfuzzer-<version>-dev where the runtime package lacks
# libFuzzer).
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
install() {
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "$@"
}
installed clang || install clang
version=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
fuzzer_lib() { clang -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null; }
has_fuzzer() { [ -f "$(clang --print-runtime-dir 2>/dev/null)/libclang_rt.fuzzer-x86_64.a" ] || [ -f "$(fuzzer_lib)" ]; }
if ! has_fuzzer; then
    installed "libclang-rt-$version-dev" || install "libclang-rt-$version-dev" || true
fi
if ! has_fuzzer; then
    install "libfuzzer-$version-dev"
fi
