# Runs TOOL with ARGS (a list) and fails unless it exits with EXPECTED.
execute_process(COMMAND ${TOOL} ${ARGS} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status STREQUAL EXPECTED)
  message(FATAL_ERROR "${TOOL} ${ARGS}: exit status ${status}, expected ${EXPECTED}\n${out}\n${err}")
endif()
message(STATUS "exit status ${status} as expected\n${out}")
