# Plays a scenario and compares its transcript with the expected one, line by line.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${RUNNER} run ${SCENARIO} --out ${OUT}
                OUTPUT_VARIABLE transcript ERROR_VARIABLE errors RESULT_VARIABLE rc)
file(WRITE ${OUT}/transcript.txt "${transcript}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "runner failed (${rc}):\n${errors}\n${transcript}")
endif()
file(READ ${EXPECTED} expected)
if(NOT transcript STREQUAL expected)
  execute_process(COMMAND diff -u ${EXPECTED} ${OUT}/transcript.txt OUTPUT_VARIABLE d)
  message(FATAL_ERROR "transcript differs from ${EXPECTED}:\n${d}")
endif()
