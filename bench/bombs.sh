#!/bin/sh
# Time and peak memory of the converter on each kind of small file that
# claims a large picture or long work (bench/bombs.py writes them), for one
# or more builds of quorrel-convert: bench/bombs.sh WORKDIR CONVERT...
# The SpeedPacker files come from bench_write_bombs of the bench build
# (BOMBS_WRITER names another; without it those rows are left out).
# Each run is limited to 6 GB of address space and 200 s.
set -eu
work=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
python3 "$here/bombs.py" "$work/bombs" >/dev/null
b=$work/bombs
writer=${BOMBS_WRITER:-$here/../build/bench/bench/bench_write_bombs}
[ -x "$writer" ] && "$writer" "$b" >/dev/null
for i in 1 2 3 4; do cp "$b/page-16000.img" "$b/gate-$i.img"; done

run() {  # label, convert, arguments...
    label=$1
    convert=$2
    shift 2
    out=$work/out
    rm -rf "$out"
    mkdir -p "$out"
    status=0
    dir="-d $out"
    [ "$1" = --info ] && dir=
    ( ulimit -v 6000000; cd "$out" && /usr/bin/time -f "%e %M" -o "$work/time" timeout 200 "$convert" -q $dir "$@" \
        >"$work/stdout" 2>"$work/stderr" ) || status=$?
    set -- $(tail -n 1 "$work/time")
    note=$(grep -v '^Command\|^ *$' "$work/stderr" | head -n 1 | sed "s|$b/||g; s|$work/||g" | sed 's/|/\\|/g' | cut -c1-70)
    printf '| %s | %s s | %s MB | %s | %s |\n' "$label" "$1" "$(($2 / 1024))" "$status" "$note"
}

for convert in "$@"; do
    echo "$convert"
    echo
    echo "| case | time | peak memory | exit | stderr |"
    echo "|---|---:|---:|---:|---|"
    run "IMG 1,276 B, 16000 x 16000: PNG" "$convert" "$b/page-16000.img"
    run "IMG 1,276 B, 16000 x 16000: --smallest" "$convert" --smallest "$b/page-16000.img"
    run "IMG 1,276 B, 16000 x 16000: --info" "$convert" --info "$b/page-16000.img"
    run "IMG 17,749 B, 65535 x 65535: --info" "$convert" --info "$b/page-65535.img"
    run "IMG 17,749 B, 65535 x 65535: PNG" "$convert" "$b/page-65535.img"
    run "4 x IMG 1,276 B, -j 4 --memory 1G" "$convert" -j 4 --memory 1G "$b"/gate-1.img "$b"/gate-2.img \
        "$b"/gate-3.img "$b"/gate-4.img
    run "IFF VDAT 5,048 B, 16000 x 16000: PNG" "$convert" "$b/vdat-16000.iff"
    run "IFF 1024 x 1024, ranges of 17 and 19 ms: --animate" "$convert" --animate "$b/cycling-1024.iff"
    if [ -f "$b/speed-4g.pi1" ]; then
        run "SpeedPacker 524 KB of no-output tokens stating 4 GiB: PNG" "$convert" "$b/speed-4g.pi1"
        run "SpeedPacker 524 KB of no-output tokens stating 2.2 GB: PNG" "$convert" "$b/speed-2g.pi1"
    fi
    echo
done
