#!/usr/bin/env bash
# Builds VELNOR and its whole test suite for Linux on other processors with
# Debian's cross compilers, and runs every test under qemu-user:
#   aarch64  64-bit Arm, little-endian: the NEON line scan;
#   s390x    IBM Z, big-endian: the 64-bit word (SWAR) line scan;
#   armhf    32-bit Arm: SWAR again, and 64-bit file offsets on a 32-bit
#            system.
# GoogleTest is built for each from /usr/src/googletest with the same
# compiler. The tests start the tool through the emulator as well, the
# install check and the boot test included (cmake/linux-cross.cmake).
#
#   tests/cross.sh [aarch64|s390x|armhf ...]   (default: all three)
#
# A processor whose compiler or emulator is missing is passed over with a
# message (apt-get install g++-aarch64-linux-gnu g++-s390x-linux-gnu
# g++-arm-linux-gnueabihf qemu-user).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then set -- aarch64 s390x armhf; fi
for arch in "$@"; do
  case $arch in
    aarch64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    s390x) triple=s390x-linux-gnu qemu=qemu-s390x ;;
    armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;
    *) echo "tests/cross.sh: unknown processor '$arch' (aarch64, s390x or armhf)" >&2; exit 2 ;;
  esac
  if ! command -v "$triple-g++" >/dev/null || [ ! -x "/usr/bin/$qemu" ]; then
    echo "cross: skipped $arch (apt-get install g++-$triple qemu-user)"
    continue
  fi
  if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    echo "cross: skipped $arch: no GoogleTest sources in /usr/src/googletest (apt-get install googletest)"
    continue
  fi
  echo "== $arch: $triple-g++, tests under $qemu"
  start=$SECONDS
  dir=build-cross-$arch
  toolchain=cmake/$triple.cmake
  # GoogleTest once per folder, with the project's file offsets.
  gtest=$PWD/$dir/googletest
  mkdir -p "$gtest"
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" --toolchain "$PWD/$toolchain" -DBUILD_GMOCK=OFF \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-D_FILE_OFFSET_BITS=64 \
      -DCMAKE_INSTALL_PREFIX="$gtest/install" >"$gtest.log" 2>&1 || { cat "$gtest.log" >&2; exit 1; }
    { cmake --build "$gtest/build" -j2 && cmake --install "$gtest/build"; } >>"$gtest.log" 2>&1 ||
      { cat "$gtest.log" >&2; exit 1; }
  fi
  cmake -S . -B "$dir" --toolchain "$toolchain" -DVELNOR_WERROR=ON \
    -DGTest_DIR="$gtest/install/lib/cmake/GTest" >/dev/null
  cmake --build "$dir" -j2
  file -b "$dir/VELNOR"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j2
  echo "cross: $arch passed in $((SECONDS - start)) s"
done
