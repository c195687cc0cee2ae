# The manual page renders with man(1) without a warning, has the sections a
# reader looks for, and lexgrog finds its whatis line.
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
foreach(section IN ITEMS SYNOPSIS DESCRIPTION FILES DIAGNOSTICS "EXIT STATUS" NOTES)
  expect_match("${page}" "\n${section}\n" "section ${section}")
endforeach()
foreach(file IN ITEMS VANTOREL.CFG UPGRADE.CFG VANTOREL.OLD VANTOREL.NEW)
  expect_match("${page}" "\n +${file}\n" "${file} under FILES")
endforeach()
foreach(status IN ITEMS 0 255)
  expect_match("${page}" "\n +${status} +[A-Z]" "exit status ${status}")
endforeach()
expect_match("${page}" "VANTOREL_SEED_OFFSET" "the scrambling constant's setting")
expect_match("${page}" "This program was built with ${SEED_OFFSET}\\." "the constant of this build")
expect_match("${page}" "\n151TO300 ${VERSION} +[0-9]+-[0-9]+-[0-9]+ +151TO300\\(1\\)\n*$" "footer")

run(whatis "${LEXGROG}" "${MANUAL}")
expect_match("${whatis}" "\"151to300 - upgrade a Vantorel 1.51 configuration file to the 3.00 format\"" "lexgrog")
