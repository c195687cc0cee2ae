# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Reports the size of the DOS image after the link, and how much of its one
# segment it fills. The link itself fails when the program and its stack do
# not fit (dos.ld).
file(SIZE ${IMAGE} size)
get_filename_component(name ${IMAGE} NAME)
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols)
string(REGEX MATCH "([0-9a-f]+) B __bss_end" found "${symbols}")
if(found)
  math(EXPR used "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
  math(EXPR stack "0xFFFC - ${used}")
  message(STATUS "${name}: ${size} bytes; the segment holds ${used} bytes of PSP, code, "
    "data and buffers, and ${stack} bytes of stack")
else()
  message(STATUS "${name}: ${size} bytes")
endif()
