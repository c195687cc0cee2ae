# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# The manual page renders with man(1) without a warning, passes mandoc's
# lint, has its sections in their order (EXAMPLES before NOTES, where a
# reader looks for them first), and lexgrog finds its whatis line.
#   -DMANUAL= -DVERSION= -DSEED_OFFSET=
include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
require_tool(MAN man)
require_tool(LEXGROG lexgrog)

execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat
                        "${MAN}" --warnings -E UTF-8 -l "${MANUAL}"
                RESULT_VARIABLE status OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  fail("man -l ${MANUAL} ended with ${status}:\n${warnings}")
endif()

expect_match("${page}" "^151TO300\\(1\\) +User Commands +151TO300\\(1\\)\n" "header line")
expect_match("${page}" "\nNAME\n +151to300 - upgrade a Vantorel 1.51 configuration file" "NAME")
string(REGEX MATCHALL "\n[A-Z][A-Z ]+\n" headings "${page}")
string(REPLACE "\n" "" headings "${headings}")
set(order NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES DIAGNOSTICS EXAMPLES NOTES "SEE ALSO")
if(NOT headings STREQUAL order)
  fail("sections `${headings}`, not `${order}`")
endif()
# Each help spelling, and what happens to the other arguments.
foreach(option IN ITEMS "--help" "-h" "-\\?" "/\\?" "--version")
  expect_match("${page}" "\nOPTIONS\n(.*[ ,])?${option}[ ,\n]" "option ${option}")
endforeach()
expect_match("${page}" "Every other argument is ignored" "the other arguments")
# Every message the run can print, and the meaning of a runtime error's
# location.
foreach(message IN ITEMS "VANTOREL.CFG could not be found" "a Vantorel 1.51 .CFG file is 16777 bytes long, yours :"
                        "Could not read VANTOREL.CFG" "Run VANTOREL /UPG first" "Error renaming old config"
                        "Finger print mismatch, trying anyway" "Runtime error NNN at SSSS:OOOO."
                        "Reading old CFG" "Decrypting old configfile" "Reading defaults" "Converting"
                        "Renaming VANTOREL.CFG -=> VANTOREL.OLD" "Saving new config file"
                        "151TO300 needs DOS 3.3 or later")
  string(REGEX REPLACE "[.?()*+]" "\\\\\\0" pattern "${message}")
  string(REPLACE " " "[ \n]+" pattern "${pattern}")
  expect_match("${page}" "${pattern}" "message")
endforeach()
expect_match("${page}" "SSSS[ \n]+is[ \n]+the[ \n]+step" "what SSSS means")
foreach(location IN ITEMS 0004:0001 000E:0001 0010:0005 0017:0001 0017:0003 0018:0001)
  expect_match("${page}" "\n +${location} " "location ${location}")
endforeach()
# The line ends as the program writes them.
expect_match("${page}" "ended by CR LF" "line ends")
expect_match("${page}" "\\(LF CR LF\\)" "the banner's and the closing hint's line end")
foreach(system IN ITEMS "On Linux" "Under DOSBox" "On Windows")
  expect_match("${page}" "\nEXAMPLES\n(.*\n)? +${system}" "example: ${system}")
endforeach()
foreach(file IN ITEMS VANTOREL.CFG UPGRADE.CFG VANTOREL.OLD VANTOREL.NEW)
  expect_match("${page}" "\n +${file}\n" "${file} under FILES")
endforeach()
foreach(status IN ITEMS 0 255)
  expect_match("${page}" "\n +${status} +[A-Z]" "exit status ${status}")
endforeach()
expect_match("${page}" "VANTOREL_SEED_OFFSET" "the scrambling constant's setting")
expect_match("${page}" "This[ \n]+program[ \n]+was[ \n]+built[ \n]+with[ \n]+${SEED_OFFSET}\\."
  "the constant of this build")
expect_match("${page}" "\n151TO300 ${VERSION} +[0-9]+-[0-9]+-[0-9]+ +151TO300\\(1\\)\n*$" "footer")

run(whatis "${LEXGROG}" "${MANUAL}")
expect_match("${whatis}" "\"151to300 - upgrade a Vantorel 1.51 configuration file to the 3.00 format\"" "lexgrog")

require_tool(MANDOC mandoc)
# mandoc reads the page as it is installed, compressed.
execute_process(COMMAND "${MANDOC}" -Tlint -W all "${MANUAL}" RESULT_VARIABLE status
                OUTPUT_VARIABLE lint ERROR_VARIABLE lint_errors)
if(NOT status EQUAL 0 OR NOT lint STREQUAL "" OR NOT lint_errors STREQUAL "")
  fail("mandoc -Tlint ended with ${status}:\n${lint}${lint_errors}")
endif()
