#!/usr/bin/env bash
# Peak memory of the answers built to cost it: each body once on its own (the floor) and once per
# way of reading it, under /usr/bin/time -v; the difference is what reading costs.
#   bench/status_json.sh [build dir] [--unbounded MIB]
# --unbounded also parses a nesting body of MIB MiB without limits, as before the scan (it takes
# about 84 bytes per byte: keep MIB small on a shared machine).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
bench=$(realpath "$build/bench/velmora-bench")
[[ -x $bench ]] || { echo "status_json.sh: build velmora-bench first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "status_json.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

said=$(mktemp)
trap 'rm -f "$said"' EXIT
run() {
    local out
    out=$( { /usr/bin/time -v "$bench" status-json "$@" >"$said"; } 2>&1 )
    printf '%-28s %9d KiB peak   %s\n' "$*" "$(awk -F': ' '/Maximum resident set size/ {print $2}' <<<"$out")" \
        "$(cut -c1-110 "$said")"
}

for body in "nesting 64" "numbers 60" "string 60"; do
    for mode in body status default; do
        run $body $mode
    done
done
if [[ ${2:-} == --unbounded ]]; then
    for mode in body unbounded; do run nesting "${3:-8}" $mode; done
    for mode in body unbounded; do run numbers 60 $mode; done
fi
