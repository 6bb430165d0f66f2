#!/bin/bash
# Builds corvad and serves a copy of demo/files in the foreground on port 2121
# as the user demo (password demo), on 127.0.0.1 and ::1 unless an address is
# given.  Its state (configuration, registry, logs) and the copy of the files
# live in .state/ of the repository (GATEWAY_ROOT), never in the machine's
# /var and never in demo/: uploads land in .state/files.
#
#   sudo tools/run_demo.sh [release|dev] [ADDRESS]    (Ctrl-C stops it)
#
# ADDRESS is the IPv4 address to listen on (default 127.0.0.1, the machine
# alone); 0.0.0.0 listens on every IPv4 and IPv6 address.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-release}
address=${2:-127.0.0.1}
port=2121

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
files=$state/files
mkdir -p "$state/var/run"
# A fresh copy at each start: what clients upload or delete never touches
# the repository's demo/files.
rm -rf "$files"
cp -a demo/files "$files"
fill() { sed -e "s|@STATE@|$state|g" -e "s|@FILES@|$files|g" "$1" > "$2"; }
fill demo/corvad.conf "$state/var/corvad.conf"
fill demo/users "$state/demo.users"

if [ "$address" = 0.0.0.0 ]; then address6="::"; else address6="::1"; fi
shown=$address
[ "$address" = 0.0.0.0 ] && shown=127.0.0.1
echo "corvad: listening on $address and [$address6] port $port" \
     "(other addresses: $0 $preset ADDRESS)"
echo "        serving a fresh copy of demo/files in $files"
echo "        at ftp://demo:demo@$shown:$port/"
echo "        log in $state/corvad.log; Ctrl-C stops it"
# The dev build runs under AddressSanitizer; its leak check cannot follow a
# session into its changed root, so it is off.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export GATEWAY_ROOT=$state
# corvad listens where it is told by taking listening sockets from its
# starter (-s, as from the gateway's process manager): one on the IPv4
# address, one on the IPv6 one, so it opens no wildcard listener of its own.
# With -s it ends after a minute without sessions; the sockets stay here and
# it is started again at once, so clients never notice.
exec /usr/bin/python3 - "build/$preset/bin/corvad" "$port" "$address" "$address6" <<'PY'
import socket
import subprocess
import sys

corvad, port, addresses = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
socks = []
for address in addresses:
    family = socket.AF_INET6 if ":" in address else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    try:
        s.bind((address, port))
    except OSError as e:
        if family == socket.AF_INET6:
            print("run_demo: no IPv6 on [%s]: %s; IPv4 only" % (address, e.strerror))
            s.close()
            continue
        sys.exit("run_demo: cannot listen on %s port %d: %s" % (address, port, e.strerror))
    s.listen(5)
    s.set_inheritable(True)
    socks.append(s)
args = [corvad, "-D", "-p", str(port)]
for s in socks:
    args += ["-s", str(s.fileno())]
try:
    while True:
        status = subprocess.call(args, pass_fds=[s.fileno() for s in socks])
        if status != 0:
            sys.exit("run_demo: corvad ended with status %d" % status)
except KeyboardInterrupt:
    pass
PY
