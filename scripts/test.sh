#!/bin/bash
# Installs what the builds need, builds the host build and TAVIK.COM, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
install_packages
build_all
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 900
