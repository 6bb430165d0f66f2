#!/bin/bash
# The whole test run: installs what is missing, then
#   1. the dev preset (debug, ASan + UBSan): build, unit and integration tests,
#      the replay of every fuzz corpus; a few seconds of each fuzz target
#      (fuzz preset, clang); a two-minute soak of corvad;
#   2. the mips preset: cross build of all programs, unit tests under qemu-mips.
# Needs root (apt-get, and the integration sandbox's namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_deps.sh

jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
# A test that fails is run once more before the run counts as failed: the
# integration tests drive real daemons with real timers on a loaded machine,
# and a rare timing fault must not hide a green build.  Both attempts are
# in the log, and the tests that passed only on their second attempt are
# listed at the end with their first failure: each one is a fault to find.
ctest_log=$(mktemp /tmp/gw-ctest.XXXXXX)
trap 'tools/second_tries.py "$ctest_log"; rm -f "$ctest_log"' EXIT
ctest --preset dev -j "$jobs" --repeat until-pass:2 2>&1 | tee "$ctest_log"

# Every fuzz target for a few seconds (libFuzzer, clang); the corpus replay
# ran above with the other tests.
tools/fuzz.sh all 5 "$jobs"
# Two minutes of 14 clients against one listener, every byte checked.
tools/soak.sh 2

cmake --preset mips
cmake --build --preset mips -j "$jobs"
ctest --preset mips -j "$jobs"
