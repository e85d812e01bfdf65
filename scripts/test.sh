#!/bin/bash
# Installs what the builds need, builds the host build and TAVIK.COM, and runs every test: the host ones, then those in DOSBox.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_packages
build_all
cd build
# The host tests first (the unit tests, the emulated DOS routines, the build checks, the fuzz
# run), then the runs in DOSBox: a failure says which of the two it is in.
echo "== Host tests"
ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE dosbox
echo "== DOSBox tests"
ctest --output-on-failure -j"$(nproc)" --timeout 900 -L dosbox
