# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The release's sources follow REUSE's rules: `reuse lint` finds
# the copyright and the licence of every file that MANIFEST lists, and of
# every file of the sources that the DOS package carries. It lints a copy of
# exactly those files, outside any git repository, so that it needs no git
# and judges what is released.
#   -DSOURCE_DIR= -DSCRATCH=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_files.cmake)
require_tool(REUSE reuse)

# lint(LIST TREE): stages the files of LIST (MANIFEST's form) in TREE and
# lints them; every file but the licence texts themselves (LICENSE,
# LICENSES/, the .reuse folder), which REUSE does not ask about, must be
# judged and found to carry both.
function(lint list tree)
  vantorel_stage_sources("${SOURCE_DIR}" "${list}" "${tree}" 0 entries)
  # GIT_CEILING_DIRECTORIES keeps git, where it is installed, from taking the
  # copy for part of a repository above it.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_CEILING_DIRECTORIES=${SCRATCH}
                          "${REUSE}" --root "${tree}" lint
                  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    fail("reuse lint of ${list} ended with ${status}:\n${report}${errors}")
  endif()
  list(FILTER entries EXCLUDE REGEX "/$|^LICENSE$|^LICENSES/|^\\.reuse/")
  list(LENGTH entries count)
  expect_match("${report}" "Files with copyright information: ${count} / ${count}\n"
    "every file of ${list} linted")
  expect_match("${report}" "Files with license information: ${count} / ${count}\n"
    "every file of ${list} linted")
endfunction()

fresh_dir("${SCRATCH}")
lint("${SOURCE_DIR}/MANIFEST" "${SCRATCH}/tree")
# The sources that the DOS package carries name their licences on their own.
lint("${SOURCE_DIR}/packaging/dos-sources.txt" "${SCRATCH}/dos")
