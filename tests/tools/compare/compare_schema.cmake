# The comparison's JSON, validated against docs/schema/compare.schema.json:
# both real machines' dumps against their imported boards, a model board's
# own dump against that board, and a dump against a board that is not its
# machine (unexplained differences).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(dumps ${SOURCE_DIR}/tests/dump/data)
set(square ${SOURCE_DIR}/examples/machines/square-4.toml)
execute_process(COMMAND ${TOOL} compare ${dumps}/four-socket-0fh.lspci --json ${WORK}/four-socket.json OUTPUT_QUIET)
execute_process(COMMAND ${TOOL} compare ${dumps}/two-socket-0fh.lspci --json ${WORK}/two-socket.json OUTPUT_QUIET)
execute_process(COMMAND ${TOOL} compare ${dumps}/two-socket-0fh.lspci ${square} --lspci ${WORK}/square.lspci
                OUTPUT_QUIET)
execute_process(COMMAND ${TOOL} compare ${WORK}/square.lspci ${square} --json ${WORK}/square.json OUTPUT_QUIET)
execute_process(COMMAND ${TOOL} compare ${dumps}/four-socket-0fh.lspci ${square} --json ${WORK}/mismatch.json
                OUTPUT_QUIET)
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tests/tools/validate_json.py ${SOURCE_DIR}/docs/schema
                        compare.schema.json ${WORK}/four-socket.json ${WORK}/two-socket.json ${WORK}/square.json
                        ${WORK}/mismatch.json RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a comparison's JSON does not follow the schema")
endif()
