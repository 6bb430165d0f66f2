#!/bin/bash
# Soak run of corvad in the integration sandbox (needs root): a listener and
# 14 clients (ftplib and curl) at once for MINUTES (default 2), every byte
# moved checked, SIGHUP re-reads and a refused 15th client meanwhile, and the
# end-of-run checks of tools/soak.py.  Exit status 0 only when all are green.
#
#   tools/soak.sh [MINUTES] [--seed N]
#
# Uses the dev build's corvad (built when missing), or $GW_BIN_DIR's: with a plain
# build (GW_BIN_DIR=build/release/bin) the listener's memory is held flat to
# 64 KiB, under the sanitizers only to a tenth.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-2}
[ $# -gt 0 ] && shift
bin=${GW_BIN_DIR:-$PWD/build/dev/bin}
if [ ! -x "$bin/corvad" ]; then
    cmake --preset dev >/dev/null
    cmake --build --preset dev -j "$(nproc)"
fi
export GW_BIN_DIR=$bin GW_SOURCE_DIR=$PWD PYTHONDONTWRITEBYTECODE=1
# The sandbox's /tmp is a private tmpfs: the served files and the clients'
# mirrors live there and go away with it.
exec tests/integration/sandbox/run python3 tools/soak.py --minutes "$minutes" --work /tmp/soak \
    --keep "$PWD/build/soak" "$@"
