# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
# The packages' file dates come from SOURCE_DATE_EPOCH; when it is unset,
# the date of the last commit stands in, so that the same commit packaged
# twice gives the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(VELNOR_GIT git)
  if(VELNOR_GIT)
    execute_process(COMMAND ${VELNOR_GIT} -C ${CPACK_VELNOR_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE result)
    if(result EQUAL 0 AND epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    endif()
  endif()
endif()
