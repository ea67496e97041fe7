#!/bin/bash
# Builds everything and runs the tests: the release build, then the sanitizer build, then the tests that use
# the scheduler thread under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs="$(nproc)"
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
# ThreadSanitizer: only the test programs that run code on a second thread (see tests/CMakeLists.txt).
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
