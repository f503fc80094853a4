# cmake -DBUILD_DIR=<build> -DPREFIX=<folder> -DTOOL=<file name> [-DEMULATOR=<command>] -P check_install.cmake
# Installs the build into an empty folder and checks that exactly the tool
# and its manual page arrive, and that the installed tool runs (through
# EMULATOR, a command line such as "qemu-aarch64 -L /usr/aarch64-linux-gnu",
# when it is built for another processor).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected bin/${TOOL} share/man/man1/VELNOR.1)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
# Without arguments the installed tool prints its usage and returns -1.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PREFIX}/bin/${TOOL} RESULT_VARIABLE result OUTPUT_VARIABLE output)
if(NOT result EQUAL 255 OR NOT output MATCHES "^VELNOR InputHexFile OutputHexFile ConvertInformationFile")
  message(FATAL_ERROR "installed ${TOOL} without arguments: exit ${result}, output:\n${output}")
endif()
file(REMOVE_RECURSE ${PREFIX})
