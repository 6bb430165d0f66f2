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
ctest --preset dev -j "$jobs"

cmake --preset mips
cmake --build --preset mips -j "$jobs"
ctest --preset mips -j "$jobs"
