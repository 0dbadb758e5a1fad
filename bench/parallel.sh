#!/usr/bin/env bash
# The smallest mode on several cores over the corpus pictures: one file at
# a time with -j 1 and -j 8 (the file's own threads), and the whole corpus in
# one command with -j 8 (files side by side); wall and CPU time of each, and
# whether the files are the same bytes for 1 and 8 threads.
# Usage: bench/parallel.sh [CONVERT] [BEFORE_CONVERT]   (default build/release/quorrel-convert)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
convert="${1:-$root/build/release/quorrel-convert}"
before="${2:-}"
corpus="${QUORREL_CORPUS:-$root/../shared/corpus}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
pictures=()
while IFS=$'\t' read -r path kind rest; do
  [ "$kind" = picture ] && pictures+=("$corpus/$path")
done < <(tail -n +2 "$corpus/manifest.tsv")

timed() {  # label command...
  local label="$1"
  shift
  /usr/bin/time -f "%e %U" -o "$out/time" "$@" 2> /dev/null || true
  read -r wall user < <(tail -n 1 "$out/time")
  printf '%-40s %7.2f s wall %7.2f s CPU\n' "$label" "$wall" "$user"
}
one_by_one() {  # binary jobs dir
  mkdir -p "$3"
  local i=0
  for p in "${pictures[@]}"; do
    "$1" -q -f --smallest -j "$2" -o "$3/$i.png" "$p" 2> /dev/null || true
    i=$((i + 1))
  done
}
export -f one_by_one
for bin in ${before:+"$before"} "$convert"; do
  tag=after
  [ "$bin" = "$before" ] && tag=before
  timed "$tag: one file at a time, -j 1" bash -c "$(declare -p pictures); $(declare -f one_by_one); one_by_one '$bin' 1 '$out/$tag-1'"
  timed "$tag: one file at a time, -j 8" bash -c "$(declare -p pictures); $(declare -f one_by_one); one_by_one '$bin' 8 '$out/$tag-8'"
  mkdir -p "$out/$tag-batch"
  timed "$tag: the corpus in one command, -j 8" "$bin" -q -f --smallest -j 8 -d "$out/$tag-batch" "${pictures[@]}"
done
diff -r "$out/after-1" "$out/after-8" > /dev/null && echo "1 and 8 threads: the same files"
[ -z "$before" ] || { diff -r "$out/before-1" "$out/after-1" > /dev/null && echo "before and after: the same files" || echo "before and after: some files differ"; }
