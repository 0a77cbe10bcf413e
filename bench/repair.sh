#!/usr/bin/env bash
# What a repair costs on the line: a client of about TOTAL MiB (default 2048) whose archive the
# devserver serves, one damaged file of FILE MiB (default 100) in the player's copy. The launcher
# reads the archive's directory and fetches only that file's entry; the devserver's log gives the
# bytes really sent, compared with the entry's compressed size plus the directory.
#   bench/repair.sh [build dir] [TOTAL MiB] [FILE MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
total=${2:-2048}
file=${3:-100}
bench=$(realpath "$build/bench/velmora-bench")
devserver=$(realpath "$build/tools/devserver/velmora-devserver")
for tool in jq minisign python3 curl; do
    command -v "$tool" >/dev/null || { echo "repair.sh: $tool is missing" >&2; exit 1; }
done
[[ -x $bench && -x $devserver ]] || { echo "repair.sh: build velmora-bench and velmora-devserver first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-repair-bench.XXXXXX")
server=
cleanup() {
    if [[ -n $server ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
client="$work/scenario/client/tes3mp"
mkdir -p "$client/DataFiles" "$work/player"
echo "repair.sh: writing a client of about $total MiB"
# Half the bytes incompressible, half text-like (deflate takes a quarter off), as game data is.
text_like() { # MiB -> that many bytes of base64 text on stdout
    head -c $(($1 * 1024 * 768)) /dev/urandom | base64 -w 0
}
text_like "$file" >"$client/DataFiles/Target.bsa"
rest=$((total - file))
i=0
while ((rest > 0)); do
    mib=$((rest < 64 ? rest : 64))
    if ((i % 2)); then
        head -c $((mib * 1024 * 1024)) /dev/urandom >"$client/DataFiles/part$i.bsa"
    else
        text_like "$mib" >"$client/DataFiles/part$i.bsa"
    fi
    rest=$((rest - mib))
    i=$((i + 1))
done
minisign -G -W -f -p "$work/key.pub" -s "$work/key.sec" >/dev/null
"$devserver" --scenario "$work/scenario" --ready "$work/ready.json" --log "$work/requests.log" \
    --sent-log "$work/sent.log" --sign-key "$work/key.sec" 2>/dev/null &
server=$!
for _ in $(seq 100); do [[ -f $work/ready.json ]] && break; sleep 0.1; done
[[ -f $work/ready.json ]] || { echo "repair.sh: devserver did not start" >&2; exit 1; }
port=$(jq -r .https_port "$work/ready.json")
export VELMORA_CA_FILE=$(jq -r .ca_file "$work/ready.json")
export VELMORA_UPDATE_PUBLIC_KEY=$(tail -n 1 "$work/key.pub")
unset VELMORA_TRUSTED_DOWNLOAD_HOSTS

echo "repair.sh: the devserver packs the archive"
curl -s -o /dev/null --cacert "$VELMORA_CA_FILE" -r 0-0 "https://127.0.0.1:$port/client/tes3mp-client.zip"
archive="$work/scenario/.built/tes3mp-client.zip"
cp -r "$work/scenario/client/tes3mp" "$work/player/"
printf 'X' | dd of="$work/player/tes3mp/DataFiles/Target.bsa" bs=1 seek=$((file * 1024 * 512)) conv=notrunc status=none
: >"$work/sent.log"

"$bench" repair "127.0.0.1:$port" "$work/player"
sent=$(awk '$2 == "SENT" && $3 == "/client/tes3mp-client.zip" { split($4, b, "="); s += b[2] } END { print s + 0 }' "$work/sent.log")
read -r compressed directory size < <(python3 - "$archive" <<'PY'
import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
info = z.getinfo("tes3mp/DataFiles/Target.bsa")
end = os.path.getsize(sys.argv[1])
with open(sys.argv[1], "rb") as f:
    f.seek(max(0, end - 65536 - 22)); tail = f.read()
i = tail.rfind(b"PK\x05\x06")
directory = int.from_bytes(tail[i + 12:i + 16], "little")
print(info.compress_size, directory, end)
PY
)
echo
echo "archive: $((size / 1048576)) MiB; damaged file: $file MiB, its entry $compressed bytes compressed; directory $directory bytes"
echo "bytes sent for the repair: $sent"
python3 -c "print('ratio sent / (entry compressed + directory): %.4f (goal: at most 1.1)' % ($sent / ($compressed + $directory)))"
