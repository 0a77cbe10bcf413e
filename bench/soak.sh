#!/usr/bin/env bash
# Soak run: the launcher open for a long time on the main page with music, then with the settings
# page open, sampling resident memory, threads, open handles and CPU once a minute.
# Usage: bench/soak.sh [MINUTES]   (default 30; half on the main page, half on the settings page)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes=${1:-30}
work=$(mktemp -d /tmp/velmora-soak.XXXXXX)
trap 'kill ${launcher:-} ${devserver:-} ${xvfb:-} 2>/dev/null || true' EXIT
"$root/tools/make-demo-install" "$work/demo" >/dev/null
"$root/build/default/tools/devserver/velmora-devserver" --scenario "$work/demo/scenario" --ready "$work/ready.json" \
    --log "$work/devserver.log" >/dev/null 2>&1 &
devserver=$!
for _ in $(seq 100); do [[ -s "$work/ready.json" ]] && break; sleep 0.1; done
field() { grep -o "\"$1\": *[^,}]*" "$work/ready.json" | head -1 | sed -E 's/^[^:]*: *"?([^"]*)"?$/\1/'; }
Xvfb :95 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:95 HOME="$work/home" VELMORA_MASTER_HOST=127.0.0.1 VELMORA_STATUS_PORT=$(field http_port)
export VELMORA_CA_FILE=$(field ca_file) SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
mkdir -p "$HOME"
sleep 1
cd "$work/demo/install"
"$root/build/default/velmora-launcher" &
launcher=$!
sleep 10
win=$(xdotool search --onlyvisible --pid "$launcher" | head -1)
hz=$(getconf CLK_TCK)
printf '%-8s %-14s %10s %8s %8s %10s\n' minute page rss_mib threads fds cpu_pct
last=$(awk '{print $14 + $15}' "/proc/$launcher/stat")
for m in $(seq "$minutes"); do
    page=main
    if (( m > minutes / 2 )); then
        page=settings
        if (( m == minutes / 2 + 1 )); then xdotool mousemove --window "$win" 202 428 click 1; fi
    fi
    sleep 60
    now=$(awk '{print $14 + $15}' "/proc/$launcher/stat")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$launcher/status")
    threads=$(awk '/Threads/ {print $2}' "/proc/$launcher/status")
    fds=$(ls "/proc/$launcher/fd" | wc -l)
    printf '%-8s %-14s %10.1f %8s %8s %10.2f\n' "$m" "$page" "$(echo "$rss/1024" | bc -l)" "$threads" "$fds" \
        "$(echo "($now - $last) / $hz / 60 * 100" | bc -l)"
    last=$now
done
