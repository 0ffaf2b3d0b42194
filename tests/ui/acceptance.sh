#!/usr/bin/env bash
# The release window under a real X server and window manager, driven with the mouse and
# the keyboard as a user would: help and About open centred the first time; a folder is
# picked and its files selected with the keyboard; Enter on the button runs them; the
# report of 200 failures fits a 1024x768 screen; the files hold the bytes they should.
#
#     acceptance.sh WINDOW_PROGRAM [PICTURES_FOLDER]
#
# Exit 77 (skipped) when the program is not built.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
window="$(realpath -m "$1")"
pictures="${2:-}"
screen_width=1024
screen_height=768
good=30
locked=200

if [ ! -x "$window" ]; then
    echo "acceptance: $window is not built (./test.sh builds it)"
    exit 77
fi
if [ -z "${KAVRENA_ACCEPTANCE_IN_X:-}" ]; then
    exec env -u QT_QPA_PLATFORM KAVRENA_ACCEPTANCE_IN_X=1 xvfb-run --auto-servernum \
        --server-args="-screen 0 ${screen_width}x${screen_height}x24" "$0" "$@"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() {
    echo "FAIL: $*"
    [ -n "$pictures" ] && import -window root "$pictures/failure.png" 2>/dev/null
    echo "$passed passed, 1 failed"
    exit 1
}

# Waits up to 30 s for a command to succeed.
wait_for() {
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# "x y width height" of a window's client area, in screen coordinates.
geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# The window manager's frame around a window: its ancestor just below the root.
frame_of() {
    local id="$1" root parent
    root="$(xwininfo -root | awk '/Window id:/ {print $4}')"
    while parent="$(xwininfo -tree -id "$id" | awk '/Parent window id:/ {print $4}')" &&
        [ -n "$parent" ] && [ "$parent" != "$root" ]; do
        id="$parent"
    done
    echo "$id"
}

# The window of that title other than the main one.
other_window() {
    local id
    for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        [ "$id" != "$main" ] && echo "$id" && return 0
    done
    return 1
}

centred_over_main() {  # window
    local mx my mw mh x y w h
    read -r mx my mw mh < <(geometry "$main")
    read -r x y w h < <(geometry "$1")
    local dx=$(((2 * x + w) - (2 * mx + mw))) dy=$(((2 * y + h) - (2 * my + mh)))
    [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ]
}

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
# xdotool activates a window only once the manager says it can, which it says a moment
# after it announces itself.
wait_for bash -c "xprop -root _NET_SUPPORTED | grep -q _NET_ACTIVE_WINDOW" ||
    fail "openbox did not start"

music="$work/Музыка"
/usr/bin/python3 "$here/make_mp3s.py" "$music" $((good + locked))
cp "$music/0000 Щука.mp3" "$work/original.mp3"
# Another program holds the last 200 files: each one fails and must stay as it was.
/usr/bin/python3 - "$music" "$good" "$work/locked" <<'PY' &
import fcntl, os, sys, time
folder, first, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
held = []
for name in sorted(os.listdir(folder))[first:]:
    handle = open(os.path.join(folder, name), "rb")
    fcntl.flock(handle, fcntl.LOCK_EX)
    held.append(handle)
open(ready, "w").close()
time.sleep(600)
PY
pids+=($!)
wait_for test -f "$work/locked" || fail "the files were not locked"

(cd "$work" && exec "$window" >"$work/window.log" 2>&1) &
window_pid=$!
pids+=("$window_pid")
wait_for xdotool search --onlyvisible --name '^Kavrena$' || fail "the main window did not show"
main="$(xdotool search --onlyvisible --name '^Kavrena$' | head -1)"
xdotool windowactivate --sync "$main"
read -r main_x main_y _ _ < <(geometry "$main")
pass "the main window shows"

# The menu "Помощь" and its two items, where they stand in the window.
for item in "Как работать:28" "О программе:52"; do
    title="${item%%:*}"
    xdotool mousemove $((main_x + 83)) $((main_y + 8)) click 1
    sleep 0.3
    xdotool mousemove $((main_x + 127)) $((main_y + ${item##*:})) click 1
    wait_for other_window "^$title\$" || fail "«$title» did not open from the menu"
    opened="$(other_window "^$title\$")"
    centred_over_main "$opened" || fail "«$title» did not open centred over the main window"
    xdotool key Return
    wait_for bash -c "! xdotool search --onlyvisible --name '^$title\$'" ||
        fail "Enter did not close «$title»"
    pass "«$title» opens centred the first time and Enter closes it"
done

# The folder list has the focus: its last row is the subfolder "Музыка"; Enter opens it.
# Then the file list, all of it, and Enter on the button.
xdotool windowactivate --sync "$main"
xdotool key End Return
sleep 0.5
xdotool key Tab ctrl+a Tab Tab Return
wait_for other_window '^Kavrena$' || fail "no report after the run"
report="$(other_window '^Kavrena$')"
sleep 0.5
[ -n "$pictures" ] && import -window root "$pictures/report.png"
read -r x y w h < <(geometry "$report")
read -r fx fy fw fh < <(geometry "$(frame_of "$report")")
echo "report: client ${w}x${h} at $x,$y; with its frame ${fw}x${fh} at $fx,$fy"
[ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le $screen_width ] &&
    [ $((fy + fh)) -le $screen_height ] || fail "the report with $locked failures leaves the screen"
[ $((x + w)) -le $screen_width ] && [ $((y + h)) -le $screen_height ] ||
    fail "the report's client area leaves the screen"
pass "the report of $locked failures fits the ${screen_width}x${screen_height} screen"

xdotool windowactivate --sync "$report" key Return
wait_for bash -c "[ \$(xdotool search --onlyvisible --name '^Kavrena\$' | wc -l) -eq 1 ]" ||
    fail "Enter did not close the report"
pass "Enter closes the report"

/usr/bin/python3 - "$music" "$good" "$work/original.mp3" <<'PY' || fail "the files' bytes are wrong"
import os, sys
folder, good, original = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read()
names = sorted(os.listdir(folder))


def tag_size(data):
    return sum(b << (7 * (3 - i)) for i, b in enumerate(data[6:10])) + 10


audio = original[tag_size(original):-128]
title = b"S'Huka"
for index, name in enumerate(names):
    data = open(os.path.join(folder, name), "rb").read()
    if index >= good:
        assert data == original, f"{name} was changed though it was locked"
        continue
    # A new ID3v2.3 tag with the Latin title, the audio whole right after it, the record.
    assert data.startswith(b"ID3\x03"), name
    size = tag_size(data)
    assert title in data[:size], f"{name}: ID3v2 title not transliterated"
    assert data[size:-128] == audio, f"{name}: audio damaged"
    assert data[-128:].startswith(b"TAG" + title + b"\x00"), f"{name}: ID3v1 title"
print(f"{good} files transliterated, {len(names) - good} locked ones untouched")
PY
pass "the selected files hold the new tags, the locked ones their old bytes"

xdotool windowactivate --sync "$main" key alt+F4
for _ in $(seq 100); do kill -0 "$window_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$window_pid" 2>/dev/null && fail "the window did not close"
wait "$window_pid" || fail "the window ended with status $?"
pass "the window closes"
echo "$passed passed, 0 failed"
