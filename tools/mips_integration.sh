#!/bin/bash
# Runs integration test folders against the mips (32-bit big-endian) build of
# the programs, each program run through qemu-mips user emulation.
#
#   tools/mips_integration.sh [--host-order] [--host-signals] [FOLDER...]
#                             [-- PYTEST_ARGS...]
#
# FOLDER is a folder name under tests/integration (linectl, corvad_runtime,
# corvad_login, corvad_admin, corvad_transfer, tessard_core, tessard_card,
# tessard_platform, tessard_reports); none given: all of these.  Each runs in its own sandbox
# (tests/integration/sandbox/run, so this needs root), one after the other;
# the pytest output of FOLDER goes to $GW_MIPS_LOGS/FOLDER.log (default:
# build/mips/integration-logs) and to the terminal.  The exit status is 0
# only when every folder passed.
#
# What it sets up, in a new folder build/mips/integration.XXXXXX that is
# removed at the end (in the source tree, which the sandbox keeps in place;
# its /tmp is a fresh one):
#   - corvad, tessard, linectl: shell wrappers that exec
#     `qemu-mips -0 WRAPPER build/mips/bin/PROGRAM ARGS...`, so the program's
#     argv[0] is the path the tests started (usage lines, log identities);
#   - cardsim, tessa-client: the Python launchers of the card simulator and
#     the queue client (host programs, as in the dev build);
#   - two Python files, first on PYTHONPATH, that adapt the tests to the
#     emulated target:
#     * py/gw_mips_target.py (a pytest plugin): in the tests that drive the
#       daemon (those using the tessard_rig fixture) the queue client
#       (tests/integration/lib/msgqueue.py) packs and reads the integers
#       inside a message's text big-endian, the daemon's host byte order
#       (the message type stays in the host's order: qemu converts it).  The
#       harness's own tests keep the host's order.  --host-order: never.
#     * py/sitecustomize.py: os.kill sends a real-time signal meant for an
#       emulated process (one whose /proc/PID/exe is qemu-*) as the host
#       signal that qemu-user delivers as that number: host SIGRTMIN + k (34 + k) arrives as target
#       signal 32 + k, so 41 goes as 43.  Target signals above 62, such as
#       the call-answer signal 98, cannot be delivered under qemu-user at all:
#       such a send fails with EINVAL.  --host-signals sends them unchanged.
#
# It builds nothing: run `cmake --preset mips && cmake --build --preset mips`
# first.  Known differences under emulation, not faults of the programs:
# system-account and administrative logins fail (the mips build has no crypt
# and links the fail-closed stand-in); tests that run nm or readelf on the
# program, or look for it by name or command line in /proc (where the process
# is qemu-mips), see the wrapper or the emulator.  The corvad session
# registry is read and written through tests/integration/lib/corvad_registry.py,
# which follows GW_TARGET_BYTE_ORDER (big unless --host-order).
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
mipsbin=$src/build/mips/bin
all=(linectl corvad_runtime corvad_login corvad_admin corvad_transfer
     tessard_core tessard_card tessard_platform)
all+=(tessard_reports)

order=big
signals=qemu
folders=()
while [ $# -gt 0 ]; do
    case $1 in
        --host-order) order=; shift ;;
        --host-signals) signals=; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "mips_integration: unknown option $1" >&2; exit 2 ;;
        *) folders+=("$1"); shift ;;
    esac
