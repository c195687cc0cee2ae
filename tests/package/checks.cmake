# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Helpers of the package tests, which run as cmake -P scripts.

# A test prints this to be counted as skipped (see SKIP_REGULAR_EXPRESSION).
set(SKIP_MARK "SKIPPED:")

# require_tool(VAR NAME): finds the program NAME. When it is missing, the
# test is skipped with the reason, except under CI, where it fails.
macro(require_tool var name)
  find_program(${var} ${name})
  if(NOT ${var})
    if("$ENV{CI}" STREQUAL "true")
      message(FATAL_ERROR "${name} is not installed (tools/debian-packages.txt lists its package)")
    endif()
    message("${SKIP_MARK} ${name} is not installed")
    return()
  endif()
endmacro()

# require_python_module(VAR MODULE PACKAGE): finds Debian's python3 with
# MODULE importable (from the Debian package PACKAGE); skipped without it,
# except under CI, where it fails.
macro(require_python_module var module package)
  find_program(${var} python3 HINTS /usr/bin NO_DEFAULT_PATH)
  set(_python_missing 1)
  if(${var})
    execute_process(COMMAND "${${var}}" -c "import ${module}" RESULT_VARIABLE _python_missing
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT _python_missing EQUAL 0)
    if("$ENV{CI}" STREQUAL "true")
      message(FATAL_ERROR "python3 with ${module} is not installed (package ${package})")
    endif()
    message("${SKIP_MARK} python3 with ${module} is not installed (package ${package})")
    return()
  endif()
endmacro()

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# run(OUT_VAR command...): runs the command, fails the test unless it exits
# with 0, and leaves its standard output in OUT_VAR.
function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(JOIN " " command ${ARGN})
    fail("`${command}` ended with ${status}:\n${output}${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    fail("${what}: no match for `${regex}` in:\n${text}")
  endif()
endfunction()

function(fresh_dir dir)
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
endfunction()

# upgrade_sample(PROGRAM DIR SAMPLE_DIR): runs PROGRAM in DIR on a copy of
# the bundled sample and checks a complete upgrade: exit status 0, the closing
# hint, a 21,482-byte VANTOREL.CFG, VANTOREL.OLD equal to the old file, and
# no VANTOREL.NEW left behind.
function(upgrade_sample program dir sample_dir)
  fresh_dir("${dir}")
  file(COPY "${sample_dir}/VANTOREL.CFG" "${sample_dir}/UPGRADE.CFG" DESTINATION "${dir}")
  # Through a file, compared in hex: execute_process and file(READ) both
  # drop the CR of a line end.
  set(output_file "${dir}.out")
  execute_process(COMMAND "${program}" WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status
                  OUTPUT_FILE "${output_file}" ERROR_VARIABLE errors)
  file(READ "${output_file}" output)
  if(NOT status EQUAL 0)
    fail("${program} ended with ${status}:\n${output}${errors}")
  endif()
  file(READ "${output_file}" output_hex HEX)
  string(HEX "Saving new config file\r\nWhen you have upgraded, delete UPGRADE.BAT and 151TO300.EXE\n\r\n" tail)
  if(NOT output_hex MATCHES "${tail}$")
    fail("${program} did not end with the saving line and the closing hint:\n${output}")
  endif()
  file(SIZE "${dir}/VANTOREL.CFG" size)
  if(NOT size EQUAL 21482)
    fail("the new VANTOREL.CFG has ${size} bytes, not 21482")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${sample_dir}/VANTOREL.CFG" "${dir}/VANTOREL.OLD"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    fail("VANTOREL.OLD is not the old VANTOREL.CFG")
  endif()
  if(EXISTS "${dir}/VANTOREL.NEW")
    fail("VANTOREL.NEW was left behind")
  endif()
endfunction()

# expect_same_files(DIR_A DIR_B WHAT NAMES...): each of NAMES is the same
# bytes in DIR_A and DIR_B; WHAT says, in a failure, what differs from what.
function(expect_same_files dir_a dir_b what)
  foreach(name IN LISTS ARGN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${dir_a}/${name}" "${dir_b}/${name}"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      fail("${name}: ${what} (${dir_a}, ${dir_b})")
    endif()
  endforeach()
endfunction()

# expect_tarball(TARBALL FOLDER FILES...): the gzipped tar TARBALL holds
# FOLDER/, then each of FILES under it and the folders above them, in byte
# order, every entry 0755 or 0644 (folders 0755) and owned by 0:0.
function(expect_tarball tarball folder)
  find_program(TAR tar REQUIRED)
  set(expected "${folder}/")
  foreach(path IN LISTS ARGN)
    list(APPEND expected "${folder}/${path}")
    get_filename_component(parent "${path}" DIRECTORY)
    while(NOT parent STREQUAL "")
      list(APPEND expected "${folder}/${parent}/")
      get_filename_component(parent "${parent}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES expected)
  list(SORT expected)
  get_filename_component(shown "${tarball}" NAME)
  run(listing "${TAR}" --list --verbose --numeric-owner --file "${tarball}")
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(found "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([-d])(rw-r--r--|rwxr-xr-x) 0/0 +[0-9]+ [0-9-]+ [0-9:]+ (.+)$")
      fail("${shown}: an entry without a set mode or owner 0/0:\n  ${line}")
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(mode "${CMAKE_MATCH_2}")
    set(entry "${CMAKE_MATCH_3}")
    if(kind STREQUAL "d" AND NOT mode STREQUAL "rwxr-xr-x")
      fail("${shown}: the folder ${entry} is not 0755")
    endif()
    list(APPEND found "${entry}")
  endforeach()
  if(NOT found STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    fail("${shown} does not hold its files in order:\n  missing: ${missing}\n  extra: ${extra}")
  endif()
endfunction()

# built_systems(SYSTEMS PROGRAMS): the systems among windows and dos whose
# program one of their build trees holds (-DWINDOWS_TREES= -DDOS_TREES=,
# dir|dir...), and those programs.
function(built_systems systems_out programs_out)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../cmake/system_program.cmake)
  set(systems "")
  set(programs "")
  foreach(system IN ITEMS windows dos)
    string(TOUPPER ${system} upper)
    string(REPLACE "|" ";" trees "${${upper}_TREES}")
    vantorel_find_system_program("${trees}" program)
    if(NOT program STREQUAL "")
      list(APPEND systems ${system})
      list(APPEND programs "${program}")
    endif()
  endforeach()
  set(${systems_out} ${systems} PARENT_SCOPE)
  set(${programs_out} ${programs} PARENT_SCOPE)
endfunction()

# make_packages(BUILD DIR SYSTEMS...): makes in the fresh folder DIR the
# packages of the build tree BUILD: the .deb, the source release and the
# zips of SYSTEMS.
function(make_packages build dir)
  fresh_dir("${dir}")
  run(ignored "${CPACK}" -G DEB --config "${build}/CPackConfig.cmake" -B "${dir}")
  file(REMOVE_RECURSE "${dir}/_CPack_Packages")
  run(ignored ${CMAKE_COMMAND} -DOUTPUT_DIR=${dir} -P "${build}/packaging/source.cmake")
  foreach(system IN LISTS ARGN)
    run(ignored ${CMAKE_COMMAND} -DOUTPUT_DIR=${dir} -P "${build}/packaging/zip-${system}.cmake")
  endforeach()
endfunction()

# The files a Linux install puts under its prefix, relative to it.
set(INSTALLED_FILES
  bin/151to300
  share/doc/151to300/changelog.gz
  share/doc/151to300/copyright
  share/man/man1/151to300.1.gz)
