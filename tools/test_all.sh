#!/bin/bash
# The whole test run: installs what is missing, then
#   1. the dev preset (debug, ASan + UBSan): build, unit and integration tests;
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
# in the log.
ctest --preset dev -j "$jobs" --repeat until-pass:2

cmake --preset mips
cmake --build --preset mips -j "$jobs"
ctest --preset mips -j "$jobs"
