#!/usr/bin/env bash
# Builds the Debian package, build/package/kavrena_VERSION_ARCH.deb, and checks it with
# lintian. The package's dependencies come from dpkg-shlibdeps; scripts/package-test.sh
# installs it into a fresh Debian and tries it there.
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev for dpkg-buildflags and dpkg-shlibdeps, file for CPack to find the programs.
./scripts/bootstrap.sh dpkg-dev file lintian

# Debian's own optimisation and hardening flags, as a package built by Debian would get them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS

build=build/package
rm -f "$build"/*.deb
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRENA_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$build"
(cd "$build" && cpack -G DEB)

package=$(ls "$build"/*.deb)
# Errors fail the build; warnings and notes are shown.
lintian --info --display-info --fail-on error "$package"
echo "$package"
