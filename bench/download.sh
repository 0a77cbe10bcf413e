#!/usr/bin/env bash
# Download speed and memory: velmora-bench download against curl -o for one large file served over
# HTTPS by the devserver on loopback. The two run side by side in one go, interleaved round by
# round (alternating which goes first) so that the load of a shared machine hits both alike; each
# run is measured with /usr/bin/time -v. Both trust the same authorities: the system bundle plus
# the devserver's CA. Prints medians, the wall-time ratio ours/curl and the peak memory of each.
#   BUILD=build/default SIZE_MIB=512 RUNS=7 bench/download.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build/default}
size_mib=${SIZE_MIB:-512}
runs=${RUNS:-7}
bench=$root/$build/bench/velmora-bench
devserver=$root/$build/tools/devserver/velmora-devserver
for tool in jq curl /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "download.sh: $tool is missing" >&2; exit 1; }
done
[[ -x $bench && -x $devserver ]] || { echo "download.sh: build first ($bench, $devserver)" >&2; exit 1; }

tmp=$(mktemp -d)
server=""
cleanup() {
    if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/scenario/files"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$tmp/scenario/files/big.bin"
"$devserver" --scenario "$tmp/scenario" --ready "$tmp/ready.json" --log "$tmp/requests.log" 2>/dev/null &
server=$!
for _ in $(seq 100); do [[ -f $tmp/ready.json ]] && break; sleep 0.1; done
[[ -f $tmp/ready.json ]] || { echo "download.sh: devserver did not start" >&2; exit 1; }

url=$(jq -r .https_base "$tmp/ready.json")/big.bin
ca=$(jq -r .ca_file "$tmp/ready.json")
export VELMORA_CA_FILE=$ca
system_bundle=$(curl-config --ca 2>/dev/null || echo /etc/ssl/certs/ca-certificates.crt)
cat "$system_bundle" "$ca" >"$tmp/trusted.pem"

# One measured run: prints "seconds peak-KiB".
measure() {
    local out=$1
    shift
    rm -f "$out"
    /usr/bin/time -v "$@" 2>"$tmp/time.txt" >/dev/null || { cat "$tmp/time.txt" >&2; exit 1; }
    awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
                /Maximum resident set size/ { kib = $2 }
                END { printf "%.3f %d\n", s, kib }' "$tmp/time.txt"
}
ours() { measure "$tmp/ours.bin" "$bench" download "$url" "$tmp/ours.bin"; }
theirs() { measure "$tmp/curl.bin" curl -sS --cacert "$tmp/trusted.pem" -o "$tmp/curl.bin" "$url"; }

echo "== ${size_mib} MiB over HTTPS from $url, $runs rounds (plus one warm-up)"
ours >/dev/null
theirs >/dev/null
: >"$tmp/ours.txt"
: >"$tmp/curl.txt"
for round in $(seq "$runs"); do
    if ((round % 2)); then
        ours >>"$tmp/ours.txt"
        theirs >>"$tmp/curl.txt"
    else
        theirs >>"$tmp/curl.txt"
        ours >>"$tmp/ours.txt"
    fi
    printf 'round %d: velmora-bench %s s, curl %s s\n' "$round" "$(tail -1 "$tmp/ours.txt" | cut -d' ' -f1)" \
        "$(tail -1 "$tmp/curl.txt" | cut -d' ' -f1)"
done
cmp -s "$tmp/scenario/files/big.bin" "$tmp/ours.bin" || { echo "download.sh: our copy differs" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ours_s=$(cut -d' ' -f1 "$tmp/ours.txt" | median)
curl_s=$(cut -d' ' -f1 "$tmp/curl.txt" | median)
ours_kib=$(cut -d' ' -f2 "$tmp/ours.txt" | sort -n | tail -1)
curl_kib=$(cut -d' ' -f2 "$tmp/curl.txt" | sort -n | tail -1)
awk -v o="$ours_s" -v c="$curl_s" -v ok="$ours_kib" -v ck="$curl_kib" -v mib="$size_mib" 'BEGIN {
    printf "velmora-bench: median %.3f s (%.0f MiB/s), peak %.1f MiB\n", o, mib / o, ok / 1024
    printf "curl:          median %.3f s (%.0f MiB/s), peak %.1f MiB\n", c, mib / c, ck / 1024
    printf "ratio ours/curl (median wall time): %.3f\n", o / c
}'
