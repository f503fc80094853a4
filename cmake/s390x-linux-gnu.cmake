# Builds VELNOR and its tests for Linux on IBM Z (s390x), big-endian, with Debian's
# g++-s390x-linux-gnu; the tests run under qemu-s390x (qemu-user):
#   cmake -S . -B build-cross-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(VELNOR_CROSS_TRIPLE s390x-linux-gnu)
set(VELNOR_CROSS_PROCESSOR s390x)
set(VELNOR_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
