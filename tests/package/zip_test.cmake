# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The zip of one system, made from that system's build when it exists:
# exactly the expected entries, with 8.3 names and MS-DOS attributes, each
# file inside a folder or under a name of the program's own so that
# unpacking it into the application's folder overwrites nothing; the
# program as built; the texts plain ASCII with CR LF line ends and lines
# that fit an 80-column screen; the DOS package's metadata; the Windows
# program's resources. The DOS package is read as FreeDOS's FDINST reads
# it: the package's name is the zip's name up to its last dot, and
# APPINFO\<name>.LSM holds its metadata; SOURCE\151TO300 holds a zip of the
# release's sources (MANIFEST).
#   -DBUILD_DIR= -DSOURCE_DIR= -DSYSTEM=windows|dos -DSYSTEM_TREES=dir|dir... -DSCRATCH=
#   -DVERSION= -DPE_CHECK=pe_check.py
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/system_program.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_files.cmake)

string(REPLACE "|" ";" trees "${SYSTEM_TREES}")
vantorel_find_system_program("${trees}" program)
if(program STREQUAL "")
  message("${SKIP_MARK} no 151TO300.EXE in ${trees}: there is no ${SYSTEM} build yet")
  return()
endif()
require_tool(ZIP zip)
require_tool(ZIPINFO zipinfo)
require_tool(MANDOC mandoc)

if(SYSTEM STREQUAL "dos")
  set(zip_name 151TO300.ZIP)
  set(expected_names APPINFO/ APPINFO/151TO300.LSM BIN/ BIN/151TO300.EXE DOC/ DOC/151TO300/
                     DOC/151TO300/LICENSE.TXT DOC/151TO300/README.TXT SOURCE/ SOURCE/151TO300/
                     SOURCE/151TO300/SOURCES.ZIP)
  set(exe BIN/151TO300.EXE)
  set(texts APPINFO/151TO300.LSM DOC/151TO300/LICENSE.TXT DOC/151TO300/README.TXT)
else()
  set(zip_name 151to300-${VERSION}-windows.zip)
  set(expected_names 151TO300/ 151TO300/151TO300.EXE 151TO300/LICENSE.TXT 151TO300/NOTICES.TXT
                     151TO300/README.TXT)
  set(exe 151TO300/151TO300.EXE)
  set(texts 151TO300/LICENSE.TXT 151TO300/NOTICES.TXT 151TO300/README.TXT)
endif()

fresh_dir("${SCRATCH}")
run(ignored ${CMAKE_COMMAND} -DOUTPUT_DIR=${SCRATCH} -P "${BUILD_DIR}/packaging/zip-${SYSTEM}.cmake")
set(zip "${SCRATCH}/${zip_name}")
if(NOT EXISTS "${zip}")
  fail("no ${zip}")
endif()

run(names "${ZIPINFO}" -1 "${zip}")
string(REGEX MATCHALL "[^\n]+" names "${names}")
if(NOT names STREQUAL expected_names)
  fail("the zip holds `${names}`, not `${expected_names}` in that order")
endif()
foreach(name IN LISTS names)
  string(REGEX REPLACE "/$" "" path "${name}")
  string(REPLACE "/" ";" parts "${path}")
  foreach(part IN LISTS parts)
    if(NOT part MATCHES "^[A-Z0-9_-]?[A-Z0-9_-]?[A-Z0-9_-]?[A-Z0-9_-]?[A-Z0-9_-]?[A-Z0-9_-]?[A-Z0-9_-]?[A-Z0-9_-](\\.[A-Z0-9_-][A-Z0-9_-]?[A-Z0-9_-]?)?$")
      fail("`${name}`: `${part}` is not an 8.3 name")
    endif()
  endforeach()
  # Nothing can land on a file of the application: every file is in a
  # folder of the program's own, or has its name.
  if(NOT name MATCHES "/$" AND NOT "${path}" MATCHES "(^|/)151TO300(/|\\.[A-Z]+$)")
    fail("`${name}` could overwrite a file of the application")
  endif()
endforeach()
run(details "${ZIPINFO}" -v "${zip}")
string(REGEX MATCHALL "file system or operating system of origin: +[^\n]+" origins "${details}")
list(REMOVE_DUPLICATES origins)
if(NOT origins MATCHES "^file system or operating system of origin: +MS-DOS, OS/2 or NT FAT$")
  fail("entries not made under MS-DOS: ${origins}")
endif()
string(REGEX MATCHALL "MS-DOS file attributes \\([0-9a-f]+ hex\\)" attributes "${details}")
list(LENGTH attributes count)
list(LENGTH names expected_count)
if(NOT count EQUAL expected_count)
  fail("${count} entries with MS-DOS attributes, not ${expected_count}:\n${details}")
endif()

set(unpacked "${SCRATCH}/unpacked")
fresh_dir("${unpacked}")
run(ignored ${CMAKE_COMMAND} -E chdir "${unpacked}" ${CMAKE_COMMAND} -E tar xf "${zip}")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${program}" "${unpacked}/${exe}"
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  fail("${exe} in the zip differs from ${program}")
endif()
# Both systems run an MZ executable; a program of the wrong kind under the
# name would not start.
file(READ "${unpacked}/${exe}" magic LIMIT 2 HEX)
if(NOT magic STREQUAL "4d5a")
  fail("${exe} does not start with MZ but with 0x${magic}")
endif()

