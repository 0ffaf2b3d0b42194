#!/usr/bin/env bash
# Installs what is missing and builds; then opens the window, or, given paths,
# transliterates them from the command line (./run.sh --help for the options).
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'MESSAGE'
run.sh: дисплей не найден, окну негде показаться (нет ни DISPLAY, ни WAYLAND_DISPLAY).
run.sh: no display found, so the window cannot be shown (neither DISPLAY nor WAYLAND_DISPLAY is set).
Без дисплея работает командная строка / the command line needs none:
    ./run.sh ПУТЬ...        (./run.sh --help: options / параметры)
MESSAGE
    exit 1
fi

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
