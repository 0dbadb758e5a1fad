#!/usr/bin/env bash
# Animated PNG and GIF of the same frames against apngopt and gifsicle: for
# each animation (colour cycling or frames) our --animate default and
# --smallest APNG, apngopt (its default 7zip, 15 iterations) run on our
# default APNG, our --gif and gifsicle -O3 run on it, with the times.
# Usage: bench/apng.sh [CONVERT [FILES...]]   (default build/release/quorrel-convert;
# without FILES: the corpus's and the format samples' animations and three
# DEGAS Elite cycling pictures made here). Needs apngopt and gifsicle
# (Debian packages of the same names).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
convert="${1:-$root/build/release/quorrel-convert}"
[ $# -gt 0 ] && shift
for tool in apngopt gifsicle; do
  command -v $tool > /dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  # Low-resolution DEGAS Elite pictures with one cycling range: rings,
  # a plasma of fourteen cycling colours, and a small waterfall in a still picture.
  python3 - "$out" <<'PY'
import math, struct, sys
def degas(name, pixel, palette, left, right, delay):
    planes = bytearray()
    for y in range(200):
        for gx in range(0, 320, 16):
            words = [0, 0, 0, 0]
            for b in range(16):
                v = pixel(gx + b, y)
                for p in range(4):
                    if v >> p & 1:
                        words[p] |= 0x8000 >> b
            planes += struct.pack(">4H", *words)
    head = struct.pack(">H16H", 0, *palette)
    anim = struct.pack(">4H4H4H4H", left, 0, 0, 0, right, 0, 0, 0, 2, 1, 1, 1, delay, 0, 0, 0)
    open(sys.argv[1] + "/" + name, "wb").write(head + planes + anim)
grey = [0x000, 0x111, 0x222, 0x333, 0x444, 0x555, 0x666, 0x777, 0x700, 0x710, 0x720, 0x730, 0x740, 0x750, 0x760, 0x770]
rainbow = [0x000, 0x700, 0x740, 0x770, 0x070, 0x077, 0x007, 0x407, 0x707, 0x123, 0x234, 0x345, 0x456, 0x567, 0x676, 0x777]
degas("rings.pi1", lambda x, y: 1 + int(math.hypot(x - 160, (y - 100) * 1.6) / 6) % 8 if math.hypot(x - 160, y - 100) < 95 else 0,
      rainbow, 1, 8, 120)
degas("plasma.pi1", lambda x, y: 2 + int(7 * (2 + math.sin(x / 23) + math.sin(y / 17) + math.sin((x + y) / 31))) % 14,
      [0x000, 0x777] + [((i * 37) % 8) << 8 | ((i * 3) % 8) << 4 | (7 - i % 8) for i in range(14)], 2, 15, 110)
degas("waterfall.pi1", lambda x, y: 1 + (y // 3 + x // 10) % 8 if 120 <= x < 184 and 40 <= y < 160 else 9 + (x // 32 + y // 25) % 7,
      grey, 1, 8, 124)
PY
  files=("$out"/rings.pi1 "$out"/plasma.pi1 "$out"/waterfall.pi1)
  while IFS= read -r f; do files+=("$f"); done < <(find "$root/../shared/corpus" "$root/../shared/formats/samples" -type f \
      \( -iname '*.iff' -o -iname '*.ani' -o -iname '*.anim' -o -iname '*.neo' -o -iname '*.pi1' \) | sort)
fi

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
printf '%-28s %6s %9s %9s %7s %9s %8s %7s %8s %8s %6s\n' file frames default smallest ms apngopt ms ratio gif gifsicle ratio
tot_small=0; tot_opt=0; tot_gif=0; tot_ms=0; tot_optms=0
for f in "${files[@]}"; do
  name="$(basename "$f")"
  "$convert" -q -f -j 1 --animate "$f" -o "$out/d.png" 2> /dev/null || continue
  frames=$(python3 -c "import sys,struct; b=open(sys.argv[1],'rb').read(); i=b.find(b'acTL'); print(struct.unpack('>I', b[i+4:i+8])[0])" "$out/d.png")
  [ "$frames" -gt 1 ] || continue
  t=$(date +%s%N); "$convert" -q -f -j 1 --smallest --animate "$f" -o "$out/s.png"; sms=$(ms $t)
  # apngopt cuts its names at their first dot: it runs in the folder on plain names.
  t=$(date +%s%N); (cd "$out" && apngopt d.png o.png > /dev/null 2>&1); oms=$(ms $t)
  gif=-; gopt=-
  if "$convert" -q -f -j 1 --gif "$f" -o "$out/g.gif" 2> /dev/null; then
    gifsicle -O3 "$out/g.gif" -o "$out/o.gif"
    gif=$(stat -c %s "$out/g.gif"); gopt=$(stat -c %s "$out/o.gif")
  fi
  d=$(stat -c %s "$out/d.png"); s=$(stat -c %s "$out/s.png"); o=$(stat -c %s "$out/o.png")
  printf '%-28s %6s %9s %9s %7s %9s %8s %7s %8s %8s %6s\n' "$name" "$frames" "$d" "$s" "$sms" "$o" "$oms" \
    "$(python3 -c "print(f'{$s/$o:.3f}')")" "$gif" "$gopt" "$( [ "$gopt" = - ] && echo - || python3 -c "print(f'{$s/$gopt:.3f}')")"
  tot_small=$((tot_small + s)); tot_opt=$((tot_opt + o)); tot_ms=$((tot_ms + sms)); tot_optms=$((tot_optms + oms))
done
echo "smallest APNG / apngopt: $(python3 -c "print(f'{$tot_small/$tot_opt:.3f}')") in size, $(python3 -c "print(f'{$tot_ms/max(1,$tot_optms):.3f}')") in time ($tot_ms ms against $tot_optms ms)"
