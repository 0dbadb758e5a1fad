#!/bin/sh
# Builds the web page (the wasm preset) and serves it on 127.0.0.1; prints
# its address. PORT chooses the port (default 8032). Ctrl-C stops it.
set -e
cd "$(dirname "$0")/.."
command -v emcc >/dev/null 2>&1 || { echo "web: emscripten is missing; sh scripts/install-deps.sh installs it" >&2; exit 1; }
command -v node >/dev/null 2>&1 || { echo "web: node is missing; sh scripts/install-deps.sh installs it" >&2; exit 1; }
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$(nproc 2>/dev/null || echo 2)"
echo "Quorrel in a web page, served from build/wasm/web:"
exec node scripts/web-server.mjs build/wasm/web "${PORT:-8032}"
