#!/usr/bin/env bash
# Cross-builds kavrena-cli.exe and core_tests.exe for 64-bit Windows with mingw-w64, runs
# the tests under Wine (core_tests, the Windows command-line test, the differential model
# test) and packs kavrena-cli.exe into build/windows/kavrena-cli-VERSION-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 zip)
if [ "${1:-}" = "--packages" ]; then
    echo "${packages[@]}"
    exit 0
fi
./scripts/bootstrap.sh "${packages[@]}"

build=build/windows
# Wine keeps its Windows in a folder of the build's own, never the user's ~/.wine.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG=-all
# Names pass between Linux and Wine in the locale's encoding: UTF-8 keeps every script.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"

# A server that stays: without it every program start brings up a new one and waits for
# it to go (seconds each). It puts itself in the background, before any program of Wine
# can start a server of its own that would not stay.
wineserver -p </dev/null >/dev/null 2>&1 || true
# It goes with the script, however the script ends.
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first start makes the prefix (slow, once) and starts Wine's own services, which keep
# the output pipes of the program that started them open: that must be no test, whose
# runner would wait on them. The build meanwhile goes on.
wine cmd /c exit </dev/null >/dev/null 2>&1 &
prefix_made=$!

cmake --preset windows >/dev/null
cmake --build --preset windows
wait "$prefix_made" || true
wineserver -p </dev/null >/dev/null 2>&1 || true  # still the one server, should it have gone meanwhile
# Once started, Wine's services are up before the first test's program starts.
wine "$build/src/kavrena-cli.exe" --version </dev/null >/dev/null 2>&1 || true

# Wine's host process can still fail as it ends, rarely (once in some hundreds of starts),
# with the program's work done and its exit status lost: a test that fails is run once more,
# and one that fails on our side fails again.
ctest --preset windows --output-on-failure --repeat until-pass:2

version=$(sed -n 's/^project(kavrena VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package="$PWD/$build/kavrena-cli-$version-win64.zip"
rm -f "$package"
(cd "$build/src" && zip -q -9 "$package" kavrena-cli.exe)
echo "windows: $package"
