#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz, clang + libFuzzer + ASan/UBSan) and runs
# every one of them, two at a time, from its seed corpus.
#
#   tools/fuzz-long.sh                  the long run: 10 million executions a target
#   tools/fuzz-long.sh --smoke          about 30 seconds a target (CI)
#   tools/fuzz-long.sh --runs N --seconds S --jobs J [TARGET...]
#
# A target stops at N executions or after S seconds, whichever comes first.
# New inputs go to BUILD/corpus/TARGET (the committed seeds stay as they are),
# findings to BUILD/findings/TARGET. Prints a table of executions, speed,
# coverage and findings; exits non-zero when any target found something.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${D7_FUZZ_BUILD_DIR:-$top/build-fuzz}
runs=10000000
seconds=10800
jobs=2
targets=()

while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) runs=-1 seconds=30 ;;
    --runs) runs=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
    esac
    shift
done

echo "== building the fuzz targets in $build"
cmake -S "$top/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets <"$build/targets.txt"
fi

# Longest input a target is given: the buffer its input is read into.
max_len() {
    case "$1" in
    node_list) echo 45000 ;;      # the 40,960-byte reply buffer and a little more
    node_cache) echo 41000 ;;     # the cache reader's 40,959 bytes and a little more
    game_catalogue) echo 16384 ;;
    recent_state) echo 2100 ;;    # "user.dat" is read to 1,999 bytes
    login_reply) echo 4200 ;;     # the 4,096-byte reply buffer
    public_address) echo 400 ;;   # the 300-byte page buffer
    skin_image) echo 8192 ;;
    *) echo 4096 ;;
    esac
}

run_one() {
    local name=$1 log="$build/logs/$1.log"
    rm -rf "$build/findings/$name" # findings of an earlier run are not this run's
    mkdir -p "$build/corpus/$name" "$build/findings/$name" "$build/logs"
    # Sanitizer reports end the run; leaks count as findings too. A smaller
    # quarantine and no fill of new blocks keep the many small inputs fast.
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=10 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz_$name" -runs="$runs" -max_total_time="$seconds" \
        -max_len="$(max_len "$name")" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name/" \
        "$build/corpus/$name" "$top/tests/fuzz/corpus/$name" >"$log" 2>&1
    echo "$?" >"$build/logs/$name.rc"
}

export -f run_one max_len
export build top runs seconds
mkdir -p "$build/logs"
for name in "${targets[@]}"; do # other targets' figures stay
    rm -f "$build/logs/$name.log" "$build/logs/$name.rc"
done
echo "== fuzzing ${#targets[@]} targets, $jobs at a time (at most ${runs/#-1/unlimited} runs and ${seconds}s each)"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-18s %12s %8s %6s %7s %7s %8s %s\n' target executions exec/s cov features corpus findings result
for name in "${targets[@]}"; do
    log="$build/logs/$name.log"
    rc=$(cat "$build/logs/$name.rc" 2>/dev/null || echo 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+.*(cov|ft):' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    found=$(find "$build/findings/$name" -type f | wc -l)
    result=ok
    if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
        result="FAILED (exit $rc; see $log)"
        status=1
    fi
    printf '%-18s %12s %8s %6s %7s %7s %8s %s\n' "$name" "${execs:-?}" "${speed:-?}" \
        "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$found" "$result"
done
exit $status
