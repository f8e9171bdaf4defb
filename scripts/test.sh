#!/usr/bin/env bash
# Installs what the tests need (Debian, as root, only what is missing),
# builds ostracli with its plug-in and runs the test suite through CTest.
# OSTRA_PRESET names another preset of the same build (CI uses "ci":
# warnings are errors there).
#
#   scripts/test.sh         the developer's run: every test but those labelled
#                           "long" (under two minutes on two cores)
#   scripts/test.sh --all   the whole suite, the long tests too: the README's
#                           test command, and what CI runs
#
# The "long" tests are the attacks and fleets that take a minute or more
# each: concurrent writers, processes killed at random moments, the random
# Linux host changes, the Ansible fleet and package, every command's dry
# run (tests/CMakeLists.txt lists them). `ctest --preset default -L long`
# runs them alone.
set -euo pipefail
cd "$(dirname "$0")/.."
select=(-LE '^long$')
case "${1:-}" in
--all) select=() ;;
"") ;;
*) echo "usage: scripts/test.sh [--all]" >&2; exit 2 ;;
esac
./scripts/install-deps.sh test
# ccache hits across checkouts in other folders (CI clones afresh each time).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
preset=${OSTRA_PRESET:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)" "${select[@]}"
