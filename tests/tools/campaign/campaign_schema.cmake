# The campaign's JSON of every example machine, and of a shard of pairs,
# validated against docs/schema/campaign.schema.json.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB machines ${SOURCE_DIR}/examples/machines/*.toml)
set(documents "")
foreach(machine ${machines})
  get_filename_component(name ${machine} NAME_WE)
  execute_process(COMMAND ${TOOL} campaign ${machine} -q --json ${WORK}/${name}.json OUTPUT_QUIET)
  list(APPEND documents ${WORK}/${name}.json)
endforeach()
execute_process(COMMAND ${TOOL} campaign ${SOURCE_DIR}/examples/machines/two-socket.toml --faults 2 --shard 2/3 -q
                        --json ${WORK}/shard.json OUTPUT_QUIET)
list(APPEND documents ${WORK}/shard.json)
execute_process(COMMAND ${TOOL} campaign ${SOURCE_DIR}/examples/machines/two-socket.toml --boots 2 -q
                        --json ${WORK}/boots.json OUTPUT_QUIET)
list(APPEND documents ${WORK}/boots.json)
execute_process(COMMAND ${PYTHON} ${SOURCE_DIR}/tests/tools/validate_json.py ${SOURCE_DIR}/docs/schema
                        campaign.schema.json ${documents} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a campaign's JSON does not follow the schema")
endif()
