# Plays a scenario that must stop at a bad step: exit status 1, and on stderr exactly the expected
# "FILE:LINE: reason" (<SCENARIO> and <DIR> stand for the scenario file and its folder).
# A scenario that needs a link in its out folder has a NAME.link file beside it: "LINK TARGET" (the target taken
# from the out folder).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
string(REGEX REPLACE "\\.kvs$" ".link" link_file ${SCENARIO})
if(EXISTS ${link_file})
  file(STRINGS ${link_file} link_line LIMIT_COUNT 1)
  separate_arguments(link_line)
  list(GET link_line 0 link_name)
  list(GET link_line 1 link_target)
  file(CREATE_LINK ${link_target} ${OUT}/${link_name} SYMBOLIC)
endif()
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
