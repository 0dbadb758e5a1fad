#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# checks the Debian package, runs every test and the web page's browser
# test. Installs the build dependencies first when they are missing.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake --preset default
cmake --build --preset default -j "$JOBS"
# The Debian package: built from the release preset, checked with lintian,
# installed into and removed from a throw-away root (skipped without dpkg).
sh scripts/test-deb.sh
QT_QPA_PLATFORM=offscreen ctest --preset default -j "$JOBS"
# The web page in headless chromium (skipped where emscripten or chromium
# cannot be installed).
sh scripts/test-web.sh
