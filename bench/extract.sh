#!/usr/bin/env bash
# Extraction speed and memory of the launcher against unzip, side by side on one archive of about
# 256 MiB in about 2,000 files (incompressible, text-like and highly repetitive content, so the
# archive holds both stored and deflated entries). Two cases: into an empty folder, and over the
# files of a previous run (what a patch does to an installed client). A limit row shows how close
# extraction comes to this machine's floor: the same entries inflated on all cores with nothing
# written (velmora-bench inflate-limit).
#   bench/extract.sh [velmora-bench binary] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build/default/bench/velmora-bench}
runs=${2:-5}
for tool in zip unzip hyperfine jq /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "extract.sh: $tool is missing" >&2; exit 1; }
done
[[ -x $bench ]] || { echo "extract.sh: build $bench first (cmake --build --preset default)" >&2; exit 1; }
bench=$(realpath "$bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
archive="$work/bench.zip"

# Sizes repeat every 20 files: one of 1280 KiB, four of 256 KiB, fifteen of 24 KiB (~260 MiB in all).
echo "extract.sh: writing 2000 files"
for ((i = 0; i < 2000; i++)); do
    dir="$tree/data$((i % 40))/part$((i % 3))"
    mkdir -p "$dir"
    case $((i % 20)) in
        0) kib=1280 ;;
        1 | 2 | 3 | 4) kib=256 ;;
        *) kib=24 ;;
    esac
    bytes=$((kib * 1024))
    case $((i % 7)) in
        0 | 1 | 2) head -c "$bytes" /dev/urandom >"$dir/file$i.bin" ;;
        # four bits of entropy per byte: deflate halves it, like textures and meshes
        3 | 4 | 5) head -c "$bytes" /dev/urandom | tr '\000-\377' 'a-pa-pa-pa-pa-pa-pa-pa-pa-pa-pa-pa-pa-pa-pa-pa-p' \
            >"$dir/file$i.txt" ;;
        6) seq -f "record %g of a plugin table" 1 100000000 | head -c "$bytes" >"$dir/file$i.esp" || true ;;
    esac
done
(cd "$tree" && zip -q -r "$archive" .)
echo "extract.sh: archive $(du -m "$archive" | cut -f1) MiB, $(du -sm "$tree" | cut -f1) MiB unpacked, $(zipinfo -1 "$archive" | wc -l) entries"
rm -rf "$tree"

out_v="$work/out-velmora"
out_u="$work/out-unzip"

ratio() { # json file -> "ratio of medians (mean ratio)"
    jq -r '.results as $r | "\(($r[0].median / $r[1].median) * 1000 | round / 1000) (medians \($r[0].median * 1000 | round) ms vs \($r[1].median * 1000 | round) ms; means \($r[0].mean * 1000 | round) ms vs \($r[1].mean * 1000 | round) ms)"' "$1"
}

echo "extract.sh: into an empty folder"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/fresh.json" \
    --prepare "rm -rf '$out_v' '$out_u'" \
    -n velmora "'$bench' extract '$archive' '$out_v'" \
    -n unzip "unzip -o -q '$archive' -d '$out_u'"

echo "extract.sh: over the files of a previous run"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/over.json" \
    -n velmora "'$bench' extract '$archive' '$out_v'" \
    -n unzip "unzip -o -q '$archive' -d '$out_u'"

echo "extract.sh: against the limit (inflating on all cores, no files written)"
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/limit.json" \
    --prepare "rm -rf '$out_v'" \
    -n velmora "'$bench' extract '$archive' '$out_v'" \
    -n inflate-limit "'$bench' inflate-limit '$archive'"

peak() { # command... -> peak resident memory in MiB
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}
rm -rf "$out_v" "$out_u"
mem_v=$(peak "$bench" extract "$archive" "$out_v")
mem_u=$(peak unzip -o -q "$archive" -d "$out_u")
if ! diff -r -q "$out_v" "$out_u" >/dev/null; then
    echo "extract.sh: the two trees differ" >&2
    exit 1
fi

echo
echo "wall-time ratio velmora/unzip, empty folder:  $(ratio "$work/fresh.json")"
echo "wall-time ratio velmora/unzip, over old files: $(ratio "$work/over.json")"
echo "wall-time ratio velmora/limit, empty folder:  $(ratio "$work/limit.json")   (goal <= 1.5)"
echo "peak memory: velmora ${mem_v} MiB, unzip ${mem_u} MiB"
echo "cores: $(nproc)"
