#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a release build with warnings
# as errors, and a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# The browser and aha are for the web page's tests only.
scripts/deps.sh chromium aha
cmake --workflow --preset release
cmake --workflow --preset asan
