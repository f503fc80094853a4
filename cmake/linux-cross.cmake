# Shared part of the toolchain files for Linux on other processors, with
# Debian's cross compilers (g++-<triple>) and qemu-user. The including file
# sets VELNOR_CROSS_TRIPLE (aarch64-linux-gnu), VELNOR_CROSS_PROCESSOR (the
# processor name the build flags test) and VELNOR_CROSS_QEMU (qemu-aarch64).
#
# The emulator runs everything built for the target: the test programs, the
# discovery of their tests and, through VELNOR_TEST_EMULATOR, the tool they
# start (tests/CMakeLists.txt). Its -L finds the target's libc and
# libstdc++ under /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${VELNOR_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${VELNOR_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELNOR_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VELNOR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# GoogleTest for the target is built by tests/cross.sh and found through
# GTest_DIR, outside the root path.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${VELNOR_CROSS_QEMU} -L /usr/${VELNOR_CROSS_TRIPLE})
