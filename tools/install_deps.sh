#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

pkgs=(cmake ninja-build g++ googletest libgtest-dev libcrypt-dev
      g++-mips-linux-gnu qemu-user python3 python3-pytest
      curl lftp wget socat openbsd-inetd iproute2 procps util-linux)
pkgs+=(strace)  # the SYNC_UPLOADS tests watch a session's flush calls
pkgs+=(clang libclang-rt-14-dev llvm)  # fuzz preset: libFuzzer, and llvm-symbolizer for its reports
pkgs+=(mandoc groff-base man-db binutils busybox)  # manual-page lint and look-up, readelf for the install tree, the init script under BusyBox sh
pkgs+=(tnftp)  # corvad interoperability tests: mget of a pattern with a directory part, reget
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    if [ "$(id -u)" != 0 ]; then
        echo "install_deps: these packages are missing and installing them needs root" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
