# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The release's sources follow REUSE's rules: `reuse lint` finds
# the copyright and the licence of every file that MANIFEST lists. It lints
# a copy of exactly those files, outside any git repository, so that it
# needs no git and judges what is released.
#   -DSOURCE_DIR= -DSCRATCH=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_files.cmake)
require_tool(REUSE reuse)

set(tree "${SCRATCH}/tree")
fresh_dir("${SCRATCH}")
vantorel_stage_sources("${SOURCE_DIR}" "${SOURCE_DIR}/MANIFEST" "${tree}" 0 entries)
# GIT_CEILING_DIRECTORIES keeps git, where it is installed, from taking the
# copy for part of a repository above it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${SCRATCH}
                        "${REUSE}" --root "${tree}" lint
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  fail("reuse lint ended with ${status}:\n${report}${errors}")
endif()
# Every file but the licence texts themselves (LICENSE, LICENSES/, the
# .reuse folder), which REUSE does not ask about, was judged.
list(FILTER entries EXCLUDE REGEX "/$|^LICENSE$|^LICENSES/|^\\.reuse/")
list(LENGTH entries count)
expect_match("${report}" "Files with copyright information: ${count} / ${count}\n"
  "every file of MANIFEST linted")
expect_match("${report}" "Files with license information: ${count} / ${count}\n"
  "every file of MANIFEST linted")
