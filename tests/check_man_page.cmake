# cmake -DGROFF=<groff or empty> -DPAGE=<VELNOR.1> -P check_man_page.cmake
# Renders the page as `man` would on a terminal and for print, with every
# warning enabled, and fails on any message.
if(NOT GROFF)
  message("groff is not installed")
  return()
endif()
foreach(device utf8 ascii ps)
  execute_process(COMMAND ${GROFF} -man -ww -z -T${device} ${PAGE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE messages)
  if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
    message(FATAL_ERROR "groff -man -ww -T${device} ${PAGE} (exit ${result}):\n${messages}")
  endif()
endforeach()
