# Plays a scenario that must stop at a bad step: exit status 1, and on stderr exactly the expected
# "FILE:LINE: reason" (<SCENARIO> and <DIR> stand for the scenario file and its folder).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${RUNNER} run ${SCENARIO} --out ${OUT}
                OUTPUT_VARIABLE transcript ERROR_VARIABLE errors RESULT_VARIABLE rc)
get_filename_component(dir ${SCENARIO} DIRECTORY)
file(READ ${EXPECTED} expected)
string(REPLACE "<SCENARIO>" "${SCENARIO}" expected "${expected}")
string(REPLACE "<DIR>" "${dir}" expected "${expected}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "runner exit status ${rc}, 1 expected:\n${errors}\n${transcript}")
endif()
if(NOT errors STREQUAL expected)
  message(FATAL_ERROR "stderr differs:\nexpected: ${expected}\ngot:      ${errors}")
endif()
