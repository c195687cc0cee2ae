# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The packages are made twice, with the inputs' time stamps changed in
# between, and must come out the same bytes: every file in them carries the
# time of SOURCE_DATE_EPOCH (or of the release), never the time it was made.
#   -DCPACK= -DBUILD_DIR= -DSCRATCH= -DVERSION= -DWINDOWS_TREES=dir|... -DDOS_TREES=dir|...
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/system_program.cmake)
require_tool(DPKG_DEB dpkg-deb)
require_tool(DPKG_SHLIBDEPS dpkg-shlibdeps)
require_tool(TOUCH touch)

set(inputs "${BUILD_DIR}/bin/151TO300" "${BUILD_DIR}/doc/151to300.1.gz")
file(GLOB texts "${BUILD_DIR}/packaging/*/*.TXT" "${BUILD_DIR}/packaging/*/*.LSM")
list(APPEND inputs ${texts})
set(zips "")
foreach(system IN ITEMS windows dos)
  string(TOUPPER ${system} upper)
  string(REPLACE "|" ";" trees "${${upper}_TREES}")
  vantorel_find_system_program("${trees}" program)
  if(NOT program STREQUAL "")
    list(APPEND zips ${system})
    list(APPEND inputs "${program}")
  endif()
endforeach()

foreach(round IN ITEMS first second)
  fresh_dir("${SCRATCH}/${round}")
  if(round STREQUAL "second")
    # A second later, with every input newer.
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
    run(ignored "${TOUCH}" ${inputs})
  endif()
  run(ignored "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}/${round}")
  file(REMOVE_RECURSE "${SCRATCH}/${round}/_CPack_Packages")
  foreach(system IN LISTS zips)
    run(ignored ${CMAKE_COMMAND} -DOUTPUT_DIR=${SCRATCH}/${round} -P "${BUILD_DIR}/packaging/zip-${system}.cmake")
  endforeach()
endforeach()

file(GLOB made RELATIVE "${SCRATCH}/first" "${SCRATCH}/first/*")
list(LENGTH zips zip_count)
math(EXPR expected "${zip_count} + 1")
list(LENGTH made count)
if(NOT count EQUAL expected)
  fail("made ${made}; expected the .deb and ${zip_count} zips")
endif()
foreach(name IN LISTS made)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/first/${name}" "${SCRATCH}/second/${name}"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    fail("${name} differs between two runs")
  endif()
endforeach()
if(zip_count EQUAL 0)
  message("only the .deb was compared: there is no Windows or DOS build yet")
endif()
