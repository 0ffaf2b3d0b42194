#!/usr/bin/env bash
# Installs what is missing and builds; then opens the window, or, given paths,
# transliterates them from the command line (./run.sh --help for the options).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

(
    cd "$root"
    ./scripts/bootstrap.sh
    [ -f build/release/build.ninja ] || cmake --preset release
    cmake --build --preset release
) >&2

if [ $# -gt 0 ]; then
    exec "$root/build/release/src/kavrena-cli" "$@"
else
    exec "$root/build/release/src/ui/kavrena"
fi
