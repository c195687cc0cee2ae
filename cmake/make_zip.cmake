# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Makes the zip of one system (run through packaging/zip-SYSTEM.cmake, which
# sets the variables below): stages every entry under its name, gives every
# file and folder the same time stamp, and zips them in name order with
# MS-DOS attributes and without the extra fields that would carry the
# host's owners and times, so that the same inputs give the same bytes.
#
#   ZIP_SYSTEM   the system's name, for messages
#   ZIP_TREES    build trees where its 151TO300.EXE is looked for
#   ZIP_FILE     the zip's name
#   ZIP_ENTRIES  NAME-IN-THE-ZIP=FILE, with PROGRAM for the program,
#                TEXT:FILE for a text, which gets CR LF line ends, and
#                SOURCES for a gzipped tar of the sources ZIP_SOURCE_LIST names
#   ZIP_MANUAL   the manual page, whose sections a text takes in (below)
#   ZIP_SOURCE_DIR   the source tree, for SOURCES
#   ZIP_SOURCE_LIST  the list of the files SOURCES carries, in MANIFEST's form
#   ZIP_SOURCE_NAME  the one folder inside SOURCES
#   ZIP_EPOCH    the time stamp when SOURCE_DATE_EPOCH is unset
#   OUTPUT_DIR   where the zip goes (-DOUTPUT_DIR=)
#
# A line "%MANUAL% SECTION|SECTION..." in a text is replaced by those
# sections of the manual page, rendered as plain text by mandoc, so that the
# zips' README.TXT says what the manual page says in the same words.
include(${CMAKE_CURRENT_LIST_DIR}/system_program.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)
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
vantorel_package_epoch(epoch ${ZIP_EPOCH})

# manual_sections(OUT SECTION...): the sections of the manual page as
# plain text, each under a heading underlined in the texts' own way.
function(manual_sections out)
  find_program(MANDOC_PROGRAM mandoc)
  if(NOT MANDOC_PROGRAM)
    message(FATAL_ERROR "mandoc is needed to make ${ZIP_FILE} (package mandoc)")
  endif()
  execute_process(COMMAND "${MANDOC_PROGRAM}" -T ascii -O width=79 "${ZIP_MANUAL}"
                  OUTPUT_VARIABLE page COMMAND_ERROR_IS_FATAL ANY)
  # Bold and underlined letters are overstruck: X BS X, _ BS X.
  string(ASCII 8 backspace)
  string(REGEX REPLACE ".${backspace}" "" page "${page}")
  string(REPLACE ";" "\\;" page "${page}")
  string(REPLACE "\n" ";" lines "${page}")
  set(text "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[^ A-Z]")
      # The page's header and footer lines, which name the page.
      set(inside FALSE)
    elseif(line MATCHES "^[A-Z]")
      list(FIND ARGN "${line}" found)
      set(inside FALSE)
      if(NOT found EQUAL -1)
        set(inside TRUE)
        string(SUBSTRING "${line}" 0 1 first)
        string(SUBSTRING "${line}" 1 -1 rest)
        string(TOLOWER "${rest}" rest)
        string(REGEX REPLACE "." "-" underline "${line}")
        string(APPEND text "\n${first}${rest}\n${underline}\n\n")
      endif()
    elseif(inside)
      # The body is indented by 7 columns under its heading.
      if(line MATCHES "^       ")
        string(SUBSTRING "${line}" 7 -1 line)
      endif()
      string(APPEND text "${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()

# dos_text(FROM TO): the text FROM with CR LF line ends and the manual's
# sections put in.
function(dos_text from to)
  file(READ "${from}" text)
  while(text MATCHES "%MANUAL% ([^\n]*)\n")
    set(marker "${CMAKE_MATCH_0}")
    string(REPLACE "|" ";" sections "${CMAKE_MATCH_1}")
    manual_sections(rendered ${sections})
    string(REPLACE "${marker}" "${rendered}" text "${text}")
  endwhile()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${to}" "${text}")
endfunction()

get_filename_component(OUTPUT_DIR "${OUTPUT_DIR}" ABSOLUTE)
set(stage "${OUTPUT_DIR}/_stage-${ZIP_FILE}")
file(REMOVE_RECURSE "${stage}")
set(names "")
foreach(entry IN LISTS ZIP_ENTRIES)
  string(REGEX REPLACE "=.*" "" name "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" source "${entry}")
  get_filename_component(folder "${stage}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  if(source STREQUAL "PROGRAM")
    file(COPY_FILE "${program}" "${stage}/${name}")
  elseif(source MATCHES "^TEXT:(.*)")
    dos_text("${CMAKE_MATCH_1}" "${stage}/${name}")
  elseif(source STREQUAL "SOURCES")
    vantorel_source_tarball("${ZIP_SOURCE_DIR}" "${ZIP_SOURCE_LIST}" "${ZIP_SOURCE_NAME}" ${epoch}
      "${stage}/${name}")
  else()
    file(COPY_FILE "${source}" "${stage}/${name}")
  endif()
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
