#!/usr/bin/env bash
# Where the launcher's start-up, idle CPU and memory go, in measures that a loaded machine does not
# blur: instructions and CPU time from the process start to the first frame, wake-ups and CPU time
# per thread while idle, resident memory per mapping. The floor (velmora-bare-window) is measured
# the same way. bench/window.sh gives the wall-clock figures.
#   start    CPU time of all threads (task-clock) until the first frame is shown and the window
#            closed again
#            (VELMORA_EXIT_AFTER_FIRST_FRAME, --exit-after-first-frame)
#   idle     per thread over IDLE seconds on the main page with music: CPU ms and times it ran
#   memory   resident KiB per mapping at the end of that time (the largest ones)
# Usage: bench/profile.sh [ROUNDS] [IDLE_SECONDS]   (needs perf; after a build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=${1:-3}
idle=${2:-10}
launcher="${VELMORA_LAUNCHER:-$root/build/default/velmora-launcher}"
bare="$root/build/default/bench/velmora-bare-window"
# shellcheck source=lib/xvfb-demo
. "$root/bench/lib/xvfb-demo"
bench_xvfb_demo velmora-profile
cd "$work/demo/install"
sound() { printf '[General]\r\nsound enabled=%s\r\n' "$1" >launcher.cfg; }

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

start_row() { # name, then the command
    local name=$1; shift
    local ms=()
    for _ in $(seq "$rounds"); do
        perf stat -x, -e task-clock -o "$work/stat" -- "$@" >/dev/null 2>&1
        ms+=("$(awk -F, '$3 ~ /^task-clock/ {print $1}' "$work/stat")")
    done
    printf '%-16s task-clock %7.1f ms\n' "$name" "$(printf '%s\n' "${ms[@]}" | median)"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)   rounds: $rounds"
echo "== start-up to the first frame and exit (medians)"
sound true
VELMORA_EXIT_AFTER_FIRST_FRAME=1 start_row velmora "$launcher"
sound false
VELMORA_EXIT_AFTER_FIRST_FRAME=1 start_row velmora-muted "$launcher"
[[ -x "$bare" ]] && start_row bare-gl-window "$bare" --exit-after-first-frame

# Per thread: name, CPU ms and the number of times it was run over the idle time.
idle_profile() { # name, then the command
    local name=$1; shift
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 4
    for t in /proc/"$pid"/task/*; do echo "$(basename "$t") $(cat "$t/comm" | tr ' ' _) $(cat "$t/schedstat")"; done \
        >"$work/t0"
    sleep "$idle"
    for t in /proc/"$pid"/task/*; do echo "$(basename "$t") $(cat "$t/comm" | tr ' ' _) $(cat "$t/schedstat")"; done \
        >"$work/t1"
    echo "== idle: $name, $idle s (per thread: CPU ms, runs per second)"
    awk -v idle="$idle" 'NR == FNR {ns[$1] = $3; runs[$1] = $5; next}
        {d = $3 - ns[$1]; r = $5 - runs[$1]; tns += d; tr += r
         printf "  %-7s %-16s %8.2f ms %8.1f /s\n", $1, $2, d / 1e6, r / idle}
        END {printf "  total %25.2f ms %8.1f /s   = %.3f %% of a core\n", tns / 1e6, tr / idle, tns / (idle * 1e7)}' \
        "$work/t0" "$work/t1"
    echo "== memory: $name ($(awk '/^Rss/ {print $2}' /proc/"$pid"/smaps_rollup) KiB resident; largest mappings, KiB)"
    awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anon]")} /^Rss:/ {rss[name] += $2}
         END {for (n in rss) if (rss[n] > 0) printf "%8d %s\n", rss[n], n}' /proc/"$pid"/smaps | sort -rn | head -14
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
sound true
idle_profile velmora "$launcher"
sound false
idle_profile velmora-muted "$launcher"
[[ -x "$bare" ]] && idle_profile bare-gl-window "$bare"
