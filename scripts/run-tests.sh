#!/usr/bin/env bash
# Runs every test: the services the tests need are started by the tests themselves (a private print
# scheduler, private fontconfig setups); the forms run on Qt's offscreen platform.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
