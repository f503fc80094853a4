# Run by cpack on the staged files of a package, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS).
#
# Windows zip: the text files named in CPACK_VELNOR_CRLF_FILES get CR LF line
# ends, without which older Windows editors show each file as one line. A CR LF already there stays
# one, so the result is the same whatever line ends the checkout has.
if(DEFINED CPACK_VELNOR_CRLF_FILES)
  foreach(name IN LISTS CPACK_VELNOR_CRLF_FILES)
    set(file "${CPACK_TEMPORARY_DIRECTORY}/${name}")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "package_documents: ${name} is not in the package")
    endif()
    file(READ "${file}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${file}" "${text}")
  endforeach()
  return()
endif()

# Linux packages: adds the copyright file and the changelog in
# share/doc/velnor/ and compresses the changelog and the manual pages with
# `gzip -9n` (no name, no date: the same bytes every time), as Debian policy
# asks of a package.
set(prefix "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${prefix}/share/doc/velnor")
configure_file("${CPACK_VELNOR_COPYRIGHT}" "${doc}/copyright" COPYONLY)
configure_file("${CPACK_VELNOR_CHANGELOG}" "${doc}/changelog" COPYONLY)

find_program(VELNOR_GZIP gzip REQUIRED)
file(GLOB manual_pages "${prefix}/share/man/man*/*.[1-9]")
foreach(file "${doc}/changelog" ${manual_pages})
  execute_process(COMMAND ${VELNOR_GZIP} -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Documents 0644 and folders 0755, whatever the umask and the checkout's
# file modes.
file(GLOB_RECURSE documents "${prefix}/share/*")
file(CHMOD ${documents} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(path ${staged})
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
