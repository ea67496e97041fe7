#!/bin/bash
# Builds the runner and the plug-ins, then plays the main example; pictures go to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
mkdir -p out
build/release/kvo run examples/dictation.kvs --out out
