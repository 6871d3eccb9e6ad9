# Writes the manual pages and the completion scripts with the built program:
#   cmake -DPROGRAM=<tessaro> -DOUT=<dir> -DDATE=<YYYY-MM-DD> -P docs.cmake
# Pages go to <dir>/man (each also gzipped, as installed), the scripts to
# <dir>/completions. The program runs with an empty home and the built-in
# description, so that nothing of the machine's own set-up shows.
foreach(var PROGRAM OUT DATE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "docs.cmake: ${var} is not set")
  endif()
endforeach()

set(ENV{HOME} "${OUT}/docs-home")
unset(ENV{TESSARO_OPENAPI})
unset(ENV{TESSARO_API_KEY})
file(REMOVE_RECURSE "${OUT}/man" "${OUT}/completions" "${OUT}/docs-home")
file(MAKE_DIRECTORY "${OUT}/man" "${OUT}/completions" "${OUT}/docs-home")

# run(<args>... [TO <file>]): the program's standard error is shown only
# when it fails (every start warns about the built-in description).
function(run)
  cmake_parse_arguments(R "" "TO" "" ${ARGN})
  if(R_TO)
    set(output OUTPUT_FILE "${R_TO}")
  else()
    set(output OUTPUT_QUIET)
  endif()
  execute_process(COMMAND "${PROGRAM}" ${R_UNPARSED_ARGUMENTS} ${output}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${R_UNPARSED_ARGUMENTS} failed (${rc}):\n${err}")
  endif()
endfunction()

run(__man "${OUT}/man" "${DATE}")
file(GLOB pages "${OUT}/man/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9 -n -c "${page}" OUTPUT_FILE "${page}.gz" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

run(completion bash TO "${OUT}/completions/tessaro")
run(completion zsh TO "${OUT}/completions/_tessaro")
run(completion fish TO "${OUT}/completions/tessaro.fish")
file(REMOVE_RECURSE "${OUT}/docs-home")

# The changelog, compressed as a Debian package carries it.
execute_process(COMMAND gzip -9 -n -c "${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog"
                OUTPUT_FILE "${OUT}/changelog.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip packaging/changelog failed")
endif()