done
[ ${#folders[@]} -gt 0 ] || folders=("${all[@]}")

command -v qemu-mips >/dev/null || { echo "mips_integration: qemu-mips is not installed" >&2; exit 2; }
for p in corvad tessard linectl; do
    [ -x "$mipsbin/$p" ] || { echo "mips_integration: no $mipsbin/$p (build the mips preset)" >&2; exit 2; }
done
for f in "${folders[@]}"; do
    [ -d "$src/tests/integration/$f" ] || { echo "mips_integration: no test folder $f" >&2; exit 2; }
done

work=$(mktemp -d "$src/build/mips/integration.XXXXXX")
trap 'rm -rf "$work"' EXIT
logs=${GW_MIPS_LOGS:-$src/build/mips/integration-logs}
mkdir -p "$work/bin" "$work/py" "$logs"

for p in corvad tessard linectl; do
    printf '#!/bin/sh\nexec qemu-mips -0 "$0" %q "$@"\n' "$mipsbin/$p" > "$work/bin/$p"
done
if [ -x "$mipsbin/tessctl" ]; then   # the tessctl tests skip without it
    printf '#!/bin/sh\nexec qemu-mips -0 "$0" %q "$@"\n' "$mipsbin/tessctl" > "$work/bin/tessctl"
fi
printf '#!/bin/sh\nexec %q %q "$@"\n' /usr/bin/python3 "$src/tests/integration/lib/cardsim.py" > "$work/bin/cardsim"
printf '#!/bin/sh\nexec %q %q "$@"\n' /usr/bin/python3 "$src/tests/integration/lib/msgqueue.py" > "$work/bin/tessa-client"
chmod +x "$work/bin"/*

cat > "$work/py/gw_mips_target.py" <<'PYTHON'
# Written by tools/mips_integration.sh, loaded with pytest -p: in every test
# that drives the daemon (one that uses the tessard_rig fixture), the queue
# client packs and reads the integers of a message's text big-endian.  The
# harness's own tests, which never start a program, keep the host's order.
import os
import struct

import pytest


def _with_order(s, order):
    return struct.Struct(order + s.format.lstrip("=<>!@"))


@pytest.fixture(autouse=True)
def _target_byte_order(request):
    if os.environ.get("GW_TARGET_BYTE_ORDER") != "big" or "tessard_rig" not in request.fixturenames:
        yield
        return
    import msgqueue
    saved = msgqueue._REQUEST, msgqueue._RESPONSE
    msgqueue._REQUEST = _with_order(saved[0], ">")
    msgqueue._RESPONSE = _with_order(saved[1], ">")
    try:
        yield
    finally:
        msgqueue._REQUEST, msgqueue._RESPONSE = saved
PYTHON

cat > "$work/py/sitecustomize.py" <<'PYTHON'
# Written by tools/mips_integration.sh: os.kill sends a real-time signal
# meant for a process under qemu-user as the host signal that qemu delivers
# as that number.
import errno
import os
import signal

TARGET_SIGRTMIN = 32
_host_kill = os.kill


def _emulated(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid)).startswith("qemu-")
    except (OSError, ValueError):
        return False


def _kill(pid, sig):
    if int(sig) >= TARGET_SIGRTMIN and pid > 0 and _emulated(pid):
        host = int(sig) - TARGET_SIGRTMIN + signal.SIGRTMIN
        if host > signal.SIGRTMAX:
            raise OSError(errno.EINVAL, "target signal %d cannot be sent under qemu-user" % sig)
        sig = host
    return _host_kill(pid, sig)


if os.environ.get("GW_TARGET_SIGNALS") == "qemu":
    os.kill = _kill
PYTHON

status=0
for f in "${folders[@]}"; do
    echo "=== $f (mips under qemu-mips; queue client byte order: ${order:-host};" \
         "signals: ${signals:-host numbers})"
    set +e
    GW_BIN_DIR=$work/bin GW_SOURCE_DIR=$src \
        GW_TARGET_BYTE_ORDER=$order GW_TARGET_SIGNALS=$signals \
        PYTHONPATH=$work/py:$src/tests/integration/lib PYTHONDONTWRITEBYTECODE=1 \
        "$src/tests/integration/sandbox/run" /usr/bin/python3 -m pytest -q -p no:cacheprovider \
        -p gw_mips_target -rfEs "$src/tests/integration/$f" "$@" 2>&1 | tee "$logs/$f.log"
    rc=${PIPESTATUS[0]}
    set -e
    [ "$rc" = 0 ] || status=1
done
echo "logs: $logs"
exit $status
