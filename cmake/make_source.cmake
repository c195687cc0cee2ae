# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Makes the source release, NAME.tar.gz (run through
# packaging/source.cmake, which sets the variables below): the files that
# MANIFEST lists, under one folder NAME, made the same bytes from the same
# sources (vantorel_source_tarball, source_files.cmake).
#
#   SOURCE_NAME    the folder inside, and the archive's name
#   SOURCE_DIR     the source tree
#   SOURCE_EPOCH   the time stamp when SOURCE_DATE_EPOCH is unset
#   OUTPUT_DIR     where the archive goes (-DOUTPUT_DIR=)
include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)
if(NOT OUTPUT_DIR)
  message(FATAL_ERROR "set -DOUTPUT_DIR= to the folder for ${SOURCE_NAME}.tar.gz")
endif()
vantorel_package_epoch(epoch ${SOURCE_EPOCH})
get_filename_component(OUTPUT_DIR "${OUTPUT_DIR}" ABSOLUTE)
set(archive "${OUTPUT_DIR}/${SOURCE_NAME}.tar.gz")
vantorel_source_tarball("${SOURCE_DIR}" "${SOURCE_DIR}/MANIFEST" "${SOURCE_NAME}" ${epoch}
  "${archive}")
message(STATUS "made ${archive}")
