# Makes the zip of one system (run through packaging/zip-SYSTEM.cmake, which
# sets the variables below): stages every entry under its name, gives every
# file and folder the same time stamp, and zips them in name order with
# MS-DOS attributes and without the extra fields that would carry the
# host's owners and times, so that the same inputs give the same bytes.
#
#   ZIP_SYSTEM   the system's name, for messages
#   ZIP_TREES    build trees where its 151TO300.EXE is looked for
#   ZIP_FILE     the zip's name
#   ZIP_ENTRIES  NAME-IN-THE-ZIP=FILE, with PROGRAM for the program
#   ZIP_EPOCH    the time stamp when SOURCE_DATE_EPOCH is unset
#   OUTPUT_DIR   where the zip goes (-DOUTPUT_DIR=)
include(${CMAKE_CURRENT_LIST_DIR}/system_program.cmake)
if(NOT OUTPUT_DIR)
  message(FATAL_ERROR "set -DOUTPUT_DIR= to the folder for ${ZIP_FILE}")
endif()
vantorel_find_system_program("${ZIP_TREES}" program)
if(program STREQUAL "")
  message(FATAL_ERROR "No 151TO300.EXE for ${ZIP_SYSTEM} in ${ZIP_TREES}: build its preset first")
endif()
find_program(ZIP_PROGRAM zip)
find_program(TOUCH_PROGRAM touch)
if(NOT ZIP_PROGRAM OR NOT TOUCH_PROGRAM)
  message(FATAL_ERROR "zip and touch are needed to make ${ZIP_FILE} (package zip)")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch ${ZIP_EPOCH})
endif()

get_filename_component(OUTPUT_DIR "${OUTPUT_DIR}" ABSOLUTE)
set(stage "${OUTPUT_DIR}/_stage-${ZIP_FILE}")
file(REMOVE_RECURSE "${stage}")
set(names "")
foreach(entry IN LISTS ZIP_ENTRIES)
  string(REGEX REPLACE "=.*" "" name "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" source "${entry}")
  if(source STREQUAL "PROGRAM")
    set(source "${program}")
  endif()
  get_filename_component(folder "${stage}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${source}" "${stage}/${name}")
  list(APPEND names "${name}")
  # Every folder above the file gets an entry of its own.
  get_filename_component(parent "${name}" DIRECTORY)
  while(NOT parent STREQUAL "")
    list(APPEND names "${parent}/")
    get_filename_component(parent "${parent}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)

execute_process(COMMAND "${TOUCH_PROGRAM}" -d "@${epoch}" ${names}
                WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUTPUT_DIR}/${ZIP_FILE}")
# -k: names and attributes as MS-DOS has them; -X: no extra fields; TZ=UTC:
# the DOS time of an entry is local time.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                        "${ZIP_PROGRAM}" -q -X -k -9 "${OUTPUT_DIR}/${ZIP_FILE}" ${names}
                WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE "${stage}")
message(STATUS "made ${OUTPUT_DIR}/${ZIP_FILE}")
