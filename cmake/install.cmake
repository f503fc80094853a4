# Installation and packages: `cmake --install` puts the tool in bin/ and its
# manual page in share/man/man1/; `cpack -G DEB` and `cpack -G TGZ` in the
# build folder package the same files.
include(GNUInstallDirs)

# The manual page carries the project's version.
configure_file(${PROJECT_SOURCE_DIR}/man/VELNOR.1.in ${PROJECT_BINARY_DIR}/VELNOR.1 @ONLY)

install(TARGETS VELNOR RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/VELNOR.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(VELNOR_PACKAGE_MAINTAINER "VELNOR maintainers <maintainers@velnor.invalid>"
    CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME VELNOR)
set(CPACK_PACKAGE_VENDOR "VELNOR maintainers")
set(CPACK_PACKAGE_CONTACT "${VELNOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "relocate segments in Intel HEX files")
set(CPACK_PACKAGE_DESCRIPTION
    "VELNOR copies an Intel HEX file line by line and gives every Extended
Segment Address record (type 02) that a small text table names its new
segment value and a fresh checksum. Every other byte passes through
untouched, so a program image for x86 real mode or another segmented target
moves to other segments without a rebuild.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR TGZ)

# Debian: package names are lower case; the dependencies on the C and C++
# runtime are read from the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_NAME velnor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELNOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
