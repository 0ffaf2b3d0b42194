#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 made by debootstrap and tries it there as a
# new user would: the programs run, the desktop entry and the metainfo validate, man shows both
# manual pages, and removing the package leaves nothing behind.
#
#   scripts/package-test.sh [PACKAGE.deb]      (default: what scripts/package.sh made)
#
# Needs root and the Debian mirror apt already uses. The first run downloads a minimal
# system (a few minutes) and keeps it as build/package-test/bookworm.tar; each run unpacks
# it into a new folder, so every run starts clean. Too slow for ./test.sh: the Install tests
# there check the same files from `cmake --install`.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "${1:-$(ls build/package/kavrena_*.deb)}")
fixture=tests/data/id3v2-cp1251.mp3
suite=bookworm
cache=build/package-test
base=$cache/$suite.tar

./scripts/bootstrap.sh debootstrap

if [ ! -f "$base" ]; then
    # shellcheck disable=SC2016  # apt's own format field
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Codename: $suite" "Origin: Debian" |
        grep -v security | head -n 1)
    echo "package-test: making a minimal Debian $suite from $mirror into $base" >&2
    mkdir -p "$cache"
    fresh=$(mktemp -d /var/tmp/kavrena-debootstrap.XXXXXX)
    debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
    tar -C "$fresh" -cf "$base.part" .
    rm -rf "$fresh"
    mv "$base.part" "$base"
fi

root=$(mktemp -d /var/tmp/kavrena-root.XXXXXX)
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
chmod 755 "$root"  # mktemp made it 700: no one but root could reach anything inside
mount -t proc proc "$root/proc"
# No services start inside, as in any chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$package" "$root/tmp/kavrena.deb"
mkdir -p "$root/tmp/music"
cp "$fixture" "$root/tmp/music/"

inside() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
apt() {
    # No terminal inside for dpkg's progress.
    inside apt-get -q -y -o Dpkg::Use-Pty=0 "$@"
}
step() {
    echo
    echo "== $*"
}

step "install the package with its dependencies only (no recommended packages)"
dpkg-deb --field "$package" Depends Recommends
apt update >/dev/null
apt install --no-install-recommends /tmp/kavrena.deb | grep -E '^(Setting up|Unpacking) kavrena'
# shellcheck disable=SC2016  # dpkg's own format fields
inside dpkg-query -W -f='${Package} ${Version} ${Status}\n' kavrena

step "kavrena-cli --version"
inside kavrena-cli --version

step "kavrena-cli on $(basename "$fixture")"
inside kavrena-cli --show /tmp/music
inside kavrena-cli /tmp/music
inside kavrena-cli --show /tmp/music

step "the window starts and keeps running (offscreen, stopped after 5 s)"
status=0
inside env QT_QPA_PLATFORM=offscreen timeout 5 kavrena /tmp/music || status=$?
[ "$status" -eq 124 ] || { echo "kavrena stopped by itself with status $status" >&2; exit 1; }
echo "still running after 5 s: good"

step "tools to check the installed files: desktop-file-utils, appstream, man-db, locales"
apt install --no-install-recommends desktop-file-utils appstream man-db locales >/dev/null
echo ru_RU.UTF-8 UTF-8 >"$root/etc/locale.gen"
inside locale-gen >/dev/null

step "desktop-file-validate"
for entry in "$root"/usr/share/applications/*.desktop; do
    inside desktop-file-validate "/usr/share/applications/$(basename "$entry")"
    echo "$(basename "$entry"): valid"
done

step "appstreamcli validate --no-net"
inside sh -c 'appstreamcli validate --no-net /usr/share/metainfo/*.metainfo.xml'

step "man finds the manual pages"
inside man -w kavrena-cli
inside man -w kavrena
inside env LANG=ru_RU.UTF-8 man -w kavrena-cli
inside env MANWIDTH=80 MANPAGER=cat man kavrena-cli | head -n 8
inside env LANG=ru_RU.UTF-8 MANWIDTH=80 MANPAGER=cat man kavrena-cli | head -n 8

step "remove the package: nothing of it is left"
files=()
while read -r file; do
    [ -d "$root$file" ] || files+=("$file")
done < <(inside dpkg-query -L kavrena)
apt purge kavrena >/dev/null
for file in "${files[@]}"; do
    if [ -e "$root$file" ]; then
        echo "left behind: $file" >&2
        exit 1
    fi
done
echo "${#files[@]} files installed, none left"

step "passed"
