#!/bin/sh
# Whole-process decode: quorrel-convert --info against netpbm's readers on
# the same files, side by side (farm-bench --vs: A is ours, B netpbm's), one
# pinned core. Each line is one file; the last times the whole list in one
# shell loop each. Also --version against the smallest C and C++ programs.
#   bench/startup.sh [BUILD]   (default build/release; needs netpbm. Installing it
#   also brings fonts-noto-mono, with which Qt's fixed font is no longer fixed
#   pitch and a viewer test fails: apt-get remove fonts-noto-mono afterwards.)
set -u
BUILD=${1:-build/release}
CONVERT=${CONVERT:-$(realpath "$BUILD/quorrel-convert")}
C=/work/shared/corpus
RUNS=${RUNS:-30}
PIN=${PIN:-3}
# file and the netpbm reader of its format
PAIRS="
$C/pictures/PI1/ppmtopi1_low16.pi1 pi1toppm
$C/pictures/PI1/grafx2_low16a.pi1 pi1toppm
$C/public/PI1/LOWRES.PI1 pi1toppm
$C/pictures/NEO/ppmtoneo_low16.neo neotoppm
$C/public/NEO/STARTREK.NEO neotoppm
$C/pictures/PC1/grafx2_low16a.pc1 pc1toppm
$C/public/PC1/LOWRES.PC1 pc1toppm
$C/pictures/PI1/pbmtopi3_high.pi3 pi3topbm
$C/public/PI1/HIDDEN.PI3 pi3topbm
$C/public/SPC/APPLE.SPC spctoppm
$C/pictures/SPC/ppmtospu_d0.spu sputoppm
$C/public/SPC/FROG.SPU sputoppm
$C/pictures/IFF/ppmtoilbm_byterun1_16.iff ilbmtoppm
$C/pictures/IFF/ppmtoilbm_24force_256x160.iff ilbmtoppm
$C/public/IFF/ham8.iff ilbmtoppm
$C/pictures/IMG/pbmtogem_640x400.img gemtopnm
$C/pictures/IMG/pbmtogem_333x77.img gemtopnm
"
ours_all=""
theirs_all=""
echo "$PAIRS" | while read -r file reader; do
  [ -n "$file" ] || continue
  echo "== $(basename "$file"): quorrel-convert --info vs $reader"
  farm-bench -n "$RUNS" --pin "$PIN" --vs "$reader $file" -- "$CONVERT" --info "$file" 2>&1 |
    grep -E "(A|B) wall s|A/B (cpu|wall)"
done
LIST=$(echo "$PAIRS" | awk 'NF { print $1 }' | tr '\n' ' ')
READERS=$(echo "$PAIRS" | awk 'NF { printf "%s %s\n", $2, $1 }')
printf '%s\n' "$READERS" > /tmp/startup-readers.$$
echo "== all $(echo "$LIST" | wc -w) files, one after the other"
farm-bench -n 10 --pin "$PIN" \
  --vs "sh -c 'while read r f; do \$r \$f >/dev/null 2>&1; done < /tmp/startup-readers.$$'" \
  -- sh -c "for f in $LIST; do $CONVERT --info \$f >/dev/null; done" 2>&1 | grep -E "(A|B) wall s|A/B (cpu|wall)"
rm -f /tmp/startup-readers.$$
cat > /tmp/startup-hello.$$.c <<'EOC'
#include <stdio.h>
int main(void) { puts("hello"); return 0; }
EOC
cat > /tmp/startup-hello.$$.cpp <<'EOC'
#include <iostream>
int main() { std::cout << "hello\n"; }
EOC
gcc -O2 -o /tmp/startup-hello-c.$$ /tmp/startup-hello.$$.c
g++ -O2 -o /tmp/startup-hello-cpp.$$ /tmp/startup-hello.$$.cpp
echo "== --version vs a C hello"
farm-bench -n "$RUNS" --pin "$PIN" --vs "/tmp/startup-hello-c.$$" -- "$CONVERT" --version 2>&1 | grep -E "(A|B) wall s|A/B (cpu|wall)"
echo "== --version vs a C++ hello"
farm-bench -n "$RUNS" --pin "$PIN" --vs "/tmp/startup-hello-cpp.$$" -- "$CONVERT" --version 2>&1 | grep -E "(A|B) wall s|A/B (cpu|wall)"
rm -f /tmp/startup-hello.$$.c /tmp/startup-hello.$$.cpp /tmp/startup-hello-c.$$ /tmp/startup-hello-cpp.$$
