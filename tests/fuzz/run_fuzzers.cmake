# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Configures and builds the fuzz preset, then runs each fuzz target for
# SECONDS seconds on a working copy of its seed corpus.
#   cmake -DSOURCE_DIR=... -DSECONDS=25 -P run_fuzzers.cmake
set(build ${SOURCE_DIR}/build/fuzz)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --preset fuzz)
run(${CMAKE_COMMAND} --build ${build} -j8)

foreach(entry IN ITEMS "conversion;40000" "run;4096")
  list(GET entry 0 name)
  list(GET entry 1 max_len)
  set(work ${build}/corpus/${name})
  file(MAKE_DIRECTORY ${work})
  run(${build}/tests/fuzz/fuzz_${name} -max_total_time=${SECONDS} -max_len=${max_len}
      -print_final_stats=1 ${work} ${SOURCE_DIR}/tests/fuzz/corpus/${name})
endforeach()
