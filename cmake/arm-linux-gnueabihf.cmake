# Builds VELNOR and its tests for Linux on 32-bit Arm with hardware floating point (armhf), with Debian's
# g++-arm-linux-gnueabihf; the tests run under qemu-arm (qemu-user):
#   cmake -S . -B build-cross-armhf --toolchain cmake/arm-linux-gnueabihf.cmake
set(VELNOR_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELNOR_CROSS_PROCESSOR armv7l)
set(VELNOR_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
