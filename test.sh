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

# The Windows build and its tests under Wine, wherever the cross tools are or can be
# installed (CI runs as root, so there they always are).
# shellcheck disable=SC2046
./scripts/bootstrap.sh $(./scripts/windows.sh --packages) ||
    echo "test.sh: no mingw-w64 or Wine here; the Windows build is skipped" >&2
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    ./scripts/windows.sh
fi
