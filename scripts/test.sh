#!/bin/sh
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Installs the build dependencies first when they are missing.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
JOBS=$(nproc 2>/dev/null || echo 2)
cmake --preset default
cmake --build --preset default -j "$JOBS"
QT_QPA_PLATFORM=offscreen ctest --preset default -j "$JOBS"
