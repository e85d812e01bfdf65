# Debian packages the builds and tests need, and the build itself; sourced by demo.sh and test.sh.
TAVIK_PACKAGES="cmake g++ make binutils nasm libgtest-dev python3 dosbox xvfb xdotool x11-utils unar
  clang-14 libclang-rt-14-dev valgrind libncurses-dev tmux zip unzip zlib1g-dev console-data libunicorn-dev
  libcmark-dev help2man dpkg-dev file clang-format ninja-build"

install_packages() {
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $TAVIK_PACKAGES
}

# Configures and builds everything in build/: the host build, the tools, the tests, TAVIK.COM.
build_all() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j"$(nproc)"
}
