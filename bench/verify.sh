#!/usr/bin/env bash
# Client check speed: the launcher's verify (every listed file hashed with SHA-256 by one worker per
# core) against sha256sum over the same files on both cores (xargs -P2), side by side. The files stay
# in the page cache between runs, so both measure hashing, not the disk.
#   bench/verify.sh [build dir] [MiB in all] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
mib=${2:-1024}
runs=${3:-5}
bench=$(realpath "$build/bench/velmora-bench")
maker=$(realpath "$build/tools/make-manifest/velmora-manifest")
for tool in hyperfine jq sha256sum xargs; do
    command -v "$tool" >/dev/null || { echo "verify.sh: $tool is missing" >&2; exit 1; }
done
[[ -x $bench && -x $maker ]] || { echo "verify.sh: build velmora-bench and velmora-manifest first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
client="$work/tes3mp"
# A client's shape: a few large archives, many middle-sized and small files.
echo "verify.sh: writing about $mib MiB"
left=$((mib * 1024))
i=0
while ((left > 0)); do
    case $((i % 10)) in
        0) kib=32768 ;;
        1 | 2 | 3) kib=2048 ;;
        *) kib=64 ;;
    esac
    ((kib > left)) && kib=$left
    dir="$client/Data$((i % 16))"
    mkdir -p "$dir"
    head -c $((kib * 1024)) /dev/urandom >"$dir/file$i.bin"
    left=$((left - kib))
    i=$((i + 1))
done
"$maker" --client "$client" --archive client/tes3mp-client.zip >"$work/manifest.json"
echo "verify.sh: $i files, $(du -sm "$client" | cut -f1) MiB"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/verify.json" \
    -n velmora "'$bench' verify '$work/manifest.json' '$work'" \
    -n "sha256sum -P2" "cd '$work' && find tes3mp -type f -print0 | xargs -0 -P2 -n 16 sha256sum >/dev/null"

jq -r '.results as $r | "speed ratio velmora/sha256sum: \(($r[1].median / $r[0].median) * 1000 | round / 1000) (medians \($r[0].median * 1000 | round) ms vs \($r[1].median * 1000 | round) ms; >= 1 is faster)"' "$work/verify.json"
echo "cores: $(nproc)"
