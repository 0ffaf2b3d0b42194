#!/usr/bin/env bash
# Shows the program on a virtual X display and saves pictures of its main, help and About
# windows, of a run half way and of a report: main-window.png, help-window.png,
# about-window.png, progress-window.png and report-window.png in docs/ or the folder given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs}")"

(
    cd "$root"
    ./scripts/bootstrap.sh xvfb xauth
    [ -f build/release/build.ninja ] || cmake --preset release
    cmake --build --preset release
) >&2

# A fixed folder with a few files, so that the lists show something and the pictures do not
# change from one run to the next.
demo="${TMPDIR:-/tmp}/kavrena-screenshot"
rm -rf "$demo"
trap 'rm -rf "$demo"' EXIT
music="$demo/Музыка"
mkdir -p "$music/Концерт" "$music/Сборник"
for name in "01 Калинка.mp3" "02 Катюша.mp3" "03 Тройка.mp3" "04 Подмосковные вечера.mp3" "обложка.jpg"; do
    : >"$music/$name"
done

mkdir -p "$out"
cd "$music"
env -u QT_QPA_PLATFORM KAVRENA_SCREENSHOT_DIR="$out" \
    xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$root/build/release/src/ui/kavrena"
echo "screenshot.sh: wrote main-window.png, help-window.png, about-window.png," \
    "progress-window.png and report-window.png to $out" >&2
