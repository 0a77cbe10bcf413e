#!/usr/bin/env bash
# Memory of the catalogue pages' pictures: velmora-bench catalogue-memory scrolls the online mods
# page through a catalogue of CARDS entries whose pictures the devserver serves over HTTPS on
# loopback (one PNG of SIZE x SIZE pixels, a gradient of a few kilobytes, under a query per card
# so each card fetches its own), and again with no pictures: the floor. Prints both peaks, the
# peak over the floor, and the memory left once the settings page was closed.
#   BUILD=build/default CARDS=200 SIZE=2048 bench/pictures.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build/default}
cards=${CARDS:-200}
size=${SIZE:-2048}
bench=$root/$build/bench/velmora-bench
devserver=$root/$build/tools/devserver/velmora-devserver
for tool in jq convert; do
    command -v "$tool" >/dev/null || { echo "pictures.sh: $tool is missing" >&2; exit 1; }
done
[[ -x $bench && -x $devserver ]] || { echo "pictures.sh: build first ($bench, $devserver)" >&2; exit 1; }

tmp=$(mktemp -d)
server=""
cleanup() {
    if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/scenario/files/img"
convert -size "${size}x${size}" 'gradient:#203060-#80a0e0' -depth 8 -strip "$tmp/scenario/files/img/card.png"
"$devserver" --scenario "$tmp/scenario" --ready "$tmp/ready.json" --log "$tmp/requests.log" 2>/dev/null &
server=$!
for _ in $(seq 100); do [[ -f $tmp/ready.json ]] && break; sleep 0.1; done
[[ -f $tmp/ready.json ]] || { echo "pictures.sh: devserver did not start" >&2; exit 1; }

export VELMORA_SITE_BASE_URL
VELMORA_SITE_BASE_URL=$(jq -r .https_base "$tmp/ready.json")
export VELMORA_CA_FILE
VELMORA_CA_FILE=$(jq -r .ca_file "$tmp/ready.json")
# The site itself is the only host pictures may come from here.
export VELMORA_TRUSTED_DOWNLOAD_HOSTS=updates.invalid

echo "== $cards cards, one ${size}x${size} PNG of $(stat -c %s "$tmp/scenario/files/img/card.png") bytes each"
"$bench" catalogue-memory --no-pictures "$cards" | tee "$tmp/floor.txt"
"$bench" catalogue-memory "$cards" | tee "$tmp/pictures.txt"
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
floor=$(value peak_rss_kib "$tmp/floor.txt")
peak=$(value peak_rss_kib "$tmp/pictures.txt")
closed=$(value closed_rss_kib "$tmp/pictures.txt")
floor_closed=$(value closed_rss_kib "$tmp/floor.txt")
echo "picture requests served: $(grep -c 'GET /img/card.png' "$tmp/requests.log" || true)"
awk -v f="$floor" -v p="$peak" -v c="$closed" -v fc="$floor_closed" 'BEGIN {
    printf "peak without pictures %.1f MiB, with pictures %.1f MiB: %.1f MiB over the floor\n", f / 1024, p / 1024, (p - f) / 1024
    printf "after the settings page closed: %.1f MiB over the floor run at the same point\n", (c - fc) / 1024
}'
