#!/bin/bash
# Runs fuzz targets (tests/fuzz/NAME.cpp) with libFuzzer, built by the fuzz
# preset (clang, AddressSanitizer and UndefinedBehaviorSanitizer).
#
#   tools/fuzz.sh TARGET [SECONDS]     one target, 600 seconds by default
#   tools/fuzz.sh all [SECONDS] [JOBS] every target, JOBS at once (default: the
#                                      number of processors), 5 seconds each
#   tools/fuzz.sh list                 the target names
#
# The run starts from the seed corpus tests/fuzz/corpus/TARGET and keeps what
# it finds in build/fuzz/work/TARGET/corpus (the seeds stay as they are); a
# crash, leak, time-out or sanitizer report leaves its input in
# build/fuzz/work/TARGET/ and makes the run fail.  Each run ends with one
# summary line: executions, executions per second, coverage and features.
# As root the run gets a private mount namespace with its own /tmp, so what
# the file-command targets create there goes away with it.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[ $# -ge 1 ] || usage

targets() { ls tests/fuzz/*.cpp | xargs -n1 basename | sed 's/\.cpp$//' | grep -v '^replay_main$'; }

dict_of() {
    case $1 in
        corvad_config_file) echo tests/fuzz/dict/config.dict ;;
        corvad_*) echo tests/fuzz/dict/ftp.dict ;;
        tessard_*) echo tests/fuzz/dict/at.dict ;;
        linectl_*) echo tests/fuzz/dict/linectl.dict ;;
    esac
}

build() {
    [ -f build/fuzz/build.ninja ] || cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "${GW_FUZZ_BUILD_JOBS:-8}" "$@" | { grep -E "error|FAILED" || true; }
}

# run_one TARGET SECONDS: prints the summary line; fails when the run found something.
run_one() {
    local t=$1 secs=$2
    local work=$src/build/fuzz/work/$t
    mkdir -p "$work/corpus"
    # The file-command targets work as an unprivileged user; the folder takes
    # what they leave when a crash ends them.
    chmod 0777 "$work"
    local log=$work/last.log
    local max_len=4096
    case $t in
        tessard_request_record) max_len=8192 ;;  # a whole record and the card's answer
        corvad_control_reader) max_len=16384 ;;  # past the longest command line
    esac
    local args=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=$max_len
                -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/"
                -dict="$src/$(dict_of "$t")" "$work/corpus" "$src/tests/fuzz/corpus/$t")
    local status=0
    if [ "$(id -u)" = 0 ] && [ -z "${GW_FUZZ_NO_NAMESPACE:-}" ] && [[ ! $work =~ ^/tmp(/|$) ]]; then
        unshare --mount --propagation private sh -c 'mount -t tmpfs gwfuzz /tmp && exec "$@"' fuzz \
            "$src/build/fuzz/fuzz/fuzz_$t" "${args[@]}" >"$log" 2>&1 || status=$?
    else
        "$src/build/fuzz/fuzz/fuzz_$t" "${args[@]}" >"$log" 2>&1 || status=$?
    fi
    local execs speed cov ft
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    if [ "$status" = 0 ]; then
        printf '%-28s clean  %8ss %12s execs %8s/s  cov %6s  ft %6s\n' "$t" "$secs" "${execs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}"
    else
        printf '%-28s FAILED (status %s) after %s execs; log: %s\n' "$t" "$status" "${execs:-?}" "$log"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)|Test unit written|^artifact_prefix' "$log" | head -8 | sed 's/^/    /'
        return 1
    fi
}

case $1 in
    list) targets ;;
    all)
        secs=${2:-5}
        jobs=${3:-$(nproc)}
        build
        failed=0
        export -f run_one dict_of
        export src
        targets | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$secs" || failed=1
        exit $failed
        ;;
    *)
        t=$1
        [ -f "tests/fuzz/$t.cpp" ] || { echo "fuzz.sh: no target $t (tools/fuzz.sh list)" >&2; exit 2; }
        build --target "fuzz_$t"
        run_one "$t" "${2:-600}"
        ;;
esac
