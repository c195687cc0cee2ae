# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The zip of one system, made from that system's build when it exists:
# exactly the expected entries, with 8.3 names and MS-DOS attributes, each
# file inside a folder or under a name of the program's own so that
# unpacking it into the application's folder overwrites nothing; the
# program as built; the texts plain ASCII with CR LF line ends and lines
# that fit an 80-column screen; README.TXT carrying the whole manual page
# (every location of the runtime error report, the NOTES); the DOS
# package's metadata; the Windows
# program's resources. The DOS package is read as FreeDOS's FDINST reads
# it: the package's name is the zip's name up to its last dot, and
# APPINFO\<name>.LSM holds its metadata; SOURCE\151TO300 holds a gzipped
# tar of the sources that build the DOS program (packaging/dos-sources.txt),
# which, unpacked elsewhere, builds the same program; the package stays
# under 100 KB.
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
  require_tool(TAR tar)
endif()

if(SYSTEM STREQUAL "dos")
  set(zip_name 151TO300.ZIP)
  set(expected_names APPINFO/ APPINFO/151TO300.LSM BIN/ BIN/151TO300.EXE DOC/ DOC/151TO300/
                     DOC/151TO300/LICENSE.TXT DOC/151TO300/README.TXT SOURCE/ SOURCE/151TO300/
                     SOURCE/151TO300/SOURCES.TGZ)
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
# It carries the whole manual page: every location of the runtime error
# report that the run gives (named, or inside a range "A to B" of its step),
# and the NOTES, each paragraph in the page's words.
string(REPLACE "\r\n" "\n" readme_text "${readme}")
string(REGEX REPLACE "[ \n]+" " " readme_words "${readme_text}")
set(hex4 "[0-9A-F][0-9A-F][0-9A-F][0-9A-F]")
# four_hex_digits(OUT VALUE): VALUE as a location's part, "000A".
function(four_hex_digits out value)
  math(EXPR digits "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" digits "${digits}")
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" length)
  math(EXPR zeros "4 - ${length}")
  string(REPEAT "0" ${zeros} padding)
  set(${out} "${padding}${digits}" PARENT_SCOPE)
endfunction()
string(REGEX MATCHALL "${hex4}:${hex4}" readme_locations "${readme_words}")
string(REGEX MATCHALL "${hex4}:${hex4} to ${hex4}:${hex4}" ranges "${readme_words}")
foreach(range IN LISTS ranges)
  string(REGEX MATCH "^(${hex4}):(${hex4}) to (${hex4}):(${hex4})$" ignored "${range}")
  if(CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_3)
    set(step ${CMAKE_MATCH_1})
    math(EXPR check "0x${CMAKE_MATCH_2}")
    math(EXPR last "0x${CMAKE_MATCH_4}")
    while(check LESS_EQUAL last)
      four_hex_digits(digits ${check})
      list(APPEND readme_locations "${step}:${digits}")
      math(EXPR check "${check} + 1")
    endwhile()
  endif()
endforeach()
file(STRINGS "${SOURCE_DIR}/src/upgrade/report_locations.h" rows
     REGEX "^ *{RunCheck::k[A-Za-z]+, 0x[0-9A-F][0-9A-F], [0-9]+},$")
if(rows STREQUAL "")
  fail("no locations read from src/upgrade/report_locations.h")
endif()
foreach(row IN LISTS rows)
  string(REGEX MATCH "(0x[0-9A-F][0-9A-F]), ([0-9]+)}" ignored "${row}")
  four_hex_digits(step ${CMAKE_MATCH_1})
  four_hex_digits(check ${CMAKE_MATCH_2})
  set(location "${step}:${check}")
  list(FIND readme_locations "${location}" found)
  if(found EQUAL -1)
    fail("README.TXT does not name the location ${location}")
  endif()
