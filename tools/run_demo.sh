#!/bin/bash
# Builds corvad and serves demo/files in the foreground on port 2121 as the
# user demo (password demo).  Its state (configuration, registry, logs) lives
# in .state/ of the repository (GATEWAY_ROOT), never in the machine's /var.
#
#   sudo tools/run_demo.sh [release|dev]        (Ctrl-C stops it)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-release}

if [ "$(id -u)" != 0 ]; then
    echo "run_demo: corvad must run as root: it changes its root directory" \
         "and its ids at login.  Run: sudo $0 $preset" >&2
    exit 1
fi

cd "$repo"
tools/install_deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target corvad

state=$repo/.state
mkdir -p "$state/var/run"
fill() { sed -e "s|@STATE@|$state|g" -e "s|@FILES@|$repo/demo/files|g" "$1" > "$2"; }
fill demo/corvad.conf "$state/var/corvad.conf"
fill demo/users "$state/demo.users"

echo "corvad: serving $repo/demo/files at ftp://demo:demo@127.0.0.1:2121/"
echo "        log in $state/corvad.log; Ctrl-C stops it"
# The dev build runs under AddressSanitizer; its leak check cannot follow a
# session into its changed root, so it is off.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
GATEWAY_ROOT=$state exec "build/$preset/bin/corvad" -D -p 2121
