# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Makes the source release, NAME.tar.gz (run through
# packaging/source.cmake, which sets the variables below): the files that
# MANIFEST lists, under one folder NAME, with set modes, owner and group 0
# and every time stamp at SOURCE_DATE_EPOCH (or the release's time), in
# name order, compressed without a name or time in the gzip header, so that
# the same sources give the same bytes.
#
#   SOURCE_NAME    the folder inside, and the archive's name
#   SOURCE_DIR     the source tree
#   SOURCE_EPOCH   the time stamp when SOURCE_DATE_EPOCH is unset
#   OUTPUT_DIR     where the archive goes (-DOUTPUT_DIR=)
include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)
if(NOT OUTPUT_DIR)
  message(FATAL_ERROR "set -DOUTPUT_DIR= to the folder for ${SOURCE_NAME}.tar.gz")
endif()
find_program(TAR_PROGRAM tar REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)
vantorel_package_epoch(epoch ${SOURCE_EPOCH})

get_filename_component(OUTPUT_DIR "${OUTPUT_DIR}" ABSOLUTE)
set(stage "${OUTPUT_DIR}/_stage-${SOURCE_NAME}")
vantorel_stage_sources("${SOURCE_DIR}" "${SOURCE_DIR}/MANIFEST" "${stage}/${SOURCE_NAME}" ${epoch}
  entries)
list(TRANSFORM entries PREPEND "${SOURCE_NAME}/")
list(PREPEND entries "${SOURCE_NAME}/")
string(REPLACE ";" "\n" list_text "${entries}")
file(WRITE "${stage}.list" "${list_text}\n")
set(archive "${OUTPUT_DIR}/${SOURCE_NAME}.tar.gz")
file(REMOVE "${archive}")
execute_process(
  COMMAND "${TAR_PROGRAM}" --format=gnu --no-recursion --owner=0 --group=0 --numeric-owner
          "--mtime=@${epoch}" -C "${stage}" -cf - --verbatim-files-from --files-from "${stage}.list"
  COMMAND "${GZIP_PROGRAM}" -9 -n
  OUTPUT_FILE "${archive}"
  RESULTS_VARIABLE statuses)
file(REMOVE_RECURSE "${stage}" "${stage}.list")
if(NOT statuses STREQUAL "0;0")
  file(REMOVE "${archive}")
  message(FATAL_ERROR "tar or gzip failed (${statuses}) making ${archive}")
endif()
message(STATUS "made ${archive}")
