#!/bin/sh
# check.sh CXX SOURCE_DIR FILE: compiles FILE (syntax only) and holds the
# outcome against what its first line says.
set -u
cxx=$1 src=$2 file=$3
first=$(head -n 1 "$file")
out=$("$cxx" -std=c++20 -fsyntax-only -I"$src" "$file" 2>&1)
status=$?
case $first in
"// must build"*)
    [ "$status" -eq 0 ] && exit 0
    printf '%s\n%s: does not build\n' "$out" "$file"
    exit 1 ;;
"// must not build: "*)
    marker=${first#// must not build: }
    if [ "$status" -eq 0 ]; then
        echo "$file: builds, but must not"
        exit 1
    fi
    case $out in
    *"$marker"*) exit 0 ;;
    esac
    printf '%s\n%s: refused, but the message does not name %s\n' "$out" "$file" "$marker"
    exit 1 ;;
esac
echo "$file: the first line says neither 'must build' nor 'must not build: WORD'"
exit 1
