# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# cmake --install into a staging folder (DESTDIR): exactly the expected files
# land under the prefix, and the installed program upgrades the sample.
#   -DBUILD_DIR= -DSAMPLE_DIR= -DSCRATCH=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

set(stage "${SCRATCH}/stage")
fresh_dir("${stage}")
foreach(strip IN ITEMS "" --strip)
  run(ignored ${CMAKE_COMMAND} -E env "DESTDIR=${stage}" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr ${strip})
endforeach()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/*")
list(SORT found)
list(TRANSFORM INSTALLED_FILES PREPEND usr/ OUTPUT_VARIABLE expected)
if(NOT found STREQUAL expected)
  fail("installed files:\n  ${found}\nexpected:\n  ${expected}")
endif()

upgrade_sample("${stage}/usr/bin/151to300" "${SCRATCH}/run" "${SAMPLE_DIR}")