endforeach()
expect_match("${readme_text}" "\nNotes\n-----\n" "README.TXT: the manual's NOTES")
file(READ "${SOURCE_DIR}/doc/151to300.1.in" page_source)
string(REGEX REPLACE ".*\n\\.SH NOTES\n" "" notes "${page_source}")
string(REGEX REPLACE "\n\\.SH .*" "" notes "${notes}")
string(REPLACE ";" "%SEMICOLON%" notes "${notes}")
string(REGEX REPLACE "\n\\.(PP|IP)[^\n]*" "\n%PARAGRAPH%" notes "\n${notes}")
string(REPLACE "\n%PARAGRAPH%" ";" paragraphs "${notes}")
foreach(paragraph IN LISTS paragraphs)
  # The words as the page shows them: no macro names, no quotes, escapes
  # resolved; a paragraph that names a build setting is checked up to it.
  string(REPLACE "\n" ";" source_lines "${paragraph}")
  set(words "")
  foreach(line IN LISTS source_lines)
    if(line MATCHES "^\\.(BR|BI|IR|RB|IB|RI) (.*)")
      # Alternating fonts: the arguments run together.
      string(REGEX MATCHALL "\"[^\"]*\"|[^ ]+" arguments "${CMAKE_MATCH_2}")
      string(REPLACE ";" "" line "${arguments}")
    elseif(line MATCHES "^\\.[A-Z]+ ?(.*)")
      set(line "${CMAKE_MATCH_1}")
    endif()
    string(APPEND words " ${line}")
  endforeach()
  string(REPLACE "\"" "" words "${words}")
  string(REPLACE "\\-" "-" words "${words}")
  string(REPLACE "\\e" "\\" words "${words}")
  string(REGEX REPLACE "@.*" "" words "${words}")
  string(REPLACE "%SEMICOLON%" ";" words "${words}")
  string(REGEX REPLACE "[ \n]+" " " words "${words}")
  string(STRIP "${words}" words)
  if(words STREQUAL "")
    continue()
  endif()
  string(FIND "${readme_words}" "${words}" at)
  if(at EQUAL -1)
    fail("README.TXT lacks this part of the manual's NOTES: ${words}")
  endif()
endforeach()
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
  # The package carries the DOS program's sources, not the whole release
  # with its tests and their data.
  file(SIZE "${zip}" zip_size)
  if(NOT zip_size LESS 100000)
    fail("${zip_name} has ${zip_size} bytes, not under 100 KB")
  endif()
  # The sources: the files of packaging/dos-sources.txt, each as it is in
  # the tree and each a file of the release.
  set(sources_tgz "${unpacked}/SOURCE/151TO300/SOURCES.TGZ")
  set(sources_folder "151to300-${VERSION}-dos")
  vantorel_source_files("${SOURCE_DIR}/packaging/dos-sources.txt" dos_files "${SOURCE_DIR}")
  vantorel_source_files("${SOURCE_DIR}/MANIFEST" released)
  foreach(path IN LISTS dos_files)
    list(FIND released "${path}" found)
    if(found EQUAL -1)
      fail("packaging/dos-sources.txt lists ${path}, which MANIFEST does not")
    endif()
  endforeach()
  expect_tarball("${sources_tgz}" "${sources_folder}" ${dos_files})
  set(sources "${SCRATCH}/sources")
  fresh_dir("${sources}")
  run(ignored "${TAR}" -xzf "${sources_tgz}" -C "${sources}")
  set(sources "${sources}/${sources_folder}")
  expect_same_files("${SOURCE_DIR}" "${sources}" "SOURCE/151TO300/SOURCES.TGZ differs from the tree"
    ${dos_files})
  # Unpacked on its own, under umask 077, they build the program that the
  # package carries, byte for byte, and every other program the DOS build
  # defines (the checks that the host's tests run inside DOS).
  file(WRITE "${SCRATCH}/build-dos.sh" [[
umask 077
cd "$1" && "$2" --preset dos && "$2" --build build/dos &&
    "$2" --build build/dos --target vantorel_dos_layer_check vantorel_dos_replacement_check
]])
  run(ignored sh "${SCRATCH}/build-dos.sh" "${sources}" "${CMAKE_COMMAND}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${unpacked}/${exe}"
                          "${sources}/build/dos/bin/151TO300.EXE"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    fail("the program built from SOURCE/151TO300/SOURCES.TGZ differs from ${exe}")
  endif()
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
