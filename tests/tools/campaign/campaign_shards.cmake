# One campaign three ways, byte for byte the same: in one process on one
# thread, on eight threads, and as four shards run under GNU parallel and
# joined by `fabric-sim merge`. Both the report and the JSON are compared.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(run_tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: exit status ${status}\n${err}")
  endif()
endfunction()

function(expect_same a b)
  file(READ ${WORK}/${a} content_a)
  file(READ ${WORK}/${b} content_b)
  if(NOT content_a STREQUAL content_b)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

set(campaign ${TOOL} campaign ${MACHINE} --faults 2)
foreach(jobs 1 8)
  run_tool(${campaign} --jobs ${jobs} --json ${WORK}/jobs-${jobs}.json OUTPUT_FILE ${WORK}/jobs-${jobs}.txt)
endforeach()
expect_same(jobs-1.json jobs-8.json)
expect_same(jobs-1.txt jobs-8.txt)

# Each shard on one thread, as docs/fabric-sim.md runs them: parallel runs them side by side.
run_tool(${PARALLEL} --will-cite --halt now,fail=1 ${campaign} --jobs 1 --shard {}/4 --json ${WORK}/shard-{}.json
         -q ::: 1 2 3 4)
run_tool(${TOOL} merge ${WORK}/shard-1.json ${WORK}/shard-2.json ${WORK}/shard-3.json ${WORK}/shard-4.json
         --json ${WORK}/merged.json OUTPUT_FILE ${WORK}/merged.txt)
expect_same(jobs-1.json merged.json)
expect_same(jobs-1.txt merged.txt)
message(STATUS "one thread, eight threads and four merged shards agree")