# Each text, byte by byte: printable ASCII, each line ended by CR LF.
foreach(text IN LISTS texts)
  file(READ "${unpacked}/${text}" hex HEX)
  if(NOT hex MATCHES "0d0a$")
    fail("${text} does not end with CR LF")
  endif()
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(line 1)
  set(column 0)
  set(after_cr FALSE)
  foreach(byte IN LISTS bytes)
    if(after_cr AND NOT byte STREQUAL "0a")
      fail("${text} line ${line}: CR without LF")
    endif()
    if(byte STREQUAL "0d")
      set(after_cr TRUE)
    elseif(byte STREQUAL "0a")
      if(NOT after_cr)
        fail("${text} line ${line}: LF without CR")
      endif()
      set(after_cr FALSE)
      math(EXPR line "${line} + 1")
      set(column 0)
    elseif(byte MATCHES "^[2-6][0-9a-f]$|^7[0-9a-e]$")
      math(EXPR column "${column} + 1")
      if(column GREATER 79)
        fail("${text} line ${line} is longer than 79 characters")
      endif()
    else()
      fail("${text} line ${line}: byte 0x${byte} is not printable ASCII")
    endif()
  endforeach()
endforeach()

list(FILTER texts INCLUDE REGEX "README.TXT$")
file(READ "${unpacked}/${texts}" readme)
expect_match("${readme}" "^151TO300 ${VERSION} for " "README.TXT title")
expect_match("${readme}" "\nRequirements\n" "README.TXT requirements")
expect_match("${readme}" "under the MIT licence: see LICENSE.TXT" "README.TXT licence")
list(TRANSFORM texts REPLACE "README.TXT$" "LICENSE.TXT")
file(READ "${unpacked}/${texts}" licence)
expect_match("${licence}" "^MIT License\n\nCopyright \\(c\\) 2026 the 151TO300 authors\n" "LICENSE.TXT")

if(SYSTEM STREQUAL "dos")
  expect_match("${readme}" "DOS 3.3 or later" "README.TXT: the DOS version needed")
  expect_match("${readme}" "\n +FDINST INSTALL 151TO300.ZIP\n" "README.TXT: installing with FDINST")
  expect_match("${readme}" "\n +FDINST REMOVE 151TO300\n" "README.TXT: removing with FDINST")
  # FDINST: the package's name is the zip's name up to its last dot, and
  # its metadata APPINFO\<name>.LSM, in any letter case.
  get_filename_component(package_name "${zip}" NAME_WLE)
  string(TOUPPER "${package_name}" package_name)
  string(TOUPPER "${names}" upper_names)
  list(FIND upper_names "APPINFO/${package_name}.LSM" found)
  if(found EQUAL -1)
    fail("FDINST reads the package's name as ${package_name} and finds no APPINFO\\${package_name}.LSM")
  endif()
  # The LSM: every field the project has a value for (a field that it
  # continues on indented lines is read as one).
  file(READ "${unpacked}/APPINFO/${package_name}.LSM" lsm)
  string(REPLACE "\r\n" "\n" lsm "${lsm}")
  expect_match("${lsm}" "^Begin3\n" "LSM start")
  expect_match("${lsm}" "\nEnd\n$" "LSM end")
  string(REGEX REPLACE "\n +" " " lsm_fields "${lsm}")
  foreach(field IN ITEMS "Title: +151TO300" "Version: +${VERSION}" "Entered-date: +[0-9]+-[0-9][0-9]-[0-9][0-9]"
                        "Description: +[^\n]+" "Summary: +[^\n]+" "Keywords: +[^\n]+"
                        "Author: +[^\n]+" "Maintained-by: +[^@\n]+@[^\n]+"
                        "Platforms: +DOS[^\n]*" "Copying-policy: +MIT")
    expect_match("${lsm_fields}" "\n${field}\n" "LSM field")
  endforeach()
  expect_match("${lsm_fields}" "\nSummary: [^\n]*FDINST INSTALL 151TO300.ZIP[^\n]*FDINST REMOVE 151TO300"
    "LSM: how to install and remove the package")
  # The sources: MANIFEST's files, each as it is in the tree.
  set(sources "${SCRATCH}/sources")
  fresh_dir("${sources}")
  run(ignored ${CMAKE_COMMAND} -E chdir "${sources}" ${CMAKE_COMMAND} -E tar xf
    "${unpacked}/SOURCE/151TO300/SOURCES.ZIP")
  vantorel_source_files("${SOURCE_DIR}/MANIFEST" listed)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${sources}" "${sources}/*")
  list(SORT found)
  set(sorted_listed ${listed})
  list(SORT sorted_listed)
  if(NOT found STREQUAL sorted_listed)
    fail("SOURCE/151TO300/SOURCES.ZIP holds `${found}`, not MANIFEST's `${sorted_listed}`")
  endif()
  expect_same_files("${SOURCE_DIR}" "${sources}" "SOURCE/151TO300/SOURCES.ZIP differs from the tree"
    ${listed})
else()
  expect_match("${readme}" "64-bit Windows" "README.TXT: 64-bit Windows")
  expect_match("${readme}" "DOS package \\(151TO300.ZIP\\)" "README.TXT: the DOS package for 32-bit Windows")
  expect_match("${readme}" "Double-click 151TO300.EXE" "README.TXT: started by a double-click")
  file(READ "${unpacked}/151TO300/NOTICES.TXT" notices)
  expect_match("${notices}" "mingw-w64" "NOTICES.TXT")
  # The program's resources, read from its PE file.
  require_python_module(PYTHON3 pefile python3-pefile)
  run(ignored "${PYTHON3}" "${PE_CHECK}" "${unpacked}/${exe}" "${VERSION}")
endif()
