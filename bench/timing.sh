# Timing helpers shared by the bench scripts (sourced). One rule for every comparison: each command
# runs several times, the tools alternate (A B, then B A, ...), the output of the previous run is
# synced and removed before each run, and the report gives min/median/max wall time, the median CPU
# time (user + system, all threads) and peak memory.
# That way no tool pays for another's half-flushed output and no tool always runs on a cold cache.
#
#   BENCH_RUNS   runs per command (default 5)
#
#   bench_compare CLEAN_CMD NAME_A CMD_A NAME_B CMD_B [NAME_C CMD_C ...]
#       runs every command BENCH_RUNS times in rotating order; CLEAN_CMD (a shell string) is run
#       before each run to remove earlier output. Prints one line per command and, for two or more,
#       the ratio of each median to the first command's median. The medians are left in
#       BENCH_MEDIAN[NAME], the median CPU seconds in BENCH_CPU[NAME] (on a busy machine the wall
#       times say little, the CPU times still compare) and the peak memory (KiB, largest of the
#       runs) in BENCH_RSS[NAME].
#   bench_once NAME CMD
#       runs CMD once, timed the same way (for set-up steps worth showing).

BENCH_RUNS=${BENCH_RUNS:-5}
declare -gA BENCH_MEDIAN=() BENCH_RSS=() BENCH_CPU=()
[ -x /usr/bin/time ] || { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null; }

_bench_now() { date +%s.%N; }

# _bench_run CMD: runs CMD through /usr/bin/time; prints "SECONDS RSS_KIB CPU_SECONDS".
_bench_run() {
    local rss_file t0 t1
    rss_file=$(mktemp)
    t0=$(_bench_now)
    /usr/bin/time -f '%M %U %S' -o "$rss_file" bash -c "$1" >/dev/null 2>&1 || true
    t1=$(_bench_now)
    read -r rss user sys < <(tail -n 1 "$rss_file")
    printf '%s %s %s\n' "$(echo "$t1 - $t0" | bc -l)" "$rss" "$(echo "${user:-0} + ${sys:-0}" | bc -l)"
    rm -f "$rss_file"
}

# _bench_stats VALUES...: prints "min median max".
_bench_stats() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f\n", v[1], m, v[NR] }'
}

bench_compare() {
    local clean=$1
    shift
    local names=() cmds=()
    while [ $# -ge 2 ]; do
        names+=("$1")
        cmds+=("$2")
        shift 2
    done
    local n=${#names[@]} run k i
    declare -A times=() peak=() cpus=()
    for ((run = 0; run < BENCH_RUNS; run++)); do
        for ((k = 0; k < n; k++)); do
            i=$(((k + run) % n))
            bash -c "$clean" >/dev/null 2>&1 || true
            sync
            read -r secs rss cpu < <(_bench_run "${cmds[$i]}")
            times[$i]="${times[$i]:-} $secs"
            cpus[$i]="${cpus[$i]:-} ${cpu:-0}"
            [ "${rss:-0}" -gt "${peak[$i]:-0}" ] 2>/dev/null && peak[$i]=$rss
        done
    done
    bash -c "$clean" >/dev/null 2>&1 || true
    sync
    printf '  %-28s %9s %9s %9s %9s %11s %8s\n' command min median max "CPU" "peak MiB" ratio
    local first=""
    for ((i = 0; i < n; i++)); do
        # shellcheck disable=SC2086
        read -r lo med hi < <(_bench_stats ${times[$i]})
        # shellcheck disable=SC2086
        read -r _ cpu _ < <(_bench_stats ${cpus[$i]})
        [ -z "$first" ] && first=$med
        BENCH_MEDIAN[${names[$i]}]=$med
        BENCH_CPU[${names[$i]}]=$cpu
        BENCH_RSS[${names[$i]}]=${peak[$i]:-0}
        printf '  %-28s %8.3fs %8.3fs %8.3fs %8.3fs %11.1f %7.2fx\n' "${names[$i]}" "$lo" "$med" \
            "$hi" "$cpu" "$(echo "${peak[$i]:-0} / 1024" | bc -l)" "$(echo "$med / $first" | bc -l)"
    done
}

bench_once() {
    local secs rss cpu
    read -r secs rss cpu < <(_bench_run "$2")
    printf '  %-28s %8.3fs (once) %11.1f MiB\n' "$1" "$secs" "$(echo "${rss:-0} / 1024" | bc -l)"
}
