# Installation and packages.
#
# Linux: `cmake --install` puts the tool in bin/ and its manual page in
# share/man/man1/; `cpack -G DEB` and `cpack -G TGZ` in the build folder
# package the same files, plus the copyright file and the changelog in
# share/doc/velnor/ and the manual page compressed, as Debian wants them
# (cmake/package_documents.cmake).
# Windows: the program, README.md, LICENSE and the manual page as plain text
# sit side by side in one folder, the example and relocate.bat in examples\;
# `cpack` zips them as VELNOR-<version>-win64.zip, its text files with CR LF
# line ends (cmake/package_documents.cmake).
include(GNUInstallDirs)

# The manual page carries the project's version.
configure_file(${PROJECT_SOURCE_DIR}/man/VELNOR.1.in ${PROJECT_BINARY_DIR}/VELNOR.1 @ONLY)

set(VELNOR_PACKAGE_MAINTAINER "VELNOR maintainers <maintainers@velnor.invalid>"
    CACHE STRING "Maintainer named in the packages")

if(WIN32)
  install(TARGETS VELNOR RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  # The example and a batch file that relocates it, in examples\.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/ROM.HEX ${PROJECT_SOURCE_DIR}/examples/VELNOR.DAT
                ${PROJECT_SOURCE_DIR}/examples/windows/relocate.bat
          DESTINATION examples)
  # Windows has no man: the page rendered as plain ASCII text.
  find_program(VELNOR_GROFF groff)
  if(VELNOR_GROFF)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/VELNOR.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VELNOR_GROFF} -DPAGE=${PROJECT_BINARY_DIR}/VELNOR.1
              -DTEXT=${PROJECT_BINARY_DIR}/VELNOR.txt -P ${PROJECT_SOURCE_DIR}/cmake/man_to_text.cmake
      DEPENDS ${PROJECT_BINARY_DIR}/VELNOR.1 ${PROJECT_SOURCE_DIR}/cmake/man_to_text.cmake
      COMMENT "Rendering the manual page as VELNOR.txt")
    add_custom_target(velnor_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/VELNOR.txt)
    install(FILES ${PROJECT_BINARY_DIR}/VELNOR.txt DESTINATION .)
  else()
    message(WARNING "groff not found (apt-get install groff-base): the package will lack the manual page")
  endif()
else()
  install(TARGETS VELNOR RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/VELNOR.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # `strip` alone leaves the compilers' version strings (.comment) behind.
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:VELNOR>\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()

  # Debian's machine-readable copyright file, its holders and license text
  # taken from LICENSE: each line indented by one space, an empty line written
  # as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <year> <holders>\"")
  endif()
  set(VELNOR_COPYRIGHT "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " VELNOR_LICENSE_BODY " ${license}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
endif()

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
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Package dates: SOURCE_DATE_EPOCH, or when unset the date of the last commit,
# so that two builds of one commit give the same packages
# (cmake/package_config.cmake, read by cpack at packaging time).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_VELNOR_SOURCE_DIR ${PROJECT_SOURCE_DIR})

set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_documents.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # Text files that Notepad and other Windows editors are to show as lines.
  set(CPACK_VELNOR_CRLF_FILES README.md LICENSE VELNOR.txt examples/relocate.bat)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_VELNOR_COPYRIGHT ${PROJECT_BINARY_DIR}/copyright)
  set(CPACK_VELNOR_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
endif()

# Debian: package names are lower case; the dependencies on the C and C++
# runtime are read from the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_NAME velnor)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELNOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
