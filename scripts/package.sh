#!/usr/bin/env bash
# Builds the Debian package of ostracli (build-package/ostracli_VERSION_ARCH.deb)
# from a build configured for the prefix /usr (preset "package"), and prints
# its path. Install it with: apt-get install ./build-package/ostracli_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake --preset package >/dev/null
cmake --build --preset package -j"${OSTRA_JOBS:-$(nproc)}" >/dev/null
cd build-package
rm -f ostracli_*.deb
cpack -G DEB >/dev/null
ls "$PWD"/ostracli_*.deb
