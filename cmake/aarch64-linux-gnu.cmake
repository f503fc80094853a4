# Builds VELNOR and its tests for Linux on 64-bit Arm (AArch64), with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-aarch64 (qemu-user):
#   cmake -S . -B build-cross-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(VELNOR_CROSS_TRIPLE aarch64-linux-gnu)
set(VELNOR_CROSS_PROCESSOR aarch64)
set(VELNOR_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
