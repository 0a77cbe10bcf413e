#!/usr/bin/env bash
# Start-up time, idle CPU and resident memory of the launcher under Xvfb, side by side with the
# engine's own Qt launcher from Debian (openmw-launcher), in one run.
#   mapped   ms from the process start to its first top-level window being mapped
#   painted  ms to the first drawing into that window that shows pixels (a GL swap counts)
#   cpu      share of one core used by all threads over IDLE seconds on the page it opened on
#            (the main page with music for "velmora"), from the kernel's per-thread run times
#   rss      resident memory at the end of that time
# velmora-window-watch (a DAMAGE-extension watcher, built when libxdamage-dev is installed by
# scripts/setup --all) starts each program and reports both moments, the same way for either.
# velmora-bare-window is the floor: a window made the launcher's way (GLFW, OpenGL 2.1 context, same
# size and hints) that draws one textured rectangle and idles. No launcher that draws through OpenGL
# goes below its rows.
# Usage: bench/window.sh [ROUNDS] [IDLE_SECONDS]   (after a build: build/default/velmora-launcher)
# VELMORA_LAUNCHER=path measures another build of the launcher; VELMORA_BASELINE=path also measures
# an earlier build (with music) in the same rounds, for before/after ratios from one run. The build
# players get (scripts/build-linux: build/Velmora_Launcher.AppImage, static) gets a row of its own
# when it is there (VELMORA_SHIPPED=path for another one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=${1:-5}
idle=${2:-10}
launcher="${VELMORA_LAUNCHER:-$root/build/default/velmora-launcher}"
shipped="${VELMORA_SHIPPED:-$root/build/Velmora_Launcher.AppImage}"
watch="$root/build/default/bench/velmora-window-watch"
bare="$root/build/default/bench/velmora-bare-window"
[[ -x "$watch" ]] || { echo "window.sh: $watch is missing (scripts/setup --all, then build)" >&2; exit 1; }
# shellcheck source=lib/xvfb-demo
. "$root/bench/lib/xvfb-demo"
bench_xvfb_demo velmora-window-bench

# Nanoseconds run by every live thread of a process (threads that started meanwhile count whole).
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }

results="$work/results"
measure() { # name, then the command
    local name=$1; shift
    local out pid mapped painted t0 t1 rss
    out=$("$watch" --timeout 60 -- "$@")
    read -r pid mapped painted <<<"$out"
    sleep 3
    t0=$(run_ns "$pid")
    sleep "$idle"
    t1=$(run_ns "$pid")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    local cpu
    cpu=$(echo "($t1 - $t0) / ($idle * 10000000)" | bc -l)
    printf '%-16s mapped %7.0f ms   painted %7.0f ms   cpu %6.3f %%   rss %6.1f MiB\n' "$name" "$mapped" \
        "$painted" "$cpu" "$(echo "$rss / 1024" | bc -l)"
    echo "$name $mapped $painted $cpu $rss" >>"$results"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)   rounds: $rounds   idle: ${idle} s"
cd "$work/demo/install"
for _ in $(seq "$rounds"); do
    printf '[General]\r\nsound enabled=true\r\n' >launcher.cfg
    measure velmora "$launcher"
    if [[ -n "${VELMORA_BASELINE:-}" ]]; then measure baseline "$VELMORA_BASELINE"; fi
    if [[ -x "$shipped" ]]; then measure velmora-shipped "$shipped"; fi
    printf '[General]\r\nsound enabled=false\r\n' >launcher.cfg
    measure velmora-muted "$launcher"
    if [[ -x "$bare" ]]; then measure bare-gl-window "$bare"; fi
    if [[ -x /usr/games/openmw-launcher ]]; then measure openmw-launcher /usr/games/openmw-launcher; fi
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

median() { # name, column
    awk -v n="$1" -v c="$2" '$1 == n {print $c}' "$results" | sort -g |
        awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
                               else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
echo
printf '%-16s %10s %10s %10s %10s\n' median mapped_ms painted_ms cpu_pct rss_mib
for name in velmora velmora-shipped velmora-muted baseline bare-gl-window openmw-launcher; do
    grep -q "^$name " "$results" || continue
    printf '%-16s %10.0f %10.0f %10.3f %10.1f\n' "$name" "$(median "$name" 2)" "$(median "$name" 3)" \
        "$(median "$name" 4)" "$(echo "$(median "$name" 5) / 1024" | bc -l)"
done
if grep -q '^openmw-launcher ' "$results"; then
    q_mapped=$(median openmw-launcher 2)
    q_rss=$(median openmw-launcher 5)
    echo
    printf 'velmora painted / openmw-launcher mapped: %.2f   (goal <= 0.50)\n' \
        "$(echo "$(median velmora 3) / $q_mapped" | bc -l)"
    printf 'velmora rss / openmw-launcher rss:        %.2f   (goal <= 0.90)\n' \
        "$(echo "$(median velmora 5) / $q_rss" | bc -l)"
    if grep -q '^bare-gl-window ' "$results"; then
        printf 'floor: bare GL window painted / openmw-launcher mapped: %.2f   rss: %.2f\n' \
            "$(echo "$(median bare-gl-window 3) / $q_mapped" | bc -l)" \
            "$(echo "$(median bare-gl-window 5) / $q_rss" | bc -l)"
    fi
fi
if grep -q '^bare-gl-window ' "$results"; then
    printf 'velmora / floor (bare GL window): painted %.2f (goal <= 1.2)   rss %.2f (goal <= 1.2)\n' \
        "$(echo "$(median velmora 3) / $(median bare-gl-window 3)" | bc -l)" \
        "$(echo "$(median velmora 5) / $(median bare-gl-window 5)" | bc -l)"
    if grep -q '^velmora-shipped ' "$results"; then
        printf 'velmora-shipped / floor:          painted %.2f (goal <= 1.2)   rss %.2f (goal <= 1.2)\n' \
            "$(echo "$(median velmora-shipped 3) / $(median bare-gl-window 3)" | bc -l)" \
            "$(echo "$(median velmora-shipped 5) / $(median bare-gl-window 5)" | bc -l)"
    fi
fi
printf 'velmora idle cpu with music:              %.3f %% (goal <= 0.25)\n' "$(median velmora 4)"
if grep -q '^baseline ' "$results"; then
    printf 'velmora / baseline: painted %.2f   rss %.2f   cpu %.2f\n' \
        "$(echo "$(median velmora 3) / $(median baseline 3)" | bc -l)" \
        "$(echo "$(median velmora 5) / $(median baseline 5)" | bc -l)" \
        "$(echo "$(median velmora 4) / $(median baseline 4)" | bc -l)"
fi
