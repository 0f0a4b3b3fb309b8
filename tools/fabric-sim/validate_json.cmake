# Runs the tool with ARGS (which write JSON to standard output) and checks the
# document against SCHEMA with python3-jsonschema; fails on a non-zero exit.
execute_process(COMMAND ${TOOL} ${ARGS} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} ${ARGS}: exit status ${status}")
endif()
execute_process(
  COMMAND python3 -c "import json, sys, jsonschema; jsonschema.Draft202012Validator(json.load(open(sys.argv[1]))).validate(json.load(open(sys.argv[2])))"
          ${SCHEMA} ${OUT}
  RESULT_VARIABLE valid)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "${OUT} does not follow ${SCHEMA}")
endif()
