# cmake -DGROFF=<groff> -DPAGE=<VELNOR.1> -DTEXT=<VELNOR.txt> -P man_to_text.cmake
# Renders the manual page as plain ASCII text for the Windows package: no
# overstrike bold or underline, no terminal escapes.
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-o -P-u ${PAGE}
  OUTPUT_FILE ${TEXT} ERROR_VARIABLE messages RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE ${TEXT})
  message(FATAL_ERROR "groff -man -Tascii ${PAGE} (exit ${result}):\n${messages}")
endif()
