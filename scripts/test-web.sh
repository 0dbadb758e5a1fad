#!/bin/sh
# The web page in a real browser: builds the wasm preset and the release
# converter, serves build/wasm/web on 127.0.0.1 and drives Debian's chromium
# headless with puppeteer-core (tests/web/web-test.mjs): every corpus picture
# against the converter's PNG, colour cycling's period, downloads, a broken
# file's error text, no request beyond 127.0.0.1, and the speed and size
# figures. Skips, without failing, only where emscripten, chromium, node or
# puppeteer-core cannot be had (scripts/install-deps.sh installs them).
set -eu
cd "$(dirname "$0")/.."

skip() {
  echo "test-web: skipped: $*"
  exit 0
}
command -v emcc >/dev/null 2>&1 || skip "emscripten (emcc) is missing and could not be installed"
CHROMIUM=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$CHROMIUM" ] || skip "chromium is missing and could not be installed"
command -v node >/dev/null 2>&1 || skip "node is missing and could not be installed"
[ -d tests/web/node_modules/puppeteer-core ] || skip "puppeteer-core is not installed (npm ci in tests/web failed)"
CORPUS=${QUORREL_CORPUS:-$(cd .. && pwd)/shared/corpus}
[ -f "$CORPUS/manifest.tsv" ] || skip "no picture corpus (set QUORREL_CORPUS)"

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$JOBS"
# The converter whose outputs the page must match, and whose open is the
# native side of the speed figure: the optimised build.
if [ ! -x build/release/quorrel-convert ]; then
  cmake --preset release >/dev/null
fi
cmake --build --preset release -j "$JOBS" --target quorrel-convert

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorrel-web.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
CHROMIUM="$CHROMIUM" node tests/web/web-test.mjs build/wasm/web "$PWD/build/release/quorrel-convert" "$CORPUS" "$WORK"
