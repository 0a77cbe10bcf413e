#!/usr/bin/env bash
# Time to the first window, idle CPU and resident memory of the launcher under Xvfb, side by side
# with the engine's own Qt launcher from Debian (openmw-launcher), in one run.
# Usage: bench/window.sh [ROUNDS]   (after a build: build/default/velmora-launcher)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=${1:-5}
launcher="$root/build/default/velmora-launcher"
work=$(mktemp -d /tmp/velmora-window-bench.XXXXXX)
trap 'kill ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
"$root/tools/make-demo-install" "$work/demo" >/dev/null
Xvfb :93 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:93
sleep 1
export HOME="$work/home" SDL_AUDIODRIVER=dummy VELMORA_STATUS_PORT=1 VELMORA_MASTER_HOST=127.0.0.1
mkdir -p "$HOME"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
measure() { # name, then the command
    local name=$1; shift
    local start end pid t0 t1 rss
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1
    end=$(date +%s%N)
    sleep 3
    t0=$(ticks "$pid")
    sleep 10
    t1=$(ticks "$pid")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    printf '%-16s window %6.0f ms   idle cpu %5.2f %%   rss %6.1f MiB\n' "$name" \
        "$(( (end - start) / 1000000 ))" "$(echo "($t1 - $t0) / $(getconf CLK_TCK) * 10" | bc -l)" \
        "$(echo "$rss / 1024" | bc -l)"
}

cd "$work/demo/install"
for _ in $(seq "$rounds"); do
    printf '[General]\r\nsound enabled=true\r\n' > launcher.cfg
    measure velmora "$launcher"
    printf '[General]\r\nsound enabled=false\r\n' > launcher.cfg
    measure velmora-muted "$launcher"
    if [[ -x /usr/games/openmw-launcher ]]; then measure openmw-launcher /usr/games/openmw-launcher; fi
done
