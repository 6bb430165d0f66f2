#!/bin/bash
# Stages the install tree of a build as a firmware image is made from it and
# checks it:
#   install_tree.sh BUILD_DIR CMAKE EMULATOR PROCESSOR
# 1. `DESTDIR=... cmake --install BUILD_DIR --prefix /usr --strip` gives
#    exactly the expected files, the programs stripped, executable and (for
#    the gateway) 32-bit big-endian MIPS, linked statically; they run from the
#    staged tree (through EMULATOR when it is given); man finds the pages.
# 2. Another prefix without --strip puts the same tree under it, and the
#    programs keep their symbols when the build has them.
set -euo pipefail
build=$1 cmake=$2 emulator=$3 processor=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_tree: $*"; exit 1; }

programs=(sbin/corvad sbin/tessard bin/linectl bin/corvadctl)
[ -e "$build/bin/tessctl" ] && programs+=(bin/tessctl)
expected=("${programs[@]}"
    share/man/man5/corvad.conf.5
    share/man/man8/corvad.8
    share/man/man8/corvadctl.8
    share/man/man8/linectl.8
    share/man/man8/tessard.8
    share/doc/corvad/AclServices.conf
    share/doc/corvad/corvad.conf
    share/doc/corvad/inetd.conf
    share/doc/corvad/inetd.conf.busybox
    share/doc/corvad/init.d/corvad
    share/doc/corvad/xinetd.corvad)
[ -e "$build/bin/tessctl" ] && expected+=(share/man/man8/tessctl.8)

# The files below PREFIX of a staging directory, one a line, sorted.
tree() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }
has_symbols() { readelf -S "$1" | grep -q '\.symtab'; }

stage=$work/stage
DESTDIR=$stage "$cmake" --install "$build" --prefix /usr --strip >"$work/log" ||
    { cat "$work/log"; fail "cmake --install failed"; }
diff <(printf '%s\n' "${expected[@]}" | sed 's|^|usr/|' | sort) <(tree "$stage") ||
    fail "the staged tree differs from the expected one (< expected, > staged)"

for p in "${programs[@]}"; do
    f=$stage/usr/$p
    [ -x "$f" ] || fail "$p is not executable"
    ! has_symbols "$f" || fail "$p is not stripped"
    header=$(readelf -h "$f")
    if [ "$processor" = mips ]; then
        grep -q 'MIPS' <<<"$header" || fail "$p is not a MIPS program"
        grep -q 'big endian' <<<"$header" || fail "$p is not big-endian"
        grep -q 'ELF32' <<<"$header" || fail "$p is not 32-bit"
        ! readelf -l "$f" | grep -q 'INTERP' || fail "$p is not linked statically"
    fi
    printf '%-16s %8d bytes\n' "$p" "$(stat -c %s "$f")"
done
[ -x "$stage/usr/share/doc/corvad/init.d/corvad" ] || fail "the init script is not executable"

# The staged programs run.
run() { if [ -n "$emulator" ]; then "$emulator" "$@"; else "$@"; fi; }
banner=$(run "$stage/usr/sbin/corvad" vgpv)
[ "$banner" = $'\r\nKX310-R01B016 CORVAD <corvad> V1.00.' ] || fail "corvad vgpv printed: $banner"
run "$stage/usr/bin/corvadctl" --help >"$work/help" || fail "corvadctl --help failed"
grep -q '^Usage: corvadctl' "$work/help" || fail "corvadctl --help printed: $(cat "$work/help")"

# man finds every page by its name in the staged tree.
pages=(corvad corvad.conf corvadctl linectl tessard)
[ -e "$build/bin/tessctl" ] && pages+=(tessctl)
for page in "${pages[@]}"; do
    found=$(man -M "$stage/usr/share/man" -w "$page") || fail "man does not find $page"
    [[ $found == "$stage"/usr/share/man/man[58]/$page.[58]* ]] || fail "man found $found for $page"
done

# The prefix is honoured, and only --strip strips.
other=$work/other
DESTDIR=$other "$cmake" --install "$build" --prefix /opt/gateway >"$work/log" ||
    { cat "$work/log"; fail "cmake --install --prefix /opt/gateway failed"; }
diff <(printf '%s\n' "${expected[@]}" | sed 's|^|opt/gateway/|' | sort) <(tree "$other") ||
    fail "the tree under /opt/gateway differs (< expected, > staged)"
if has_symbols "$build/bin/corvad"; then
    has_symbols "$other/opt/gateway/sbin/corvad" || fail "an install without --strip stripped corvad"
fi
echo "install tree as expected"
