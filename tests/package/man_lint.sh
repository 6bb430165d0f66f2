#!/bin/bash
# Every manual page of DIR passes mandoc's lint at warning level and groff's
# warnings, so `man` shows it as written.
set -uo pipefail
dir=$1
status=0
for tool in mandoc groff; do
    command -v $tool >/dev/null || { echo "man_lint: $tool is missing (tools/install_deps.sh)"; exit 1; }
done
pages=("$dir"/*.[1-8])
[ -e "${pages[0]}" ] || { echo "man_lint: no pages in $dir"; exit 1; }
for page in "${pages[@]}"; do
    out=$(mandoc -Tlint -Wwarning "$page" 2>&1) || { echo "$out"; status=1; }
    out=$(groff -ww -z -mandoc "$page" 2>&1)
    if [ -n "$out" ]; then
        echo "$out"
        status=1
    fi
    echo "checked $(basename "$page")"
done
exit $status
