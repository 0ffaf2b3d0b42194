#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Extra package names given as arguments are installed too (bench/run.sh and
# scripts/windows.sh use this).
# Quiet when everything is already there; safe to run any number of times.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config zlib1g-dev
    libgtest-dev libgmock-dev
    qt6-base-dev qt6-translations-l10n libjpeg62-turbo-dev fonts-dejavu-core fonts-liberation
    xvfb xauth xdotool openbox x11-utils imagemagick
    python3 python3-mutagen mount
    desktop-file-utils appstream man-db  # for the Install tests
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

give_up() {
    echo "bootstrap: these Debian packages are missing: ${missing[*]}" >&2
    echo "bootstrap: install them as root (apt-get install ${missing[*]}) and run again" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    give_up
fi

echo "bootstrap: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q >/dev/null || give_up
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null || give_up
