#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/bootstrap.sh
# Both presets turn KAVRENA_WERROR on: here every warning fails the build.
# The optimised build that ./run.sh uses must compile too: some warnings appear only there.
cmake --preset release
cmake --build --preset release
cmake --preset asan
cmake --build --preset asan
ctest --preset asan --parallel "$(nproc)"
