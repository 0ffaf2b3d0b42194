#!/usr/bin/env bash
# The window started where there is no display: a plain message, the command line to use
# instead, exit status 1, and no core dump. Usage: no_display.sh WINDOW_PROGRAM RUN_SH
set -uo pipefail
window="$1"
run_sh="$2"
failed=0

check() {  # what, expected hint, command...
    local what="$1" hint="$2"
    shift 2
    local err status
    err="$("$@" 2>&1 >/dev/null)"
    status=$?
    if [ "$status" -ne 1 ]; then
        echo "FAIL: $what: exit status $status, not 1"; failed=1
    elif ! grep -q "дисплей не найден" <<<"$err" || ! grep -q "no display found" <<<"$err" ||
         ! grep -qF "$hint" <<<"$err"; then
        echo "FAIL: $what: the message does not say it plainly:"; echo "$err"; failed=1
    else
        echo "ok: $what"
    fi
}

no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
check "no display named" "kavrena-cli ПУТЬ..." "${no_display[@]}" "$window"
# Named, but nothing answers there: Qt's own failure is caught before it aborts.
check "a display that does not answer" "kavrena-cli ПУТЬ..." \
    "${no_display[@]}" DISPLAY=:97 XAUTHORITY=/nonexistent "$window"
check "./run.sh" "./run.sh ПУТЬ..." "${no_display[@]}" "$run_sh"
[ "$failed" -eq 0 ] && echo "3 passed, 0 failed" || echo "failures above"
exit "$failed"
